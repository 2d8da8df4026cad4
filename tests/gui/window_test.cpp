// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop window on a virtual X display: start-up on the open and on the real firmware,
// the speed display in the title, the picture against the headless screenshot of the same
// frame, keys typed with xdotool reaching BASIC, and the preferences file across two starts.
#include "window_fixture.h"

#include "host/settings.h"

namespace {

using namespace window_test;

TEST_F(Window, OnTheOpenFirmwareTheTitleReachesFullSpeed) {
    auto p = start({"--config", (dir_ / "p.ini").string()});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    EXPECT_EQ(title(id), "Prismora - DAZU EG2000 Colour Genie emulator");
    focus(id);
    EXPECT_TRUE(wait_for_title(id, "2.217 MHz CPU at 100% (50 Hz video)")) << title(id);
    EXPECT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
}

TEST_F(Window, OnTheRealFirmwareTheTitleReachesFullSpeed) {
    std::string fw = real_firmware_dir();
    if (fw.empty()) GTEST_SKIP() << "real firmware (cgenie.rom) not found in " PRISMORA_SHARED_DIR "/firmware or $PRISMORA_FIRMWARE";
    auto p = start({"--config", (dir_ / "p.ini").string(), "--firmware", fw});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
    EXPECT_TRUE(wait_for_title(id, "Prismora - 2.217 MHz CPU at 100% (50 Hz video)")) << title(id);
    EXPECT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
}

// The window's picture area after 150 frames, pixel for pixel, against the headless
// screenshot after the same 150 frames.
TEST_F(Window, ThePictureIsTheHeadlessScreenshotOfTheSameFrame) {
    std::vector<std::string> fw;
    std::string real = real_firmware_dir();
    if (!real.empty()) fw = {"--firmware", real};

    std::vector<std::string> headless = {"--headless", "--frames", "150", "--screenshot",
                                         (dir_ / "headless.png").string()};
    headless.insert(headless.end(), fw.begin(), fw.end());
    auto h = start(headless);
    ASSERT_EQ(h->wait(60), 0) << err();
    ASSERT_TRUE(fs::exists(dir_ / "headless.png")) << err();
    x_->run("convert " + (dir_ / "headless.png").string() + " -depth 8 rgb:" +
            (dir_ / "headless.rgb").string());
    std::string expected = read_text(dir_ / "headless.rgb");
    ASSERT_EQ(expected.size(), 384u * 288u * 3u);

    std::vector<std::string> gui = {"--config", ini_at_1x(), "--pause-after", "150"};
    gui.insert(gui.end(), fw.begin(), fw.end());
    auto p = start(gui);
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
    dismiss_information();
    ASSERT_TRUE(wait_for_title(id, "Prismora - (Suspended)")) << title(id);

    // The picture sits at (4, 4) in the area between the menu bar and the 24-pixel status
    // bar; the window is exactly as large as its contents.
    const int height = geometry(id)["HEIGHT"];
    const int top = height - 24 - (288 + 8) + 4;
    std::string shot = (dir_ / "window.png").string(), crop = (dir_ / "window.rgb").string();
    std::string got;
    // The last frame's repaint follows the title by an event or two.
    bool same = wait_until(
        [&] {
            x_->run("import -window " + id + " " + shot + " 2>/dev/null");
            x_->run("convert " + shot + " -crop 384x288+4+" + std::to_string(top) +
                    " +repage -depth 8 rgb:" + crop + " 2>/dev/null");
            got = read_text(crop);
            return got == expected;
        },
        10);
    EXPECT_TRUE(same) << "window picture differs from the headless screenshot (" << got.size()
                      << " bytes)";
    EXPECT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
}

// The first start on an empty configuration, on the 1280 x 1024 screen: the window opens at
// Size 3x, the largest that fits; the missing firmware is one line above the picture, which it
// leaves whole: the picture area shows the open firmware's banner at three times its size,
// pixel for pixel the headless screenshot of the same frame. A key takes the notice away and
// the window its line; the picture stays as it was.
TEST_F(Window, TheFirstStartShowsTheBannerAt3xUnderAOneLineNotice) {
    auto h = start({"--headless", "--frames", "50", "--screenshot", (dir_ / "headless.png").string()});
    ASSERT_EQ(h->wait(60), 0) << err();
    x_->run("convert " + (dir_ / "headless.png").string() + " -scale 300% -depth 8 rgb:" +
            (dir_ / "headless.rgb").string());
    const std::string expected = read_text(dir_ / "headless.rgb");
    ASSERT_EQ(expected.size(), 1152u * 864u * 3u);

    auto p = start({"--pause-after", "50"});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    EXPECT_EQ(geometry(id)["WIDTH"], 3 * 384 + 8);
    const int with_notice = geometry(id)["HEIGHT"];
    focus(id);
    ASSERT_TRUE(wait_for_title(id, "(Suspended)")) << title(id);
    // The picture area (3 x 288 and its margins) sits on the 24-pixel status bar, under the
    // menu bar and the notice.
    const std::string shot = (dir_ / "window.png").string(), crop = (dir_ / "window.rgb").string();
    bool same = wait_until(
        [&] {
            x_->run("import -window " + id + " " + shot + " 2>/dev/null");
            const int top = geometry(id)["HEIGHT"] - 24 - (3 * 288 + 8) + 4;
            x_->run("convert " + shot + " -crop 1152x864+4+" + std::to_string(top) +
                    " +repage -depth 8 rgb:" + crop + " 2>/dev/null");
            return read_text(crop) == expected && geometry(id)["HEIGHT"] == with_notice;
        },
        10);
    EXPECT_TRUE(same) << "the window's picture under the notice is not the 3x banner";
    const int without = dismiss_information_and_settle(id);
    EXPECT_GT(with_notice - without, 20) << "the notice had a line of its own";
    EXPECT_LT(with_notice - without, 60) << "one line";
    x_->run("import -window " + id + " " + shot + " 2>/dev/null");
    x_->run("convert " + shot + " -crop 1152x864+4+" + std::to_string(without - 24 - 872 + 4) +
            " +repage -depth 8 rgb:" + crop + " 2>/dev/null");
    EXPECT_EQ(read_text(crop), expected) << "the picture moved with the notice but kept its size";
    EXPECT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
}

// Keys typed on the host keyboard reach BASIC through the keyboard matrix (symbolic mapping).
TEST_F(Window, KeysTypedWithXdotoolReachTheMachine) {
    std::string fw = real_firmware_dir();
    if (fw.empty()) GTEST_SKIP() << "real firmware (cgenie.rom) not found in " PRISMORA_SHARED_DIR "/firmware or $PRISMORA_FIRMWARE";
    {
        std::ofstream ini(dir_ / "p.ini");
        ini << "[Prismora]\nKeyMapping=1\n";
    }
    auto p = start({"--config", (dir_ / "p.ini").string(), "--firmware", fw, "--print-screen"});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
    ASSERT_TRUE(wait_for_title(id, "CPU at")) << title(id);
    // Each key is held for 100 ms (five frames) so the ROM's keyboard scan sees it.
    x_->run("xdotool key --delay 200 Return");  // MEM SIZE?
    // The ROM prints its banner and READY within a few frames; give it a second of real time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    x_->run("xdotool type --delay 200 '?6*7'");
    x_->run("xdotool key --delay 200 Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
    std::string screen = read_text(dir_ / "out.txt");
    EXPECT_NE(screen.find("?6*7"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" 42"), std::string::npos) << screen;
}

TEST_F(Window, AFirstStartWritesEveryPreferenceWithItsDefaultAndTheNextStartReadsThem) {
    const fs::path ini = dir_ / "config" / "prismora" / "prismora.ini";
    auto p = start({});
    ASSERT_TRUE(wait_until([&] { return fs::exists(ini) || !p->running(); }, 30)) << err();
    ASSERT_TRUE(fs::exists(ini)) << err();
    // Every value the settings table keeps, with its default (a text is empty).
    std::map<std::string, std::string> want;
    for (const Setting& s : settings_table())
        if (s.flags & kept)
            want[s.name] = s.type == SettingType::Text ? "" : std::to_string(s.default_value);
    EXPECT_EQ(read_key_file(ini), want);
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    EXPECT_EQ(geometry(id)["WIDTH"], 3 * 384 + 8) << "the largest size that fits, 3x";
    ASSERT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
    // The size it had is kept.
    want["PictureWidth"] = "1160";
    want["PictureHeight"] = "872";
    EXPECT_EQ(read_key_file(ini), want);

    // Change one value (and forget the size); the next start shows the giant picture, Size 2x,
    // and keeps the value.
    std::string text = read_text(ini);
    size_t at = text.find("GiantScreen=0");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 13, "GiantScreen=1");
    for (const char* key : {"PictureWidth=", "PictureHeight="}) {
        at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, text.find('\n', at) - at, std::string(key) + "0");
    }
    std::ofstream(ini) << text;
    auto q = start({});
    id = find_window(*q);
    ASSERT_FALSE(id.empty()) << err();
    EXPECT_EQ(geometry(id)["WIDTH"], 768 + 8);
    ASSERT_EQ(q->terminate(), ENDED_BY_SIGTERM) << err();
    EXPECT_EQ(read_key_file(ini)["GiantScreen"], "1");
}

