// SPDX-License-Identifier: GPL-3.0-or-later
// Autostart without a ROM: the base name it leaves, the extension compared in lower case,
// what is typed for each kind of file, /a, and refusals that leave the machine alone.
#include "core/cpu.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/autostart.h"
#include "media/tape.h"
#include "media_files.h"

#include <gtest/gtest.h>

using namespace media_test;

namespace {

class Autostart : public ::testing::Test {
  protected:
    std::filesystem::path dir = make_temp_dir();
    StatusCapture status;
    void SetUp() override {
        machine_init();
        status.messages.clear(); // what the firmware look-up said
        // a machine that has long been running: nothing waits for the ROM to start
        z80_state.cycles = power_on_cycle + 100 * z80_state.clock;
        g_bAutoStart = 1;
        keyboard_type_reset();
    }
    void TearDown() override {
        keyboard_type_reset();
        tape_close_all();
        g_bAutoStart = 1;
        std::filesystem::remove_all(dir);
    }
    std::string typed() {
        std::string out;
        uint32_t done = 0;
        for (int i = 0; i < 1000; ++i) {
            uint8_t c = keyboard_type_bas_file(&done);
            if (done) break;
            out += static_cast<char>(c);
        }
        return out;
    }
};

const std::vector<uint8_t> cmd_file = {0x01, 0x05, 0x00, 0x60, 0x3E, 0x41, 0xC9,
                                       0x02, 0x02, 0x00, 0x60};

} // namespace

TEST_F(Autostart, CmdFileByUpperCaseExtensionStartsAndNamesTheScreenshots) {
    auto sub = dir / "my.dir";
    std::filesystem::create_directories(sub);
    auto p = sub / "GAME.CMD";
    write_file(p, cmd_file);
    z80_state.pc = 0x1234;
    ASSERT_EQ(autostart_file_completely(p.c_str()), 1);
    EXPECT_EQ(z80_state.pc, 0x6000);
    EXPECT_EQ(mem_read(0x6001), 0x41);
    EXPECT_EQ(last_file_name, (sub / "GAME").string());
    EXPECT_EQ(status.last(), "Autoloaded: " + p.string());
    EXPECT_STREQ(p.c_str(), (sub / "GAME.CMD").c_str()); // the caller's path is as it was
}

TEST_F(Autostart, WithAutostartOffACmdFileLoadsWithoutStarting) {
    auto p = dir / "x.cmd";
    write_file(p, cmd_file);
    g_bAutoStart = 0;
    z80_state.pc = 0x1234;
    ASSERT_EQ(autostart_file_completely(p.c_str()), 1);
    EXPECT_EQ(z80_state.pc, 0x1234);
    EXPECT_EQ(mem_read(0x6000), 0x3E);
}

TEST_F(Autostart, CmdWithoutEntryIsLoadedButNotStarted) {
    auto p = dir / "data.cmd";
    write_file(p, {0x01, 0x03, 0x00, 0x62, 0x99});
    z80_state.pc = 0x1234;
    ASSERT_EQ(autostart_file_completely(p.c_str()), 1);
    EXPECT_EQ(z80_state.pc, 0x1234);
    EXPECT_EQ(mem_read(0x6200), 0x99);
    EXPECT_NE(status.last().find("no entry address"), std::string::npos);
}

TEST_F(Autostart, UnknownOrMissingFilesLoadNothing) {
    auto p = dir / "notes.xyz";
    write_file(p, {1, 2, 3});
    EXPECT_EQ(autostart_file_completely(p.c_str()), 0);
    EXPECT_NE(status.last().find("unknown kind of file"), std::string::npos);
    EXPECT_EQ(last_file_name, (dir / "notes").string());
    // no extension: the whole path names the screenshots
    auto q = dir / "README";
    write_file(q, {1});
    EXPECT_EQ(autostart_file_completely(q.c_str()), 0);
    EXPECT_EQ(last_file_name, q.string());
    EXPECT_EQ(autostart_file_completely((dir / "missing.cas").c_str()), 0);
    EXPECT_EQ(autostart_file_completely((dir / "missing.cmd").c_str()), 0);
    EXPECT_EQ(autostart_file_completely((dir / "missing.vzs").c_str()), 0);
    EXPECT_EQ(autostart_file_completely((dir / "missing.bas").c_str()), 0);
    EXPECT_EQ(keyboard_is_typing(), 0);
}

