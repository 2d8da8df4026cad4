// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a desktop program: a picture that scales with the window (whole
// multiples or fitted, centred), the View menu's sizes kept across a restart, Ctrl+Q.
#include "window_fixture.h"

namespace {

using namespace window_test;

class WindowView : public Window {
protected:
    // The window's height less the picture area at 1x and the 24-pixel status bar: the
    // menu bar's height.
    int menu_height(const std::string& id) { return geometry(id)["HEIGHT"] - 24 - (288 + 8); }

    // The picture area of the window as raw RGB, and its size.
    std::string area_rgb(const std::string& id, int menu, int& w, int& h) {
        auto g = geometry(id);
        w = g["WIDTH"];
        h = g["HEIGHT"] - 24 - menu;
        const std::string shot = (dir_ / "shot.png").string();
        x_->run("import -window " + id + " " + shot + " 2>/dev/null");
        const std::string crop = (dir_ / "area.rgb").string();
        x_->run("convert " + shot + " -crop " + std::to_string(w) + "x" + std::to_string(h) +
                "+0+" + std::to_string(menu) + " +repage -depth 8 rgb:" + crop);
        return read_text(crop);
    }

    // The bounding box of everything that is not black in the picture area: the picture.
    // Returns "WxH+X+Y".
    std::string picture_box(const std::string& id, int menu) {
        int w = 0, h = 0;
        area_rgb(id, menu, w, h);
        std::string out = x_->run("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                                  " -depth 8 rgb:" + (dir_ / "area.rgb").string() +
                                  " -format '%@' info:");
        return out;
    }

    static std::string box(int w, int h, int x, int y) {
        return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
               std::to_string(y);
    }

    // Starts the program paused after 100 frames with `args`, the start-up's information taken
    // away; the window's id, and the menu bar's height, or an empty id.
    std::string start_paused(std::vector<std::string> args, std::unique_ptr<GuiProcess>& p, int& menu) {
        args.insert(args.end(), {"--pause-after", "100"});
        p = start(args);
        std::string id = find_window(*p);
        if (id.empty()) return id;
        focus(id);
        dismiss_information();
        if (!wait_for_title(id, "(Suspended)")) return {};
        menu = menu_height(id);
        return id;
    }