// Alt+Enter: the window covers the screen without menu or status bar, and comes back to its
// size with them.
TEST_F(Window, AltEnterGoesToFullScreenAndBack) {
    auto p = start({"--config", ini_at_1x()});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
    const int height = dismiss_information_and_settle(id);
    x_->run("xdotool key alt+Return");
    EXPECT_TRUE(wait_until([&] { return geometry(id)["WIDTH"] == 1280; }, 10));
    EXPECT_EQ(geometry(id)["HEIGHT"], 1024);
    // The 4:3 picture on a 1280 x 1024 screen: 1280 x 960 from row 32; above it, black.
    x_->run("import -window " + id + " " + (dir_ / "full.png").string());
    std::string top = x_->run("convert " + (dir_ / "full.png").string() +
                              " -crop 1280x32+0+0 -format '%[fx:maxima.r+maxima.g+maxima.b]' info:");
    EXPECT_EQ(top, "0");
    x_->run("xdotool key alt+Return");
    EXPECT_TRUE(wait_until([&] { return geometry(id)["WIDTH"] == 392; }, 10));
    EXPECT_EQ(geometry(id)["HEIGHT"], height);
    EXPECT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
}

// A preferences file that cannot be parsed is left as it was; the program runs on defaults.
TEST_F(Window, AnUnreadablePreferencesFileIsLeftAlone) {
    const fs::path ini = dir_ / "p.ini";
    const std::string garbage = "this is [not a key file\n\x01\x02";
    std::ofstream(ini, std::ios::binary) << garbage;
    auto p = start({"--config", ini.string()});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    ASSERT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
    EXPECT_EQ(read_text(ini), garbage);
}

} // namespace
