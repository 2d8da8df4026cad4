// Placeholder tape deck: no tape is ever attached until the deck is built.
#include "media/tape.h"

void tape_init() {}
uint8_t tape_read_one_byte() { return 0; }
void tape_cas_skip_header() {}
void tape_write_case_header() {}
void tape_write_one_byte(uint8_t) {}
uint32_t tape_load_wav(uint64_t) { return 0; }
void tape_save_wav(uint64_t, uint32_t) {}
