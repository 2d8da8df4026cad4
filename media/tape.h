// The tape deck: cassette files read and written byte by byte through the ROM traps, and
// sampled (WAV) tapes played into the cassette input bit or recorded from the output bit.
#pragma once
#include <cstdint>

void tape_init();
uint8_t tape_read_one_byte();
void tape_cas_skip_header();
void tape_write_case_header();
void tape_write_one_byte(uint8_t value);
// The cassette input bit at processor cycle `cycle`.
uint32_t tape_load_wav(uint64_t cycle);
// Records the output bit, called when it changes.
void tape_save_wav(uint64_t cycle, uint32_t level);
