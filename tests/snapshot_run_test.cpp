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
#include "machine_files.h"
#include "media/autostart.h"
#include "media/snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Tone period of channel A, and the pitch the sound generator makes of it.
constexpr unsigned tone_period = 0x12C;
constexpr double tone_hz = 2216750.0 / (16 * tone_period);

// A program at A000h: interrupts off; graphics mode with a background colour; the CRT
// controller's start address at 0123h and the cursor off; a pattern in 4000h-7FFFh (over
// the text screen and the firmware's variables and stack); tone A at full volume; then a
// loop.
std::vector<uint8_t> graphics_and_tone_cmd() {
    // each register: LD A,reg / OUT (select),A / LD A,value / OUT (select + 1),A
    const uint8_t registers[][3] = {
        {0xFA, 12, 0x01}, {0xFA, 13, 0x23}, {0xFA, 10, 0x20},             // CRT controller
        {0xF8, 0, tone_period & 0xFF}, {0xF8, 1, tone_period >> 8},      // tone A period
        {0xF8, 7, 0x7E}, {0xF8, 8, 0x0F}}; // tone A only (port A stays an output), volume 15
    std::vector<uint8_t> code = {0xF3, 0x3E, 0x64, 0xD3, 0xFF}; // DI / LD A,64h / OUT (FFh),A
    for (const auto& r : registers) {
        for (uint8_t b : {uint8_t(0x3E), r[1], uint8_t(0xD3), r[0], uint8_t(0x3E), r[2],
                          uint8_t(0xD3), uint8_t(r[0] + 1)})
            code.push_back(b);
    }
    // LD HL,4000h / fill: LD A,L / XOR H / LD (HL),A / INC HL / LD A,H / CP 80h / JR NZ,fill /
    // JR $
    for (uint8_t b : {0x21, 0x00, 0x40, 0x7D, 0xAC, 0x77, 0x23, 0x7C, 0xFE, 0x80, 0x20, 0xF7,
                      0x18, 0xFE})
        code.push_back(b);
    std::vector<uint8_t> cmd = {0x01, static_cast<uint8_t>(code.size() + 2), 0x00, 0xA0};
    for (uint8_t b : code) cmd.push_back(b);
    for (uint8_t b : {0x02, 0x02, 0x00, 0xA0}) cmd.push_back(b);
    return cmd;
}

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
        const std::string cmd = dir.write("graphics.cmd", graphics_and_tone_cmd());
        const char* argv[] = {"prismora", "--headless", "--firmware", firmware.c_str()};
        CmdLine cl;
        ASSERT_EQ(cmdline_parse(4, argv, cl), CMDLINE_CONTINUE);
        ASSERT_EQ(cmdline_apply(cl, CmdPhase::Early), CMDLINE_CONTINUE);
        ASSERT_EQ(emu_init(cl), CMDLINE_CONTINUE);
        for (uint32_t engine : {0u, 1u}) {
            SCOPED_TRACE(engine ? "cycle-based engine" : "line-based engine");
            g_bCycleBasedEngine = engine;
            ASSERT_EQ(autostart_file(cmd.c_str()), 1);
            for (int f = 0; f < 50; ++f) {
                machine_run();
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
