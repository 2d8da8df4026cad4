// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/snapshot.h"

#include "core/cpu.h"
#include "host/host.h"
#include "machine/mem_cgenie.h"
#include "media/byte_order.h"
#include "media/user_file.h"
#include "sound/ym2149.h"
#include "video/crtc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Saves and restores the processor registers, port values, 48 KB of RAM and the display and sound
// registers as one block of fixed size. snapshot_save fills the block and writes it out.
// snapshot_load has snapshot_read fetch the file and snapshot_check test its length and magic, and
// only then does snapshot_apply touch the machine. The device block carries its own mark and is
// restored last, through the ports.
constexpr size_t ram_offset = 38;
constexpr size_t ram_size = 0xC000;
constexpr uint8_t snapshot_ports[4] = {0x00, 0x40, 0x80, 0xC0};

// The device block.
constexpr size_t device_latch = SNAPSHOT_DEVICE_OFFSET + 4;
// Each offset builds on the one before, so inserting a field moves all later ones and breaks
// existing files. Counted from the mark: latch 4, CRTC select 5, CRTC registers 6 to 21, sound
// select 22, sound registers 23 to 36.
constexpr size_t device_crtc_select = device_latch + 1;
constexpr size_t device_crtc = device_crtc_select + 1;
constexpr uint32_t crtc_registers = 16;
constexpr size_t device_psg_select = device_crtc + crtc_registers;
constexpr size_t device_psg = device_psg_select + 1;
// Registers 14 and 15 of the YM2149 are its I/O ports and are left out; writing port A back would
// hand a character to the printer.
constexpr uint32_t psg_sound_registers = 14;
static_assert(device_psg + psg_sound_registers <= SNAPSHOT_SIZE);

constexpr uint8_t port_latch = 0xFF;
constexpr uint8_t port_crtc_select = 0xFA;
constexpr uint8_t port_crtc_data = 0xFB;
constexpr uint8_t port_psg_select = 0xF8;
constexpr uint8_t port_psg_data = 0xF9;

// The registers from offset 4, two bytes each; the word at offset 24 is unused (0).
constexpr uint16_t Z80State::*snapshot_registers[] = {
    &Z80State::bc,     &Z80State::de, &Z80State::hl, &Z80State::af,     &Z80State::bc_alt,
    &Z80State::de_alt, &Z80State::hl_alt, &Z80State::af_alt, &Z80State::pc, &Z80State::sp,
    nullptr,           &Z80State::ix, &Z80State::iy,
};

bool has_magic(const uint8_t* s) { return std::memcmp(s, SNAPSHOT_MAGIC, 4) == 0; }

void save_devices(uint8_t* s) {
    std::memcpy(s + SNAPSHOT_DEVICE_OFFSET, SNAPSHOT_DEVICE_MARK, 4);
    s[device_latch] = snapshot_out(port_latch);
    s[device_crtc_select] = snapshot_out(port_crtc_select);
    // Read directly rather than through the ports, so that saving does not move the running
    // program's register selection.
    for (uint32_t r = 0; r < crtc_registers; ++r)
        s[device_crtc + r] = static_cast<uint8_t>(crtc_read_register(r));
    s[device_psg_select] = snapshot_out(port_psg_select);
    for (uint32_t r = 0; r < psg_sound_registers; ++r) s[device_psg + r] = ay.regs[r];
}

// Written as a program writes them, each register through its select and data ports, the
// selects last.
void restore_devices(const uint8_t* s) {
    z80_out(port_latch, s[device_latch]);
    for (uint32_t r = 0; r < crtc_registers; ++r) {
        z80_out(port_crtc_select, static_cast<uint8_t>(r));
        z80_out(port_crtc_data, s[device_crtc + r]);
    }
    z80_out(port_crtc_select, s[device_crtc_select]);
    for (uint32_t r = 0; r < psg_sound_registers; ++r) {
        z80_out(port_psg_select, static_cast<uint8_t>(r));
        z80_out(port_psg_data, s[device_psg + r]);
    }
    z80_out(port_psg_select, s[device_psg_select]);
}

} // namespace

