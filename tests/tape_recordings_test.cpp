// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings the emulator makes itself of CAS images, at 48000, 44100, 22050, 11025 and
// 8000 Hz in 8 and 16 bits, those converted to TZX direct recordings, FLAC, Ogg and AIFF (and
// MP3 at 44100 Hz), and at 44100 and 8000 Hz also at a tenth of the level, offset by a third
// of full scale and inverted: each decodes with --tape-to-cas to the CAS image it was made
// from, and autostarts and runs when given as the file to start (machine code on the open
// firmware and the machine's own ROM, BASIC on the ROM when it is present), in both video
// engines.
#include "headless_run.h"
#include "host/cmdline.h"
#include "host/text_screen.h"
#include "test_files.h"
#include "machine/autostart.h"
#include "media/cas.h"
#include "tape_recordings.h"

#include <gtest/gtest.h>

using namespace tape_recordings;

namespace {

const std::string system_message = "RECORDING RUNS";
const std::string basic_message = "BASIC FROM TAPE";

struct Recording {
    std::string path;
    int kind;
    double seconds; // the tape's length
};

class TapeRecordings : public ::testing::Test {
protected:
    static inline std::filesystem::path dir;
    static inline std::vector<uint8_t> system_tape, basic_tape;
    static inline std::vector<Recording> cases;
    static inline std::string made; // what went wrong while making them
    static inline std::string rom;  // the machine's own ROM's folder, or empty

    static void add(const std::string& path, int kind) {
        TapeSource src;
        std::string why;
        if (!tape_source_open(src, path.c_str(), why)) {
            made += path + ": " + why + "\n";
            return;
        }
        cases.push_back({path, kind, static_cast<double>(src.frames) / src.rate});
        tape_source_close(src);
    }

    static void SetUpTestSuite() {
        rom = real_firmware_dir(); // before the machine is booted without it
        dir = media_test::make_temp_dir();
        system_tape = system_cas("TAPEMC", padded_message_program(system_message, 300), 0x7000);
        basic_tape = basic_cas('B', basic_message);
        machine_boot(""); // made by the open firmware's tape routine
        for (int kind : {CAS_KIND_SYSTEM, CAS_KIND_BASIC}) {
            for (uint32_t rate : {48000u, 44100u, 22050u, 11025u, 8000u}) {
                for (uint32_t bits : {8u, 16u}) {
                    const std::string base = (dir / ((kind == CAS_KIND_SYSTEM ? "mc-" : "bas-") +
                                                     std::to_string(rate) + "-" + std::to_string(bits)))
                                                 .string();
                    const std::string wav = base + ".wav";
                    if (!record_cas(kind == CAS_KIND_SYSTEM ? system_tape : basic_tape, wav, rate, bits)) {
                        made += wav + ": not recorded\n";
                        continue;
                    }
                    add(wav, kind);
                    write_tzx(wav, base + ".tzx");
                    add(base + ".tzx", kind);
                    if (ffmpeg_convert(wav, base + ".flac", "flac")) add(base + ".flac", kind);
                    else made += base + ".flac: ffmpeg failed\n";
                    if (ffmpeg_convert(wav, base + ".ogg", "libvorbis")) add(base + ".ogg", kind);
                    else made += base + ".ogg: ffmpeg failed\n";
                    // AIFF keeps the samples as they are, big-endian and signed.
                    if (ffmpeg_convert(wav, base + ".aiff", bits == 8 ? "pcm_s8" : "pcm_s16be"))
                        add(base + ".aiff", kind);
                    else made += base + ".aiff: ffmpeg failed\n";
                    if (rate == 44100) {
                        if (ffmpeg_convert(wav, base + ".mp3", "libmp3lame")) add(base + ".mp3", kind);
                        else made += base + ".mp3: ffmpeg failed\n";
                    }
                    if (rate == 44100 || rate == 8000) {
                        const std::pair<Variant, const char*> variants[] = {
                            {Variant::Quiet, "-quiet.wav"}, {Variant::Offset, "-offset.wav"},
                            {Variant::Inverted, "-inverted.wav"}};
                        for (const auto& [v, suffix] : variants) {
                            write_variant(wav, base + suffix, v);
                            add(base + suffix, kind);
                        }
                    }
                }
            }
        }
    }
    static void TearDownTestSuite() {
        tape_close_all();
        std::filesystem::remove_all(dir);
    }

