// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real program as a user runs it from a shell, in a temporary folder, with a clean
// firmware environment: no $PRISMORA_FIRMWARE, XDG folders inside the folder.
#pragma once
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "test_files.h"

struct Outcome {
    int status = -1;
    std::string out; // standard output
    std::string err; // standard error
};

// `args` follow the program's name; `wrap` goes in front of it (timeout, setpriv) and `shell`
// runs in the shell before (ulimit, trap).
inline Outcome run(const TempDir& home, const std::string& args, const std::string& wrap = "",
                   const std::string& shell = "") {
    std::string err_file = home.file("stderr.txt");
    std::string cmd = "cd '" + home.path().string() + "' && " + shell +
                      "env -u PRISMORA_FIRMWARE XDG_DATA_HOME='" + home.file("data") +
                      "' XDG_DATA_DIRS='" + home.file("sys") + "' " + wrap + " " + PRISMORA_BINARY +
                      " " + args + " 2>'" + err_file + "'";
    Outcome r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::vector<uint8_t> err = read_file(err_file);
    r.err.assign(err.begin(), err.end());
    return r;
}

inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}
