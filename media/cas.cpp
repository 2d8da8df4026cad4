// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/cas.h"

#include "core/cpu.h"
#include "host/host.h"
#include "machine/trap_cgenie.h"
#include "media/tape.h"
#include "media/user_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

const char virtual_tape_signature[] = "Colour Genie - Virtual Tape File";
constexpr size_t signature_length = 32;

// Byte sources for the parsers below: next(b) stores the next byte and answers true, or
// stores FFh (what a read past the end of a tape gives) and answers false at the end.
struct MemoryBytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool next(uint8_t& b) {
        if (pos >= size) {
            b = 0xFF;
            return false;
        }
        b = data[pos++];
        return true;
    }
};

struct StreamBytes {
    FILE* file;
    bool next(uint8_t& b) {
        int c = std::fgetc(file);
        if (c == EOF) {
            b = 0xFF;
            return false;
        }
        b = static_cast<uint8_t>(c);
        return true;
    }
};

struct TapeBytes {
    bool next(uint8_t& b) { return tape_cas_next_byte(&b) != 0; }
};

template <class Source> uint32_t header_size(Source& src) {
    uint8_t b = 0;
    for (size_t i = 0; i < signature_length; ++i) {
        if (!src.next(b) || b != static_cast<uint8_t>(virtual_tape_signature[i])) return 0;
    }
    uint32_t offset = signature_length;
    // free text up to and including its 0 byte
    for (;;) {
        if (!src.next(b)) return 0;
        ++offset;
        if (b == 0) break;
    }
    if (!src.next(b) || b != CAS_SYNC) return 0;
    return offset;
}

template <class Source> int kind_of(Source& src, uint8_t* name) {
    uint8_t b = 0;
    if (!src.next(b)) return CAS_KIND_NONE; // an empty file is no tape
    uint8_t s = 0;
    uint8_t kind = 0;
    bool kind_read = false;
    if (b == CAS_LEADER) {
        while (src.next(s) && s == CAS_LEADER) {
        }
    } else if (b == CAS_SYNC) {
        // A stream of the bytes the machine reads may have its leader as sync bytes: the kind
        // is the first byte after the whole run.
        s = CAS_SYNC;
        while (src.next(kind) && kind == CAS_SYNC) {
        }
        kind_read = true;
    } else {
        // text before the tape: up to a 0 byte, then on to the sync byte
        s = b;
        while (s != 0 && src.next(s)) {
        }
        if (s == 0) {
            while (src.next(s) && s != CAS_SYNC) {
            }
        }
    }
    if (s == 0) return CAS_KIND_NONE;
    if (!kind_read) src.next(kind);
    if (kind != CAS_SYSTEM) return CAS_KIND_BASIC;
    uint8_t first = 0;
    src.next(first);
    // A BASIC program saved under the name "U" also has 55h after the sync byte; a SYSTEM
    // tape has its 6-character name followed by a data block or the end mark.
    uint8_t rest = 0;
    bool more = true;
    for (int i = 0; i < 5 && more; ++i) more = src.next(rest);
    if (more && src.next(rest) && rest != CAS_BLOCK && rest != CAS_END) return CAS_KIND_BASIC;
    if (name) *name = first;
    return CAS_KIND_SYSTEM;
}

uint8_t upper_ascii(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// A hex address text as "%04hx" reads it: at most four hex digits after optional blanks.
bool parse_address(const char* text, size_t capacity, uint16_t& value) {
    char copy[8] = {};
    std::memcpy(copy, text, capacity < sizeof copy - 1 ? capacity : sizeof copy - 1);
    unsigned short v = 0;
    if (std::sscanf(copy, "%04hx", &v) != 1) return false;
    value = v;
    return true;
}

// Addresses of the previous save; a text that does not parse keeps them.
uint16_t dump_first = 0;
uint16_t dump_last = 0;

} // namespace

