// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences as start-up reads them and shutdown writes them: the corrections of values
// out of range, switches that hold for one run only, string values, and files the store must
// not touch. The real start-up (emu_init, emu_close) with a --config file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "host/cmdline.h"
#include "host/dib.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/host.h"
#include "host/preferences.h"
#include "host/settings.h"
#include "machine/machine.h"
#include "test_files.h"

namespace {

std::map<std::string, std::string> read_values(const std::string& path) {
    std::map<std::string, std::string> values;
    std::vector<uint8_t> bytes = read_file(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '[') values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

class Preferences : public ::testing::Test {
protected:
    void SetUp() override {
        host = HostSeam{};
        g_bSound = 1;
        g_Timer = 1;
        g_bDblScan = 1;
        g_GiantScreen = 0;
        g_CompositeBlur = 0;
        g_1bitDisplay = 0;
        active_machine_cfg = 0;
        prefs_desktop_store = 0;
    }
    void TearDown() override { host = HostSeam{}; }

    // Starts with the arguments and the file, shuts down; returns emu_init's status.
    int start_and_stop(std::vector<std::string> args, const std::function<void()>& running = {}) {
        args.insert(args.begin(), "prismora");
        args.push_back("--config");
        args.push_back(ini_);
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        CmdLine cl;
        EXPECT_EQ(cmdline_parse(static_cast<int>(argv.size()), argv.data(), cl), CMDLINE_CONTINUE);
        cmdline_apply(cl, CmdPhase::Early);
        int status = emu_init(cl);
        if (running) running();
        emu_close();
        return status;
    }

    TempDir dir_;
    std::string ini_ = dir_.file("prismora.ini");
};

TEST_F(Preferences, ValuesOutOfRangeAreCorrected) {
    dir_.write("prismora.ini", text("[Prismora]\nCustomScreenFreq=200\nActiveConfig=3\n"
                                    "CompositeBlur=150\nCustomPalette=3\nVideoGamma=101\n"));
    start_and_stop({}, [&] {
        EXPECT_EQ(active_machine_cfg, 0u); // the empty slot starts configuration 0
        EXPECT_EQ(machine_cfg[CUSTOM_CONFIG].screen_freq, 50u);
        EXPECT_EQ(g_CompositeBlur, 0u);
        EXPECT_EQ(machine_cfg[CUSTOM_CONFIG].palette, 1u); // only bit 0 counts
        // The blur is corrected in the file at once.
        EXPECT_EQ(read_values(ini_)["CompositeBlur"], "0");
    });
    auto v = read_values(ini_);
    EXPECT_EQ(v["CustomScreenFreq"], "50");
    EXPECT_EQ(v["ActiveConfig"], "0");
    EXPECT_EQ(v["CustomPalette"], "1");
    EXPECT_EQ(v["VideoGamma"], "50"); // a picture setting above 100 is not taken
}

TEST_F(Preferences, ValuesThatAreNotNumbersGetTheirDefaults) {
    struct Case {
        const char* written;
        const char* read_back;
    } cases[] = {
        {"abc", "1"}, {"-1", "1"}, {"4294967296", "1"}, {"", "1"}, {"0", "0"}, {" 0 ", "0"},
    };
    for (const Case& c : cases) {
        dir_.write("prismora.ini", text(std::string("[Prismora]\nDoubleScan=") + c.written + "\n"));
        g_bDblScan = 1;
        start_and_stop({});
        EXPECT_EQ(read_values(ini_)["DoubleScan"], c.read_back) << "'" << c.written << "'";
    }
}

TEST_F(Preferences, SwitchesChangeTheirSettingForOneRunOnly) {
    dir_.write("prismora.ini", text("[Prismora]\nSound=1\nDoubleScan=1\nSyncSpeed=1\n"));
    start_and_stop({"/h", "/d", "/w"}, [] {
        EXPECT_EQ(g_bSound, 0u);
        EXPECT_EQ(g_bDblScan, 0u);
        EXPECT_EQ(g_Timer, 0u);
    });
    auto v = read_values(ini_);
    EXPECT_EQ(v["Sound"], "1");
    EXPECT_EQ(v["DoubleScan"], "1");
    EXPECT_EQ(v["SyncSpeed"], "1");

    // A setting changed again while running is kept.
    start_and_stop({"/d"}, [] { g_bDblScan = 1 - g_bDblScan; });
    EXPECT_EQ(read_values(ini_)["DoubleScan"], "1");
    start_and_stop({}, [] { g_bDblScan = 0; });
    EXPECT_EQ(read_values(ini_)["DoubleScan"], "0");
}

// The model of /m and the engine of --cycle-based hold for the run; the file keeps what it
// had.
TEST_F(Preferences, ModelAndEngineFromTheCommandLineAreNotRemembered) {
    dir_.write("prismora.ini", text("[Prismora]\nActiveConfig=4\nCycleBasedEmulation=0\n"));
    g_bCycleBasedEngine = 0;
    start_and_stop({"/m2", "--cycle-based"}, [&] {
        EXPECT_EQ(active_machine_cfg, 1u);
        EXPECT_EQ(g_bCycleBasedEngine, 1u);
    });
    g_bCycleBasedEngine = 0;
    auto v = read_values(ini_);
    EXPECT_EQ(v["ActiveConfig"], "4");
    EXPECT_EQ(v["CycleBasedEmulation"], "0");
}

// The headless front end runs unpaced; a first run with --config still stores pacing on, so
// the next desktop start is paced.
TEST_F(Preferences, HeadlessPacingIsNotWrittenToAFreshFile) {
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "a fresh file" : "a file with SyncSpeed=1");
        if (!fresh) dir_.write("prismora.ini", text("[Prismora]\nSyncSpeed=1\n"));
        g_Timer = 0; // as the headless front end sets it before start-up
        start_and_stop({}, [] { EXPECT_EQ(g_Timer, 0u); });
        EXPECT_EQ(read_values(ini_)["SyncSpeed"], "1");
    }
}

