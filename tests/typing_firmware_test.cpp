// SPDX-License-Identifier: GPL-3.0-or-later
// Typing into the real BASIC ROM through its keyboard entry: a sum typed with --type, and
// BASIC listings with CR LF and with CR-only line ends typed in and listed back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/firmware.h"
#include "host/cmdline.h"
#include "host/emu.h"
#include "host/host.h"
#include "host/text_screen.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/trap_cgenie.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

#define REQUIRE_FIRMWARE(dir)                                                                   \
    std::string dir = real_firmware_dir();                                                      \
    if (dir.empty()) GTEST_SKIP() << "real firmware (cgenie.rom) not found in "                 \
                                  << PRISMORA_SHARED_DIR "/firmware or $PRISMORA_FIRMWARE"

std::vector<std::string> screen_lines() {
    std::vector<std::string> lines;
    std::istringstream in(text_screen_bytes("\n"));
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool screen_shows(const std::string& text) {
    return text_screen_bytes("\n").find(text) != std::string::npos;
}

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string run_binary(const std::string& args) {
    std::string cmd = std::string(PRISMORA_BINARY) + " " + args + " 2>/dev/null";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST(TypingFirmware, TypeOptionPrintsTheProduct) {
    REQUIRE_FIRMWARE(dir);
    std::string out = run_binary("--headless --firmware " + quote(dir) +
                                 " --type '\\r?6*7\\r' --frames 300 --print-screen");
    std::istringstream in(out);
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        size_t a = line.find_first_not_of(' ');
        size_t b = line.find_last_not_of(' ');
        if (a != std::string::npos && line.substr(a, b - a + 1) == "42") found = true;
    }
    EXPECT_TRUE(found) << "screen:\n" << out;
}

// One machine booted to the BASIC prompt for the listing tests.
class TypedListing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = real_firmware_dir();
        if (dir_.empty()) return;
        firmware_set_override_dir(dir_.c_str());
        host = HostSeam{};
        CmdLine cl;
        booted_ = emu_init(cl) == CMDLINE_CONTINUE;
        if (!booted_) return;
        booted_ = run_until([] { return screen_shows("MEM SIZE?"); }, 200);
        if (!booted_) return;
        type("\r");
        booted_ = run_until([] { return !keyboard_is_typing() && screen_shows("READY"); }, 200);
    }
    static void TearDownTestSuite() {
        if (!dir_.empty()) emu_close();
        host = HostSeam{};
    }
    void SetUp() override {
        if (dir_.empty())
            GTEST_SKIP() << "real firmware (cgenie.rom) not found in " << PRISMORA_SHARED_DIR
                         << "/firmware or $PRISMORA_FIRMWARE";
        ASSERT_TRUE(booted_) << "the ROM did not reach READY; screen:\n" << text_screen_bytes("\n");
        tmp_ = fs::temp_directory_path() /
               ("prismora_typing_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(tmp_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(tmp_, ec);
    }

    template <class Pred> static bool run_until(Pred done, int max_frames) {
        for (int i = 0; i < max_frames; ++i) {
            if (done()) return true;
            machine_run();
        }
        return done();
    }
    static void type(const char* text) {
        memory_place_bas_trap();
        keyboard_open_from_buffer(text);
    }
    // One command and its Return, then "no key" bytes until the command has finished and the
    // ROM waits at its prompt again. The ROM also polls its keyboard entry while it prints;
    // without the padding the next typed character, or the end of the text, would arrive
    // there.
    static void type_command(const std::string& command) {
        std::string text = command + "\r" + std::string(4000, '\0');
        memory_place_bas_trap();
        keyboard_open_from_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        run_until([] { return !keyboard_is_typing(); }, 1000);
    }
    // Types the file, then clears the screen and lists the program; returns the lines that
    // LIST printed (those after the line "LIST").
    std::vector<std::string> type_and_list(const std::string& content) {
        fs::path file = tmp_ / "listing.bas";
        std::ofstream(file, std::ios::binary) << content;
        memory_place_bas_trap();
        EXPECT_EQ(keyboard_open_bas_file(file.c_str()), 1);
        EXPECT_TRUE(run_until([] { return !keyboard_is_typing(); }, 3000)) << "still typing";
        run_until([] { return false; }, 10);
        type_command("CLS");
        type_command("LIST");
        std::vector<std::string> lines = screen_lines(), listed;
        size_t i = 0;
        while (i < lines.size() && lines[i].find("LIST") == std::string::npos) ++i;
        for (++i; i < lines.size() && lines[i] != "READY"; ++i) listed.push_back(lines[i]);
        return listed;
    }

    static inline std::string dir_;
    static inline bool booted_ = false;
    fs::path tmp_;
};

const std::vector<std::string> program = {
    "10 REM TYPED IN FROM A FILE",
    "20 A$=\"COLOUR GENIE\":B=12*(3+4)",
    "30 FOR I=1 TO 3:PRINT I;A$,B/7:NEXT I",
    "40 IF B>80 THEN PRINT \"BIG\" ELSE 60",
    "50 C=ASC(\"#\")+LEN(A$)-2",
    "60 GOTO 10",
};

