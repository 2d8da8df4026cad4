// The YM2149 (AY-3-8910 compatible) sound generator: three tone channels, noise, envelopes
// and two I/O ports. Port F8h selects a register, F9h writes or reads it.
#pragma once
#include <cstdint>

void ym2149_init(uint32_t clock_hz);
void ym2149_reset();
void ym2149_register_select(uint32_t value);
void ym2149_write(uint32_t value);
uint32_t ym2149_read();
// Port A is 0, port B 1 (port & 1). A write hook receives the byte written to register 14
// or 15; a read hook returns the byte the port presents.
void ym2149_set_port_write_callback(uint32_t port, void (*hook)(uint8_t value));
void ym2149_set_port_read_callback(uint32_t port, uint8_t (*hook)());