TEST_F(Preferences, GiantScreenAndBlackAndWhiteShapeTheBitmap) {
    dir_.write("prismora.ini", text("[Prismora]\nGiantScreen=1\n"));
    start_and_stop({}, [] {
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->width, 768u);
        EXPECT_EQ(canvas->height, 576u);
    });
    dir_.write("prismora.ini", text("[Prismora]\nGiantScreen=0\nBitDepth=1\n"));
    start_and_stop({}, [] {
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(dib_bits_per_pixel(canvas), 1u);
        EXPECT_EQ(g_1bitDisplay, 1u);
    });
    EXPECT_EQ(read_values(ini_)["BitDepth"], "1");
}

TEST_F(Preferences, StringsKeepTheirTextAndOtherGroupsAndCommentsSurvive) {
    dir_.write("prismora.ini", text("# my notes\n[Other]\nx=y\n\n[Prismora]\n"
                                    "BasicROMPath=/roms/my basic.rom\n"));
    start_and_stop({});
    std::vector<uint8_t> bytes = read_file(ini_);
    std::string after(bytes.begin(), bytes.end());
    EXPECT_NE(after.find("# my notes"), std::string::npos);
    EXPECT_NE(after.find("[Other]\nx=y"), std::string::npos);
    auto v = read_values(ini_);
    EXPECT_EQ(v["BasicROMPath"], "/roms/my basic.rom");
}

TEST_F(Preferences, AFileThatCannotBeParsedIsLeftAsItWas) {
    const std::string garbage = "[Prismora\nSound=\xff\xfe\n";
    dir_.write("prismora.ini", text(garbage));
    host.status_text = [](const char*) {};
    start_and_stop({}, [] { EXPECT_EQ(g_bSound, 1u); });
    std::vector<uint8_t> bytes = read_file(ini_);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), garbage);
}

TEST_F(Preferences, WithoutConfigTheHeadlessRunTouchesNoFile) {
    // No --config and not the desktop: nothing is opened, read or written.
    EXPECT_EQ(prefs_is_open(), 0);
    const char* argv[] = {"prismora"};
    CmdLine cl;
    ASSERT_EQ(cmdline_parse(1, argv, cl), CMDLINE_CONTINUE);
    ASSERT_EQ(emu_init(cl), CMDLINE_CONTINUE);
    EXPECT_EQ(prefs_is_open(), 0);
    emu_close();
}

// README.md lists the values the file keeps: the settings table's kept rows, in the order a
// new file has them, each number with its default.
TEST(PreferenceNames, TheReadmeListsEveryKeptSettingWithItsDefault) {
    std::string want;
    for (const Setting& s : settings_table()) {
        if (!(s.flags & kept)) continue;
        want += want.empty() ? "" : ", ";
        want += s.name;
        if (s.type != SettingType::Text) want += "=" + std::to_string(s.default_value);
    }
    want += ".";
    std::ifstream in(PRISMORA_SOURCE_DIR "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(in)), {});
    const std::string open = "this list against it. -->\n", close = "\n<!-- End of the list. -->";
    const size_t from = readme.find(open), to = readme.find(close);
    ASSERT_NE(from, std::string::npos) << "README.md has no list of the values";
    ASSERT_NE(to, std::string::npos);
    std::string listed = readme.substr(from + open.size(), to - from - open.size());
    std::replace(listed.begin(), listed.end(), '\n', ' ');
    // The list as README.md should have it, in lines of at most 95 columns.
    std::string wrapped, line;
    std::istringstream words(want);
    for (std::string word; words >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > 95) {
            wrapped += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    wrapped += line;
    EXPECT_EQ(listed, want) << "README.md's list should read:\n" << wrapped;
}

} // namespace
