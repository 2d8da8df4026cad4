// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's pages in the text grid, moving the view, and the dump keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cpu.h"
#include "host/host.h"
#include "machine/mem_cgenie.h"
#include "monitor/monitor.h"
#include "monitor/ui-monitor.h"
#include "monitor/z80dis.h"

namespace fs = std::filesystem;

namespace {

std::string status;
int presents = 0;

void poke(uint32_t addr, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) memory[addr++ & 0xFFFF] = b;
}

void fill(uint32_t from, uint32_t count, uint8_t value) {
    for (uint32_t i = 0; i < count; ++i) memory[(from + i) & 0xFFFF] = value;
}

// A grid row without its trailing blanks.
std::string row(int r) {
    std::string s(monitor_get_grid().row(r));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cpu = z80_state;
        monitor = MonitorState{};
        monitor_set_screen_params(25, 80);
        status.clear();
        presents = 0;
        host.status_text = [](const char* text) { status = text; };
        monitor_set_present_hook([] { ++presents; });
        fill(0x5000, 0x1000, 0x00);
    }
    void TearDown() override {
        host.status_text = nullptr;
        monitor_set_present_hook(nullptr);
        z80_state = saved_cpu;
    }
    Z80State saved_cpu;
};

} // namespace

TEST_F(Monitor, PageZeroShowsRegistersSeparatorAndListing) {
    z80_state.pc = 0x5000;
    poke(0x5000, {0x21, 0x34, 0x12, 0xF3});
    // The register lines come first; reading the listing from RAM then adds the memory
    // map's wait states to the cycle counter.
    char line0[DISASM_LINE_SIZE], line1[DISASM_LINE_SIZE], line2[DISASM_LINE_SIZE];
    regdump(line0, 0);
    regdump(line1, 1);
    regdump(line2, 2);
    const uint64_t before = z80_state.cycles;
    monitor_update();
    const MonitorGrid& g = monitor_get_grid();
    ASSERT_EQ(g.rows, 25);
    ASSERT_EQ(g.cols, 80);
    EXPECT_EQ(row(0), line0);
    EXPECT_EQ(row(1), line1);
    EXPECT_EQ(row(2), line2);
    EXPECT_GT(z80_state.cycles, before);
    EXPECT_EQ(g.separator_row, 3);
    EXPECT_EQ(row(3), " 5000 21 34 12    ld hl,1234h");
    EXPECT_EQ(row(4), " 5003 F3          di");
    EXPECT_EQ(row(5), " 5004 00          nop");
    EXPECT_EQ(row(24), " 5017 00          nop");
    EXPECT_EQ(presents, 1);
}

TEST_F(Monitor, ListingKeepsItsPlaceUntilASingleStepMovesItToPc) {
    z80_state.pc = 0x5000;
    monitor_update(); // first entry: from pc
    EXPECT_EQ(monitor_get_current_pc(), 0x5000);
    z80_state.pc = 0x5800; // the machine ran in between
    monitor_update();
    EXPECT_EQ(row(3).substr(0, 5), " 5000");
    debug();
    EXPECT_EQ(monitor_get_current_pc(), 0x5800);
    EXPECT_EQ(row(3).substr(0, 5), " 5800");
}

TEST_F(Monitor, LinesAndPagesForward) {
    z80_state.pc = 0x5000;
    poke(0x5000, {0x21, 0x34, 0x12});
    monitor_update();
    EXPECT_EQ(monitor_key(MONITOR_KEY_DOWN), 1);
    EXPECT_EQ(monitor_get_current_pc(), 0x5003);
    monitor_set_screen_params(10, 80);
    monitor_key(MONITOR_KEY_NEXT); // a screenful: all ten rows, register rows included
    EXPECT_EQ(monitor_get_current_pc(), 0x500D);
    monitor_key(MONITOR_KEY_PRIOR);
    EXPECT_EQ(monitor_get_current_pc(), 0x5003);
}

