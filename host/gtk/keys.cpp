// SPDX-License-Identifier: GPL-3.0-or-later
// The host keyboard of the desktop front end.
#include "host/gtk/keys.h"

#include <tuple>

#include <gdk/gdk.h>

#include "input/kb_cgenie.h"
#include "input/vk.h"

namespace {

struct HostKeys {
    uint8_t code_down[256];      // per hardware keycode
    uint8_t code_vk[256];        // the code each down keycode counted for
    uint8_t code_taken[256];     // down for a shortcut: not the machine's until released
    uint8_t code_altgr[256];
    uint8_t vk_count[VK_COUNT];  // how many keycodes hold each key code down for the machine
    uint32_t altgr_down;         // AltGr keycodes down
    uint32_t held_mods;          // KEYMOD_* known held without their press (re-read)
    uint32_t drop_mods;          // KEYMOD_* of a drop being handled
};

HostKeys keys{};

struct Modifier {
    int vk;
    int keymod;
    unsigned gdk_mask;
};
constexpr Modifier modifiers[] = {
    {VK_SHIFT, KEYMOD_SHIFT, GDK_SHIFT_MASK},
    {VK_CONTROL, KEYMOD_CTRL, GDK_CONTROL_MASK},
    {VK_MENU, KEYMOD_ALT, GDK_MOD1_MASK},
};

bool is_modifier(int vk) {
    for (const Modifier& m : modifiers)
        if (m.vk == vk) return true;
    return false;
}

// The keycode no longer counts for the machine (released, or taken by a shortcut).
void uncount(unsigned code) {
    int was = keys.code_vk[code];
    if (was && !keys.code_taken[code] && keys.vk_count[was]) --keys.vk_count[was];
}

void release(unsigned code) {
    if (!keys.code_down[code]) return;
    uncount(code);
    if (keys.code_altgr[code] && keys.altgr_down) --keys.altgr_down;
    keys.code_down[code] = 0;
    keys.code_taken[code] = 0;
    keys.code_altgr[code] = 0;
}

// Shift, Ctrl and Alt as `state` (a GdkModifierType) says, leaving the modifier `except` (the
// key of the event itself) alone. AltGr keys follow their own events only: AltGr is not Alt.
void sync_modifiers(unsigned state, int except) {
    for (const Modifier& m : modifiers) {
        if (m.vk == except) continue;
        if (!(state & m.gdk_mask)) {
            keys.held_mods &= ~static_cast<uint32_t>(m.keymod);
            for (unsigned code = 0; code < 256; ++code)
                if (keys.code_down[code] && keys.code_vk[code] == m.vk && !keys.code_altgr[code])
                    release(code);
        } else if (!keys.vk_count[m.vk]) {
            keys.held_mods |= static_cast<uint32_t>(m.keymod);
        }
    }
}

// Around each change of the table: the keyboard hears of every key that went up, then of
// every key that went down, so that it can show each change to the machine in turn.
class TellKeyboard {
public:
    TellKeyboard() {
        for (int vk = 1; vk < VK_COUNT; ++vk) before_[vk] = gtk_key_down(vk) != 0;
    }
    ~TellKeyboard() {
        bool after[VK_COUNT] = {};
        for (int vk = 1; vk < VK_COUNT; ++vk) after[vk] = gtk_key_down(vk) != 0;
        for (const bool down : {false, true})
            for (int vk = 1; vk < VK_COUNT; ++vk)
                if (after[vk] == down && before_[vk] != down) keyboard_host_key(vk, down);
    }
    TellKeyboard(const TellKeyboard&) = delete;
    TellKeyboard& operator=(const TellKeyboard&) = delete;

private:
    bool before_[VK_COUNT] = {};
};

void clear_table() { keys = HostKeys{}; }

} // namespace

