// SPDX-License-Identifier: GPL-3.0-or-later
// AVI recording through the real machine and FFmpeg: files made frame by frame as the main
// loop makes them, read back with the independent ffprobe and ffmpeg programs. A small
// machine-code program in the expansion ROM area plays a YM2149 tone and fills the screen
// at a frame the test chooses, so that picture and sound can be checked against each other.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "host/avi.h"
#include "host/cmdline.h"
#include "host/dib.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/ffmpeg/avi.h"
#include "host/host.h"
#include "host/settings.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "test_files.h"
#include "sound/sound.h"

namespace {

std::vector<std::string> status;
std::vector<std::pair<std::string, std::string>> boxes; // title, text
void capture_status(const char* text) {
    status.push_back(text);
}
void capture_box(const char* title, const char* text) {
    boxes.emplace_back(title, text);
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard output of a command.
std::string run_output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// ffprobe's key=value lines for one stream ("v:0", "a:0"); empty when there is no such stream.
std::map<std::string, std::string> probe(const std::string& file, const char* stream,
                                         bool count = false) {
    const std::string cmd = std::string("ffprobe -v error ") + (count ? "-count_frames " : "") +
                            "-select_streams " + stream +
                            " -show_streams -of default=noprint_wrappers=1 '" + file + "'";
    std::map<std::string, std::string> m;
    std::string all = run_output(cmd), line;
    for (char c : all) {
        if (c != '\n') {
            line += c;
            continue;
        }
        auto eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
        line.clear();
    }
    return m;
}

// The end of the last packet of a stream, in seconds.
double stream_end(const std::string& file, const char* stream) {
    const std::string out = run_output(
        "ffprobe -v error -select_streams " + std::string(stream) +
        " -show_entries packet=pts_time,duration_time -of csv=p=0 '" + file + "' | tail -1");
    double pts = 0, dur = 0;
    std::sscanf(out.c_str(), "%lf,%lf", &pts, &dur);
    return pts + dur;
}

std::vector<int16_t> decode_sound(const std::string& file) {
    const std::string raw = file + ".raw";
    std::system(("ffmpeg -v error -y -i '" + file + "' -map 0:a -f s16le '" + raw + "'").c_str());
    const auto b = read_file(raw);
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// Every video frame as R, G, B bytes.
std::vector<uint8_t> decode_pictures(const std::string& file) {
    const std::string raw = file + ".rgb";
    std::system(
        ("ffmpeg -v error -y -i '" + file + "' -map 0:v -f rawvideo -pix_fmt rgb24 '" + raw + "'")
            .c_str());
    return read_file(raw);
}

// The output bitmap as R, G, B bytes, read by its own rules.
std::vector<uint8_t> canvas_rgb() {
    std::vector<uint8_t> out;
    const uint32_t bpp = dib_bits_per_pixel(canvas);
    const uint32_t row = dib_row_bytes(canvas);
    for (uint32_t y = 0; y < canvas->height; y++) {
        const uint8_t* p = canvas->pixels + size_t{row} * y;
        for (uint32_t x = 0; x < canvas->width; x++) {
            if (bpp == 32) {
                out.insert(out.end(), {p[4 * x + 2], p[4 * x + 1], p[4 * x]});
                continue;
            }
            const uint32_t i = bpp == 8 ? p[x] : (p[x / 8] >> (7 - x % 8)) & 1;
            const uint8_t* e = canvas->colour_table + 4 * i;
            out.insert(out.end(), {e[2], e[1], e[0]});
        }
    }
    return out;
}

// Program fragments for C000h.
std::vector<uint8_t> ym_write(uint8_t reg, uint8_t value) {
    return {0x3E, reg,   0xD3, 0xF8,
            0x3E, value, 0xD3, 0xF9}; // LD A,r; OUT (F8),A; LD A,v; OUT (F9),A
}

// C000h: the cursor off (R10 = 20h), so that the picture holds still, then JR $.
// C010h: channel A tone of period 100 at full volume, the 1000 text cells from 4400h filled
// with "*", then JR $.
void load_program() {
    std::vector<uint8_t> code(0x40, 0);
    const uint8_t idle[] = {0x3E, 10, 0xD3, 0xFA, 0x3E, 0x20, 0xD3, 0xFB, 0x18, 0xFE};
    std::copy(std::begin(idle), std::end(idle), code.begin());
    std::vector<uint8_t> go;
    for (auto part : {ym_write(7, 0x3E), ym_write(0, 100), ym_write(1, 0), ym_write(8, 15)})
        go.insert(go.end(), part.begin(), part.end());
    // LD HL,4400h; LD DE,4401h; LD BC,999; LD (HL),0FFh; LDIR; JR $
    go.insert(go.end(), {0x21, 0x00, 0x44, 0x11, 0x01, 0x44, 0x01, 0xE7, 0x03, 0x36, 0x2A, 0xED,
                         0xB0, 0x18, 0xFE});
    std::copy(go.begin(), go.end(), code.begin() + 0x10);
    std::memcpy(current_eprom, code.data(), code.size());
}

void jump_to(uint16_t pc) {
    z80_state.pc = pc;
    z80_state.iff1 = z80_state.iff2 = 0;
}

// Frames as the main loop runs them.
void run_frames(int n) {
    for (int i = 0; i < n; i++) {
        machine_run();
        update_screen(1);
        if (g_bRecordingVideo) avi_add_frame();
    }
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

class AviRecording : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        avi_ffmpeg_register();
        static bool started = false;
        if (started) return;
        started = true;
        const char* argv[] = {"prismora", "--headless"};
        CmdLine cl;
        ASSERT_EQ(cmdline_parse(2, argv, cl), CMDLINE_CONTINUE);
        ASSERT_EQ(cmdline_apply(cl, CmdPhase::Early), CMDLINE_CONTINUE);
        ASSERT_EQ(emu_init(cl), CMDLINE_CONTINUE);
        run_frames(30); // the firmware has set up the screen
    }
    void SetUp() override {
        if (!have("ffprobe") || !have("ffmpeg"))
            GTEST_SKIP() << "ffprobe and ffmpeg are needed (tools/install-deps.sh installs them)";
        host.status_text = capture_status;
        host.message_box = capture_box;
        status.clear();
        boxes.clear();
        g_bSound = 1;
        avi_choose_encoder = nullptr;
        avi_set_encoder("");
        load_program();
        jump_to(0xC000);
    }
    void TearDown() override {
        if (g_bRecordingVideo) Video_CloseOutput();
        host.status_text = nullptr;
        host.message_box = nullptr;
        avi_choose_encoder = nullptr;
        g_bSound = 1;
        ym2149_silence();
    }
    static void ym2149_silence() { sound_reset(); }
    TempDir dir;
};

TEST_F(AviRecording, TwoHundredFiftyFramesWithSoundPlayInStep) {
    const std::string file = dir.file("tone.avi");
    ASSERT_EQ(video_save_to_avi(0, file.c_str()), 1);
    EXPECT_EQ(g_bRecordingVideo, 2u);
    EXPECT_TRUE(contains(status, "Streaming video to file: " + file + "..."));
    constexpr int kOnset = 60; // the frame in which tone and picture change together
    run_frames(kOnset);
    jump_to(0xC010);
    run_frames(250 - kOnset);
    ASSERT_EQ(video_save_to_avi(1, ""), 1); // the command again: stop
    EXPECT_EQ(g_bRecordingVideo, 0u);

    EXPECT_TRUE(contains(status, "Streaming video... 100 frames written so far. Alt+I to stop."));
    EXPECT_TRUE(contains(status, "Streaming video... 200 frames written so far. Alt+I to stop."));
    EXPECT_FALSE(contains(status, "Streaming video... 300 frames written so far. Alt+I to stop."));
    EXPECT_EQ(status.back(), "Video stream closed. 250 frames written.");
    EXPECT_TRUE(boxes.empty());

    auto v = probe(file, "v:0", true);
    EXPECT_EQ(v["codec_name"], "zmbv");
    EXPECT_EQ(v["nb_read_frames"], "250");
    EXPECT_EQ(v["r_frame_rate"], "50/1");
    auto a = probe(file, "a:0", true);
    EXPECT_EQ(a["codec_name"], "pcm_s16le");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], "1");
    EXPECT_EQ(a["bits_per_sample"], "16");
    EXPECT_EQ(a["nb_frames"], "240000"); // samples: 5 seconds
    const double video_end = stream_end(file, "v:0"), sound_end = stream_end(file, "a:0");
    EXPECT_NEAR(video_end, 5.0, 1e-6);
    EXPECT_NEAR(sound_end, video_end, 0.02);

