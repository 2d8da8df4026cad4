// SPDX-License-Identifier: GPL-3.0-or-later
// Copies of tapes as they circulate: a machine-code and a BASIC recording the emulator makes
// of CAS images (at 44100 Hz, and at 2193 Hz for the lossy ones), degraded by ffmpeg in the
// test: resampled to 22050, 11025 and 8000 Hz; played 4% and 2% slow and fast; the 2193 Hz
// recording as MP3 (at 32 kbit/s, and at the 8 kbit/s that ruins it), as Ogg and resampled to
// 44100 Hz; low-passed at 3 kHz; and with white noise at 20 dB below the signal. For each, --tape-to-cas and the machine agree: where the
// decoder says the program is sound (exit 0, the original bytes), the autostarted machine
// runs it in both engines; where it says damaged (exit 1), the autostart says so and the
// program does not run. The machine is the machine's own ROM (BASIC needs it); without it,
// the machine-code copies that decode sound run on the open firmware.
#include "headless_run.h"
#include "host/cmdline.h"
#include "host/text_screen.h"
#include "machine/autostart.h"
#include "media/cas.h"
#include "media/tape_decode.h"
#include "tape_recordings.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tape_recordings;

namespace {

const std::string system_message = "COPY RUNS";
const std::string basic_message = "BASIC COPY";

struct Copy {
    std::string path;
    int kind;
    std::string what;
    bool speed_off; // played off speed: the deck corrects it
    bool loads;     // a copy the machine reads (the others it reads damaged)
};

// The recording with white noise added at 20 dB below its own level.
void add_noise(const std::string& from, const std::string& to) {
    Samples s = read_recording(from);
    double power = 0;
    for (double x : s.v) power += x * x;
    const double rms = std::sqrt(power / static_cast<double>(s.v.size()));
    std::mt19937 random(2193);
    std::normal_distribution<double> noise(0, rms / 10);
    for (double& x : s.v) x += noise(random);
    write_recording(to, s);
}

bool ffmpeg(const std::string& from, const std::string& to, const std::string& options) {
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -i '" + from + "' " + options + " '" + to +
                            "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(to);
}

class TapeCopies : public ::testing::Test {
protected:
    static inline std::filesystem::path dir;
    static inline std::vector<uint8_t> system_tape, basic_tape;
    static inline std::vector<Copy> copies;
    static inline std::string made;
    static inline std::string rom;

    static void SetUpTestSuite() {
        rom = real_firmware_dir();
        dir = media_test::make_temp_dir();
        system_tape = system_cas("COPYMC", padded_message_program(system_message, 300), 0x7000);
        basic_tape = basic_cas('C', basic_message);
        // Made as the machine's own ROM writes them where it is present.
        machine_boot(rom);
        for (int kind : {CAS_KIND_SYSTEM, CAS_KIND_BASIC}) {
            const std::vector<uint8_t>& tape = kind == CAS_KIND_SYSTEM ? system_tape : basic_tape;
            const std::string base = (dir / (kind == CAS_KIND_SYSTEM ? "mc" : "bas")).string();
            const std::string full = base + "-44100.wav", low = base + "-2193.wav";
            if (!record_cas(tape, full, 44100, 16) || !record_cas(tape, low, 2193, 16)) {
                made += base + ": not recorded\n";
                continue;
            }
            auto add = [&](const std::string& path, const std::string& what, bool ok, bool speed_off = false,
                           bool loads = true) {
                if (ok)
                    copies.push_back({path, kind, what, speed_off, loads});
                else
                    made += path + ": ffmpeg failed\n";
            };
            for (int rate : {22050, 11025, 8000}) {
                const std::string to = base + "-at-" + std::to_string(rate) + ".wav";
                add(to, "resampled to " + std::to_string(rate) + " Hz", ffmpeg(full, to, "-ar " + std::to_string(rate)));
            }
            for (const char* speed : {"0.96", "0.98", "1.02", "1.04"}) {
                const std::string to = base + "-speed-" + speed + ".wav";
                add(to, std::string("played at ") + speed,
                    ffmpeg(full, to, std::string("-af asetrate=44100*") + speed + ",aresample=44100"),
                    std::string(speed) == "0.96" || std::string(speed) == "1.04");
            }
            add(base + "-2193.mp3", "the 2193 Hz recording as MP3 (8000 Hz, 32 kbit/s)",
                ffmpeg(low, base + "-2193.mp3", "-c:a libmp3lame -b:a 32k"));
            // ffmpeg's own choice for a recording this slow: 8 kbit/s, which moves its edges by
            // a fifth of a cell and more
            add(base + "-2193-8k.mp3", "the 2193 Hz recording as MP3 at 8 kbit/s",
                ffmpeg(low, base + "-2193-8k.mp3", "-c:a libmp3lame -b:a 8k"), false, false);
            add(base + "-2193.ogg", "the 2193 Hz recording as Ogg", ffmpeg(low, base + "-2193.ogg", "-c:a libvorbis"));
            add(base + "-2193-at-44100.wav", "the 2193 Hz recording resampled to 44100 Hz",
                ffmpeg(low, base + "-2193-at-44100.wav", "-ar 44100"));
            add(base + "-lowpass.wav", "low-passed at 3 kHz", ffmpeg(full, base + "-lowpass.wav", "-af lowpass=f=3000"));
            add_noise(full, base + "-noise.wav");
            add(base + "-noise.wav", "with noise at 20 dB below it", true);
        }
    }
    static void TearDownTestSuite() {
        tape_close_all();
        std::filesystem::remove_all(dir);
    }
};

} // namespace