int gtk_keys_event(const GdkEventKey* event) {
    TellKeyboard tell;
    const unsigned code = event->hardware_keycode & 0xFF;
    // On X11 and Wayland a hardware keycode is the Linux input event code + 8.
    const int vk = code >= 8 ? vk_from_evdev(static_cast<int>(code) - 8) : 0;
    const bool altgr = event->keyval == GDK_KEY_ISO_Level3_Shift || event->keyval == GDK_KEY_Mode_switch;
    // Every event carries the modifiers held before it: a modifier released while another
    // window had the keys (a dialog, a menu) is seen released here at the latest.
    sync_modifiers(event->state, altgr ? 0 : vk);
    if (!altgr)
        for (const Modifier& m : modifiers)
            if (m.vk == vk) keys.held_mods &= ~static_cast<uint32_t>(m.keymod);
    if (event->type == GDK_KEY_PRESS) {
        if (!keys.code_down[code]) {
            keys.code_down[code] = 1;
            keys.code_vk[code] = static_cast<uint8_t>(vk);
            keys.code_taken[code] = 0;
            if (vk) ++keys.vk_count[vk];
            keys.code_altgr[code] = altgr ? 1 : 0;
            if (altgr) ++keys.altgr_down;
        }
    } else if (event->type == GDK_KEY_RELEASE) {
        release(code);
    }
    return vk;
}

void gtk_keys_take(const GdkEventKey* event) {
    TellKeyboard tell;
    const unsigned code = event->hardware_keycode & 0xFF;
    // The modifiers of a shortcut stay what they are: they are held all the same.
    if (!keys.code_down[code] || keys.code_taken[code] || is_modifier(keys.code_vk[code])) return;
    uncount(code);
    keys.code_taken[code] = 1;
}

void gtk_keys_release_all() {
    TellKeyboard tell;
    clear_table();
}

void gtk_keys_reread() {
    TellKeyboard tell;
    clear_table();
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymap* keymap = display ? gdk_keymap_get_for_display(display) : nullptr;
    if (keymap) sync_modifiers(gdk_keymap_get_modifier_state(keymap), 0);
}

void gtk_keys_drop_modifiers(unsigned state) {
    TellKeyboard tell;
    keys.drop_mods = 0;
    for (const Modifier& m : modifiers)
        if (state & m.gdk_mask) keys.drop_mods |= static_cast<uint32_t>(m.keymod);
}

int gtk_key_down(int vk) {
    if (vk <= 0 || vk >= VK_COUNT) return 0;
    // One of the two Ctrl keys alone.
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) return keys.code_down[(vk_to_evdev(vk) + 8) & 0xFF];
    if (vk == VK_CONTROL && keys.altgr_down) return 1;
    if (keys.vk_count[vk]) return 1;
    for (const Modifier& m : modifiers)
        if (m.vk == vk) return ((keys.held_mods | keys.drop_mods) & static_cast<uint32_t>(m.keymod)) ? 1 : 0;
    return 0;
}

int gtk_char_to_key(int ch, int& vk, int& mods) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    if (!keymap || ch <= 0) return 0;
    guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(ch));
    if (ch == '\r' || ch == '\n') keyval = GDK_KEY_Return;
    GdkKeymapKey* entries = nullptr;
    gint n = 0;
    if (!gdk_keymap_get_entries_for_keyval(keymap, keyval, &entries, &n)) return 0;
    // The entry of the first layout group with the lowest shift level wins. The extra key
    // beside the left Shift comes last: keymaps list it whether or not the keyboard has one
    // (a US layout puts "<" on it as well as on Shift+comma), and where it is the only key
    // for a character (a German "<") it is still taken.
    auto rank = [&](const GdkKeymapKey& e) {
        bool extra = vk_from_evdev(static_cast<int>(e.keycode) - 8) == VK_OEM_102;
        return std::tuple(e.group, extra, e.level);
    };
    int best = -1;
    for (gint i = 0; i < n; ++i) {
        if (entries[i].level > 3 || entries[i].keycode < 8) continue;
        if (vk_from_evdev(static_cast<int>(entries[i].keycode) - 8) == 0) continue;
        if (best < 0 || rank(entries[i]) < rank(entries[best])) best = i;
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