    // The subject in the INFO list, as written: "ISBJ", length with the zero, the text.
    const auto bytes = read_file(file);
    const std::string info("ISBJ\x12\0\0\0Orvel's emulators\0", 26);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), info.begin(), info.end()), bytes.end());

    // The picture changes in the frame the program ran in; the tone starts with it (a
    // fragment of 960 samples and the tap's two at most later), and plays on unbroken.
    const auto pictures = decode_pictures(file);
    const size_t frame_bytes = size_t{canvas->width} * canvas->height * 3;
    ASSERT_EQ(pictures.size(), frame_bytes * 250);
    int changed = -1;
    for (int f = 1; f < 250 && changed < 0; f++)
        if (!std::equal(pictures.begin(), pictures.begin() + frame_bytes,
                        pictures.begin() + f * frame_bytes))
            changed = f;
    EXPECT_EQ(changed, kOnset);

    const auto s = decode_sound(file);
    ASSERT_EQ(s.size(), 240000u);
    size_t onset = 0;
    while (onset < s.size() && std::abs(s[onset]) < 1000)
        onset++;
    EXPECT_GE(onset, size_t{kOnset} * 960 - 960);
    EXPECT_LE(onset, size_t{kOnset + 3} * 960);
    // Half periods of the square wave (8 * 100 / 2216750 s, 17.3 samples): never a sample
    // missing or doubled where fragments and frames meet.
    std::vector<size_t> edges;
    for (size_t i = onset + 4800; i < s.size(); i++)
        if ((s[i - 1] < 0) != (s[i] < 0)) edges.push_back(i);
    ASSERT_GT(edges.size(), 8000u);
    for (size_t i = 1; i < edges.size(); i++) {
        const size_t half = edges[i] - edges[i - 1];
        EXPECT_TRUE(half == 17 || half == 18) << "at sample " << edges[i] << ": " << half;
        if (half != 17 && half != 18) break;
    }
}

