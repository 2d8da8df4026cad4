// Snapshots (.vzs): the processor's registers and the upper 48 KB of the address space
// (RAM, colour RAM, character RAM) in a file of exactly 49702 bytes, little-endian:
//
//   0 "VS01"   4 BC  6 DE  8 HL  10 AF  12 BC'  14 DE'  16 HL'  18 AF'  20 PC  22 SP
//   24 reserved (0)  26 IX  28 IY  30 latches of ports 00h 40h 80h C0h
//   34 what ports 00h 40h 80h C0h read  38 memory 4000h-FFFFh (49152 bytes)  49190 512 zeros
//
// I, R, the interrupt state, the port FFh latch (video mode), the CRT controller, the sound
// generator and the drives are not part of it: they stay as they are when one is loaded.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t SNAPSHOT_SIZE = 49702;

// `ram` is memory[4000h] (memory_get_ram()). Returns 1 when the whole file was written.
int snapshot_save(const char* path, const uint8_t* ram);
// Returns 1 when a whole snapshot was read and applied; 0 (machine unchanged) when the file
// cannot be read or is shorter than a snapshot. Bytes after the 49702nd are ignored.
int snapshot_load(const char* path, uint8_t* ram);
// The same on a snapshot in memory (size at least SNAPSHOT_SIZE, else 0 and no change).
int snapshot_apply(const uint8_t* data, size_t size, uint8_t* ram);