TEST_F(TapeCopies, AllWereMade) {
    EXPECT_EQ(made, "");
    EXPECT_EQ(copies.size(), 2u * 13);
}

TEST_F(TapeCopies, TheDecoderAndTheMachineAgreeOnEveryCopy) {
    size_t sound = 0, loading = 0;
    for (const Copy& c : copies) {
        loading += c.loads;
        const std::vector<uint8_t>& tape = c.kind == CAS_KIND_SYSTEM ? system_tape : basic_tape;
        const std::string& message = c.kind == CAS_KIND_SYSTEM ? system_message : basic_message;
        const std::string out = c.path + ".cas";
        std::string said;
        const int status = run_tape_to_cas(c.path, out, &said);
        ASSERT_TRUE(status == 0 || status == 1) << c.what << ": " << said;
        const bool read = status == 0;
        sound += read && c.loads;
        if (read) {
            EXPECT_EQ(media_test::read_file(out), tape) << c.path << ": " << said;
        } else {
            EXPECT_NE(said.find("damaged"), std::string::npos) << c.what << ": " << said;
        }
        if (c.speed_off) {
            EXPECT_NE(said.find("tape speed corrected by"), std::string::npos) << c.what << ": " << said;
        }
        for (bool cycle_based : {false, true}) {
            const std::string firmware = rom;
            if (firmware.empty() && (c.kind == CAS_KIND_BASIC || !read)) continue;
            machine_boot(firmware, cycle_based);
            std::string status_text;
            static std::string last;
            HostSeam saved = host;
            host.status_text = [](const char* t) { last = t; };
            const int started = autostart_file_completely(c.path.c_str());
            host = saved;
            status_text = last;
            TapeSource src;
            std::string why;
            ASSERT_EQ(tape_source_open(src, c.path.c_str(), why), 1) << why;
            const int frames = static_cast<int>(tape_source_seconds(src) * 50) + 300;
            tape_source_close(src);
            const bool ran = runs_until(message, frames);
            const char* engine = cycle_based ? " (cycle-based)" : " (line-based)";
            EXPECT_EQ(started, read ? 1 : 0) << c.what << engine << ": " << status_text;
            EXPECT_EQ(ran, read) << c.what << engine << ": the decoder says " << said << "\nthe machine "
                                 << (ran ? "ran it" : "did not run it") << ":\n"
                                 << text_screen_bytes("\n");
            if (!read) {
                EXPECT_NE(status_text.find("is damaged"), std::string::npos) << c.what << ": " << status_text;
            }
            tape_close_all();
        }
    }
    // The copies that a real deck and machine read all load here.
    EXPECT_EQ(sound, loading);
    if (rom.empty()) GTEST_SKIP() << "the machine's own ROM (cgenie.rom) is not present: the BASIC copies "
                                     "were not run, and the machine-code copies ran on the open firmware";
}
