// SPDX-License-Identifier: GPL-3.0-or-later
// The executable answers --version and --help, and refuses unknown options with status 2.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {
struct Outcome {
    int status;
    std::string out;
};

// Runs the program through the shell and collects its standard output; error output is dropped.
// The status stays -1 if the shell cannot be started or the program does not exit normally.
Outcome run(const std::string& args) {
    std::string cmd = std::string(PRISMORA_BINARY) + " " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    Outcome r{-1, {}};
    if (!p) return r;
    std::array<char, 256> buf;
    while (fgets(buf.data(), buf.size(), p)) r.out += buf.data();
    // Called only after reading to the end, so the program is never cut off while still writing.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
} // namespace

TEST(CommandLine, VersionHelpAndUnknownOptions) {
    Outcome v = run("--version");
    EXPECT_EQ(v.status, 0);
    // rfind with position 0 matches only at the very start.
    EXPECT_EQ(v.out.rfind("prismora ", 0), 0u) << v.out;
    EXPECT_NE(v.out.find("GPL-3.0-or-later"), std::string::npos) << v.out;
    Outcome h = run("--help");
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("Usage: prismora"), std::string::npos);
    EXPECT_EQ(run("--no-such-option").status, 2);
}
