// SPDX-License-Identifier: GPL-3.0-or-later
// Host joystick queries through the host seam.
#include "input/joystick.h"

#include "host/host.h"
#include "input/joy_keys.h"

// The host joystick alone.
static int read_host(JoyInfo& info, uint32_t joystick) {
    // Reset first, so that both early returns leave a centred stick without buttons.
    info = JoyInfo{};
    if (!host.joystick_read || joystick > 1) return 0;
    // Read into locals, so a failed read cannot leave partial values in info.
    uint32_t x = joystick_centre, y = joystick_centre, buttons = 0;
    if (!host.joystick_read(static_cast<int>(joystick), x, y, buttons)) return 0;
    info.x = x & 0xFFFF;
    info.y = y & 0xFFFF;
    info.buttons = buttons & 3;
    return 1;
}

int GetJoyCoords(JoyInfo& info, uint32_t joystick) {
    const int read = read_host(info, joystick);
    // Applied even when the host read failed, so the keys work without a joystick; the result
    // still tells of the host joystick alone.
    if (joystick <= 1) joy_keys_apply(joystick, info);
    return read;
}

uint32_t input_getJoyCords(uint32_t joystick, uint32_t what) {
    JoyInfo info;
    GetJoyCoords(info, joystick);
    switch (what) {
    case 0: return info.x;
    case 1: return info.y;
    case 2: return info.buttons & 1;
    case 3: return (info.buttons >> 1) & 1;
    default: return 0;
    }
}

uint32_t joystick_stick_x(const JoyInfo& info) { return (info.x & 0xFFFF) >> 10; }
// The exclusive or turns raw 0, fully up, into 65535 and so into 63.
uint32_t joystick_stick_y(const JoyInfo& info) { return ((info.y & 0xFFFF) ^ 0xFFFF) >> 10; }

void joystick_init() {}
void joystick_reset() {}
void input_setjoybutton() {}
