// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/z80dis.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "media/user_file.h"

namespace {

// Entry codes whose operands are printed in a way of their own; the others print their
// operand bytes in order (none, one byte, or a word high byte first).
constexpr int32_t code_word = 0x02;
constexpr int32_t code_relative = 0x101;
constexpr int32_t code_disp_imm = 0x102;
constexpr int32_t code_index_cb = 0x100;

// Appends to a line buffer of DISASM_LINE_SIZE bytes, never past its end.
struct Line {
    char* buf;
    size_t len = 0;

    void put(char c) {
        if (len + 1 < DISASM_LINE_SIZE) buf[len++] = c;
        buf[len] = '\0';
    }
    void hex(uint32_t value, int digits, bool upper) {
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        for (int d = digits - 1; d >= 0; --d) put(set[(value >> (4 * d)) & 0xF]);
    }
    // Fills the template's "%02x" and "%04x" with the arguments in order; nothing else in a
    // template is a conversion.
    void fill(const char* text, const uint32_t* args, int count) {
        int next = 0;
        for (const char* s = text; *s; ++s) {
            if (s[0] == '%' && s[1] == '0' && (s[2] == '2' || s[2] == '4') && s[3] == 'x') {
                hex(next < count ? args[next] : 0, s[2] - '0', false);
                ++next;
                s += 3;
            } else {
                put(*s);
            }
        }
    }
};

uint8_t read_at(uint32_t addr) { return mem_read(addr & 0xFFFF); }

} // namespace

uint32_t disassemble(uint32_t address, char* buffer) {
    address &= 0xFFFF;
    Line line{buffer};
    buffer[0] = '\0';

    uint32_t p = address;
    const Z80DisEntry* entry = &major[read_at(p++)];
    if (!entry->text) {
        // CB, DD, ED or FD: the next byte indexes the prefix's group.
        entry = &minor[entry->code * 256 + read_at(p++)];
        if (!entry->text) {
            // DD CB / FD CB: the displacement comes first, then the operation byte.
            ++p;
            entry = &minor[entry->code * 256 + read_at(p++)];
        }
    }
    const int32_t code = entry->code;
    const uint32_t next = (p + static_cast<int8_t>(code & 0xFF)) & 0xFFFF;
    const uint32_t length = (next - address) & 0xFFFF;

    line.put(' ');
    line.hex(address, 4, true);
    line.put(' ');
    for (uint32_t i = 0; i < length; ++i) {
        line.hex(read_at(address + i), 2, true);
        line.put(' ');
    }
    for (uint32_t i = length; i < 4; ++i) {
        line.put(' ');
        line.put(' ');
        line.put(' ');
    }

    uint32_t args[2] = {0, 0};
    int count = 0;
    switch (code) {
    case code_relative:
        args[0] = (p + 1 + static_cast<int8_t>(read_at(p))) & 0xFFFF;
        count = 1;
        break;
    case code_index_cb:
        args[0] = read_at(p - 2);
        count = 1;
        break;
    case code_word:
        args[1] = read_at(p);
        args[0] = read_at(p + 1);
        count = 2;
        break;
    case code_disp_imm:
        args[0] = read_at(p);
        args[1] = read_at(p + 1);
        count = 2;
        break;
    default:
        if (code == 0x01) {
            args[0] = read_at(p);
            count = 1;
        }
        break;
    }
    line.fill(entry->text, args, count);
    return next;
}

int fulldisasm(const char* path, std::string* why) {
    UserFile file;
    if (!user_file_create(file, path)) {
        if (why) *why = file.error;
        return 0;
    }
    char line[DISASM_LINE_SIZE];
    char text[DISASM_LINE_SIZE + 16];
    uint32_t a = 0;
    for (;;) {
        uint32_t next = disassemble(a, line);
        int n = std::snprintf(text, sizeof text, ". %04Xh    %s\n", a, line);
        user_file_write(file, text, static_cast<size_t>(n));
        if (next <= a) break; // reached or crossed the end of the address space
        a = next;
    }
    if (user_file_commit(file)) return 1;
    if (why) *why = file.error;
    return 0;
}

void regdump(char* buffer, int line) {
    const Z80State& s = z80_state;
    switch (line) {
    case 0:
        std::snprintf(buffer, DISASM_LINE_SIZE,
                      "AF:%04X,BC:%04X,DE:%04X,HL:%04X,PC:%04X,R:%02X|SZ-H-PNC", s.af, s.bc,
                      s.de, s.hl, s.pc, s.r);
        break;
    case 1:
        std::snprintf(buffer, DISASM_LINE_SIZE,
                      "IX:%04X,IY:%04X,SP:%04X,I:%02X,BP:%04X(%s),FL:%08i", s.ix, s.iy, s.sp,
                      s.i, s.breakpoint, s.breakpoint_enabled ? "ON " : "OFF",
                      bytetobin(s.af & 0xFF));
        break;
    case 2:
        std::snprintf(buffer, DISASM_LINE_SIZE, "TCOUNT:%024llu",
                      static_cast<unsigned long long>(s.cycles));
        break;
    default:
        break;
    }
}

int32_t bytetobin(uint8_t value) {
    int32_t digits = 0;
    for (int bit = 7; bit >= 0; --bit) digits = digits * 10 + ((value >> bit) & 1);
    return digits;
}
