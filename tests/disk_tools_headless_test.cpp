// SPDX-License-Identifier: GPL-3.0-or-later
// The disk tools of the command line, run as a user runs them: new disks, files listed,
// copied out, put in and deleted, bad images and names refused with a message and the
// files left as they were; and, with the machine's firmware, the same disk through the disk
// ROM's own SAVE, LOAD and CMD"I" in both engines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "headless_run.h"
#include "test_files.h"

namespace {

std::string q(const std::string& path) { return "'" + path + "'"; }

TEST(DiskTools, ANewDiskTakesFilesInAndOutAndListsThem) {
    TempDir home;
    const std::string disk = home.file("games.dsk");
    Outcome r = run(home, "--new-disk " + q(disk) + " --disk-name 'GAMES 12/05/84'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(disk), 193536u);
    // The options that shape it may come first as well; the format's own name without one.
    ASSERT_EQ(run(home, "--disk-name X --new-disk " + q(home.file("x.dsk"))).status, 0);
    ASSERT_EQ(run(home, "--new-disk " + q(home.file("own.dsk"))).status, 0);
    EXPECT_NE(run(home, "--disk-dir " + q(home.file("own.dsk"))).out.find("NCW 1983"),
              std::string::npos);

    std::vector<uint8_t> program(3000);
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 13);
    const std::string file = home.write("Hello World.bas", program);
    ASSERT_EQ(run(home, "--disk-put " + q(disk) + " " + q(file)).status, 0);
    ASSERT_EQ(run(home, "--disk-put " + q(disk) + " " + q(file) + " second/bin").status, 0);

    r = run(home, "--disk-dir " + q(disk));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "GAMES 12/05/84 (" + disk + ")\n"
                     "HELLOWOR       12 sectors    3000 bytes\n"
                     "SECOND/BIN     12 sectors    3000 bytes\n"
                     "2 files; free: 134 granules, 670 sectors, 171520 bytes\n");

    ASSERT_EQ(run(home, "--disk-get " + q(disk) + " hellowor " + q(home.file("out.bin"))).status, 0);
    EXPECT_EQ(read_file(home.file("out.bin")), program);

    ASSERT_EQ(run(home, "--disk-del " + q(disk) + " HELLOWOR").status, 0);
    r = run(home, "--disk-dir " + q(disk));
    EXPECT_EQ(r.out.find("HELLOWOR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 file; free: 137 granules"), std::string::npos) << r.out;

    ASSERT_EQ(run(home, "--new-disk " + q(home.file("plain.dsk")) + " --disk-geometry 40x10").status, 0);
    EXPECT_EQ(read_file(home.file("plain.dsk")), std::vector<uint8_t>(102400, 0));
}

