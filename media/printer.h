// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel printer on the sound generator's I/O ports: port A carries the character,
// port B shows the status in bits 7-4 (shared with the joysticks). Printed characters go to a
// text file, appended to across sessions, with lines of at most 64 characters.
//
// Characters are written as they arrive, so an open output file always reads ready and not
// busy; with no file open the first character leaves the printer busy and not ready.
#pragma once
#include <cstdint>
#include <string>

extern uint32_t printer_enabled;

struct StatePart;
// The printer port's latch as a part of the machine state (machine/machine_state.h).
extern const StatePart printer_state_part;

// The output file: `directory` followed by "/printer.txt".
void printer_set_filename(const char* directory);
// Another output file (the "PrinterFile" preference).
void printer_set_path(const char* path);
const char* printer_get_path();
// The default output file: $XDG_DATA_HOME/prismora/printer.txt (~/.local/share/...).
std::string printer_default_path();
// Opens the output file for appending (creating its folder) unless it is open, then resets.
// Returns 1 when the file is open; a failure is reported on the status bar.
int printer_init();
void printer_reset();
// Sound generator port A write hook: one character.
void print_byte(uint8_t value);
uint32_t printer_is_ready();
uint32_t printer_is_busy();
// Processes a pending character and closes the file; answers 0 when writing it failed.
int printer_close();
