// SPDX-License-Identifier: GPL-3.0-or-later
// The Colour Genie memory map and port decoder.
#include "machine/mem_cgenie.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cpu.h"
#include "core/memory_pages.h"
#include "firmware/firmware.h"
#include "host/host.h"
#include "input/joy_cgenie.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/state_io.h"
#include "machine/trap_cgenie.h"
#include "media/printer.h"
#include "media/tape.h"
#include "media/user_file.h"
#include "media/wd1771.h"
#include "sound/beeper.h"
#include "sound/sound.h"
#include "sound/ym2149.h"
#include "video/crtc.h"
#include "video/video_cgenie.h"

// Routes the processor's memory and port accesses to plain arrays or to device calls. mem_read and
// mem_write serve addresses below C000h themselves and pass the rest to read_high and write_high,
// while z80_out and z80_in do the same for ports. The ROM selectors copy images into memory,
// active_rom and current_eprom, so later reads are simple array lookups. Trap patches go only into
// the live copy in memory; active_rom must stay unpatched because removing the traps copies from
// it. ports keeps the last value written to each port, which the cassette edge test, port reads
// and snapshots rely on.
uint8_t memory[0x10000];
uint8_t active_rom[0x4000];
uint8_t current_eprom[0x3000];
uint8_t ports[0x100];

namespace {
uint32_t ram_code;             // 0 = 16 KB, else 32 KB
uint32_t ram_startup_pattern;  // 0-255 a fill byte, 256 and above random
// The random pattern's generator (splitmix64). Its state is part of the machine state, so a
// machine restored from a state powers on to the same RAM as the machine it was taken from.
uint64_t ram_pattern_state = 0x5052495A4D4F5241u;
uint32_t sound_bit;            // last cassette input bit handed to the beeper
bool picture_writes_watched;   // the cycle-based engine hears of writes that change the picture
std::string basic_rom_path;    // custom BASIC ROM file
std::string eprom_path;        // custom expansion ROM file

// The built-in firmware images, read from the firmware folders the first time a
// configuration needs them.
struct FirmwareImage {
    FirmwareRole role;
    uint32_t size;
    bool loaded;
    bool own; // the machine's own file, not the fallback
    uint8_t bytes[0x4000];
};
FirmwareImage cgromv1{FirmwareRole::BasicV1, 0x4000, false, false, {}};
FirmwareImage cgromv2{FirmwareRole::BasicV2, 0x4000, false, false, {}};
FirmwareImage cgromv2sn{FirmwareRole::BasicV2sn, 0x4000, false, false, {}};
FirmwareImage cgdos{FirmwareRole::DiskRom, 0x2000, false, false, {}};

// The loaded flag is set whatever firmware_get returns, so an image is fetched once and then
// reused until memory_reload_firmware clears the flag.
const uint8_t* firmware_image(FirmwareImage& image) {
    if (!image.loaded) {
        image.own = firmware_get(image.role, image.bytes, image.size) == 1;
        image.loaded = true;
    }
    return image.bytes;
}

// Reads a custom ROM file into dest[0..size-1] as memory_load_rom does. False, with the
// reason in `why`, when it cannot be read (missing, not a regular file, a read error); dest
// is then unchanged.
bool read_custom_rom(uint8_t* dest, size_t size, const char* path, std::string& why) {
    std::FILE* f = user_file_open(path, why); // a regular file only: a FIFO would block
    if (!f) return false;
    // The file goes through this buffer so that dest stays untouched until a read error has been
    // ruled out. Its size covers both callers, 4000h for BASIC and 3000h for the expansion ROM.
    static uint8_t buffer[0x4000];
    size_t got = std::fread(buffer, 1, size < sizeof buffer ? size : sizeof buffer, f);
    const bool ok = !std::ferror(f);
    // Taken before fclose, which may change errno.
    if (!ok) why = std::strerror(errno);
    std::fclose(f);
    if (ok) std::memcpy(dest, buffer, got); // a shorter file leaves the rest as it was
    return ok;
}

[[noreturn]] void assertion_failed(const char* text) {
    std::fprintf(stderr, "Assertion failed: %s\n", text);
    std::abort();
}

inline void wait_state() { z80_state.cycles += 1; }
} // namespace