// G and an address typed in hex: Enter views the page from it, F4 also puts the breakpoint
// there (and shows the listing); Backspace takes a digit off, Escape the whole address, and
// while it is typed no other key does what it does otherwise.
TEST_F(Monitor, GoToAnAddressViewsItAndSetsTheBreakpoint) {
    z80_state.pc = 0x5000;
    z80_state.breakpoint_enabled = 0;
    struct Case {
        const char* what;
        int page;
        std::vector<int> keys; // after G
        bool entering;         // still typing afterwards
        int32_t local_pc, memdump_pc;
        bool breakpoint;
    } cases[] = {
        {"Enter: the listing from there", 0, {'4', MONITOR_KEY_A + 0, '3', '0', MONITOR_KEY_RETURN}, false, 0x4A30, 0, false},
        {"keypad digits, four at most", 0, {MONITOR_KEY_NUMPAD0 + 1, '2', '3', '4', '5', MONITOR_KEY_RETURN}, false, 0x1234, 0, false},
        {"Backspace", 0, {'7', '8', MONITOR_KEY_BACK, '9', MONITOR_KEY_RETURN}, false, 0x79, 0, false},
        {"Escape: none after all", 0, {'7', MONITOR_KEY_ESCAPE}, false, 0x5000, 0, false},
        {"other keys do nothing meanwhile", 0, {'6', MONITOR_KEY_DOWN, 'Z', MONITOR_KEY_F7}, true, 0x5000, 0, false},
        {"Enter with no digit waits", 0, {MONITOR_KEY_RETURN}, true, 0x5000, 0, false},
        {"the dump page from there", 1, {MONITOR_KEY_A + 5, '0', '0', '0', MONITOR_KEY_RETURN}, false, -1, 0xF000, false},
        {"F4: the listing and the breakpoint there", 1, {'5', '0', '1', '0', MONITOR_KEY_F4}, false, 0x5010, 0, true},
    };
    for (const Case& c : cases) {
        monitor = MonitorState{};
        z80_state.breakpoint_enabled = 0;
        monitor_select_page(c.page);
        EXPECT_EQ(monitor_key(MONITOR_KEY_G), 1);
        EXPECT_TRUE(monitor.entering_address);
        for (int k : c.keys) EXPECT_EQ(monitor_key(k), 1) << c.what;
        EXPECT_EQ(monitor.entering_address, c.entering) << c.what;
        EXPECT_EQ(monitor.local_pc, c.local_pc) << c.what;
        EXPECT_EQ(monitor.memdump_pc, c.memdump_pc) << c.what;
        EXPECT_EQ(z80_state.breakpoint_enabled != 0, c.breakpoint) << c.what;
        if (c.breakpoint) {
            EXPECT_EQ(z80_state.breakpoint, 0x5010u);
            EXPECT_EQ(monitor.monitor_page, 0) << "the listing shows where it stops";
            EXPECT_EQ(row(3).substr(0, 5), " 5010") << c.what;
        }
    }
    z80_state.breakpoint_enabled = 0;
    monitor = MonitorState{};
}

TEST_F(Monitor, BackwardStepFindsTheEarliestInstructionEndingAtTheTopLine) {
    struct {
        uint32_t top;
        std::vector<uint8_t> before; // bytes from top - 5
        int32_t expected;
    } cases[] = {
        // 5001 DD 21 34 12 ends at 5005, as do 5002 21 34 12 and 5004 12: the earliest wins.
        {0x5005, {0x00, 0xDD, 0x21, 0x34, 0x12}, 0x5001},
        // Only the one-byte instruction right before ends there.
        {0x5005, {0x00, 0x00, 0x00, 0x00, 0x00}, 0x5004},
        // None ends there (5004 is the first byte of a three-byte instruction): one byte back.
        {0x5005, {0x01, 0x01, 0xED, 0x43, 0x01}, 0x5004},
    };
    for (const auto& c : cases) {
        poke(c.top - 5, c.before);
        monitor.local_pc = static_cast<int32_t>(c.top);
        monitor_key(MONITOR_KEY_UP);
        EXPECT_EQ(monitor_get_current_pc(), c.expected) << std::hex << c.top;
    }
}

TEST_F(Monitor, BackwardStepBelowFiveWrapsToTheTopOfMemory) {
    monitor.local_pc = 0x0003;
    getpc_dir(-1);
    EXPECT_EQ(monitor_get_current_pc(), 0xFFFE);
}

TEST_F(Monitor, MouseWheelMovesTwoLinesPerNotch) {
    z80_state.pc = 0x5100; // all NOPs
    monitor_update();
    const struct {
        int delta;
        int32_t expected;
    } turns[] = {
        {-120, 0x5102}, // towards the user: forward
        {-360, 0x5108},
        {+240, 0x5104}, // away: back
        {+60, 0x5104},  // less than a notch
    };
    for (const auto& t : turns) {
        monitor_wheel(t.delta);
        EXPECT_EQ(monitor_get_current_pc(), t.expected) << t.delta;
    }
}