    // Resizes the window as a window manager would and waits for the new picture.
    void resize(const std::string& id, int w, int h) {
        x_->run("xdotool windowsize " + id + " " + std::to_string(w) + " " + std::to_string(h));
        ASSERT_TRUE(wait_until([&] { return geometry(id)["WIDTH"] == w && geometry(id)["HEIGHT"] == h; },
                               10));
    }
};

// 1000 x 800 leaves an area of 1000 x (776 - menu bar): room for twice the picture but not
// three times. With integer scaling the picture is 768 x 576, centred in the area less its
// 4-pixel margins; without, it fills the area at 4:3.
TEST_F(WindowView, ResizedTheWindowShowsTheLargestWholeMultipleCentredOrTheFittedPicture) {
    for (int integer = 1; integer >= 0; --integer) {
        SCOPED_TRACE(integer ? "integer scaling" : "fitted");
        const std::string ini = ini_at_1x("IntegerScaling=" + std::to_string(integer) + "\n");
        std::unique_ptr<GuiProcess> p;
        int menu = 0;
        const std::string id = start_paused({"--config", ini}, p, menu);
        ASSERT_FALSE(id.empty()) << err();
        EXPECT_EQ(picture_box(id, menu), box(384, 288, 4, 4)) << "1x: at (4, 4)";
        resize(id, 1000, 800);
        const int inner_w = 1000 - 8, inner_h = 800 - 24 - menu - 8;
        std::string want;
        if (integer) {
            want = box(768, 576, 4 + (inner_w - 768 + 1) / 2, 4 + (inner_h - 576 + 1) / 2);
        } else {
            const int w43 = (4 * inner_h + 1) / 3; // the area is wider than 4:3
            ASSERT_LT(w43, inner_w);
            want = box(w43, inner_h, 4 + (inner_w - w43 + 1) / 2, 4);
        }
        EXPECT_TRUE(wait_until([&] { return picture_box(id, menu) == want; }, 10))
            << picture_box(id, menu) << " wanted " << want;
        ASSERT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
        EXPECT_EQ(read_key_file(dir_ / "p.ini")["PictureWidth"], "1000");
    }
}

// View > Size 3x, chosen from the keyboard: the area is 3 x 384 + 8 wide and its picture is
// the 1x picture with every pixel made 3 x 3, exactly. The next start opens at 3x again.
TEST_F(WindowView, Size3xIsThe1xPictureScaledByThreeAndSurvivesARestart) {
    const fs::path ini = ini_at_1x();
    std::unique_ptr<GuiProcess> p;
    int menu = 0;
    std::string id = start_paused({"--config", ini.string()}, p, menu);
    ASSERT_FALSE(id.empty()) << err();
    int w = 0, h = 0;
    const std::string one = area_rgb(id, menu, w, h);
    ASSERT_EQ(w, 392);
    std::ofstream(dir_ / "one.rgb", std::ios::binary) << one;
    // The 1x picture (inside the margins) made three times as large by pixel replication.
    const std::string scaled = (dir_ / "scaled.rgb").string();
    x_->run("convert -size 392x296 -depth 8 rgb:" + (dir_ / "one.rgb").string() +
            " -crop 384x288+4+4 +repage -scale 300% -depth 8 rgb:" + scaled);
    const std::string want = read_text(scaled);
    ASSERT_EQ(want.size(), 1152u * 864u * 3u);

    x_->run("xdotool keydown alt key e keyup alt");
    x_->run("xdotool key 3");
    ASSERT_TRUE(wait_until([&] { return geometry(id)["WIDTH"] == 3 * 384 + 8; }, 10))
        << geometry(id)["WIDTH"];
    std::string got;
    EXPECT_TRUE(wait_until(
        [&] {
            int aw = 0, ah = 0;
            area_rgb(id, menu, aw, ah);
            x_->run("convert -size " + std::to_string(aw) + "x" + std::to_string(ah) +
                    " -depth 8 rgb:" + (dir_ / "area.rgb").string() +
                    " -crop 1152x864+4+4 +repage -depth 8 rgb:" + (dir_ / "three.rgb").string());
            got = read_text(dir_ / "three.rgb");
            return ah == 3 * 288 + 8 && got == want;
        },
        10))
        << "the 3x picture is not the 1x picture scaled by 3 (" << got.size() << " bytes)";
    ASSERT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();

    auto q = start({"--config", ini.string()});
    id = find_window(*q);
    ASSERT_FALSE(id.empty()) << err();
    EXPECT_TRUE(wait_until([&] { return geometry(id)["WIDTH"] == 3 * 384 + 8; }, 10))
        << geometry(id)["WIDTH"];
    focus(id);
    EXPECT_EQ(dismiss_information_and_settle(id), 3 * 288 + 8 + 24 + menu);
    ASSERT_EQ(q->terminate(), ENDED_BY_SIGTERM) << err();
}

// A program typed into the open firmware's monitor reads the joystick as games do (register
// 14 to 0, register 15's bit 7: stick 1's X comparator) and shows the bit at the top left of
// the screen, for ever: "1" with the stick centred, "0" with it left.
const char* const joystick_program =
    "M 5000 3E 0E D3 F8 AF D3 F9 3E\\rM 5008 0F D3 F8 DB F9 07 E6 01\\r"
    "M 5010 C6 30 32 00 44 18 E9\\rG 5000\\r";

TEST_F(WindowView, HoldingKeypad4MovesJoystick0LeftAsTheMachineReadsIt) {
    std::ofstream(dir_ / "p.ini") << "[Prismora]\nJoystickKeypad=1\n";
    for (const bool held : {false, true}) {
        auto p = start({"--config", (dir_ / "p.ini").string(), "--type", joystick_program,
                        "--frames", "200", "--print-screen"});
        std::string id = find_window(*p);
        ASSERT_FALSE(id.empty()) << err();
        focus(id);
        if (held) x_->run("xdotool keydown KP_Left"); // keypad 4 with Num Lock off
        EXPECT_EQ(p->wait(60), 0) << err();
        if (held) x_->run("xdotool keyup KP_Left");
        const std::string screen = read_text(dir_ / "out.txt");
        ASSERT_FALSE(screen.empty());
        EXPECT_EQ(screen[0], held ? '0' : '1') << screen;
        EXPECT_NE(screen.find("G 5000"), std::string::npos) << screen;
    }
}

// Ctrl pressed, Q tapped, Ctrl released, as a person types it: the program ends by itself
// with status 0, as Exit ends it.
TEST_F(WindowView, CtrlQQuitsAsExitDoes) {
    auto p = start({"--config", (dir_ / "p.ini").string()});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
    x_->run("xdotool keydown Control_L key q keyup Control_L");
    EXPECT_EQ(p->wait(20), 0) << err();
}

} // namespace
