// The host keyboard of the desktop front end.
#include "host/gtk/keys.h"

#include <gdk/gdk.h>

#include "input/vk.h"

namespace {

struct HostKeys {
    uint8_t code_down[256];       // per hardware keycode
    uint8_t code_vk[256];         // the code each down keycode counted for
    uint8_t vk_count[VK_COUNT];   // how many keycodes hold each key code down
    uint32_t altgr_down;          // AltGr keycodes down
    uint8_t code_altgr[256];
};

HostKeys keys{};

} // namespace

int gtk_keys_event(const GdkEventKey* event) {
    const unsigned code = event->hardware_keycode & 0xFF;
    // On X11 and Wayland a hardware keycode is the Linux input event code + 8.
    const int vk = code >= 8 ? vk_from_evdev(static_cast<int>(code) - 8) : 0;
    const bool altgr = event->keyval == GDK_KEY_ISO_Level3_Shift || event->keyval == GDK_KEY_Mode_switch;
    if (event->type == GDK_KEY_PRESS) {
        if (!keys.code_down[code]) {
            keys.code_down[code] = 1;
            keys.code_vk[code] = static_cast<uint8_t>(vk);
            if (vk) ++keys.vk_count[vk];
            keys.code_altgr[code] = altgr ? 1 : 0;
            if (altgr) ++keys.altgr_down;
        }
    } else if (event->type == GDK_KEY_RELEASE) {
        if (keys.code_down[code]) {
            keys.code_down[code] = 0;
            int was = keys.code_vk[code];
            if (was && keys.vk_count[was]) --keys.vk_count[was];
            if (keys.code_altgr[code] && keys.altgr_down) --keys.altgr_down;
            keys.code_altgr[code] = 0;
        }
    }
    return vk;
}

void gtk_keys_release_all() { keys = HostKeys{}; }

int gtk_key_down(int vk) {
    if (vk <= 0 || vk >= VK_COUNT) return 0;
    // One of the two Ctrl keys alone.
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) return keys.code_down[(vk_to_evdev(vk) + 8) & 0xFF];
    if (vk == VK_CONTROL && keys.altgr_down) return 1;
    return keys.vk_count[vk] ? 1 : 0;
}

int gtk_char_to_key(int ch, int& vk, int& mods) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    if (!keymap || ch <= 0) return 0;
    guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(ch));
    if (ch == '\r' || ch == '\n') keyval = GDK_KEY_Return;
    GdkKeymapKey* entries = nullptr;
    gint n = 0;
    if (!gdk_keymap_get_entries_for_keyval(keymap, keyval, &entries, &n)) return 0;
    // The entry of the first layout group with the lowest shift level wins.
    int best = -1;
    for (gint i = 0; i < n; ++i) {
        if (entries[i].level > 3 || entries[i].keycode < 8) continue;
        if (vk_from_evdev(static_cast<int>(entries[i].keycode) - 8) == 0) continue;
        if (best < 0 || entries[i].group < entries[best].group ||
            (entries[i].group == entries[best].group && entries[i].level < entries[best].level))
            best = i;
    }
    int found = 0;
    if (best >= 0) {
        vk = vk_from_evdev(static_cast<int>(entries[best].keycode) - 8);
        int level = entries[best].level;
        mods = (level & 1 ? KEYMOD_SHIFT : 0) | (level & 2 ? KEYMOD_CTRL | KEYMOD_ALT : 0);
        found = 1;
    }
    g_free(entries);
    return found;
}
