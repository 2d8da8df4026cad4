// The project's own firmware, assembled and converted at build time and embedded in the
// program: a boot ROM for the BASIC ROM roles whose files are missing, and a character set
// for the character generator roles (also the "Colour Genie emulator charset").
#pragma once
#include <cstdint>

extern const uint8_t open_firmware_rom[16384];
extern const uint8_t open_firmware_charset[2048];