bool cas_basic_chain_ok(const uint8_t* p, size_t n) {
    size_t pos = 0;
    uint32_t base = 0; // where the program stood in the memory of the machine that saved it
    uint32_t lines = 0, number = 0;
    while (pos + 2 <= n) {
        const uint32_t link = p[pos] | (p[pos + 1] << 8);
        if (link == 0) {
            // A single line proves nothing about where the program stood unless it stood where
            // the machine's BASIC keeps one.
            return lines > 0 && pos + 2 == n && (lines > 1 || base == CAS_BASIC_START);
        }
        // the line: its link, its number (each above the one before), its text up to a zero
        size_t end = pos + 4;
        while (end < n && p[end] != 0) ++end;
        if (end >= n) return false;
        const uint32_t line = p[pos + 2] | (p[pos + 3] << 8);
        if (lines > 0 && line <= number) return false;
        number = line;
        const size_t next = end + 1;
        if (lines == 0) {
            if (link < next) return false;
            base = static_cast<uint32_t>(link - next);
            // programs stand in RAM
            if (base < 0x4000 || base >= 0xC000) return false;
        } else if (link != base + next) {
            return false;
        }
        ++lines;
        pos = next;
    }
    return false;
}

uint32_t cas_header_size_of(const uint8_t* data, size_t size) {
    MemoryBytes src{data, size};
    return header_size(src);
}

uint32_t cg_get_header_size(FILE* file) {
    if (!file) return 0;
    std::rewind(file);
    StreamBytes src{file};
    uint32_t size = header_size(src);
    std::rewind(file);
    return size;
}

int cas_kind_of(const uint8_t* data, size_t size, uint8_t* name) {
    MemoryBytes src{data, size};
    return kind_of(src, name);
}

int tape_cas_type(uint8_t* name) {
    if (!tape_cas_attached()) return CAS_KIND_NONE;
    tape_cas_seek_start();
    TapeBytes src;
    int kind = kind_of(src, name);
    tape_cas_seek_start();
    return kind;
}