// At another screen frequency the video runs at that many frames per second and each frame
// carries the samples its emulated time made: 800 at 60 Hz, 872 or 873 at 55 Hz, 1920 at
// 25 Hz, 9600 at the lowest, 5 Hz. Both streams last as long, and the tone plays on unbroken.
TEST_F(AviRecording, OtherScreenFrequenciesRecordAtTheirOwnRate) {
    const uint32_t standard = machine_cfg[active_machine_cfg].screen_freq;
    for (uint32_t hz : {60u, 55u, 25u, 5u}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        machine_cfg[active_machine_cfg].screen_freq = hz;
        const std::string file = dir.file(std::to_string(hz) + ".avi");
        jump_to(0xC010); // the tone from the start
        ASSERT_EQ(video_save_to_avi(0, file.c_str()), 1);
        const int frames = static_cast<int>(3 * hz);
        run_frames(frames);
        Video_CloseOutput();
        sound_reset();

        auto v = probe(file, "v:0", true);
        EXPECT_EQ(v["nb_read_frames"], std::to_string(frames));
        EXPECT_EQ(v["r_frame_rate"], std::to_string(hz) + "/1");
        const double video_end = stream_end(file, "v:0"), sound_end = stream_end(file, "a:0");
        EXPECT_NEAR(video_end, 3.0, 1e-6);
        EXPECT_NEAR(sound_end, video_end, 0.002);
        const auto s = decode_sound(file);
        EXPECT_NEAR(static_cast<double>(s.size()), 3 * 48000.0, 5);
        // Half periods of the square wave (17.3 samples) from the second fragment on.
        size_t bad = 0, edges = 0;
        size_t last = 0;
        for (size_t i = 2 * 960; i < s.size(); i++) {
            if ((s[i - 1] < 0) == (s[i] < 0)) continue;
            if (last != 0 && i - last != 17 && i - last != 18) bad++;
            last = i;
            edges++;
        }
        EXPECT_GT(edges, 8000u);
        EXPECT_EQ(bad, 0u);
    }
    machine_cfg[active_machine_cfg].screen_freq = standard;
}

