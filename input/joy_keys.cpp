// SPDX-License-Identifier: GPL-3.0-or-later
// The joysticks on the host keyboard.
#include "input/joy_keys.h"

#include "host/host.h"
#include "input/joystick.h"
#include "input/vk.h"

// Turns held host keys into stick positions and fire, driven by a table of key groups, each tied
// to one setting and one joystick. GetJoyCoords lays joy_keys_apply over the host stick,
// joystick_port_b asks joy_keys_fire, and the keyboard matrix asks joy_keys_claims which keys to
// leave alone. They share the test in active(), so a change of setting or of Shift reaches them
// together. No key state is stored here; the host is asked at each call.
JoyKeySettings joy_keys;

namespace {

// One key of a group: its code and what it does (a direction as -1/0/+1 on each axis, up
// being -1 in the host's raw Y, or fire).
struct JoyKey {
    int vk;
    int dx, dy;
    bool fire;
};

constexpr JoyKey keypad_keys[] = {
    {VK_NUMPAD0 + 8, 0, -1, false}, {VK_NUMPAD0 + 2, 0, 1, false},  {VK_NUMPAD0 + 4, -1, 0, false},
    {VK_NUMPAD0 + 6, 1, 0, false},  {VK_NUMPAD0 + 7, -1, -1, false}, {VK_NUMPAD0 + 9, 1, -1, false},
    {VK_NUMPAD0 + 1, -1, 1, false}, {VK_NUMPAD0 + 3, 1, 1, false},  {VK_NUMPAD0 + 0, 0, 0, true},
    {VK_NUMPAD0 + 5, 0, 0, true},
};
constexpr JoyKey cursor_keys[] = {
    {VK_UP, 0, -1, false}, {VK_DOWN, 0, 1, false}, {VK_LEFT, -1, 0, false},
    {VK_RIGHT, 1, 0, false}, {VK_RCONTROL, 0, 0, true},
};
constexpr JoyKey wasd_keys[] = {
    {VK_A + ('W' - 'A'), 0, -1, false}, {VK_A + ('S' - 'A'), 0, 1, false},
    {VK_A, -1, 0, false}, {VK_A + ('D' - 'A'), 1, 0, false}, {VK_LCONTROL, 0, 0, true},
};

struct Group {
    const JoyKey* keys;
    int count;
    // A pointer to member, so the setting is read from joy_keys at each use and a change takes
    // effect at once.
    uint32_t JoyKeySettings::*on;
    uint32_t joystick;
    bool keypad; // Shift gives its keys back to the machine's keypad
};

// No key stands in two groups, so the first match in joy_keys_joystick_of is the only one.
constexpr Group groups[] = {
    {keypad_keys, sizeof keypad_keys / sizeof keypad_keys[0], &JoyKeySettings::keypad, 0, true},
    {cursor_keys, sizeof cursor_keys / sizeof cursor_keys[0], &JoyKeySettings::cursor, 0, false},
    {wasd_keys, sizeof wasd_keys / sizeof wasd_keys[0], &JoyKeySettings::wasd, 1, false},
};

bool active(const Group& g) {
    if (!(joy_keys.*g.on)) return false;
    return !g.keypad || !host_key_down(VK_SHIFT);
}

bool in_group(const Group& g, int vk) {
    for (int i = 0; i < g.count; ++i)
        if (g.keys[i].vk == vk) return true;
    return false;
}

} // namespace

int joy_keys_joystick_of(int vk) {
    // The group's keys first: the matrix asks about every key it reads.
    for (const Group& g : groups)
        if (joy_keys.*g.on && in_group(g, vk) && active(g)) return static_cast<int>(g.joystick);
    return -1;
}

int joy_keys_claims(int vk) { return joy_keys_joystick_of(vk) >= 0; }

void joy_keys_apply(uint32_t n, JoyInfo& info) {
    int dx = 0, dy = 0;
    bool held = false;
    for (const Group& g : groups) {
        if (g.joystick != n || !active(g)) continue;
        for (int i = 0; i < g.count; ++i) {
            const JoyKey& k = g.keys[i];
            if (k.fire || !host_key_down(k.vk)) continue;
            // Noted apart from the sums, because opposite keys add up to 0 yet still take the
            // stick over from the host joystick.
            held = true;
            dx += k.dx;
            dy += k.dy;
        }
    }
    if (!held) return;
    // Only the sign counts: 6 and 9 held together give dx = 2, which is still 65535. Both axes are
    // replaced, so a lone left key also centres Y.
    auto axis = [](int d) { return d < 0 ? 0u : d > 0 ? 65535u : joystick_centre; };
    info.x = axis(dx);
    info.y = axis(dy);
}

int joy_keys_fire(uint32_t n) {
    for (const Group& g : groups) {
        if (g.joystick != n || !active(g)) continue;
        for (int i = 0; i < g.count; ++i)
            if (g.keys[i].fire && host_key_down(g.keys[i].vk)) return 1;
    }
    return 0;
}

int joy_keys_control_down() {
    // Neither side key matters unless the host reports Ctrl itself as down.
    if (!host_key_down(VK_CONTROL)) return 0;
    const bool left = host_key_down(VK_LCONTROL) != 0, right = host_key_down(VK_RCONTROL) != 0;
    if (!left && !right) return 1; // AltGr, or a host that tells no sides
    // One free Ctrl key is enough: with only the W A S D group on, Left Ctrl alone gives 0, but
    // both held give 1.
    return (left && !joy_keys_claims(VK_LCONTROL)) || (right && !joy_keys_claims(VK_RCONTROL));
}

std::string joy_keys_describe() {
    std::string out;
    // The line feed goes before each line but the first, so the text does not end in one.
    auto line = [&out](const char* text) {
        if (!out.empty()) out += '\n';
        out += text;
    };
    if (joy_keys.keypad)
        line("Joystick 0 on the keypad: 8 2 4 6 up, down, left, right; 7 9 1 3 the diagonals; "
             "0 or 5 fire. Shift with a keypad key presses the machine keypad's key.");
    if (joy_keys.cursor) line("Joystick 0 on the cursor keys; Right Ctrl fire.");
    if (joy_keys.wasd) line("Joystick 1 on W A S D; Left Ctrl fire.");
    return out;
}