const char* cas_file_name_part(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

std::string cas_program_name(const char* path) {
    std::string name;
    for (const char* p = cas_file_name_part(path); *p && *p != '.' && name.size() < 6; ++p)
        name += static_cast<char>(upper_ascii(static_cast<uint8_t>(*p)));
    name.resize(6, ' ');
    return name;
}

int tape_dump_cas(const char* path, const TapeDumpAddresses* addresses) {
    if (!path || !*path || !addresses) return 0;
    parse_address(addresses->from, sizeof addresses->from, dump_first);
    parse_address(addresses->end, sizeof addresses->end, dump_last);
    int32_t n = static_cast<int32_t>(dump_last) - static_cast<int32_t>(dump_first) + 1;
    if (n <= 0) {
        StatusBarText("Nothing saved: the end address %04X lies before the first, %04X.",
                      dump_last, dump_first);
        return 0;
    }
    std::vector<uint8_t> out;
    out.reserve(256 + 2 + 6 + static_cast<size_t>(n) + (static_cast<size_t>(n) / 256 + 1) * 5 + 3);
    out.insert(out.end(), 256, CAS_LEADER);
    out.push_back(CAS_SYNC);
    out.push_back(CAS_SYSTEM);
    std::string name = cas_program_name(path);
    out.insert(out.end(), name.begin(), name.end());
    uint16_t addr = dump_first;
    for (int32_t i = 0; i < n; i += 256) {
        int32_t count = n - i < 256 ? n - i : 256;
        out.push_back(CAS_BLOCK);
        out.push_back(static_cast<uint8_t>(count));
        out.push_back(static_cast<uint8_t>(addr));
        out.push_back(static_cast<uint8_t>(addr >> 8));
        uint8_t sum = static_cast<uint8_t>((addr & 0xFF) + (addr >> 8));
        for (int32_t k = 0; k < count; ++k) {
            uint8_t v = mem_read(static_cast<uint16_t>(addr + k));
            out.push_back(v);
            sum = static_cast<uint8_t>(sum + v);
        }
        out.push_back(sum);
        addr = static_cast<uint16_t>(addr + count);
    }
    // An entry text that does not parse gives the address after the last byte saved.
    parse_address(addresses->start, sizeof addresses->start, addr);
    out.push_back(CAS_END);
    out.push_back(static_cast<uint8_t>(addr));
    out.push_back(static_cast<uint8_t>(addr >> 8));

    std::string why;
    if (!user_file_save(path, out.data(), out.size(), why)) {
        StatusBarFailure("Error saving CAS file %s: %s", path, why.c_str());
        return 0;
    }
    StatusBarText("CAS file saved: %s", path);
    return 1;
}

int is_tokenized_bas(const char* path) {
    if (!path) return 0;
    std::string why;
    FILE* f = user_file_open(path, why);
    if (!f) return 0;
    int c = std::fgetc(f);
    std::fclose(f);
    return c == 0xFF ? 1 : 0;
}

int bas_to_cas_write(const uint8_t* data, size_t size, uint8_t name_char, FILE* out) {
    if (size < 1 || data[0] != 0xFF) return 0;
    // The layout CSAVE writes, which the ROM's CLOAD reads: leader, sync, the name byte, the
    // program as it stands in memory.
    std::vector<uint8_t> tape;
    tape.reserve(256 + 3 + size);
    tape.insert(tape.end(), 256, CAS_LEADER);
    tape.push_back(CAS_SYNC);
    tape.push_back(name_char);
    tape.insert(tape.end(), data + 1, data + size);
    tape.push_back(0x1A);
    if (std::fwrite(tape.data(), 1, tape.size(), out) != tape.size()) return 0;
    return std::fflush(out) == 0 ? 1 : 0;
}

int bas_to_cas_open(const char* path) {
    if (!path || !*path) return 0;
    std::string why;
    FILE* in = user_file_open(path, why);
    if (!in) {
        StatusBarText("Error opening BASIC file %s: %s", path, why.c_str());
        return 0;
    }
    std::vector<uint8_t> data(BAS_MAX_TOKENIZED_BYTES + 1);
    size_t size = std::fread(data.data(), 1, data.size(), in);
    bool read_error = std::ferror(in) != 0;
    std::fclose(in);
    if (read_error) {
        StatusBarText("Error reading BASIC file %s.", path);
        return 0;
    }
    data.resize(size);
    return bas_to_cas_attach(data.data(), data.size(), path);
}

int bas_to_cas_attach(const uint8_t* data, size_t size, const char* path) {
    if (size > BAS_MAX_TOKENIZED_BYTES || size < 1 || data[0] != 0xFF) {
        StatusBarText("Not a tokenized BASIC file: %s", path);
        return 0;
    }

    // The tape's name is the file name's first character.
    std::string stem = cas_file_name_part(path);
    std::vector<char> buf(stem.begin(), stem.end());
    buf.push_back('\0');
    stripext(buf.data());
    str_to_upper(buf.data());
    uint8_t name_char = static_cast<uint8_t>(buf[0] ? buf[0] : upper_ascii(stem.empty() ? 'A' : stem[0]));

    FILE* tmp = std::tmpfile();
    if (!tmp) {
        StatusBarText("Cannot make a temporary tape for %s: %s", path, std::strerror(errno));
        return 0;
    }
    if (!bas_to_cas_write(data, size, name_char, tmp)) {
        StatusBarText("Cannot write the temporary tape for %s.", path);
        std::fclose(tmp);
        return 0;
    }
    std::rewind(tmp);
    return tape_attach_stream(tmp);
}

void str_to_upper(char* text) {
    for (; *text; ++text) *text = static_cast<char>(upper_ascii(static_cast<uint8_t>(*text)));
}

void stripext(char* text) {
    char* dot = std::strrchr(text, '.');
    if (dot) *dot = '\0';
}
