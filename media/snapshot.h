// SPDX-License-Identifier: GPL-3.0-or-later
// Snapshots (.vzs): the processor's registers, the upper 48 KB of the address space (RAM,
// colour RAM, character RAM) and the latches and registers that make the picture and the
// sound, in a file of exactly 49702 bytes. 16-bit values are little-endian.
//
//   offset  size
//        0     4  "VS01"
//        4    26  BC DE HL AF BC' DE' HL' AF' PC SP, 0 (reserved), IX IY
//       30     4  the latches of ports 00h 40h 80h C0h
//       34     4  what ports 00h 40h 80h C0h read (FFh: nothing answers there)
//       38 49152  memory 4000h-FFFFh
//    49190   512  the device block, zeros in files without it:
//                   49190  4  "PRS1", the block's mark
//                   49194  1  port FFh latch (video mode, background, character set, cassette out)
//                   49195  1  the CRT controller's register select (port FAh)
//                   49196 16  CRT controller registers R0-R15
//                   49212  1  the sound generator's register select (port F8h)
//                   49213 14  sound generator registers R0-R13 (its I/O ports are left out:
//                             writing them sends a byte to the printer)
//                   49227 475 zeros
//
// A snapshot is loaded between two frames. The registers and memory are put back directly;
// the latches and registers of the device block are written through the ports in that order,
// as the program wrote them, so the devices derive their state as they do from the program's
// writes (an envelope starts its shape again). A file without the mark loads the rest and
// leaves the devices as they are. Not stored: I, R, the interrupt state, the tone and envelope
// phases, the drives and the configuration.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t SNAPSHOT_SIZE = 49702;
constexpr size_t SNAPSHOT_DEVICE_OFFSET = 49190;
constexpr char SNAPSHOT_MAGIC[4] = {'V', 'S', '0', '1'};
constexpr char SNAPSHOT_DEVICE_MARK[4] = {'P', 'R', 'S', '1'};

// `ram` is memory[4000h] (memory_get_ram()). Returns 1 when the whole file was written.
int snapshot_save(const char* path, const uint8_t* ram);
// Returns 1 when the file is a snapshot and was applied; 0, with the reason on the status
// bar and the machine unchanged, when it cannot be read, is shorter than a snapshot or does
// not begin with "VS01". Bytes after the 49702nd are ignored.
int snapshot_load(const char* path, uint8_t* ram);
// The first SNAPSHOT_SIZE bytes of a snapshot file into `data`, checked as snapshot_load
// checks them (the reason on the status bar). Returns 1 when they make a snapshot.
int snapshot_read(const char* path, std::vector<uint8_t>& data);
// The same checks on the first `size` bytes of a file (at most SNAPSHOT_SIZE): 1, or 0 with
// the reason ("holds 12 bytes, not 49702").
int snapshot_check(const uint8_t* data, size_t size, std::string& why);
// Applies a snapshot in memory; 0 and no change when it is short or lacks the magic.
int snapshot_apply(const uint8_t* data, size_t size, uint8_t* ram);
