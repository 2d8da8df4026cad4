// The parallel printer on the sound generator's port A, printing to a text file.
#pragma once
#include <cstdint>

extern uint32_t printer_enabled;

void print_byte(uint8_t value);
uint32_t printer_is_ready();
uint32_t printer_is_busy();
