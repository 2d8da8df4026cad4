// SPDX-License-Identifier: GPL-3.0-or-later
// The command line, shared by both front ends: the machine's own switches (/a /b /d /g /h /i
// /m<n> /r /s /t /v /w, also written with "-"), GNU-style long options and a file to start.
//
// An argument is a switch only when it is "/" followed by exactly one lower-case letter, or
// "/m" followed by digits; anything else beginning with "/" is a path. A switch that takes a
// value takes the next argument as it is. "--name=value" and "--name value" both work; "--"
// ends the options. The last file argument is the file to autostart.
//
// Parsing checks everything first (unknown options and bad values are usage errors, status
// 2; an empty file name ends the run with status 1); then the early options run before the machine
// is built (firmware folder, front end), and the late ones, in command-line order, after start-up,
// followed by the file.
//
//     CmdLine cl;
//     int status = cmdline_parse(argc, argv, cl);  // prints help, version or the usage error
//     if (status != CMDLINE_CONTINUE) return status;
//     cmdline_apply(cl, CmdPhase::Early);
//     ... machine_init() and the rest of start-up ...
//     status = cmdline_apply(cl, CmdPhase::Late);  // switches in order, then the file
//
// The options are the switches of the settings table (host/settings.h), which set their
// setting, and the actions in cmdline.cpp (files to load, tools, help). To add an option that
// sets something for the run: a switch on its setting's row; one that does something: a row
// in the actions.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/settings.h"

constexpr int CMDLINE_CONTINUE = -1;
constexpr int EXIT_USAGE = 2;      // unknown option or bad value
constexpr int EXIT_LOAD_FAILED = 1; // a file named on the command line could not be loaded,
                                    // or an output it asked for could not be written

// The texts a List option's action was given.
std::vector<std::string> cmdline_list_values(const char* joined);

struct CmdAction {
    const CmdOption* option;
    std::string value;
};

struct CmdLine {
    std::vector<CmdAction> actions; // in command-line order
    std::string file;               // to autostart; empty for none
    bool has_file = false;
};

bool cmdline_is_switch(const char* arg);
int cmdline_parse(int argc, const char* const* argv, CmdLine& out);
int cmdline_apply(const CmdLine& cl, CmdPhase phase);
void cmdline_usage(std::FILE* out);
// Where parsing writes help and version (default standard output) and usage errors and
// warnings (default standard error); null restores the default.
void cmdline_set_streams(std::FILE* out, std::FILE* err);
// Every option: the switches in alphabetical order, then the long options in alphabetical
// order, as --help lists them.
const std::vector<CmdOption>& cmdline_table();
