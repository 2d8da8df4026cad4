// SPDX-License-Identifier: GPL-3.0-or-later
// The headless front end: the same start-up, machine and command line with no display and
// no audio device, for batch runs and tests.
//
// Frames run unpaced unless --realtime; the run ends after --frames N frames, at the /t time
// or never; Ctrl+C (SIGINT), SIGTERM and SIGHUP end it between frames, with the exit outputs,
// and status 128 + the signal number. Otherwise the status is 0, or 1 when an output the
// command line asked for could not be written (host_failed_outputs). Status-bar messages go
// to standard error, yes/no questions are answered "no", file dialogs are cancelled.
#pragma once

struct CmdLine;

// Parses the command line itself, then runs.
int headless_main(int argc, char** argv);
// Runs with a command line already parsed and its early options applied; returns the exit
// status.
int headless_run(const CmdLine& cl);
