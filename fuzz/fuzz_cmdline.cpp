// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line parser on arbitrary arguments: the input is split at NUL bytes into
// arguments. Parsing never crashes, whatever the arguments; its help and usage texts go to
// /dev/null.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* null_stream = [] {
        std::FILE* f = std::fopen("/dev/null", "w");
        cmdline_set_streams(f, f);
        return f;
    }();
    (void)null_stream;
    std::vector<std::string> args{"prismora"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    CmdLine cl;
    cmdline_parse(static_cast<int>(argv.size()), argv.data(), cl);
    return 0;
}
