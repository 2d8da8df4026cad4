// Placeholder printer.
#include "media/printer.h"

uint32_t printer_enabled = 0;

void print_byte(uint8_t) {}
uint32_t printer_is_ready() { return 0; }
uint32_t printer_is_busy() { return 0; }
