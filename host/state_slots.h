// SPDX-License-Identifier: GPL-3.0-or-later
// The machine-state slots: ten per program, files in $XDG_DATA_HOME/prismora/states/ (normally
// ~/.local/share/prismora/states/) named after the program started last and a short hash of
// its absolute path, "NAME-HASH-N.state" for slot N = 0..9 ("Prismora-N.state" before any
// program). A slot without such a file is read from the name earlier versions gave it,
// "NAME-N.state". The quick-save and quick-load keys use the current slot; the desktop's
// "Machine state slots" window lists the programs that have slots and the slots of one, with
// their pictures, and chooses the program and the slot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int STATE_SLOTS = 10;

extern int state_slot_current; // 0..9

std::string state_slots_folder();
// The slot's file for the program started last (where a save goes).
std::string state_slot_path(int slot);
// Saves the machine to the slot (creating the folder) or loads it, saying on the status bar
// what happened; 1 on success.
int state_slot_save(int slot);
int state_slot_load(int slot);

struct StateSlotInfo {
    bool used = false;
    std::string when;             // "2026-12-18 23:40:12", the file's time, local
    std::vector<uint8_t> picture; // VIDEO_WIDTH * VIDEO_HEIGHT colour numbers, when it has one
};
StateSlotInfo state_slot_info(int slot);

// A program that has slots in the folder: the part of its files' names before the slot number
// ("pacman-1a2b3c4d"), its name as shown ("pacman"), the slots it has, in order, and the time
// of its newest one.
struct StateSlotProgram {
    std::string stem;
    std::string name;
    std::vector<int> slots;
    int64_t newest = 0; // seconds since 1970
};
// Every program that has slots, the one saved to last first.
std::vector<StateSlotProgram> state_slot_programs();
// The stem of the slots in use: the program started last's ("Prismora" before any), or the
// one chosen in the window until another program is started. An empty stem drops the choice.
std::string state_slot_program();
void state_slot_set_program(const std::string& stem);
// No program has been started or chosen in this run.
bool state_slot_no_program();