TEST_F(Monitor, MemoryDumpLines) {
    monitor.memdump_pc = 0x5000;
    poke(0x5000, {0x41, 0x42, 0x1F, 0x20, 0x7D, 0x7E, 0x7F, 0xFF, 0x30});
    EXPECT_EQ(monitor_key(MONITOR_KEY_F2), 1);
    EXPECT_EQ(monitor_get_memdump_width(), 32);
    const MonitorGrid& g = monitor_get_grid();
    EXPECT_EQ(g.separator_row, -1);
    // 16 bytes, grouped by four, then the characters: 32..125 as themselves, others ".".
    EXPECT_EQ(row(0), " 5000:  41 42 1F 20  7D 7E 7F FF  30 00 00 00  00 00 00 00 :AB. }...0.......");
    EXPECT_EQ(row(1).substr(0, 6), " 5010:");
    EXPECT_EQ(row(24).substr(0, 6), " 5180:");

    monitor_key(MONITOR_KEY_DOWN);
    EXPECT_EQ(monitor.memdump_pc, 0x5010);
    monitor_key(MONITOR_KEY_UP);
    monitor_key(MONITOR_KEY_UP);
    EXPECT_EQ(monitor.memdump_pc, 0x4FF0);
    monitor.memdump_pc = 0x0000;
    monitor_key(MONITOR_KEY_UP);
    EXPECT_EQ(monitor.memdump_pc, 0xFFF0);
    EXPECT_EQ(row(1).substr(0, 6), " 0000:"); // wraps at 16 bits

    monitor_key(MONITOR_KEY_F1);
    EXPECT_EQ(monitor.monitor_page, 0);
    EXPECT_EQ(monitor_get_grid().separator_row, 3);
}

TEST_F(Monitor, NarrowDumpShowsOnlyAddresses) {
    monitor.memdump_pc = 0x5000;
    monitor_select_page(1);
    for (int cols : {16, 31}) {
        monitor_set_screen_params(5, cols);
        EXPECT_EQ(monitor_get_memdump_width(), 0);
        monitor_update();
        for (int r = 0; r < 5; ++r) EXPECT_EQ(row(r), " 5000: :") << cols;
    }
    // Fewer than 16 columns: the width stays 0 and the line is cut at the edge.
    for (int cols : {15, 5, 1}) {
        monitor_set_screen_params(3, cols);
        EXPECT_EQ(monitor_get_memdump_width(), 0);
        monitor_update();
        EXPECT_EQ(std::string(monitor_get_grid().row(0)),
                  std::string(" 5000: :       ").substr(0, static_cast<size_t>(cols)));
    }
}

TEST_F(Monitor, SmallWindowsClipLinesAndRows) {
    z80_state.pc = 0x5000;
    monitor_set_screen_params(2, 20);
    monitor_update();
    const MonitorGrid& g = monitor_get_grid();
    ASSERT_EQ(g.rows, 2);
    ASSERT_EQ(g.cols, 20);
    char line[DISASM_LINE_SIZE];
    regdump(line, 0);
    EXPECT_EQ(row(0), std::string(line).substr(0, 20)); // register line 0, cut at the edge
    EXPECT_EQ(row(1).substr(0, 3), "IX:");

    monitor_set_screen_params(0, 80);
    monitor_update();
    EXPECT_EQ(monitor_get_grid().rows, 0);
    monitor_set_screen_params(25, 0);
    monitor_update();
    EXPECT_EQ(monitor_get_grid().cols, 0);
    monitor_set_screen_params(-3, -7);
    monitor_update();
    EXPECT_EQ(monitor_get_grid().rows, 0);
    // Moving the view still works without a grid.
    monitor_key(MONITOR_KEY_DOWN);
    EXPECT_EQ(monitor_get_current_pc(), 0x5001);
}

TEST_F(Monitor, TabsInTheListingAdvanceToEightColumnStops) {
    z80_state.pc = 0x5000;
    poke(0x5000, {0xED, 0x4C});
    monitor_update();
    const std::string r = row(3);
    EXPECT_EQ(r.find('\t'), std::string::npos);
    // " 5000 ED 4C       neg" is 21 characters; three tabs reach column 40.
    EXPECT_EQ(r, " 5000 ED 4C       neg" + std::string(19, ' ') + ";undoc equiv");
}

TEST_F(Monitor, DisassemblyDumpReportsWhereItWentOrThatItFailed) {
    const fs::path old_dir = fs::current_path();
    const fs::path dir =
        fs::temp_directory_path() / ("prismora_monitor_f9_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    EXPECT_EQ(monitor_key(MONITOR_KEY_F9), 1);
    EXPECT_TRUE(fs::exists(dir / "dazu_disass.txt"));
    EXPECT_EQ(status, "Disassembly dump to: " + fs::current_path().string());

    // The current folder vanishes: the dump cannot be created, and the status says so.
    fs::remove_all(dir);
    status.clear();
    monitor_write_disassembly();
    EXPECT_EQ(status.rfind("Disassembly dump to: ", 0), std::string::npos) << status;
    EXPECT_NE(status.find("dazu_disass.txt"), std::string::npos) << status;
    EXPECT_NE(status.find("failed"), std::string::npos) << status;
    fs::current_path(old_dir);
}

TEST_F(Monitor, OtherKeysAreNotTheMonitors) {
    for (int vk : {0x1B, 0x41, 0x72, 0x75, 0x7A}) EXPECT_EQ(monitor_key(vk), 0) << vk;
}