// Each depth and size of the output bitmap arrives unchanged through a lossless encoder.
TEST_F(AviRecording, LosslessFramesAreTheOutputBitmap) {
    struct Case {
        const char* encoder;
        uint32_t giant, blur, one_bit;
    };
    const Case cases[] = {{"zmbv", 0, 0, 0}, {"zmbv", 1, 0, 0}, {"zmbv", 0, 66, 0},
                          {"zmbv", 0, 0, 1}, {"ffv1", 0, 0, 0}, {"ffv1", 1, 66, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " giant " + std::to_string(c.giant) + " blur " +
                     std::to_string(c.blur) + " 1-bit " + std::to_string(c.one_bit));
        if (!avi_set_encoder(c.encoder)) {
            ADD_FAILURE() << c.encoder << " is not on offer";
            continue;
        }
        g_GiantScreen = c.giant;
        g_CompositeBlur = c.blur;
        g_1bitDisplay = c.one_bit;
        ASSERT_EQ(recreate_bitmap(g_GiantScreen, g_1bitDisplay ? 1 : 8), 1);
        EXPECT_EQ(dib_bits_per_pixel(canvas), c.blur ? 32u : c.one_bit ? 1u : 8u);
        const std::string file = dir.file(std::string(c.encoder) + ".avi");
        ASSERT_EQ(video_save_to_avi(0, file.c_str()), 1);
        std::vector<uint8_t> expect;
        jump_to(0xC000);
        for (int f = 0; f < 3; f++) {
            if (f == 1) jump_to(0xC010); // the screen changes in the second frame
            run_frames(1);
            const auto rgb = canvas_rgb();
            expect.insert(expect.end(), rgb.begin(), rgb.end());
        }
        Video_CloseOutput();
        sound_reset();
        const auto got = decode_pictures(file);
        ASSERT_EQ(got.size(), expect.size());
        EXPECT_TRUE(got == expect);
        EXPECT_EQ(probe(file, "v:0")["codec_name"], c.encoder);
    }
    g_GiantScreen = g_CompositeBlur = g_1bitDisplay = 0;
    recreate_bitmap(0, 8);
}

// The giant window and the filter, switched on while recording, change the output bitmap;
// the stream keeps its size and takes every frame.
TEST_F(AviRecording, ABitmapChangedWhileRecordingIsScaledToTheStream) {
    const std::string file = dir.file("resized.avi");
    ASSERT_EQ(video_save_to_avi(0, file.c_str()), 1);
    run_frames(3);
    g_GiantScreen = 1;
    g_CompositeBlur = 66;
    ASSERT_EQ(recreate_bitmap(1, 8), 1);
    EXPECT_EQ(canvas->width, 768u);
    run_frames(3);
    g_GiantScreen = g_CompositeBlur = 0;
    ASSERT_EQ(recreate_bitmap(0, 8), 1);
    run_frames(3);
    Video_CloseOutput();
    EXPECT_EQ(status.back(), "Video stream closed. 9 frames written.");
    auto v = probe(file, "v:0", true);
    EXPECT_EQ(v["width"], "384");
    EXPECT_EQ(v["height"], "288");
    EXPECT_EQ(v["nb_read_frames"], "9");
    EXPECT_EQ(probe(file, "a:0")["nb_frames"], "8640");
}

TEST_F(AviRecording, SoundOffMakesOnlyAVideoStreamAndSaysNothingOfSound) {
    g_bSound = 0;
    const std::string file = dir.file("mute.avi");
    ASSERT_EQ(video_save_to_avi(0, file.c_str()), 1);
    run_frames(10);
    Video_CloseOutput();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(probe(file, "v:0", true)["nb_read_frames"], "10");
    EXPECT_TRUE(probe(file, "a:0").empty());
    EXPECT_EQ(status.back(), "Video stream closed. 10 frames written.");
}

TEST_F(AviRecording, TheChoiceDialogSeesTheListAndCancellingStartsNothing) {
    static std::vector<std::string> seen;
    static int preselected;
    static int answer;
    avi_choose_encoder = [](const std::vector<AviEncoder>& offered, int pre) {
        seen.clear();
        for (const auto& e : offered)
            seen.push_back(e.name);
        preselected = pre;
        return answer;
    };
    const std::string file = dir.file("cancel.avi");
    answer = -1;
    EXPECT_EQ(video_save_to_avi(0, file.c_str()), 0);
    EXPECT_EQ(g_bRecordingVideo, 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(status.empty());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[static_cast<size_t>(preselected)], "zmbv");

    // The answer is the encoder used, and the one preselected next time.
    const auto ffv1 = std::find(seen.begin(), seen.end(), "ffv1");
    ASSERT_NE(ffv1, seen.end());
    answer = static_cast<int>(ffv1 - seen.begin());
    ASSERT_EQ(video_save_to_avi(0, file.c_str()), 1);
    run_frames(2);
    EXPECT_EQ(video_save_to_avi(0, ""), 1);
    EXPECT_EQ(probe(file, "v:0")["codec_name"], "ffv1");
    EXPECT_EQ(avi_encoder(), "ffv1");
    answer = -1;
    video_save_to_avi(0, file.c_str());
    EXPECT_EQ(seen[static_cast<size_t>(preselected)], "ffv1");
}

