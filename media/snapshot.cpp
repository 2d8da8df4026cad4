#include "media/snapshot.h"

#include "core/cpu.h"
#include "host/host.h"
#include "machine/mem_cgenie.h"
#include "media/user_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t ram_offset = 38;
constexpr size_t ram_size = 0xC000;
constexpr uint8_t snapshot_ports[4] = {0x00, 0x40, 0x80, 0xC0};

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

int snapshot_save(const char* path, const uint8_t* ram) {
    if (!path || !*path || !ram) return 0;
    std::vector<uint8_t> s(SNAPSHOT_SIZE, 0);
    std::memcpy(s.data(), "VS01", 4);
    const Z80State& r = z80_state;
    const uint16_t regs[] = {r.bc,     r.de,     r.hl,     r.af,     r.bc_alt, r.de_alt, r.hl_alt,
                             r.af_alt, r.pc,     r.sp,     0,        r.ix,     r.iy};
    for (size_t i = 0; i < sizeof regs / sizeof regs[0]; ++i) put16(&s[4 + 2 * i], regs[i]);
    for (size_t i = 0; i < 4; ++i) {
        s[30 + i] = snapshot_out(snapshot_ports[i]);
        s[34 + i] = z80_in(snapshot_ports[i]);
    }
    std::memcpy(&s[ram_offset], ram, ram_size);

    std::string why;
    if (!user_file_save(path, s.data(), s.size(), why)) {
        StatusBarFailure("Error saving snapshot %s: %s", path, why.c_str());
        return 0;
    }
    StatusBarText("Snapshot saved: %s", path);
    return 1;
}

int snapshot_apply(const uint8_t* s, size_t size, uint8_t* ram) {
    if (!s || !ram || size < SNAPSHOT_SIZE) return 0;
    Z80State& r = z80_state;
    r.bc = get16(s + 4);
    r.de = get16(s + 6);
    r.hl = get16(s + 8);
    r.af = get16(s + 10);
    r.bc_alt = get16(s + 12);
    r.de_alt = get16(s + 14);
    r.hl_alt = get16(s + 16);
    r.af_alt = get16(s + 18);
    r.pc = get16(s + 20);
    r.sp = get16(s + 22);
    r.ix = get16(s + 26);
    r.iy = get16(s + 28);
    // Port 00h has no device: only its latch changes, last to the value that was read there.
    z80_out(0x00, s[30]);
    snapshot_in(0x00, s[34]);
    std::memcpy(ram, s + ram_offset, ram_size);
    return 1;
}

int snapshot_load(const char* path, uint8_t* ram) {
    if (!path || !*path || !ram) return 0;
    std::string why;
    FILE* f = user_file_open(path, why);
    if (!f) {
        StatusBarText("Error opening snapshot %s: %s", path, why.c_str());
        return 0;
    }
    std::vector<uint8_t> s(SNAPSHOT_SIZE);
    size_t got = std::fread(s.data(), 1, s.size(), f);
    std::fclose(f);
    if (got < SNAPSHOT_SIZE) {
        StatusBarText("Snapshot refused: %s holds %zu bytes, not %zu.", path, got, SNAPSHOT_SIZE);
        return 0;
    }
    snapshot_apply(s.data(), s.size(), ram);
    StatusBarText("Snapshot loaded: %s", path);
    return 1;
}
