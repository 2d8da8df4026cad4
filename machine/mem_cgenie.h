// SPDX-License-Identifier: GPL-3.0-or-later
// The Colour Genie's address and port decoder: ROM, RAM, colour and character RAM, the
// keyboard, the floppy controller, the CRT controller, the sound generator, the cassette bits
// and the video latch. Provides the four functions the processor core calls.
//
// Address space (reads; a "+1" area adds one wait state to z80_state.cycles):
//   0000h-3FFFh BASIC ROM (live copy, may carry trap patches)     no wait
//   4000h-BFFFh RAM (8000h-BFFFh only with 32 KB)                 +1
//   C000h-DFFFh expansion ROM (first 8 KB of current_eprom)       no wait
//   E000h-EFFFh nothing, reads FFh                                no wait
//   F000h-F3FFh colour RAM, 4 bits (reads show the top nibble 1)  +1
//   F400h-F7FFh character RAM                                     +1
//   F800h-FBFFh keyboard matrix                                   +1
//   FC00h-FEFFh memory image                                      +1
//   FFE0h-FFEFh floppy controller, other FFxxh read FFh           +1
// Ports: F8h/F9h sound generator, FAh/FBh CRT controller, FFh cassette and video latch.
#pragma once
#include <cstdint>
#include <string>

extern uint8_t memory[0x10000];       // the whole address space
extern uint8_t active_rom[0x4000];    // the BASIC ROM in use, without trap patches
extern uint8_t current_eprom[0x3000]; // expansion ROM; its first 8 KB answer C000h-DFFFh
extern uint8_t ports[0x100];          // last value written to each output port

struct StatePart;
// The address space, the port latches and the cassette input bit as a part of the machine
// state (machine/machine_state.h).
extern const StatePart memory_state_part;

// Sound generator port hooks: port A writes go to the printer, port B reads come from
// memory_read_port_b.
void memory_init();
uint8_t memory_read_port_b();
// The cassette input bit (0 or 1) at the current cycle; a change is passed on to the beeper.
uint32_t memory_tape_read();

// Fills the processor's page tables (core/memory_pages.h) from the RAM size, so that ROM and
// RAM accesses are decided inline and the rest reaches mem_read and mem_write. memory_init and
// memory_set_active_setup call it; whoever restores the RAM size otherwise calls it after.
void memory_build_pages();
// On: writes to video, colour and character RAM, the controller and the latch first call
// video_cycles_catch_up (they leave the inline path). The cycle-based engine turns it on
// while it runs the processor and off again; off between frames.
void memory_watch_picture_writes(bool on);
// RAM size code: 0 = 16 KB (4000h-7FFFh), anything else = 32 KB (4000h-BFFFh).
void memory_set_active_setup(uint32_t ram_code);
uint32_t memory_get_active_setup();
// BASIC ROM set: 0 first, 1 second, 2 third, 3 the custom file (memory_set_basic_rom_path)
// over the first set; any other index is the first set. A custom file that cannot be read
// leaves the first set, with a message naming the file and what runs. Cassette traps that
// were installed are placed again.
void memory_set_basic_rom(uint32_t index);
// Expansion ROM: 0 the disk ROM, 1 or 3 none (FFh), 2 the custom file
// (memory_set_eprom_path; an empty path keeps the previous image, one that cannot be read
// gives none, with a message naming it).
void memory_set_eprom(uint32_t index);
// The custom ROM files ("BasicROMPath", "ExpansionROMPath"); empty until set.
void memory_set_basic_rom_path(const std::string& path);
void memory_set_eprom_path(const std::string& path);
const std::string& memory_get_basic_rom_path();
const std::string& memory_get_eprom_path();
// Copies the file's bytes into dest[first..last] (inclusive), stopping at the end of the file;
// an unreadable file changes nothing. Returns 0 whatever happens.
int memory_load_rom(uint8_t* dest, uint32_t first, uint32_t last, const char* path);
// Fills 4000h-FFFFh with the start-up pattern: 0-255 that byte, 256 or more bytes drawn from
// a generator whose state is part of the machine state (each power-on draws new ones).
void memory_reset();
void memory_set_startup_pattern(uint32_t value);
uint32_t memory_get_startup_pattern();
// Forgets the firmware images read so far, so the next ROM selection reads the files again.
void memory_reload_firmware();

uint8_t* rom_pointer();        // the live ROM: memory
uint8_t* source_rom_pointer(); // the unpatched copy: active_rom
uint8_t* memory_get_ram();           // &memory[4000h]
uint8_t* memory_get_video_ram_ptr(); // &memory[4000h]
uint8_t* memory_get_video_colorram(uint32_t addr); // &memory[F000h + (addr & 3FFh)]

uint8_t snapshot_out(uint32_t port);             // ports[port]
void snapshot_in(uint32_t port, uint8_t value); // z80_out(port, value)

// The whole 64 KB image to "memdump.bin" in the current folder; reports on the status bar.
int mem_dump();
// The text screen (1024 bytes from the display start address) as name with ".v80" in place
// of a 3-letter extension, or appended. 1 on success.
int memory_save_video_ram(const char* name);
// The file name memory_save_video_ram writes for `name`.
std::string memory_video_ram_name(const char* name);