int snapshot_save(const char* path, const uint8_t* ram) {
    if (!path || !*path || !ram) return 0;
    std::vector<uint8_t> s(SNAPSHOT_SIZE, 0);
    std::memcpy(s.data(), SNAPSHOT_MAGIC, 4);
    for (size_t i = 0; i < std::size(snapshot_registers); ++i) {
        uint16_t Z80State::*reg = snapshot_registers[i];
        // Entry i lies at 4 + 2 * i, so pc, entry 8, is at offset 20. The 13 words end at 30,
        // where the port bytes begin.
        put_le16(&s[4 + 2 * i], reg ? z80_state.*reg : 0);
    }
    for (size_t i = 0; i < 4; ++i) {
        // Four last-written values go to 30 to 33 and four values read to 34 to 37, just before
        // the RAM at 38. snapshot_apply uses only the pair of port 00h, bytes 30 and 34.
        s[30 + i] = snapshot_out(snapshot_ports[i]);
        s[34 + i] = z80_in(snapshot_ports[i]);
    }
    std::memcpy(&s[ram_offset], ram, ram_size);
    save_devices(s.data());

    std::string why;
    if (!user_file_save(path, s.data(), s.size(), why)) {
        StatusBarFailure("Error saving snapshot %s: %s", path, why.c_str());
        return 0;
    }
    StatusBarText("Snapshot saved: %s", path);
    return 1;
}

int snapshot_apply(const uint8_t* s, size_t size, uint8_t* ram) {
    // Everything is checked before the first change, so a refused block leaves the machine
    // untouched. The caller's ram must have room for 0xC000 bytes.
    if (!s || !ram || size < SNAPSHOT_SIZE || !has_magic(s)) return 0;
    for (size_t i = 0; i < std::size(snapshot_registers); ++i)
        if (uint16_t Z80State::*reg = snapshot_registers[i])
            z80_state.*reg = static_cast<uint16_t>(le16(s + 4 + 2 * i));
    // Port 00h has no device: only its latch changes, last to the value that was read there.
    z80_out(0x00, s[30]);
    snapshot_in(0x00, s[34]);
    std::memcpy(ram, s + ram_offset, ram_size);
    // Without the mark the RAM and registers are still restored, and the devices keep their
    // current settings.
    if (std::memcmp(s + SNAPSHOT_DEVICE_OFFSET, SNAPSHOT_DEVICE_MARK, 4) == 0) restore_devices(s);
    return 1;
}

int snapshot_read(const char* path, std::vector<uint8_t>& data) {
    if (!path || !*path) return 0;
    std::string why;
    FILE* f = user_file_open(path, why);
    if (!f) {
        StatusBarText("Error opening snapshot %s: %s", path, why.c_str());
        return 0;
    }
    // The buffer has the exact snapshot size, so extra bytes at the end of a longer file are
    // ignored.
    data.assign(SNAPSHOT_SIZE, 0);
    size_t got = std::fread(data.data(), 1, data.size(), f);
    // Has to be asked before fclose, after which the stream may not be used.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        StatusBarText("Error reading snapshot %s.", path);
        return 0;
    }
    // Passes the count read, not data.size(), which is the full size even for a short file.
    if (!snapshot_check(data.data(), got, why)) {
        StatusBarText("Snapshot refused: %s %s.", path, why.c_str());
        return 0;
    }
    return 1;
}

int snapshot_check(const uint8_t* data, size_t size, std::string& why) {
    if (size < SNAPSHOT_SIZE) {
        // The reasons are sentence ends, as the caller puts the path in front of them.
        why = "holds " + std::to_string(size) + " bytes, not " + std::to_string(SNAPSHOT_SIZE);
        return 0;
    }
    if (!has_magic(data)) {
        why = "is not a snapshot (it does not begin with \"VS01\")";
        return 0;
    }
    return 1;
}

int snapshot_load(const char* path, uint8_t* ram) {
    if (!ram) return 0;
    std::vector<uint8_t> s;
    if (!snapshot_read(path, s)) return 0;
    // The result needs no test: snapshot_read has already made sure of the size and magic, and ram
    // was checked above.
    snapshot_apply(s.data(), s.size(), ram);
    StatusBarText("Snapshot loaded: %s", path);
    return 1;
}
