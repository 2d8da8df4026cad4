// SPDX-License-Identifier: GPL-3.0-or-later
// Program loading, a small state machine of the machine's that the front end drives frame by
// frame: a file the user names (menu, drop, command line) is loaded by its
// extension and, where it can be, started.
//
// A program, tape or listing that is started (not a disk or a snapshot) on a machine that has
// run past its start-up first restarts it as from power-on, so that it meets the machine it
// would meet just switched on; files given at start-up load as the machine starts.
//
//   cmd           copied into memory; the processor continues at its entry address
//   cmd, bas      with Ctrl held: put on the disk in drive 0 instead (media/drive_files.h)
//   cas, cgt      attached to the tape deck; after two seconds and a reset the machine is
//                 made to type CLOAD and RUN (BASIC) or the SYSTEM dialogue (machine code)
//   dsk, cgd      attached to drive 0 (Ctrl held: the machine restarts from the disk)
//   vzs           snapshot restored
//   bas, txt      a tokenized program becomes a temporary tape and is CLOADed and RUN;
//                 a text listing is typed in line by line
//
// The extension is compared in lower case. Typing goes through the keyboard's typing buffer
// and the ROM trap at 002Bh, one character per keyboard poll of the ROM.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// When 0 (the /a switch, while the command line is processed) a CMD file is loaded without
// being started and an attached tape gets nothing typed.
extern uint32_t g_bAutoStart;
// 1 while the files given at start-up (the command line) are loaded: they go one after the
// other into the machine as it starts. Otherwise a program, tape or listing started on a
// machine that has run past its first second restarts it as from power-on first.
extern uint32_t autostart_starting_up;

// Loads and, where possible, starts the file. Returns 1 when it was loaded, 0 when not; every
// outcome is on the status bar.
//
// A start that needs the machine to run first (a CMD program or snapshot on a machine that
// has just been switched on: two seconds to pass "MEM SIZE?"; a tape: two seconds with one
// Return typed, then the reset key and the commands) is a waiting step: the call returns at
// once, and the front end drives the frames (machine_run, presenting each as it presents any
// frame); machine_run takes the step once they have run (the frame after them starts with
// it), with the last of the load's messages. A load asked for meanwhile (these three calls)
// waits behind it and is said to be loaded.
int autostart_file(const char* path);
// "Load or type BAS/TXT": a tokenized file is CLOADed (not run), a listing is typed in.
int main_load_bas_file(const char* path);
// The same for a file's bytes; `name` names the tape and the messages.
int autostart_load_basic(const uint8_t* bytes, size_t size, const char* name);

// Whether a load waits for frames or behind another.
bool autostart_busy();
// Frames still to run before the waiting step (0 when it is due or none waits).
uint32_t autostart_frames_left();
// machine_run's part: the step that is due (and the loads behind it) before a frame, the
// frame counted after it (the breakpoint ends the wait).
void autostart_next_step();
void autostart_frame_done();
// Drops the waiting step and the loads behind it (a machine state put in place, a restart).
void autostart_cancel();
// Runs, unshown, the frames and steps the loads wait for (tests and tools without a picture).
void autostart_run_pending();
// autostart_file, then autostart_run_pending.
int autostart_file_completely(const char* path);

// --cas-out FILE: FILE is the answer to the "Save CAS tape file under name..." question from
// now on; the front end's file dialog answers every other question.
void autostart_set_cas_out(const char* path);
// --tape-in FILE: attaches a recording for playing and starts the motor (a CAS or CGT file is
// attached as a cassette file instead). 1, or 0 after saying why on the status bar.
int autostart_attach_tape(const char* path);

// The name of the program started last (its file name without folder and extension),
// "Prismora" before any: the machine states' slots are named after it.
extern std::string autostart_program_name;
// That program's file as an absolute path, empty before any (the slots tell two programs of
// one name apart by it).
extern std::string autostart_program_path;