// ---------------------------------------------------------------------------------------------
// Memory

namespace {
// C000h-FFFFh: expansion ROM, the empty area and the device page. Kept out of line so that
// the ROM and RAM reads stay a few instructions each.
[[gnu::noinline]] uint8_t read_high(uint32_t addr) {
    // The mask turns the address into an offset: C123h becomes 0123h and DFFFh becomes 1FFFh, so
    // the last 4 KB of the array are not reached here.
    if (addr < 0xE000) return current_eprom[addr & 0x1FFF];
    if (addr < 0xF000) return 0xFF;
    wait_state();
    switch (addr >> 8) {
    case 0xF0: case 0xF1: case 0xF2: case 0xF3:
        // A stored 05h reads back as F5h.
        return memory[addr] | 0xF0; // colour RAM has 4 bits
    case 0xF4: case 0xF5: case 0xF6: case 0xF7:
        return memory[addr];
    case 0xF8: case 0xF9: case 0xFA: case 0xFB:
        // Only the low byte is passed on, so the four pages mirror each other: F801h and FB01h
        // read the same keys.
        return keyboard_read(addr & 0xFF);
    case 0xFC: case 0xFD: case 0xFE:
        return memory[addr];
    default:
        break;
    }
    if (addr == 0xFFE0) return wd1771_read_irq();
    if (addr == 0xFFE1) return 0x01;
    if (addr >= 0xFFEC && addr <= 0xFFEF) return wd1771_read_reg(addr & 3) & 0xFF;
    return 0xFF;
}

[[gnu::noinline]] void write_high(uint32_t addr, uint8_t value) {
    if (addr < 0xF000) return; // expansion ROM and E000h-EFFFh
    if (addr < 0xF800) {
        if (picture_writes_watched && memory[addr] != value) video_cycles_catch_up();
        wait_state();
        memory[addr] = value; // colour RAM keeps all 8 bits written
    } else if (addr >= 0xFFE0 && addr <= 0xFFE3) {
        wd1771_write_param_reg(value);
    } else if (addr >= 0xFFEC && addr <= 0xFFEF) {
        wd1771_write_reg(addr, value);
    }
}
} // namespace

// The range check comes after the ROM and RAM tests, so the frequent low addresses don't pay for
// it.
uint8_t mem_read(uint32_t addr) {
    if (addr < 0x4000) return memory[addr]; // BASIC ROM
    if (addr < 0xC000) {                    // RAM
        wait_state();
        return memory[addr];
    }
    if (addr >= 0x10000) [[unlikely]]
        assertion_failed("address < 0x10000");
    return read_high(addr);
}

void mem_write(uint32_t addr, uint8_t value) {
    if (addr < 0x8000) {
        if (addr >= 0x4000) {
            // Video RAM; a write of the value already there changes nothing the beam shows
            // (the stack and BASIC's variables share these pages).
            if (picture_writes_watched && memory[addr] != value) video_cycles_catch_up();
            wait_state();
            memory[addr] = value;
        }
        return; // writes to the ROM are ignored
    }
    if (addr < 0xC000) {
        if (ram_code != 0) { // the upper 16 KB exist only in the 32 KB machine
            wait_state();
            memory[addr] = value;
        }
        return;
    }
    if (addr >= 0x10000) [[unlikely]]
        assertion_failed("address < 0x10000");
    write_high(addr, value);
}

namespace {
uint8_t unmapped_page[256];  // reads of E000h-EFFFh: FFh
uint8_t discarded_page[256]; // takes the writes that are ignored; never read

void set_pages(MemoryPage* table, uint32_t first, uint32_t last, uint8_t* data, uint32_t wait,
               bool advance = true) {
    for (uint32_t p = first; p <= last; ++p)
        table[p] = {advance ? data + (p - first) * 256 : data, wait};
}
} // namespace

