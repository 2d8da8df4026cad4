// SPDX-License-Identifier: GPL-3.0-or-later
// Disk images named on the command line of the headless program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "test_files.h"

namespace {

// The status is the program's exit code, or -1 when there is none to report. The output holds
// stdout and stderr together, in the order they reached the pipe.
struct RunResult {
    int status;
    std::string output;
};

// The arguments go through the shell as they stand, so callers put single quotes around each path.
RunResult run_headless(const std::string& args) {
    std::string cmd =
        std::string("'") + PRISMORA_BINARY + "' --headless --frames 3 " + args + " 2>&1";
    // This -1 stays only if popen fails. Exit codes run from 0 to 255, so it matches no expected
    // status.
    RunResult r{-1, {}};
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    // Reading on to the end of the output before pclose keeps the program from stalling on a full
    // pipe.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

} // namespace

TEST(DiskHeadless, SwitchIAttachesToDriveZero) {
    TempDir tmp;
    // 35 tracks x 10 sectors x 256 bytes = 89600 bytes, which is 87.5 kb and is printed as 87.
    std::vector<uint8_t> disk(89600, 0x5A);
    // The space in the name shows that a quoted path arrives as one argument.
    std::string path = tmp.write("cmd line.dsk", disk);
    RunResult r = run_headless("--save-disks /i '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Disk: 1 side(s), 35 tracks, 10 sectors, 87 kb."), std::string::npos)
        << r.output;
    // At the end the disk is detached; it was not changed, so the file is as it was.
    EXPECT_NE(r.output.find("All disks detached."), std::string::npos) << r.output;
    EXPECT_EQ(read_file(path), disk);
}

TEST(DiskHeadless, UnusableImageEndsWithStatusOne) {
    TempDir tmp;
    // 1000 bytes is no whole number of 256-byte sectors.
    std::string bad = tmp.write("bad.dsk", std::vector<uint8_t>(1000, 0));
    RunResult r = run_headless("/i '" + bad + "'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Unsupported disk image: " + bad + "."), std::string::npos)
        << r.output;
    const std::string empty = tmp.write("empty.dsk", {});
    r = run_headless("/i '" + empty + "'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Unsupported disk image: " + empty + " (the file is empty)."),
              std::string::npos)
        << r.output;

    r = run_headless("/i '" + tmp.file("missing.dsk") + "'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("missing.dsk"), std::string::npos) << r.output;
}

// With --config the remembered drives come from the preferences file and go back into it.
TEST(DiskHeadless, RememberedDisksComeFromThePreferencesFile) {
    TempDir tmp;
    std::string path = tmp.write("remembered.dsk", std::vector<uint8_t>(89600, 0x5A));
    std::string config = tmp.file("prismora.ini");
    {
        // The file is closed before the program starts, so the buffered line is on disk by then.
        std::FILE* f = std::fopen(config.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[Prismora]\nDisk2=%s\n", path.c_str());
        std::fclose(f);
    }
    RunResult r = run_headless("--config '" + config + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Disk: 1 side(s), 35 tracks, 10 sectors, 87 kb."), std::string::npos)
        << r.output;
    std::vector<uint8_t> ini = read_file(config);
    std::string text(ini.begin(), ini.end());
    EXPECT_NE(text.find("Disk2=" + path), std::string::npos) << text;
    // The test wrote only Disk2, so a Disk0 line proves that the program wrote the file itself.
    EXPECT_NE(text.find("Disk0="), std::string::npos) << text;
}