    const std::vector<uint8_t>& tape_of(const Recording& r) {
        return r.kind == CAS_KIND_SYSTEM ? system_tape : basic_tape;
    }
};

} // namespace

TEST_F(TapeRecordings, AllWereMade) {
    EXPECT_EQ(made, "");
    EXPECT_EQ(cases.size(), 2u * (10 * 5 + 2 + 4 * 3));
}

TEST_F(TapeRecordings, EachDecodesToTheCasImageItWasMadeFrom) {
    for (const Recording& r : cases) {
        const std::string out = r.path + ".cas";
        EXPECT_EQ(run_tape_to_cas(r.path, out), 0) << r.path;
        EXPECT_EQ(media_test::read_file(out), tape_of(r)) << r.path;
    }
}

TEST_F(TapeRecordings, EachAutostartsAndRuns) {
    size_t index = 0;
    for (const Recording& r : cases) {
        const bool cycle_based = index++ % 2 == 1;
        const int frames = static_cast<int>(r.seconds * 50) + 300;
        for (const std::string& firmware : {std::string(), rom}) {
            if (r.kind == CAS_KIND_BASIC && firmware.empty()) continue; // BASIC needs its ROM
            if (!firmware.empty() && rom.empty()) continue;
            machine_boot(firmware, cycle_based);
            ASSERT_EQ(autostart_file_completely(r.path.c_str()), 1) << r.path;
            EXPECT_EQ(tape_get_remote(), 1u);
            EXPECT_TRUE(runs_until(r.kind == CAS_KIND_SYSTEM ? system_message : basic_message, frames))
                << r.path << (firmware.empty() ? " on the open firmware" : " on the ROM")
                << (cycle_based ? ", cycle-based" : "") << ":\n" << text_screen_bytes("\n");
        }
    }
    if (rom.empty()) GTEST_SKIP() << "ran on the open firmware only: cgenie.rom is not present";
}

// Fast loading in a paced headless run (--realtime): the frames in which the recording plays
// run without waiting for real time, the others wait. Seen from outside through strace: the
// paced loop sleeps once for each frame it waits for. The frames in which the tape plays are
// counted first in this process, running the machine as the headless loop does.
TEST(TapeFastLoading, ARealtimeHeadlessRunReadsTheTapeWithoutWaiting) {
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is needed, and allowed to trace (tools/install-deps.sh "
                        "installs it)";
    TempDir home;
    const std::string wav = home.file("fast.wav"), trace = home.file("trace.txt");
    machine_boot("");
    ASSERT_TRUE(record_cas(system_cas("FAST", padded_message_program("LOADED FAST", 1500), 0x7000),
                           wav, 8000, 8));
    machine_boot("");
    ASSERT_EQ(autostart_file_completely(wav.c_str()), 1);
    uint64_t frames = 0, playing = 0;
    for (bool rolled = false; frames < 5000 && !(rolled && !tape_get_motor()); ++frames) {
        machine_run();
        tape_update_counter(z80_state.cycles);
        rolled = rolled || tape_get_motor();
        playing += tape_fast_loading();
    }
    tape_close_all();
    ASSERT_GT(playing, 500u) << "the tape plays for some ten seconds";
    const uint64_t paced = frames - playing + 50; // 50 frames after the load as well

    const std::string empty = home.file("no-firmware");
    std::filesystem::create_directories(empty);
    const Outcome r = run(home,
                          "--headless --realtime --firmware '" + empty + "' --frames " +
                              std::to_string(frames + 50) + " --print-screen '" + wav + "'",
                          "strace -qq -e trace=clock_nanosleep,nanosleep -o '" + trace + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("LOADED FAST"), std::string::npos) << "the tape was read to its end:\n"
                                                            << r.out;
    const auto log = read_file(trace);
    const uint64_t sleeps = count(std::string(log.begin(), log.end()), "nanosleep(");
    EXPECT_LE(sleeps, paced + 5) << "of " << frames + 50 << " frames, " << playing << " playing";
    // The others are paced: a frame that a busy host finished late waits no more.
    EXPECT_GE(sleeps, paced / 2) << "of " << frames + 50 << " frames, " << playing << " playing";
}
