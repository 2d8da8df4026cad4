// The cassette beeper: the output bit (and the sampled tape input) heard as a square wave.
#pragma once
#include <cstdint>

void beeper_init();
void beeper_set_level(uint32_t level); // 0 or 1
