// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmarks' instruction mix: a loop of everyday code at 0100h (a table walk with
// arithmetic, a call, indexed loads and stores, bit tests, shifts, stack traffic and
// conditional jumps) over data at 8000h-81FFh, its stack below F000h. It touches no port.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace instruction_mix {

constexpr uint16_t start = 0x100;

inline std::vector<uint8_t> code() {
    std::vector<uint8_t> code;
    auto at = [&] { return uint16_t(start + code.size()); };
    auto emit = [&](std::initializer_list<uint8_t> b) { code.insert(code.end(), b); };
    emit({0x31, 0x00, 0xF0});               // LD SP,F000h
    uint16_t loop = at();
    emit({0x21, 0x00, 0x80});               // LD HL,8000h
    emit({0x11, 0x00, 0x90});               // LD DE,9000h
    emit({0x06, 0x40});                     // LD B,40h
    uint16_t inner = at();
    emit({0x7E, 0x81, 0x12, 0x23, 0x13, 0xA8, 0x4F}); // LD A,(HL) ADD A,C LD (DE),A INC HL INC DE XOR B LD C,A
    emit({0x10, uint8_t(inner - (at() + 2))});        // DJNZ inner
    size_t call_at = code.size();
    emit({0xCD, 0x00, 0x00});               // CALL sub
    emit({0xDD, 0x21, 0x00, 0x81});         // LD IX,8100h
    emit({0xDD, 0x7E, 0x05});               // LD A,(IX+5)
    emit({0xDD, 0x86, 0x06});               // ADD A,(IX+6)
    emit({0xDD, 0x77, 0x07});               // LD (IX+7),A
    emit({0xCB, 0x5F});                     // BIT 3,A
    emit({0x28, 0x01, 0x0C});               // JR Z,+1; INC C
    emit({0xCB, 0x3F, 0xCB, 0x11});         // SRL A; RL C
    emit({0xC5, 0xD1});                     // PUSH BC; POP DE
    emit({0xED, 0x52});                     // SBC HL,DE
    emit({0xFE, 0x80});                     // CP 80h
    emit({0xD2, uint8_t(loop), uint8_t(loop >> 8)}); // JP NC,loop
    emit({0xC3, uint8_t(loop), uint8_t(loop >> 8)}); // JP loop
    uint16_t sub = at();
    emit({0x79, 0xE6, 0x0F, 0xB0, 0xC9});   // LD A,C; AND 0Fh; OR B; RET
    code[call_at + 1] = uint8_t(sub);
    code[call_at + 2] = uint8_t(sub >> 8);
    return code;
}

// The table the loop walks, in a 64 KB image.
inline void fill_data(uint8_t* memory64k) {
    for (uint32_t a = 0x8000; a < 0x8200; ++a) memory64k[a] = uint8_t(a * 7);
}

} // namespace instruction_mix
