// The desktop window on a virtual X display: start-up on the open and on the real firmware,
// the speed display in the title, the picture against the headless screenshot of the same
// frame, keys typed with xdotool reaching BASIC, and the preferences file across two starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "xvfb_session.h"

namespace fs = std::filesystem;

namespace {

std::string real_firmware_dir() {
    const char* env = std::getenv("PRISMORA_FIRMWARE");
    std::string dir = env && *env ? env : PRISMORA_SHARED_DIR "/firmware";
    return fs::exists(fs::path(dir) / "cgenie.rom") ? dir : std::string();
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> read_key_file(const fs::path& p) {
    std::map<std::string, std::string> values;
    std::istringstream in(slurp(p));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '[' && line[0] != '#')
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        missing_ = missing_gui_tools();
        if (!missing_.empty()) return;
        x_ = std::make_unique<XvfbSession>();
    }
    static void TearDownTestSuite() { x_.reset(); }

    void SetUp() override {
        if (!missing_.empty()) GTEST_SKIP() << "window tests need " << missing_ << " (tools/install-deps.sh)";
        // A server that went away (or never answered) is started again.
        for (int attempt = 0; attempt < 3 && !display_answers(); ++attempt)
            x_ = std::make_unique<XvfbSession>();
        ASSERT_TRUE(display_answers()) << "Xvfb did not start";
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("prismora-window-" + std::to_string(getpid()) + "-" +
                                           std::to_string(rd()));
        fs::create_directories(dir_ / "no-firmware");
        fs::create_directories(dir_ / "data");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The environment of a run: no firmware anywhere but where the test says, the test's own
    // configuration folder.
    std::vector<std::string> env() const {
        return {"XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "XDG_DATA_DIRS=" + (dir_ / "data").string(),
                "PRISMORA_FIRMWARE=" + (dir_ / "no-firmware").string()};
    }

    std::unique_ptr<GuiProcess> start(const std::vector<std::string>& args) {
        std::vector<std::string> full;
        full.reserve(args.size() + 1);
        full.emplace_back(PRISMORA_BINARY);
        for (const std::string& a : args) full.push_back(a);
        return std::make_unique<GuiProcess>(*x_, full, env(), (dir_ / "out.txt").string(),
                                            (dir_ / "err.txt").string());
    }

    // The main window's id once it is mapped ("Prismora - ..."), or empty.
    std::string find_window(GuiProcess& p) {
        std::string id;
        wait_until(
            [&] {
                if (!p.running()) return true;
                std::string out = x_->run("xdotool search --onlyvisible --name '^Prismora - ' 2>/dev/null");
                std::istringstream in(out);
                in >> id;
                return !id.empty();
            },
            30);
        return id;
    }

    std::string title(const std::string& id) {
        std::string t = x_->run("xdotool getwindowname " + id + " 2>/dev/null");
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
        return t;
    }

    // Gives the window the keyboard focus (there is no window manager to do it), again until
    // the title shows the machine running: a focus given before the window took it is lost.
    void focus(const std::string& id) {
        wait_until(
            [&] {
                x_->run("xdotool windowfocus " + id + " 2>/dev/null");
                return wait_until(
                    [&] {
                        std::string t = title(id);
                        return t.find("CPU at") != std::string::npos ||
                               t.find("(Suspended)") != std::string::npos;
                    },
                    2.5);
            },
            40);
    }

    bool wait_for_title(const std::string& id, const std::string& part, double seconds = 30) {
        return wait_until([&] { return title(id).find(part) != std::string::npos; }, seconds);
    }

    std::map<std::string, int> geometry(const std::string& id) {
        std::map<std::string, int> g;
        std::istringstream in(x_->run("xdotool getwindowgeometry --shell " + id));
        std::string line;
        while (std::getline(in, line)) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
        return g;
    }

    std::string err() { return slurp(dir_ / "err.txt"); }

    static bool display_answers() {
        if (!x_ || x_->display().empty()) return false;
        // A new server may take a moment to take connections.
        return wait_until(
            [] {
                int status = -1;
                x_->run("xdotool getdisplaygeometry >/dev/null 2>&1", &status);
                return status == 0;
            },
            10);
    }

    static inline std::string missing_;
    static inline std::unique_ptr<XvfbSession> x_;
    fs::path dir_;
};

TEST_F(Window, OnTheOpenFirmwareTheTitleReachesFullSpeed) {
    auto p = start({"--config", (dir_ / "p.ini").string()});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    EXPECT_EQ(title(id), "Prismora - DAZU EG2000 Colour Genie emulator");
    // A 384 x 288 picture with its margins: the window cannot be resized by hand.
    EXPECT_EQ(geometry(id)["WIDTH"], 392);
    focus(id);
    EXPECT_TRUE(wait_for_title(id, "2.217 Mhz CPU at 100% (50 Hz video)")) << title(id);
    EXPECT_EQ(p->terminate(), 0) << err();
}

TEST_F(Window, OnTheRealFirmwareTheTitleReachesFullSpeed) {
    std::string fw = real_firmware_dir();
    if (fw.empty()) GTEST_SKIP() << "real firmware (cgenie.rom) not found in " PRISMORA_SHARED_DIR "/firmware or $PRISMORA_FIRMWARE";
    auto p = start({"--config", (dir_ / "p.ini").string(), "--firmware", fw});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
    EXPECT_TRUE(wait_for_title(id, "Prismora - 2.217 Mhz CPU at 100% (50 Hz video)")) << title(id);
    EXPECT_EQ(p->terminate(), 0) << err();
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
    std::string expected = slurp(dir_ / "headless.rgb");
    ASSERT_EQ(expected.size(), 384u * 288u * 3u);

    std::vector<std::string> gui = {"--config", (dir_ / "p.ini").string(), "--pause-after", "150"};
    gui.insert(gui.end(), fw.begin(), fw.end());
    auto p = start(gui);
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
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
            got = slurp(crop);
            return got == expected;
        },
        10);
    EXPECT_TRUE(same) << "window picture differs from the headless screenshot (" << got.size()
                      << " bytes)";
    EXPECT_EQ(p->terminate(), 0) << err();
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
    ASSERT_EQ(p->terminate(), 0) << err();
    std::string screen = slurp(dir_ / "out.txt");
    EXPECT_NE(screen.find("?6*7"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" 42"), std::string::npos) << screen;
}

