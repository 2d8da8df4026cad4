// SPDX-License-Identifier: GPL-3.0-or-later
// Snapshots across runs: a program in graphics mode with a tone playing is saved in one run
// and loaded into a new one, which then shows the identical picture and plays the same tone.
// On the open firmware, and on the machine's own ROM when it is present; in both video
// engines.
#include "core/cpu.h"
#include "host/cmdline.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/screenshot.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "test_files.h"
#include "machine/autostart.h"
#include "media/snapshot.h"
#include "test_programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace test_programs;

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The pitch of the last half second of a 16-bit mono 48000 Hz recording, from its zero
// crossings; 0 when it is quiet there.
double pitch_at_end(const std::vector<uint8_t>& wav) {
    if (wav.size() < 44 + 2 * 24000) return 0;
    const size_t n = (wav.size() - 44) / 2;
    auto sample = [&](size_t i) { return int16_t(wav[44 + 2 * i] | wav[45 + 2 * i] << 8); };
    int loud = 0, crossings = 0;
    for (size_t i = n - 24000; i < n; ++i) {
        loud += std::abs(sample(i)) > 1000;
        crossings += (sample(i - 1) < 0) != (sample(i) < 0);
    }
    return loud > 12000 ? crossings / 2.0 / 0.5 : 0;
}

class SnapshotRun : public ::testing::Test {
  protected:
    TempDir dir;
    // The firmware folder of both runs; for the open firmware an empty one, with nothing
    // found anywhere else either.
    std::string firmware;
    std::string env;

    void use_open_firmware() {
        firmware = dir.file("no-firmware");
        std::filesystem::create_directories(firmware);
        for (const char* var : {"PRISMORA_FIRMWARE", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            setenv(var, firmware.c_str(), 1);
            env += std::string(var) + "=" + quote(firmware) + " ";
        }
    }

    // Saves the program's snapshot and screenshot in this run, then loads the snapshot in a
    // new run of the program, for each engine.
    void save_here_and_load_in_a_new_run() {
        const std::string cmd =
            dir.write("graphics.cmd", cmd_file(0xA000, graphics_and_tone_program()));
        const char* argv[] = {"prismora", "--headless", "--firmware", firmware.c_str()};
        CmdLine cl;
        ASSERT_EQ(cmdline_parse(4, argv, cl), CMDLINE_CONTINUE);
        ASSERT_EQ(cmdline_apply(cl, CmdPhase::Early), CMDLINE_CONTINUE);
        ASSERT_EQ(emu_init(cl), CMDLINE_CONTINUE);
        for (uint32_t engine : {0u, 1u}) {
            SCOPED_TRACE(engine ? "cycle-based engine" : "line-based engine");
            g_bCycleBasedEngine = engine;
            ASSERT_EQ(autostart_file_completely(cmd.c_str()), 1);
            for (int f = 0; f < 50; ++f) {
                emu_frame_done(machine_run());
                if (!engine) update_screen(1);
            }
            const std::string saved_picture = dir.file("saved.bmp");
            const std::string vzs = dir.file("graphics.vzs");
            ASSERT_EQ(screenshot_save_as(saved_picture.c_str()), 1);
            ASSERT_EQ(snapshot_save(vzs.c_str(), memory_get_ram()), 1);

            const std::string picture = dir.file("loaded.bmp");
            const std::string wav = dir.file("loaded.wav");
            std::string run = env + PRISMORA_BINARY " --headless --firmware " + quote(firmware) +
                              (engine ? " --cycle-based" : "") + " --frames 100 --screenshot " +
                              quote(picture) + " --wav " + quote(wav) + " " + quote(vzs) +
                              " 2>" + quote(dir.file("stderr.txt"));
            int status = std::system(run.c_str());
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << run << "\n" << read_file(dir.file("stderr.txt")).data();

            auto expected = read_file(saved_picture);
            auto shown = read_file(picture);
            ASSERT_EQ(shown.size(), expected.size());
            size_t differing = 0;
            for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != expected[i];
            EXPECT_EQ(differing, 0u) << "bytes of the screenshot that differ";
            const double hz = pitch_at_end(read_file(wav));
            EXPECT_NEAR(hz, tone_hz, tone_hz * 0.01);
        }
    }
};

} // namespace

TEST_F(SnapshotRun, GraphicsAndToneComeBackInANewRunOnTheOpenFirmware) {
    use_open_firmware();
    save_here_and_load_in_a_new_run();
}

TEST_F(SnapshotRun, GraphicsAndToneComeBackInANewRunOnTheMachinesRom) {
    firmware = real_firmware_dir();
    if (firmware.empty()) GTEST_SKIP() << "the machine's BASIC ROM (cgenie.rom) is not present";
    save_here_and_load_in_a_new_run();
}
