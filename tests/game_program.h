// SPDX-License-Identifier: GPL-3.0-or-later
// A machine-code game's main loop, for the speed benchmarks and the picture tests: at 7000h,
// interrupts off, it reads two keyboard rows, moves a character and its colour one cell on
// through the text screen (video RAM from 4400h, colour RAM from F000h), calls a routine that
// works on a table through IX, and waits in a DJNZ loop, over and over.
#pragma once
#include <cstdint>
#include <vector>

namespace game_program {

constexpr uint16_t start = 0x7000;

inline std::vector<uint8_t> code() {
    std::vector<uint8_t> c = {
        0xF3,             // DI
        0x21, 0x00, 0x00, // LD HL,0           the cell
        // loop (7004h):
        0x3A, 0x01, 0xF8, // LD A,(F801h)      keyboard row 0
        0x47,             // LD B,A
        0x3A, 0x40, 0xF8, // LD A,(F840h)      keyboard row 6
        0xB0,             // OR B
        0x7C,             // LD A,H
        0xE6, 0x03,       // AND 03h           the cell within 1 KB
        0x67,             // LD H,A
        0xE5,             // PUSH HL
        0x11, 0x00, 0x44, // LD DE,4400h
        0x19,             // ADD HL,DE
        0x7D,             // LD A,L
        0xE6, 0x3F,       // AND 3Fh
        0xC6, 0x20,       // ADD A,20h         a character from the cell
        0x77,             // LD (HL),A
        0x11, 0x00, 0xAC, // LD DE,AC00h       4400h + AC00h = F000h
        0x19,             // ADD HL,DE
        0x77,             // LD (HL),A         its colour
        0xE1,             // POP HL
        0x23,             // INC HL
        0xCD, 0x30, 0x70, // CALL 7030h
        0x06, 0x40,       // LD B,40h
        0x10, 0xFE,       // DJNZ $
        0x18, 0xD5,       // JR loop
    };
    c.resize(0x30, 0x00);
    const std::vector<uint8_t> routine = {
        0xDD, 0x21, 0x00, 0x72, // LD IX,7200h
        0xDD, 0x7E, 0x01,       // LD A,(IX+1)
        0xDD, 0x86, 0x02,       // ADD A,(IX+2)
        0xDD, 0x77, 0x03,       // LD (IX+3),A
        0xCB, 0x3F,             // SRL A
        0xDD, 0x77, 0x04,       // LD (IX+4),A
        0xC9,                   // RET
    };
    c.insert(c.end(), routine.begin(), routine.end());
    return c;
}

} // namespace game_program
