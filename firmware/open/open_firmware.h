// SPDX-License-Identifier: GPL-3.0-or-later
// The project's own firmware, assembled and converted at build time and embedded in the
// program: a boot ROM for the BASIC ROM roles whose files are missing, and a character set
// for the character generator roles (also the "Colour Genie emulator charset").
#pragma once
#include <cstdint>

extern const uint8_t open_firmware_rom[16384];
extern const uint8_t open_firmware_charset[2048];

// Where the boot ROM keeps the folder it names for the BASIC ROM ("put cgromv1.rom into ..."):
// a 0-terminated text of at most OPEN_FIRMWARE_FOLDER_SIZE bytes at this offset, which
// firmware_get fills with the user's own firmware folder (boot.asm has the same numbers).
constexpr uint32_t OPEN_FIRMWARE_FOLDER_TEXT = 0x3F00;
constexpr uint32_t OPEN_FIRMWARE_FOLDER_SIZE = 256;