// The Alt+I command asks for the file; cancelling that starts nothing.
TEST_F(AviRecording, TheCommandAsksForTheFile) {
    static std::string answer;
    static FileDialogKind asked;
    host.select_file = [](FileDialogKind kind, std::string& path) {
        asked = kind;
        if (answer.empty()) return 0;
        path = answer;
        return 1;
    };
    answer.clear();
    EXPECT_EQ(video_save_to_avi(1, ""), 0);
    EXPECT_EQ(asked, FileDialogKind::SaveAvi);
    EXPECT_EQ(g_bRecordingVideo, 0u);
    answer = dir.file("asked.avi");
    EXPECT_EQ(video_save_to_avi(1, ""), 1);
    run_frames(1);
    EXPECT_EQ(video_save_to_avi(1, ""), 1);
    host.select_file = nullptr;
    EXPECT_EQ(probe(answer, "v:0", true)["nb_read_frames"], "1");
}

TEST_F(AviRecording, FailuresAreReportedAndLeaveNoFile) {
    // A folder that does not exist.
    const std::string nowhere = dir.file("no/such/folder/x.avi");
    EXPECT_EQ(video_save_to_avi(0, nowhere.c_str()), 0);
    EXPECT_EQ(g_bRecordingVideo, 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, nowhere);
    EXPECT_EQ(boxes[0].second, "Could not open file stream!");
    EXPECT_TRUE(status.empty());

    // An encoder that cannot take 384 x 288 frames (H.263 knows five picture sizes only).
    boxes.clear();
    if (avi_set_encoder("h263")) {
        const std::string file = dir.file("h263.avi");
        EXPECT_EQ(video_save_to_avi(0, file.c_str()), 0);
        EXPECT_EQ(g_bRecordingVideo, 0u);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].second, "Could not create video stream!");
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_TRUE(status.empty());
    }
    avi_set_encoder("");

    // A device that takes no bytes: whatever comes of it, success is never claimed.
    boxes.clear();
    if (std::filesystem::exists("/dev/full")) {
        if (video_save_to_avi(0, "/dev/full")) {
            run_frames(5);
            Video_CloseOutput();
            ASSERT_FALSE(status.empty());
            EXPECT_EQ(status.back().rfind("AVI: /dev/full is incomplete", 0), 0u) << status.back();
        } else {
            EXPECT_FALSE(boxes.empty());
        }
        EXPECT_TRUE(std::filesystem::exists("/dev/full")); // never removed
    }
}

// A recording grows in a temporary file beside its target: one that cannot be completed (the
// disk full) leaves the file it was to replace as it was, and no temporary file.
TEST_F(AviRecording, ARecordingThatCannotBeCompletedLeavesTheOldFileAsItWas) {
    const std::vector<uint8_t> old(1000, 0x5A);
    const std::string file = dir.write("take.avi", old);
    {
        FileSizeLimit full(16384); // the sound alone is 1920 bytes a frame
        ASSERT_EQ(video_save_to_avi(0, file.c_str()), 1);
        run_frames(60);
        if (g_bRecordingVideo) Video_CloseOutput();
    }
    EXPECT_EQ(g_bRecordingVideo, 0u);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().rfind("AVI: " + file + " is incomplete: ", 0), 0u) << status.back();
    EXPECT_NE(status.back().find("It is not saved; a file of that name is left as it was."),
              std::string::npos)
        << status.back();
    EXPECT_EQ(read_file(file), old);
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"take.avi"});
}

