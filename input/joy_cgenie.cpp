// SPDX-License-Identifier: GPL-3.0-or-later
// Port B of the sound generator: joystick comparators and keypad rows.
#include "input/joy_cgenie.h"

#include "host/host.h"
#include "input/joy_keys.h"
#include "input/joystick.h"
#include "input/vk.h"
#include "sound/ym2149.h"

namespace {

// Keypad wiring: for each column (port A bit 0, 1, 2 low), the key on row bits 0-3. A
// negative entry is a button of host joystick 0 (-1 button 1, -2 button 2).
constexpr int keypad[3][4] = {
    {VK_NUMPAD0 + 3, VK_NUMPAD0 + 6, VK_NUMPAD0 + 9, -2},
    {VK_NUMPAD0 + 2, VK_NUMPAD0 + 5, VK_NUMPAD0 + 8, VK_NUMPAD0 + 0},
    {VK_NUMPAD0 + 1, VK_NUMPAD0 + 4, VK_NUMPAD0 + 7, -1},
};

} // namespace

uint8_t joystick_port_b(uint8_t port_a) {
    uint32_t d = port_a & 0x3Fu;
    JoyInfo stick1, stick2;
    GetJoyCoords(stick1, 0);
    GetJoyCoords(stick2, 1);

    uint8_t r = 0xFF;
    if (d >= joystick_stick_x(stick1)) r &= 0x7F;
    if (d >= joystick_stick_y(stick1)) r &= 0xBF;
    if (d >= joystick_stick_x(stick2)) r &= 0xDF;
    if (d >= joystick_stick_y(stick2)) r &= 0xEF;

    // The fire keys of the keyboard's joysticks press the keys of host joystick 0's buttons.
    const uint32_t buttons = stick1.buttons | (joy_keys_fire(0) ? 1u : 0u) | (joy_keys_fire(1) ? 2u : 0u);
    for (int column = 0; column < 3; ++column) {
        if (port_a & (1u << column)) continue;
        for (int row = 0; row < 4; ++row) {
            int key = keypad[column][row];
            bool pressed = key > 0 ? !joy_keys_claims(key) && host_key_down(key) != 0
                                   : (buttons & (key == -1 ? 1u : 2u)) != 0;
            if (pressed) r &= static_cast<uint8_t>(~(1u << row));
        }
    }
    return r;
}

uint8_t joystick_get_state() {
    // Port A's latch is the byte last written to register 14, whichever way the port points.
    return joystick_port_b(ay.regs[14]);
}
