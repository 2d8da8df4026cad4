// Placeholder sound generator: registers read FFh until the generator is built.
#include "sound/ym2149.h"

void ym2149_init(uint32_t) {}
void ym2149_reset() {}
void ym2149_register_select(uint32_t) {}
void ym2149_write(uint32_t) {}
uint32_t ym2149_read() { return 0xFF; }
void ym2149_set_port_write_callback(uint32_t, void (*)(uint8_t)) {}
void ym2149_set_port_read_callback(uint32_t, uint8_t (*)()) {}