// The processor's page tables, the same answers as mem_read and mem_write give: colour RAM
// reads (altered), the keyboard and the FFxxh page (devices) stay calls.
void memory_build_pages() {
    memory_flat = nullptr; // pages of every kind, wait states
    std::memset(unmapped_page, 0xFF, sizeof unmapped_page);
    MemoryPage* r = memory_read_pages;
    set_pages(r, 0x00, 0x3F, memory, 0);               // BASIC ROM
    set_pages(r, 0x40, 0xBF, memory + 0x4000, 1);      // RAM
    set_pages(r, 0xC0, 0xDF, current_eprom, 0);        // expansion ROM
    set_pages(r, 0xE0, 0xEF, unmapped_page, 0, false); // nothing
    set_pages(r, 0xF0, 0xF3, nullptr, 0, false);       // colour RAM: 4 bits
    set_pages(r, 0xF4, 0xF7, memory + 0xF400, 1);      // character RAM
    set_pages(r, 0xF8, 0xFB, nullptr, 0, false);       // keyboard
    set_pages(r, 0xFC, 0xFE, memory + 0xFC00, 1);      // memory image
    set_pages(r, 0xFF, 0xFF, nullptr, 0, false);       // floppy controller
    MemoryPage* w = memory_write_pages;
    set_pages(w, 0x00, 0x3F, discarded_page, 0, false);
    // Writes the cycle-based engine must hear of are calls while it watches.
    const bool calls = picture_writes_watched;
    set_pages(w, 0x40, 0x7F, calls ? nullptr : memory + 0x4000, 1, !calls);
    if (ram_code != 0)
        set_pages(w, 0x80, 0xBF, memory + 0x8000, 1);
    else
        set_pages(w, 0x80, 0xBF, discarded_page, 0, false);
    set_pages(w, 0xC0, 0xEF, discarded_page, 0, false);
    set_pages(w, 0xF0, 0xF7, calls ? nullptr : memory + 0xF000, 1, !calls); // colour, character RAM
    set_pages(w, 0xF8, 0xFE, discarded_page, 0, false);
    set_pages(w, 0xFF, 0xFF, nullptr, 0, false);
}

void memory_watch_picture_writes(bool on) {
    if (on == picture_writes_watched) return;
    picture_writes_watched = on;
    memory_build_pages();
}

// ---------------------------------------------------------------------------------------------
// Ports

void z80_out(uint32_t port, uint8_t value) {
    if (port >= 0x100) [[unlikely]]
        assertion_failed("port < 0x100");
    switch (port) {
    case 0xF8: ym2149_register_select(value); break;
    case 0xF9: ym2149_write(value); break;
    case 0xFA: crtc_register_select(value); break;
    case 0xFB:
        if (picture_writes_watched) video_cycles_catch_up();
        crtc_write(value);
        break;
    case 0xFF:
        if (picture_writes_watched) video_cycles_catch_up();
        if ((value ^ ports[0xFF]) & 1) {
            sound_update(z80_state.cycles);
            beeper_set_level(value & 1);
            tape_save_wav(z80_state.cycles, value & 1);
        }
        video_graphic_background(value & 0xC4);
        video_charset_select(value & 0x18);
        video_mode_select(value & 0x20);
        break;
    default: break;
    }
    ports[port] = value;
}

uint8_t z80_in(uint32_t port) {
    if (port >= 0x100) [[unlikely]]
        assertion_failed("port < 0x100");
    switch (port) {
    case 0xF8: return ports[0xF8];
    case 0xF9: return ym2149_read() & 0xFF;
    case 0xFA: return ports[0xFA];
    case 0xFB: return crtc_read() & 0xFF;
    // Bits 7-1 come from the last write and bit 0 from the tape: after writing 21h, a low tape bit
    // gives 20h. The read can also move the beeper.
    case 0xFF: return (ports[0xFF] & 0xFE) | memory_tape_read();
    default: return 0xFF;
    }
}

uint32_t memory_tape_read() {
    uint32_t bit = tape_load_wav(z80_state.cycles) != 0;
    if (bit != sound_bit) {
        sound_update(z80_state.cycles);
        sound_bit = bit;
        beeper_set_level(bit);
    }
    return bit;
}

uint8_t memory_read_port_b() {
    uint8_t joy = joystick_get_state();
    if (!printer_enabled) return joy;
    // With the printer enabled only the low four joystick bits survive and bit 6 is 0. For joy =
    // FFh, a ready and idle printer gives 3Fh, a busy one that is not ready gives AFh.
    return (joy & 0x0F) | (printer_is_ready() ? 0x10 : 0) | 0x20 | (printer_is_busy() ? 0x80 : 0);
}

