// Placeholder keyboard: no key is ever down until the keyboard is built.
#include "input/kb_cgenie.h"

uint8_t keyboard_read(uint32_t) { return 0; }
void keyboard_init() {}
void keyboard_type_reset() {}
uint8_t keyboard_type_bas_file(uint32_t* done) {
    *done = 1;
    return 0;
}