std::string joined(const char* line_end) {
    std::string s;
    for (const auto& l : program) s += l + line_end;
    return s;
}

TEST_F(TypedListing, CrLfListingListsBackExactly) {
    type_command("NEW");
    EXPECT_EQ(type_and_list(joined("\r\n")), program) << "screen:\n" << text_screen_bytes("\n");
}

TEST_F(TypedListing, CrOnlyListingListsBackExactly) {
    type_command("NEW");
    EXPECT_EQ(type_and_list(joined("\r")), program) << "screen:\n" << text_screen_bytes("\n");
}

TEST_F(TypedListing, LfOnlyListingListsBackExactly) {
    type_command("NEW");
    EXPECT_EQ(type_and_list(joined("\n")), program) << "screen:\n" << text_screen_bytes("\n");
}

} // namespace

namespace {

// A text that ends while the ROM is printing (its break-key check calls the keyboard entry
// too) must leave the machine at its prompt: at the end of the text the typing trap takes
// itself out of the ROM and returns to the caller, not into the ROM's restored bytes.
TEST(TypingFirmware, TextEndingWhileTheRomPrintsLeavesThePrompt) {
    REQUIRE_FIRMWARE(dir);
    std::string out = run_binary("--headless --firmware " + quote(dir) +
                                 " --type '\\r10 PRINT 1\\rLIST\\r' --frames 300 --print-screen");
    size_t list = out.find(">LIST");
    ASSERT_NE(list, std::string::npos) << out;
    EXPECT_NE(out.find("10 PRINT 1", list), std::string::npos) << out;
    EXPECT_NE(out.find("READY", list), std::string::npos) << out;
    EXPECT_EQ(out.find("MEM SIZE?", list), std::string::npos) << "the machine restarted:\n" << out;
}

} // namespace

namespace {

// Typed text waits for the machine to ask for it: the ROM's check for the break key while it
// lists or runs takes nothing, so every line arrives, in both video engines; a BASIC program
// polling INKEY$ still gets its key.
TEST(TypingFirmware, TypedTextIsNeverLostWhileTheRomPrints) {
    REQUIRE_FIRMWARE(dir);
    struct Case {
        const char* text;
        std::vector<std::string> lines; // in this order on the screen
    };
    const Case cases[] = {
        {"\\r10 PRINT \"HEL\";\"LO\"\\rLIST\\rRUN\\r?\"AFTER\"\\r",
         {">LIST", "10 PRINT \"HEL\";\"LO\"", ">RUN", "HELLO", ">?\"AFTER\"", "AFTER"}},
        {"\\r10 A$=INKEY$:IF A$=\"\" THEN 10\\r20 PRINT \"GOT \";A$\\rRUN\\rX",
         {">RUN", "GOT X"}},
    };
    for (const char* engine : {"", " --cycle-based"}) {
        for (const Case& c : cases) {
            std::string out = run_binary("--headless --firmware " + quote(dir) + engine +
                                         " --type " + quote(c.text) + " --frames 400 --print-screen");
            size_t at = 0;
            for (const std::string& line : c.lines) {
                size_t found = out.find("\n" + line + " ", at);
                if (found == std::string::npos) found = out.find("\n" + line + "\n", at);
                ASSERT_NE(found, std::string::npos)
                    << "\"" << line << "\" missing" << engine << " after:\n" << out.substr(at);
                at = found + 1;
            }
            EXPECT_EQ(out.find("?SN ERROR"), std::string::npos) << out;
        }
    }
}

// The same after the reset key, in a machine that has been running.
TEST(TypingFirmware, TypedTextArrivesWholeAfterAReset) {
    REQUIRE_FIRMWARE(dir);
    firmware_set_override_dir(dir.c_str());
    host = HostSeam{};
    CmdLine cl;
    ASSERT_EQ(emu_init(cl), CMDLINE_CONTINUE);
    keyboard_type_text("\r10 PRINT \"ONE\"\r");
    for (int i = 0; i < 150; ++i) machine_run();
    machine_reset();
    for (int i = 0; i < 50; ++i) machine_run();
    keyboard_type_text("LIST\rRUN\r?\"AFTER\"\r");
    for (int i = 0; i < 150; ++i) machine_run();
    std::vector<std::string> lines = screen_lines();
    auto at = [&](const std::string& s) {
        return std::find(lines.begin(), lines.end(), s) - lines.begin();
    };
    EXPECT_LT(at(">LIST"), at("10 PRINT \"ONE\""));
    EXPECT_LT(at("10 PRINT \"ONE\""), at(">RUN"));
    EXPECT_LT(at(">RUN"), at("ONE"));
    EXPECT_LT(at("ONE"), at("AFTER"));
    EXPECT_LT(at("AFTER"), static_cast<long>(lines.size())) << text_screen_bytes("\n");
    emu_close();
    firmware_set_override_dir("");
    host = HostSeam{};
}

} // namespace