TEST_F(Autostart, TapeWithAutostartOffIsAttachedSilently) {
    std::vector<uint8_t> tape(256, 0xAA);
    for (uint8_t b : {0x66, 0x50, 0x00, 0x00}) tape.push_back(b);
    auto p = dir / "prog.cgt";
    write_file(p, tape);
    g_bAutoStart = 0;
    ASSERT_EQ(autostart_file_completely(p.c_str()), 1);
    EXPECT_STREQ(tape_get_cas_name(), p.c_str());
    EXPECT_EQ(keyboard_is_typing(), 0);
    EXPECT_TRUE(status.messages.empty()) << status.last();
}

// A CAS file that holds no program in the machine's format is refused before it is attached
// (blank, garbage that CLOAD would read until memory ran out); one whose program is damaged on
// a tape the machine wrote is loaded and said to be damaged.
TEST_F(Autostart, TapesThatHoldNoProgramAreRefusedAndDamagedOnesSaySo) {
    std::vector<uint8_t> blank(256, 0xAA);
    blank.push_back(0x00);
    std::vector<uint8_t> garbage;
    for (int i = 0; i < 3000; ++i) garbage.push_back(static_cast<uint8_t>((i * 7919 + 3) % 251 + 1));
    std::vector<uint8_t> damaged(256, 0xAA);
    damaged.insert(damaged.end(), {0x66, 0x55, 'G', 'A', 'M', 'E', ' ', ' ', 0x3C, 0x01, 0x00, 0x70, 0xC9,
                                   0x00 /* the checksum is 39h */, 0x78, 0x00, 0x70});
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        int result;
        const char* says;
    };
    const Case cases[] = {
        {"blank.cas", blank, 0, "holds no program in the machine's tape format"},
        {"garbage.cas", garbage, 0, "holds no program in the machine's tape format"},
        {"damaged.cas", damaged, 0, "is damaged"},
    };
    for (const Case& c : cases) {
        auto p = dir / c.name;
        write_file(p, c.bytes);
        const uint64_t before = z80_state.cycles;
        EXPECT_EQ(autostart_file_completely(p.c_str()), c.result) << c.name;
        EXPECT_NE(status.last().find(c.says), std::string::npos) << c.name << ": " << status.last();
        EXPECT_EQ(status.last().find("Autoloaded"), std::string::npos) << status.last();
        const bool refused = std::string(c.says).find("no program") != std::string::npos;
        EXPECT_EQ(tape_cas_attached(), refused ? 0u : 1u) << c.name;
        EXPECT_EQ(z80_state.cycles == before, refused) << c.name; // refused: no frames, no reset
        if (refused) {
            EXPECT_EQ(keyboard_is_typing(), 0) << c.name;
        }
        tape_close_all();
        keyboard_type_reset();
    }
}

TEST_F(Autostart, LoadOrTypeBasic) {
    // tokenized: the program becomes the tape and is CLOADed, not run
    auto bas = dir / "demo.bas";
    write_file(bas, {0xFF, 0x12, 0x34});
    ASSERT_EQ(main_load_bas_file(bas.c_str()), 1);
    EXPECT_EQ(typed(), "\rCLOAD\r");
    EXPECT_EQ(tape_read_one_byte(), 0xAA);
    // a listing is typed as it is
    auto txt = dir / "list.txt";
    write_file(txt, {'1', '0', ' ', 'E', 'N', 'D', '\n'});
    ASSERT_EQ(main_load_bas_file(txt.c_str()), 1);
    EXPECT_EQ(typed(), "10 END\r");
    EXPECT_TRUE(status.messages.empty()) << status.last();
    // autostarted, a listing starts with a Return (for a machine still asking MEM SIZE?)
    ASSERT_EQ(autostart_file_completely(txt.c_str()), 1);
    EXPECT_EQ(typed(), "\r10 END\r");
    ASSERT_EQ(autostart_file_completely(bas.c_str()), 1);
    EXPECT_EQ(typed(), "\rCLOAD\rRUN\r");
}
