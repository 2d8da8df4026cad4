// The Colour Genie's address and port decoder: ROM, RAM, colour and character RAM, the
// keyboard, the floppy controller, the CRT controller, the sound generator, the cassette bits
// and the video latch. Provides the four functions the processor core calls.
#pragma once
#include <cstdint>

extern uint8_t memory[0x10000];       // the whole address space
extern uint8_t active_rom[0x4000];    // the BASIC ROM in use, without trap patches
extern uint8_t current_eprom[0x3000]; // expansion ROM; its first 8 KB answer C000h-DFFFh
extern uint8_t ports[0x100];          // last value written to each output port