void memory_init() {
    memory_build_pages();
    ym2149_set_port_write_callback(0, print_byte);
    ym2149_set_port_read_callback(0, nullptr);
    ym2149_set_port_read_callback(1, memory_read_port_b);
    ym2149_set_port_write_callback(1, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Configuration

void memory_set_active_setup(uint32_t code) {
    ram_code = code;
    memory_build_pages();
}
uint32_t memory_get_active_setup() { return ram_code; }

void memory_set_basic_rom_path(const std::string& path) { basic_rom_path = path; }
void memory_set_eprom_path(const std::string& path) { eprom_path = path; }
const std::string& memory_get_basic_rom_path() { return basic_rom_path; }
const std::string& memory_get_eprom_path() { return eprom_path; }

void memory_reload_firmware() {
    // Only the flags are cleared; the ROMs already copied into the address space stay until the
    // next selection.
    cgromv1.loaded = cgromv2.loaded = cgromv2sn.loaded = cgdos.loaded = false;
}

void memory_set_basic_rom(uint32_t index) {
    // The copies below overwrite the cassette patches in memory but leave the installed flag set,
    // so the patches have to be written again at the end.
    uint32_t traps = cas_is_traps_installed();
    const uint8_t* rom = nullptr;
    switch (index) {
    case 1: rom = firmware_image(cgromv2); break;
    case 2: rom = firmware_image(cgromv2sn); break;
    default: rom = firmware_image(cgromv1); break;
    }
    std::memcpy(active_rom, rom, sizeof active_rom);
    std::memcpy(memory, rom, sizeof active_rom);
    // Index 3 has already received the first set through the default case. The file is laid over
    // it, so a 2000h-byte file replaces 0000h-1FFFh and the first set remains above.
    if (index == 3 && !basic_rom_path.empty()) {
        std::string why;
        if (read_custom_rom(memory, 0x4000, basic_rom_path.c_str(), why))
            std::memcpy(active_rom, memory, sizeof active_rom);
        else
            StatusBarText("The custom BASIC ROM %s cannot be read (%s); %s runs instead.",
                          basic_rom_path.c_str(), why.c_str(),
                          cgromv1.own ? basic_roms[0] : "the Prismora open firmware");
    }
    // Must follow the last copy into active_rom; patching earlier would let the custom ROM branch
    // copy trap bytes into the unpatched image.
    if (traps) tape_place_traps(rom_pointer());
}

void memory_set_eprom(uint32_t index) {
    switch (index) {
    case 0:
        std::memcpy(current_eprom, firmware_image(cgdos), 0x2000);
        break;
    case 1:
    case 3:
        std::memset(current_eprom, 0xFF, sizeof current_eprom);
        break;
    default: {
        // A file that cannot be read leaves no stale image behind: no expansion ROM.
        std::string why;
        if (!eprom_path.empty() &&
            !read_custom_rom(current_eprom, sizeof current_eprom, eprom_path.c_str(), why)) {
            StatusBarText("The custom expansion ROM %s cannot be read (%s); the machine runs "
                          "without an expansion ROM.",
                          eprom_path.c_str(), why.c_str());
            std::memset(current_eprom, 0xFF, sizeof current_eprom);
        }
        break;
    }
    }
}

int memory_load_rom(uint8_t* dest, uint32_t first, uint32_t last, const char* path) {
    if (!dest || !path || last < first) return 0;
    std::string why;
    std::FILE* f = user_file_open(path, why); // a regular file only: a FIFO would block
    if (!f) return 0;
    // Both ends are included: 0 to 3FFFh gives 4000h bytes. dest is the base of the area, and
    // first is added to it when reading.
    size_t want = static_cast<size_t>(last - first) + 1;
    size_t got = std::fread(dest + first, 1, want, f);
    (void)got; // a shorter file leaves the rest as it was
    std::fclose(f);
    return 0;
}

namespace {
uint64_t next_ram_pattern() {
    uint64_t z = (ram_pattern_state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}
} // namespace

void memory_reset() {
    if (ram_startup_pattern < 256) {
        std::memset(memory + 0x4000, static_cast<int>(ram_startup_pattern), 0xC000);
        return;
    }
    for (uint32_t a = 0x4000; a < 0x10000; a += 8) {
        const uint64_t bytes = next_ram_pattern();
        for (uint32_t i = 0; i < 8; ++i) memory[a + i] = static_cast<uint8_t>(bytes >> (8 * i));
    }
}

void memory_set_startup_pattern(uint32_t value) { ram_startup_pattern = value; }
uint32_t memory_get_startup_pattern() { return ram_startup_pattern; }

uint8_t* rom_pointer() { return memory; }
uint8_t* source_rom_pointer() { return active_rom; }
uint8_t* memory_get_ram() { return &memory[0x4000]; }
uint8_t* memory_get_video_ram_ptr() { return &memory[0x4000]; }
// The mask wraps the offset within 1 KB: 400h gives F000h again.
uint8_t* memory_get_video_colorram(uint32_t addr) { return &memory[0xF000 + (addr & 0x3FF)]; }

uint8_t snapshot_out(uint32_t port) { return ports[port & 0xFF]; }
// Going through z80_out makes the devices follow the restored value, not just the array. The mask
// keeps the port inside the range z80_out asserts.
void snapshot_in(uint32_t port, uint8_t value) { z80_out(port & 0xFF, value); }

// ---------------------------------------------------------------------------------------------
// Dumps

int mem_dump() {
    std::string why;
    // Writes the raw array, so trap patches appear in it, while the expansion ROM and device
    // registers, which live elsewhere, do not.
    if (user_file_save("memdump.bin", memory, sizeof memory, why)) {
        StatusBarText("Memory saved: %s", "memdump.bin");
        return 1;
    }
    StatusBarFailure("Could not write %s: %s", "memdump.bin", why.c_str());
    return 0;
}

std::string memory_video_ram_name(const char* name) {
    std::string file = name ? name : "";
    size_t n = file.size();
    // Looks only for a dot four characters from the end: "game.bas" becomes "game.v80", but "a.c"
    // becomes "a.c.v80". A null name gives ".v80".
    if (n >= 4 && file[n - 4] == '.')
        file.replace(n - 4, 4, ".v80");
    else
        file += ".v80";
    return file;
}

int memory_save_video_ram(const char* name) {
    std::string file = memory_video_ram_name(name);
    // The mask keeps the copy inside the array: the highest start, 3FFFh, ends at 83FEh. A start
    // of 0400h saves 4400h-47FFh.
    uint32_t start = crtc.start_address & 0x3FFF;
    std::string why;
    if (user_file_save(file.c_str(), &memory[0x4000 + start], 1024, why)) return 1;
    StatusBarFailure("Could not write %s: %s", file.c_str(), why.c_str());
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Its part of the machine state: the whole address space as the processor sees it (the live
// ROM with its trap patches included), the port latches, the cassette input bit last
// heard and the random start-up pattern's generator. The RAM size and the ROM images belong
// to the configuration, which a state must match (machine/machine_state.h), so they are not
// stored.

namespace {
struct MemoryState {
    uint8_t memory[0x10000];
    uint8_t ports[0x100];
    uint32_t sound_bit;
    uint64_t pattern_state;
};
MemoryState loaded_memory;

void memory_fields(StateIo& io, uint8_t* mem, uint8_t* port_latches, uint32_t& bit,
                   uint64_t& pattern) {
    io.bytes(mem, 0x10000);
    io.bytes(port_latches, 0x100);
    io.num(bit);
    io.num(pattern);
}

void memory_state_save(StateIo& io) {
    memory_fields(io, memory, ports, sound_bit, ram_pattern_state);
}

bool memory_state_load(StateIo& io) {
    MemoryState& m = loaded_memory;
    memory_fields(io, m.memory, m.ports, m.sound_bit, m.pattern_state);
    return m.sound_bit <= 1;
}

void memory_state_apply() {
    std::memcpy(memory, loaded_memory.memory, sizeof memory);
    std::memcpy(ports, loaded_memory.ports, sizeof ports);
    sound_bit = loaded_memory.sound_bit;
    ram_pattern_state = loaded_memory.pattern_state;
    screen_dirty = 1;
}
} // namespace

const StatePart memory_state_part = {{'M', 'E', 'M', ' '}, memory_state_save, memory_state_load,
                                     memory_state_apply, nullptr};
