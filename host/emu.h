// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shutdown, shared by the desktop and the headless front end: the machine, the
// firmware, the configuration, the tape deck and the command line, and at the end the
// outputs the command line asked for.
//
//     CmdLine cl;                     // parsed, early options applied (host/cmdline.h)
//     int status = emu_init(cl);      // CMDLINE_CONTINUE, or an exit status
//     ... frames ...
//     emu_exit_outputs();             // --print-screen, --screenshot
//     emu_close();
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/firmware.h"

struct CmdLine;

// Opens the preferences (the desktop always, headless only with --config) and reads them,
// builds the machine, applies the active configuration, starts the tape deck, then the late
// command-line options and the file, and builds the output bitmap; the preferences file then
// holds every value. The front end fills the host seam first; after this it starts its
// timers, the sound output (when g_bSound and g_Timer are set) and the joysticks.
int emu_init(const CmdLine& cl);
// What the command line asked for at exit: the text screen to standard output, the picture
// to a file. A failure is counted in host_failed_outputs (host/host.h).
void emu_exit_outputs();
// Writes the preferences back, closes the sound output, detaches the media, releases the
// output bitmap and closes the preferences.
void emu_close();

// What a frame the front end ran left for it (machine_run): the cycle-based engine's finished
// picture presented, the timed screenshot taken.
struct MachineFrame;
void emu_frame_done(const MachineFrame& frame);
// n frames run and each shown as it ends (the picture drawn whenever there is an output
// bitmap); stops early at the breakpoint. The paused machine's single step.
void emu_run_frames_shown(uint32_t n);

// The command line's loading actions. Each returns CMDLINE_CONTINUE, or EXIT_LOAD_FAILED
// after saying why the file could not be loaded.
// emu_autostart_file runs the frames the load waits for (machine/autostart.h), each shown,
// before it returns, so that the next option meets the machine the load left.
int emu_autostart_file(const char* path);
int emu_attach_disk(uint32_t drive, const char* path);
// A disk the preferences remember ("Disk0".."Disk3"): attached only by an absolute path.
int emu_attach_remembered_disk(uint32_t drive, const char* path);
// /a: 0 while files are loaded without being started; 1 again after the command line.
void emu_set_autostart(uint32_t on);

// 1 while the frame loop runs as fast as it can for the tape: a recording plays with the
// motor on and "Fast tape loading" is set (media/tape.h), and no video or sound recording of
// the output runs (those keep real time). The front ends pace no frame then, present at most
// one a display refresh, and keep the sound silent.
int emu_tape_fast_loading();

// The firmware files the running configuration uses that are not installed, the BASIC ROM
// first, then the character generator and the disk ROM; and one line saying so and what runs
// instead ("Not installed: cgromv1.rom and cgcharset.fnt; the Prismora open firmware runs
// instead."), empty when every one is there.
std::vector<FirmwareRole> emu_missing_firmware();
std::string emu_firmware_notice();
