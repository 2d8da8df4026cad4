// SPDX-License-Identifier: GPL-3.0-or-later
// Small machine-code programs the tests load and run, and the CMD file that carries one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test_programs {

// A machine-code program at `at` (7000h) that writes `message` on the screen at `screen`
// (4590h, row 10) and stays in a loop.
inline std::vector<uint8_t> message_program(const std::string& message, uint16_t at = 0x7000,
                                            uint16_t screen = 0x4590) {
    const uint16_t text = static_cast<uint16_t>(at + 15);
    std::vector<uint8_t> p = {0x21, uint8_t(text), uint8_t(text >> 8),     // LD HL,text
                              0x11, uint8_t(screen), uint8_t(screen >> 8), // LD DE,screen
                              0x7E,                                        // LD A,(HL)
                              0xB7,                                        // OR A
                              0x28, 0xFE,                                  // JR Z,$
                              0x12,                                        // LD (DE),A
                              0x23, 0x13,                                  // INC HL; INC DE
                              0x18, 0xF7};                                 // JR at + 6
    for (char c : message) p.push_back(static_cast<uint8_t>(c));
    p.push_back(0);
    return p;
}

// Tone period of channel A in graphics_and_tone_program, and the pitch the sound generator
// makes of it at the standard clock.
constexpr unsigned tone_period = 0x12C;
constexpr double tone_hz = 2216750.0 / (16 * tone_period);

// A game's start, at A000h: interrupts off; graphics mode with a background colour; the CRT
// controller's start address at 0123h and the cursor off; a pattern in 4000h-7FFFh (over
// the text screen and the firmware's variables and stack); tone A at full volume; then a
// loop that reads no key.
inline std::vector<uint8_t> graphics_and_tone_program() {
    // each register: LD A,reg / OUT (select),A / LD A,value / OUT (select + 1),A
    const uint8_t registers[][3] = {
        {0xFA, 12, 0x01}, {0xFA, 13, 0x23}, {0xFA, 10, 0x20},        // CRT controller
        {0xF8, 0, tone_period & 0xFF}, {0xF8, 1, tone_period >> 8}, // tone A period
        {0xF8, 7, 0x7E}, {0xF8, 8, 0x0F}}; // tone A only (port A stays an output), volume 15
    std::vector<uint8_t> code = {0xF3, 0x3E, 0x64, 0xD3, 0xFF}; // DI / LD A,64h / OUT (FFh),A
    for (const auto& r : registers) {
        for (uint8_t b : {uint8_t(0x3E), r[1], uint8_t(0xD3), r[0], uint8_t(0x3E), r[2],
                          uint8_t(0xD3), uint8_t(r[0] + 1)})
            code.push_back(b);
    }
    // LD HL,4000h / fill: LD A,L / XOR H / LD (HL),A / INC HL / LD A,H / CP 80h / JR NZ,fill /
    // JR $
    for (uint8_t b : {0x21, 0x00, 0x40, 0x7D, 0xAC, 0x77, 0x23, 0x7C, 0xFE, 0x80, 0x20, 0xF7,
                      0x18, 0xFE})
        code.push_back(b);
    return code;
}

// A CMD file that loads `code` (at most 254 bytes) at `address` and starts it there.
inline std::vector<uint8_t> cmd_file(uint16_t address, const std::vector<uint8_t>& code) {
    const uint8_t lo = static_cast<uint8_t>(address), hi = static_cast<uint8_t>(address >> 8);
    std::vector<uint8_t> cmd = {0x01, static_cast<uint8_t>(code.size() + 2), lo, hi};
    for (uint8_t b : code) cmd.push_back(b);
    for (uint8_t b : {uint8_t(0x02), uint8_t(0x02), lo, hi}) cmd.push_back(b);
    return cmd;
}

} // namespace test_programs
