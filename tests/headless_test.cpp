// SPDX-License-Identifier: GPL-3.0-or-later
// The headless runner as a user runs it: exit statuses, the firmware messages, and the real
// BASIC ROM booting to its first question.
#include <gtest/gtest.h>

#include "headless_run.h"

TEST(Headless, ExitStatuses) {
    TempDir home;
    Outcome bad = run(home, "--headless --bogus");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("prismora: unknown option '--bogus'\nUsage: prismora"), std::string::npos)
        << bad.err;
    EXPECT_EQ(run(home, "--headless --frames").status, 2);
    EXPECT_EQ(run(home, "--headless -t soon").status, 2);

    Outcome missing = run(home, "--headless --frames 1 " + home.file("nothing.cas"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(home.file("nothing.cas")), std::string::npos) << missing.err;

    EXPECT_EQ(run(home, "--headless --frames 3").status, 0);
    EXPECT_EQ(run(home, "--headless /w /t 1").status, 0); // ends by itself after 50 frames
    EXPECT_EQ(run(home, "--headless --realtime --frames 2").status, 0);
}

TEST(Headless, InterruptEndsTheRunWithItsExitOutputs) {
    TempDir home;
    // Unpaced and without an end of its own: Ctrl+C (SIGINT) is what stops it. The signal is
    // sent once the timed screenshot has been reported, after 50 frames have run.
    std::string err = home.file("run.txt");
    Outcome r = run(home, "--headless --print-screen /s 1 2>'" + err + "' & pid=$!; i=0; "
                          "until grep -qs 'Screenshot saved' '" + err + "' || [ $i -ge 200000 ]; "
                          "do i=$((i+1)); done; kill -INT $pid; wait $pid");
    std::vector<uint8_t> log = read_file(err);
    EXPECT_EQ(r.status, 130) << std::string(log.begin(), log.end());
    EXPECT_EQ(count(r.out, "\n"), 25u) << std::string(log.begin(), log.end());
}

TEST(Headless, TimedScreenshotIsWrittenOnce) {
    TempDir home;
    Outcome r = run(home, "--headless -s 1 -t 3");
    EXPECT_EQ(r.status, 0) << r.err;
    size_t pictures = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.path()))
        pictures += e.path().extension() == ".gif" || e.path().extension() == ".bmp";
    EXPECT_EQ(pictures, 1u) << r.err;
    EXPECT_TRUE(std::filesystem::exists(home.file("Prismora0000.gif"))) << r.err;
}

TEST(Headless, MissingFirmwareSaysWhatRunsInstead) {
    TempDir home;
    std::string empty = home.file("empty");
    std::filesystem::create_directories(empty);
    home.write("wrong/cgenie.rom", std::vector<uint8_t>(1000, 0));
    Outcome r = run(home, "--headless --frames 2 --firmware " + home.file("wrong"));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(home.file("wrong/cgenie.rom") + " has 1000 bytes, 16384 expected"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("cgromv1.rom or cgenie.rom"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(home.file("wrong") + ", " + home.file("data/prismora/firmware") + ", " +
                         home.file("sys/prismora/firmware")),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the Prismora open firmware runs instead"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, "no usable file for the first BASIC ROM"), 1u) << r.err;
}

TEST(Headless, RealBasicRomAsksForTheMemorySize) {
    std::string firmware = real_firmware_dir();
    if (firmware.empty()) GTEST_SKIP() << "the machine's BASIC ROM (cgenie.rom) is not present";
    TempDir home;
    Outcome r = run(home, "--headless --firmware " + firmware + " --frames 150 --print-screen");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("MEM SIZE"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "\n"), 25u) << r.out; // 25 rows of 40 columns
    EXPECT_EQ(r.out.find('\n'), 40u) << r.out;

    // The cycle-based engine runs the same machine and presents by itself.
    Outcome c = run(home, "--headless --cycle-based --firmware " + firmware +
                              " --frames 150 --print-screen");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, r.out);
}