TEST_F(Window, AFirstStartWritesEveryPreferenceWithItsDefaultAndTheNextStartReadsThem) {
    const fs::path ini = dir_ / "config" / "prismora" / "prismora.ini";
    auto p = start({});
    ASSERT_TRUE(wait_until([&] { return fs::exists(ini) || !p->running(); }, 30)) << err();
    ASSERT_TRUE(fs::exists(ini)) << err();
    std::map<std::string, std::string> want = {
        {"Sound", "1"}, {"DoubleScan", "1"}, {"HiResLowe", "0"}, {"BitDepth", "8"},
        {"SyncSpeed", "1"}, {"RunInBackground", "0"}, {"CompositeBlur", "0"},
        {"ActiveConfig", "0"}, {"CustomRomBASIC", "2"}, {"CustomRomChar", "0"},
        {"CustomRomExpansion", "1"}, {"CustomRamSize", "2"},
        {"CustomCpuClockFreq", "2216750"}, {"CustomScreenFreq", "50"},
        {"CustomRamStartupPattern", "0"}, {"VideoCut", "0"}, {"VideoPage", "0"},
        {"KeyMapping", "0"}, {"GiantScreen", "0"}, {"EnablePrinter", "0"}, {"Disk0", ""},
        {"Disk1", ""}, {"Disk2", ""}, {"Disk3", ""}, {"SaveVideoRamWithScreenShots", "0"},
        {"CustomPalette", "0"}, {"Tape", ""}, {"CycleBasedEmulation", "0"},
        {"SmoothScaling", "0"}, {"FastTapeLoading", "1"}, {"PrinterFile", ""}, {"BasicROMPath", ""},
        {"ExpansionROMPath", ""}, {"CharROMPath", ""},
    };
    EXPECT_EQ(read_key_file(ini), want);
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    EXPECT_EQ(geometry(id)["WIDTH"], 392);
    ASSERT_EQ(p->terminate(), 0) << err();
    EXPECT_EQ(read_key_file(ini), want);

    // Change one value; the next start shows the giant picture and keeps the value.
    std::string text = slurp(ini);
    size_t at = text.find("GiantScreen=0");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 13, "GiantScreen=1");
    std::ofstream(ini) << text;
    auto q = start({});
    id = find_window(*q);
    ASSERT_FALSE(id.empty()) << err();
    EXPECT_EQ(geometry(id)["WIDTH"], 768 + 8);
    ASSERT_EQ(q->terminate(), 0) << err();
    EXPECT_EQ(read_key_file(ini)["GiantScreen"], "1");
}

// Alt+Enter: the window covers the screen without menu or status bar, and comes back to its
// size with them.
TEST_F(Window, AltEnterGoesToFullScreenAndBack) {
    auto p = start({"--config", (dir_ / "p.ini").string()});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
    const int height = geometry(id)["HEIGHT"];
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
    EXPECT_EQ(p->terminate(), 0) << err();
}

// A preferences file that cannot be parsed is left as it was; the program runs on defaults.
TEST_F(Window, AnUnreadablePreferencesFileIsLeftAlone) {
    const fs::path ini = dir_ / "p.ini";
    const std::string garbage = "this is [not a key file\n\x01\x02";
    std::ofstream(ini, std::ios::binary) << garbage;
    auto p = start({"--config", ini.string()});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    ASSERT_EQ(p->terminate(), 0) << err();
    EXPECT_EQ(slurp(ini), garbage);
}

} // namespace