TEST_F(AviRecording, EncodersOnOfferLosslessFirst) {
    const auto& list = avi_encoders();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].name, "zmbv");
    EXPECT_EQ(list[static_cast<size_t>(avi_default_encoder())].name, "zmbv");
    bool lossy_seen = false;
    for (const auto& e : list) {
        if (!e.lossless) lossy_seen = true;
        EXPECT_FALSE(lossy_seen && e.lossless) << e.name << " comes after a lossy encoder";
        EXPECT_FALSE(e.description.empty()) << e.name;
        EXPECT_EQ(e.name.find("_vaapi"), std::string::npos);
    }
    const auto named = [&](const char* n) {
        return std::find_if(list.begin(), list.end(),
                            [&](const AviEncoder& e) { return e.name == n; });
    };
    ASSERT_NE(named("ffv1"), list.end());
    EXPECT_TRUE(named("ffv1")->lossless);
    if (named("mpeg4") != list.end()) {
        EXPECT_FALSE(named("mpeg4")->lossless);
    }
    EXPECT_EQ(avi_set_encoder("no-such-encoder"), 0);
    EXPECT_EQ(avi_encoder(), "");
}

// The program with no firmware anywhere (`empty` an empty folder): the open firmware's
// monitor takes a program with M and G that plays channel A at period 100 with full volume.
std::string open_firmware_tone_run(const std::string& empty) {
    const std::string& e = empty;
    return "env PRISMORA_FIRMWARE=" + e + " XDG_DATA_HOME=" + e + " XDG_DATA_DIRS=" + e + " " +
           PRISMORA_BINARY + " --headless --firmware " + e +
           " --type 'M 5000 3E 07 D3 F8 3E 3E D3 F9\\rM 5008 3E 00 D3 F8 3E 64 D3 F9\\r"
           "M 5010 3E 01 D3 F8 3E 00 D3 F9\\rM 5018 3E 08 D3 F8 3E 0F D3 F9 C9\\rG 5000\\r'";
}

// The program: /v records from start-up to the end of the run, the texts on standard error.
// Each firmware is given a program that plays channel A at period 100 with full volume.
TEST(AviHeadless, SlashVRecordsTheRunWithItsSound) {
    if (!have("ffprobe") || !have("ffmpeg"))
        GTEST_SKIP() << "ffprobe and ffmpeg are needed (tools/install-deps.sh installs them)";
    TempDir dir, empty;
    struct Run {
        const char* name;
        std::string args;
    };
    std::vector<Run> runs = {{"open firmware", open_firmware_tone_run(empty.path().string())}};
    const std::string fw = real_firmware_dir();
    if (!fw.empty()) // Return for MEM SIZE?, then the same tone in BASIC.
        runs.push_back({"BASIC ROM", std::string(PRISMORA_BINARY) + " --headless --firmware '" +
                                         fw +
                                         "' --type '\\rOUT248,7:OUT249,62:OUT248,0:OUT249,100:"
                                         "OUT248,1:OUT249,0:OUT248,8:OUT249,15\\r'"});
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        const std::string file = dir.file("run.avi"), err = dir.file("err.txt");
        const std::string cmd = r.args + " /v '" + file + "' --frames 250 2>'" + err + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const auto bytes = read_file(err);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find("Streaming video to file: " + file + "...\n"), std::string::npos);
        EXPECT_NE(text.find("Streaming video... 100 frames written so far. Alt+I to stop.\n"),
                  std::string::npos);
        EXPECT_NE(text.find("Streaming video... 200 frames written so far. Alt+I to stop.\n"),
                  std::string::npos);
        EXPECT_NE(text.find("Video stream closed. 250 frames written.\n"), std::string::npos);

        auto v = probe(file, "v:0", true);
        EXPECT_EQ(v["nb_read_frames"], "250");
        EXPECT_EQ(v["r_frame_rate"], "50/1");
        auto a = probe(file, "a:0");
        EXPECT_EQ(a["codec_name"], "pcm_s16le");
        EXPECT_EQ(a["nb_frames"], "240000");
        EXPECT_EQ(a["sample_rate"], "48000");
        EXPECT_EQ(a["channels"], "1");
        EXPECT_NEAR(stream_end(file, "a:0"), stream_end(file, "v:0"), 0.02);
        const auto s = decode_sound(file);
        ASSERT_EQ(s.size(), 240000u);
        // The tone, 2216750 / (16 * 100) Hz, fills the last second.
        int edges = 0;
        for (size_t i = s.size() - 48000; i < s.size(); i++)
            edges += (s[i - 1] < 0) != (s[i] < 0);
        EXPECT_NEAR(edges, 2 * 2216750.0 / 1600, 30);
        std::filesystem::remove(file);
    }
}