TEST(DiskTools, FailuresSayWhyAndLeaveTheFilesAsTheyWere) {
    TempDir home;
    const std::string disk = home.file("d.dsk");
    ASSERT_EQ(run(home, "--new-disk " + q(disk)).status, 0);
    const std::string file = home.write("f.bin", std::vector<uint8_t>(100, 7));
    ASSERT_EQ(run(home, "--disk-put " + q(disk) + " " + q(file)).status, 0);
    const std::vector<uint8_t> good = read_file(disk);
    std::vector<uint8_t> damaged = good;
    damaged[21 * 18 * 256 + 2 * 256 + 32 + 22] = 99; // the file's extent outside the disk
    const std::string bad = home.write("bad.dsk", damaged);
    const std::string out = home.write("out.bin", {1, 2, 3});

    struct Case {
        std::string args, message, file;
        int status;
    };
    const Case cases[] = {
        {"--disk-dir " + q(bad), "bad.dsk: the entry of F points outside the disk", bad, 1},
        {"--disk-get " + q(bad) + " F " + q(out), "points outside the disk", out, 1},
        {"--disk-put " + q(bad) + " " + q(file), "points outside the disk", bad, 1},
        {"--disk-del " + q(bad) + " F", "points outside the disk", bad, 1},
        {"--disk-get " + q(disk) + " NONE " + q(out), "there is no file NONE", out, 1},
        {"--disk-del " + q(disk) + " NONE", "there is no file NONE", disk, 1},
        {"--disk-put " + q(disk) + " " + q(file) + " BAD.NAME.X", "not a file name", disk, 1},
        {"--disk-put " + q(disk) + " " + q(home.file("missing")), "missing", disk, 1},
        {"--disk-put " + q(disk) + " " + q(home.path().string()), "folder", disk, 1},
        {"--disk-dir " + q(file), "unsupported disk image", file, 1},
        {"--new-disk " + q(out) + " --disk-name NINECHARS", "up to 8 characters", out, 1},
        {"--new-disk " + q(out) + " --disk-geometry 45x10", "another shape", out, 1},
        {"--new-disk " + q(out) + " --disk-geometry 40", "TRACKSxSECTORS", out, 1},
        {"--disk-get " + q(disk) + " F", "needs IMAGE NAME OUT", out, 2},
        {"--disk-del " + q(disk), "needs IMAGE NAME", disk, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::vector<uint8_t> before = read_file(c.file);
        Outcome r = run(home, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(c.file), before);
    }
    EXPECT_EQ(read_file(disk), good);

    // A disk image the user may not write is not changed.
    std::filesystem::permissions(disk, std::filesystem::perms::owner_read);
    Outcome r = run(home, "--disk-del " + q(disk) + " F");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("write-protected"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(disk), good);
}

// The acceptance run: the disk ROM saves onto a new disk, the tools list it and copy it out
// and back in under another name, the ROM loads and runs that, and after --disk-del its
// CMD"I" no longer shows it.
class DiskToolsRom : public testing::TestWithParam<bool> {};

TEST_P(DiskToolsRom, TheRomAndTheToolsShareTheDisk) {
    const std::string fw = real_firmware_dir();
    if (fw.empty() || !std::filesystem::exists(fw + "/cgdos.rom"))
        GTEST_SKIP() << "the machine's firmware (cgenie.rom, cgdos.rom) is not in "
                     << PRISMORA_SHARED_DIR "/firmware or $PRISMORA_FIRMWARE";
    TempDir home;
    const std::string disk = home.file("work.dsk");
    ASSERT_EQ(run(home, "--new-disk " + q(disk)).status, 0);
    // The machine with the disk ROM and the disk in drive 0, started afresh each time.
    auto machine = [&](const std::string& typed) {
        home.write_text("prefs.ini", "[Prismora]\nActiveConfig=4\nCustomRomBASIC=0\n"
                                     "CustomRomExpansion=0\n");
        return run(home, std::string("--headless --config prefs.ini --firmware ") + q(fw) +
                             " /i " + q(disk) +
                             (GetParam() ? " --cycle-based" : "") +
                             " --save-disks --frames 3000 --print-screen --type '\\r\\r\\r" +
                             typed + "'");
    };
    std::string lines;
    for (int n = 1; n <= 60; ++n)
        lines += std::to_string(n) + " PRINT \"LINE " + std::to_string(n) +
                 " OF SIXTY\";\" ....................\"\\r";
    Outcome r = machine(lines + "SAVE\"PROG\"\\rPRINT 40+2\\r");
    ASSERT_NE(r.out.find(" 42"), std::string::npos) << r.out << r.err;

    ASSERT_EQ(run(home, "--disk-get " + q(disk) + " PROG " + q(home.file("prog.bas"))).status, 0);
    const std::vector<uint8_t> prog = read_file(home.file("prog.bas"));
    ASSERT_GT(prog.size(), 10u * 256); // more than ten sectors
    EXPECT_EQ(prog[0], 0xFF);          // a BASIC program, as SAVE writes one
    r = run(home, "--disk-dir " + q(disk));
    ASSERT_EQ(r.status, 0) << r.err;
    char row[64];
    std::snprintf(row, sizeof row, "PROG         %4zu sectors %7zu bytes\n", (prog.size() + 255) / 256,
                  prog.size());
    EXPECT_NE(r.out.find(row), std::string::npos) << r.out;
    ASSERT_EQ(run(home, "--disk-put " + q(disk) + " " + q(home.file("prog.bas")) + " COPY").status, 0);

    r = machine("LOAD\"COPY\"\\rRUN\\r");
    EXPECT_NE(r.out.find("LINE 60 OF SIXTY ...................."), std::string::npos) << r.out;

    ASSERT_EQ(run(home, "--disk-del " + q(disk) + " COPY").status, 0);
    r = machine("CMD\"I\"\\r");
    EXPECT_NE(r.out.find("PROG"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("COPY"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Engines, DiskToolsRom, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "CycleBased" : "LineBased");
                         });

} // namespace
