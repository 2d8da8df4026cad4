// The keyboard: the 8 x 8 matrix read at F800h-FBFFh, the host key mappings, and the typing
// buffer that the ROM's keyboard entry receives text from.
#pragma once
#include <cstdint>

// The byte for a read of F800h-FBFFh; the lowest set bit of the address's low byte selects
// the row.
uint8_t keyboard_read(uint32_t low_address);
void keyboard_init();
void keyboard_type_reset();
// The next character to type; sets *done (and returns 0) when the text is used up.
uint8_t keyboard_type_bas_file(uint32_t* done);