// --wav and /v in one run: the AVI's sound stream is the WAV recording's samples, sample for
// sample over the whole of their overlap. The AVI's sound starts with the silence that stands
// for the rest of the fragment the mixer had begun when the recording started (at most one
// fragment, 960 samples); the WAV holds everything from start-up.
TEST(AviHeadless, TheSoundStreamIsTheWavRecordingSampleForSample) {
    if (!have("ffprobe") || !have("ffmpeg"))
        GTEST_SKIP() << "ffprobe and ffmpeg are needed (tools/install-deps.sh installs them)";
    TempDir dir, empty;
    const std::string avi = dir.file("run.avi"), wav = dir.file("run.wav");
    const std::string cmd = open_firmware_tone_run(empty.path().string()) + " --wav '" + wav +
                            "' /v '" + avi + "' --frames 250 2>'" + dir.file("err.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const auto w = read_file(wav);
    ASSERT_GE(w.size(), 44u);
    ASSERT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
    std::vector<int16_t> recorded((w.size() - 44) / 2);
    std::memcpy(recorded.data(), w.data() + 44, recorded.size() * 2);
    const auto streamed = decode_sound(avi);
    ASSERT_EQ(streamed.size(), 240000u);
    ASSERT_GE(recorded.size(), streamed.size());

    // The tone plays in the second half: the comparison is of sound, not of silence.
    int edges = 0;
    for (size_t i = streamed.size() / 2; i < streamed.size(); i++)
        edges += (streamed[i - 1] < 0) != (streamed[i] < 0);
    EXPECT_GT(edges, 3000);
    // The lead of the AVI's sound: silence, then the WAV from its first sample on.
    size_t lead = 0;
    auto same_from = [&](size_t k) {
        return std::equal(streamed.begin() + static_cast<long>(k), streamed.end(),
                          recorded.begin());
    };
    while (lead <= 960 && !same_from(lead))
        lead++;
    ASSERT_LE(lead, 960u) << "no offset of up to a fragment makes the two agree";
    EXPECT_TRUE(std::all_of(streamed.begin(), streamed.begin() + static_cast<long>(lead),
                            [](int16_t x) { return x == 0; }));
}

// The screen frequency comes from the configuration: the custom model at 60 Hz.
TEST(AviHeadless, SlashVRecordsAtTheConfiguredScreenFrequency) {
    if (!have("ffprobe") || !have("ffmpeg"))
        GTEST_SKIP() << "ffprobe and ffmpeg are needed (tools/install-deps.sh installs them)";
    TempDir dir;
    const std::string config = dir.file("prismora.ini"), file = dir.file("run.avi");
    const std::string ini = "[Prismora]\nActiveConfig=4\nCustomScreenFreq=60\n";
    dir.write("prismora.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    const std::string cmd = std::string(PRISMORA_BINARY) + " --headless --config '" + config +
                            "' /v '" + file + "' --frames 180 2>'" + dir.file("err.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto v = probe(file, "v:0", true);
    EXPECT_EQ(v["nb_read_frames"], "180");
    EXPECT_EQ(v["r_frame_rate"], "60/1");
    const double video_end = stream_end(file, "v:0");
    EXPECT_NEAR(video_end, 3.0, 1e-6);
    EXPECT_NEAR(stream_end(file, "a:0"), video_end, 0.002);
    EXPECT_EQ(probe(file, "a:0")["sample_rate"], "48000");
}

TEST(AviHeadless, ErrorsEndTheRunWithAMessage) {
    TempDir dir;
    const std::string err = dir.file("err.txt");
    auto status_of = [&](const std::string& args) {
        const int s = std::system(
            (std::string(PRISMORA_BINARY) + " --headless --frames 5 " + args + " 2>'" + err + "'")
                .c_str());
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    };
    auto stderr_text = [&] {
        const auto b = read_file(err);
        return std::string(b.begin(), b.end());
    };
    const std::string nowhere = dir.file("no/such/x.avi");
    EXPECT_EQ(status_of("/v '" + nowhere + "'"), 1);
    EXPECT_NE(stderr_text().find("Could not open file stream!"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    EXPECT_EQ(status_of("--avi-codec no-such-codec /v '" + dir.file("x.avi") + "'"), 2);
    EXPECT_NE(stderr_text().find("zmbv"), std::string::npos) << "the offered encoders are listed";
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.avi")));

    EXPECT_EQ(status_of("--avi-codec ffv1 /v '" + dir.file("y.avi") + "'"), 0);
    EXPECT_EQ(probe(dir.file("y.avi"), "v:0")["codec_name"], "ffv1");
}

} // namespace
