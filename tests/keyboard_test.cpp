// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard matrix in both mappings, against a host seam with a US layout and a key-down
// table the test presses keys in; and the typing buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/cpu.h"
#include "host/host.h"
#include "input/kb_cgenie.h"
#include "input/vk.h"
#include "test_files.h"

using namespace std::string_literals;

namespace {

// The keys held on the host, by key code. Tests change it through press, hold and release, and the
// keyboard code sees it through host.key_down.
bool keys[VK_COUNT];

int fake_key_down(int vk) { return vk >= 0 && vk < VK_COUNT && keys[vk]; }

// A US keyboard: which key and modifiers type each printable character.
int us_char_to_key(int ch, int& vk, int& mods) {
    // Character to key code and modifiers, where 1 is Shift: "*" is Shift and the 8 key. Letters
    // and digits are worked out below instead.
    static const std::map<int, std::pair<int, int>> punct = {
        {' ', {VK_SPACE, 0}},       {'!', {'1', 1}},          {'"', {VK_OEM_7, 1}},
        {'#', {'3', 1}},            {'$', {'4', 1}},          {'%', {'5', 1}},
        {'&', {'7', 1}},            {'\'', {VK_OEM_7, 0}},    {'(', {'9', 1}},
        {')', {'0', 1}},            {'*', {'8', 1}},          {'+', {VK_OEM_PLUS, 1}},
        {',', {VK_OEM_COMMA, 0}},   {'-', {VK_OEM_MINUS, 0}}, {'.', {VK_OEM_PERIOD, 0}},
        {'/', {VK_OEM_2, 0}},       {':', {VK_OEM_1, 1}},     {';', {VK_OEM_1, 0}},
        {'<', {VK_OEM_COMMA, 1}},   {'=', {VK_OEM_PLUS, 0}},  {'>', {VK_OEM_PERIOD, 1}},
        {'?', {VK_OEM_2, 1}},       {'@', {'2', 1}},          {'[', {VK_OEM_4, 0}},
        {'^', {'6', 1}},            {'`', {VK_OEM_3, 0}},
    };
    // Both cases of a letter share one key code, the capital's, and differ in the modifier: "a"
    // gives 'A' with 0, "A" gives 'A' with Shift.
    if (ch >= 'a' && ch <= 'z') {
        vk = ch - 'a' + 'A';
        mods = 0;
        return 1;
    }
    if (ch >= 'A' && ch <= 'Z') {
        vk = ch;
        mods = KEYMOD_SHIFT;
        return 1;
    }
    if (ch >= '0' && ch <= '9') {
        vk = ch;
        mods = 0;
        return 1;
    }
    auto it = punct.find(ch);
    // A character outside the table, such as "]", is reported as untypable and leaves vk and mods
    // as they were.
    if (it == punct.end()) return 0;
    vk = it->second.first;
    mods = it->second.second;
    return 1;
}

// A German-like layout for the AltGr case: "@" is AltGr+Q (Ctrl+Alt), "*" is Shift and the
// "+" key; of the other punctuation it knows nothing.
int de_char_to_key(int ch, int& vk, int& mods) {
    if (ch == '@') {
        vk = 'Q';
        mods = KEYMOD_CTRL | KEYMOD_ALT;
        return 1;
    }
    if (ch == '*') {
        vk = VK_OEM_PLUS;
        mods = KEYMOD_SHIFT;
        return 1;
    }
    // This stops the remaining punctuation before it reaches the US table, so letters and digits
    // are what the two layouts share.
    if (!std::isalnum(ch)) return 0;
    return us_char_to_key(ch, vk, mods);
}

class Keyboard : public ::testing::Test {
protected:
    // The seam is filled before keyboard_init runs. A test that swaps char_to_key afterwards calls
    // keyboard_init again. The mapping after this is the symbolic one (1), so the positional tests
    // switch to 0 themselves.
    void SetUp() override {
        for (auto& k : keys) k = false;
        host = HostSeam{};
        host.key_down = fake_key_down;
        host.char_to_key = us_char_to_key;
        keyboard_init();
        keyboard_type_reset();
    }
    // The typing buffer outlives a test, so text left unread is dropped here along with the seam.
    void TearDown() override {
        host = HostSeam{};
        keyboard_type_reset();
    }
    // Releases every key, lets the machine read its rows once, then holds `vks`.
    static void press(std::initializer_list<int> vks) {
        for (auto& k : keys) k = false;
        // With no key down, these reads let the keyboard code see the releases before the new keys
        // go down, so a key pressed twice counts as two presses. Row 7 is left out on purpose:
        // reading it uses up the emulated shift, and some tests check what is left of that.
        for (int r = 0; r < 7; ++r) row(r);
        hold(vks);
    }
    // Holds `vks` as well, leaving the keys held as they are.
    static void hold(std::initializer_list<int> vks) {
        // Nothing is read in between, so a test can put Shift down first and the character key
        // after it, or let Shift go while the key stays down.
        for (int vk : vks) keys[vk] = true;
    }
    static void release(std::initializer_list<int> vks) {
        for (int vk : vks) keys[vk] = false;
    }
    // Reads row r the way the ROM addresses it: F800h + (1 << r).
    static uint8_t row(int r) { return keyboard_read(1u << r); }
};

TEST_F(Keyboard, LowestSetAddressBitSelectsTheRow) {
    keyboard_change_mapping(0);
    press({'A', 'H'}); // row 0 bit 1, row 1 bit 0
    EXPECT_EQ(keyboard_read(0x01), 0x02);
    EXPECT_EQ(keyboard_read(0x02), 0x01);
    EXPECT_EQ(keyboard_read(0x03), 0x02) << "F803h reads row 0 alone";
    // With no address bit set, no row is selected and nothing shows, although two keys are held.
    EXPECT_EQ(keyboard_read(0x00), 0x00);
    EXPECT_EQ(keyboard_read(0x06), 0x01) << "bit 1 is the lowest set bit";
    press({VK_SHIFT, VK_TAB});
    // In the positional mapping row 7 shows host keys: Shift is bit 0 and Tab bit 3, together
    // 0x09.
    EXPECT_EQ(keyboard_read(0x80), 0x09);
    EXPECT_EQ(keyboard_read(0x180), 0x09) << "only the low byte counts";
    // As the processor sees it, anywhere in F800h-FBFFh.
    EXPECT_EQ(mem_read(0xF880), 0x09);
    EXPECT_EQ(mem_read(0xFB80), 0x09);
    EXPECT_EQ(mem_read(0xF800), 0x00);
    press({'A'});
    // Low byte 03h has bit 0 as its lowest set bit, so this is row 0 again, where A is bit 1.
    EXPECT_EQ(mem_read(0xFA03), 0x02);
}

TEST_F(Keyboard, PositionalMapsEveryMatrixPositionToItsHostKey) {
    keyboard_change_mapping(0);
    // A position is row * 8 + bit: position 26 is row 3 bit 2 and must read 0x04 there and 0 in
    // the other seven rows. A host key listed at two positions would fail here.
    for (int pos = 0; pos < 64; ++pos) {
        int vk = kb_matrix[pos];
        // A zero entry is a matrix position with no host key.
        if (vk == 0) continue;
        press({vk});
        for (int r = 0; r < 8; ++r) {
            uint8_t expected = r == pos / 8 ? static_cast<uint8_t>(1u << (pos % 8)) : 0;
            EXPECT_EQ(row(r), expected) << "host key " << vk << " row " << r;
        }
    }
    // The loop takes its expectations from the table itself, so these three fixed positions catch
    // a table that is consistent but has moved.
    press({'Z'});
    EXPECT_EQ(row(3), 0x04);
    press({VK_OEM_7});
    EXPECT_EQ(row(5), 0x04);
    press({VK_F1 + 3});
    EXPECT_EQ(row(3), 0x80);
}

TEST_F(Keyboard, PositionalBackspaceAndLeftBothPressRow6Bit5) {
    keyboard_change_mapping(0);
    press({VK_BACK});
    EXPECT_EQ(row(6), 0x20);
    press({VK_LEFT});
    EXPECT_EQ(row(6), 0x20);
    // The two keys share one bit, so holding both still gives 0x20; Space adds bit 7 for 0xA0.
    press({VK_LEFT, VK_BACK, VK_SPACE});
    EXPECT_EQ(row(6), 0xA0);
}

TEST_F(Keyboard, PositionalAltSilencesEveryRow) {
    keyboard_change_mapping(0);
    press({VK_MENU, 'A', VK_SHIFT, VK_RETURN, '1'});
    for (int r = 0; r < 8; ++r) EXPECT_EQ(row(r), 0) << "row " << r;
    // The same keys without Alt must show at once, which proves that Alt alone kept the rows
    // empty.
    press({'A', VK_SHIFT, VK_RETURN, '1'});
    EXPECT_EQ(row(0), 0x02);
    EXPECT_EQ(row(7), 0x01);
}

TEST_F(Keyboard, SymbolicStarIsTheColonKeyWithTheMachinesShift) {
    press({VK_SHIFT, '8'}); // "*" on a US keyboard
    // This read is what finds the character and turns the emulated shift on, so it has to come
    // before the reads of row 7.
    EXPECT_EQ(row(5), 0x04) << "the \":\" key, whose shifted character is \"*\"";
    EXPECT_EQ(row(4), 0x00) << "the \"8\" key is not pressed";
    EXPECT_EQ(row(7), 0x01);
    EXPECT_EQ(row(7), 0x01);
    EXPECT_EQ(row(7), 0x01);
    EXPECT_EQ(row(7), 0x00) << "the shift lasts three reads of row 7";
}

TEST_F(Keyboard, SymbolicColonIsTheColonKeyUnshifted) {
    press({VK_SHIFT, '8'});
    EXPECT_EQ(row(5), 0x04);
    // Row 7 has not been read since the "*", so its shift is still pending here and press does not
    // use it up. The match of ":" has to cancel it, or the machine would see "*" again.
    press({VK_SHIFT, VK_OEM_1}); // ":" on a US keyboard
    EXPECT_EQ(row(5), 0x04);
    EXPECT_EQ(row(7), 0x00) << "an unshifted match releases the machine's shift at once";
    press({VK_OEM_1}); // ";"
    EXPECT_EQ(row(5), 0x08);
    EXPECT_EQ(row(7), 0x00);
}

TEST_F(Keyboard, SymbolicCharactersFollowTheHostLayout) {
    struct Case {
        std::initializer_list<int> held;
        int row;
        uint8_t bits;
        bool shifted;
    };
    // Letters are reversed between the two sides: an unshifted "a" on the host needs the machine's
    // shift, a capital does not. Bits of 0 mean that the held keys must match nothing in that row.
    const Case cases[] = {
        {{'A'}, 0, 0x02, true},                     // "a" is shifted on the machine
        {{VK_SHIFT, 'A'}, 0, 0x02, false},          // "A" is not
        {{VK_SHIFT, '2'}, 0, 0x01, false},          // "@" is unshifted on the machine
        {{VK_SHIFT, VK_OEM_7}, 4, 0x04, true},      // '"' is Shift+2 on the machine
        {{VK_OEM_7}, 4, 0x80, true},                // "'" is Shift+7
        {{VK_OEM_PLUS}, 5, 0x20, true},             // "=" is Shift+-
        {{VK_SHIFT, VK_OEM_PLUS}, 5, 0x08, true},   // "+" is Shift+;
        {{VK_SHIFT, '9'}, 5, 0x01, true},           // "(" is Shift+8
        {{VK_SHIFT, '0'}, 5, 0x02, true},           // ")" is Shift+9
        {{'0'}, 4, 0x01, false},
        {{VK_SHIFT, VK_OEM_2}, 5, 0x80, true},      // "?"
        {{VK_RETURN}, 6, 0x01, false},
        {{VK_SHIFT, VK_RETURN}, 6, 0x01, true},
        {{VK_BACK}, 6, 0x20, false},
        {{VK_LEFT}, 6, 0x00, false},                // Left is not the machine's left key here
        {{VK_F1 + 2}, 3, 0x40, false},
        {{VK_SHIFT, VK_F1 + 2}, 3, 0x00, false},
        {{VK_OEM_4}, 0, 0x00, false},               // "[" is not on the machine's keys
    };
    for (const auto& c : cases) {
        // Drops a shift left pending by the previous case, so that row 7 below speaks for this
        // case alone.
        keyboard_reset();
        press(c.held);
        // The character's row is read before row 7 because the match decides the shift.
        EXPECT_EQ(row(c.row), c.bits) << "case with first key " << *c.held.begin();
        // Without a match there is no character whose shift could be checked.
        if (c.bits) {
            EXPECT_EQ(row(7), c.shifted ? 1 : 0) << "shift for key " << *c.held.begin();
        }
    }
}

// A held host key keeps the character it was pressed for while Shift goes up or down, and is
// the machine's key until it is released: no second character, no change of case.
TEST_F(Keyboard, SymbolicKeyKeepsItsCharacterWhileTheModifiersChange) {
    hold({VK_SHIFT});
    hold({'8'}); // "*": the ":" key shifted
    EXPECT_EQ(row(5), 0x04);
    release({VK_SHIFT}); // Shift up before the key
    // The keys now held are those of a plain "8", yet the match made at the time of the press must
    // stand: row 5 and the shift, with row 4 empty.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row(4), 0x00) << "no \"8\"";
        EXPECT_EQ(row(5), 0x04) << "still \"*\"";
        EXPECT_EQ(row(7), 0x01) << "with the machine's shift";
    }
    // Rows are read once with the key up, so the key is free to take a new character at its next
    // press.
    release({'8'});
    EXPECT_EQ(row(5), 0x00);
    EXPECT_EQ(row(4), 0x00);

    hold({VK_SHIFT});
    hold({'H'}); // "H": the H key unshifted
    EXPECT_EQ(row(1), 0x01);
    EXPECT_EQ(row(7), 0x00);
    release({VK_SHIFT});
    EXPECT_EQ(row(1), 0x01);
    EXPECT_EQ(row(7), 0x00) << "still a capital";
    release({'H'});
    EXPECT_EQ(row(1), 0x00);

    hold({'I'}); // "i": the I key shifted; Shift pressed while it is held changes nothing
    EXPECT_EQ(row(1), 0x02);
    hold({VK_SHIFT});
    EXPECT_EQ(row(1), 0x02);
    EXPECT_EQ(row(7), 0x01);
    release({'I'});
    EXPECT_EQ(row(1), 0x00);
    hold({'I'}); // pressed again, now with Shift: "I"
    EXPECT_EQ(row(1), 0x02);
    EXPECT_EQ(row(7), 0x00);
}

TEST_F(Keyboard, SymbolicCtrlIsIgnoredAndAltMatchesNothing) {
    // Ctrl is dropped from the match, so this is a plain "a": bit 1 of row 0 with the machine's
    // shift.
    press({VK_CONTROL, 'A'});
    EXPECT_EQ(row(0), 0x02);
    EXPECT_EQ(row(7), 0x01);
    press({VK_MENU, 'A'});
    EXPECT_EQ(row(0), 0x00);
    press({VK_MENU, VK_SHIFT, 'A'});
    EXPECT_EQ(row(0), 0x00);
}

TEST_F(Keyboard, SymbolicShiftAloneLeavesRow7Clear) {
    press({VK_SHIFT});
    for (int r = 0; r < 7; ++r) EXPECT_EQ(row(r), 0) << "row " << r;
    EXPECT_EQ(row(7), 0x00);
    // In the positional mapping Shift and Tab alone would make row 7 read 0x09.
    press({VK_SHIFT, VK_TAB, VK_INSERT, VK_CONTROL});
    EXPECT_EQ(row(7), 0x00) << "row 7 only ever shows the emulated shift";
}

TEST_F(Keyboard, ResetAndMappingChangeForgetTheEmulatedShift) {
    press({VK_SHIFT, 'B'});
    EXPECT_EQ(row(0), 0x04);
    keyboard_reset();
    EXPECT_EQ(row(7), 0x00);
    press({VK_SHIFT, 'B'});
    EXPECT_EQ(row(0), 0x04);
    keyboard_init();
    EXPECT_EQ(row(7), 0x00);
    // keyboard_init also selects the symbolic mapping, which the tests without a mapping call rely
    // on.
    EXPECT_EQ(keyboard_mapping, 1u);
}

TEST_F(Keyboard, AltGrCharactersNeedCtrlAndAlt) {
    host.char_to_key = de_char_to_key;
    // Runs again after the swap, so that the characters are matched against the new layout and not
    // the one SetUp installed.
    keyboard_init();
    // "@" on this layout, which is row 0 bit 0. Row 2 stays empty because the key counts by its
    // character and not by its place.
    press({VK_CONTROL, VK_MENU, 'Q'});
    EXPECT_EQ(row(0), 0x01);
    EXPECT_EQ(row(2), 0x00) << "not the Q key";
    // Alt without Ctrl is half of the combination and must match nothing.
    press({VK_MENU, 'Q'});
    EXPECT_EQ(row(0), 0x00);
    press({VK_SHIFT, VK_OEM_PLUS});
    EXPECT_EQ(row(5), 0x04);
    EXPECT_EQ(row(7), 0x01);
}

TEST_F(Keyboard, WithoutALayoutOnlyTheFixedKeysWork) {
    // With no layout function there is no way to tell which key types a letter, so letters go dead
    // while Return and the function keys, which need no lookup, still work.
    host.char_to_key = nullptr;
    keyboard_init();
    press({'A'});
    EXPECT_EQ(row(0), 0x00);
    press({VK_RETURN});
    EXPECT_EQ(row(6), 0x01);
    press({VK_F1});
    EXPECT_EQ(row(3), 0x10);
}

// ---- key changes the host hands over -----------------------------------------------------

// The host's keys as a front end reports them: the table changes and the keyboard is told.
void host_down(int vk) {
    keys[vk] = true;
    keyboard_host_key(vk, 1);
}
void host_up(int vk) {
    keys[vk] = false;
    keyboard_host_key(vk, 0);
}

// Reads as a program makes them, at emulated times in milliseconds from the start.
class KeyChanges : public Keyboard {
protected:
    void SetUp() override {
        Keyboard::SetUp();
        z80_state.clock = 2216750;
        start = z80_state.cycles + 100000000;
        at(0);
    }
    void TearDown() override {
        keyboard_reset();
        Keyboard::TearDown();
    }
    void at(double ms) { z80_state.cycles = start + static_cast<uint64_t>(ms * 2216.75); }
    uint8_t row_at(double ms, int r) {
        at(ms);
        return row(r);
    }
    struct Read {
        double ms;
        int row;
        uint8_t bits;
    };
    void expect_reads(std::initializer_list<Read> reads) {
        for (const Read& r : reads)
            EXPECT_EQ(row_at(r.ms, r.row), r.bits) << "row " << r.row << " at " << r.ms << " ms";
    }
    uint64_t start = 0;
};

// A tap pressed and released before the program looks is shown until it has been read in
// two scans 40 ms on, then released; reads less than a millisecond apart are one scan.
TEST_F(KeyChanges, ATapBetweenTwoLooksIsHeldUntilReadInTwoScans) {
    for (const uint32_t mapping : {0u, 1u}) {
        SCOPED_TRACE(mapping ? "symbolic" : "positional");
        keyboard_change_mapping(mapping);
        at(0);
        host_down('A');
        host_up('A');
        expect_reads({{0, 0, 0x02}, {0.5, 0, 0x02}, {20, 0, 0x02}, {20.5, 0, 0x02},
                      {41, 0, 0x02}, {42, 0, 0x00}, {43, 0, 0x00}});
        // A program that reads its row once in 60 ms sees the tap twice too.
        host_down('A');
        host_up('A');
        expect_reads({{100, 0, 0x02}, {160, 0, 0x02}, {220, 0, 0x00}});
        start += 100000000;
    }
}

// Keys pressed together, or one pressed while the last is held (a typist's rollover), reach
// the matrix one press at a time in the order typed; a key still held stays held.
TEST_F(KeyChanges, PressesAreShownOneAtATimeInTheOrderTyped) {
    keyboard_change_mapping(0);
    host_down('W'); // row 2 bit 7
    host_down('Q'); // row 2 bit 1, pressed while W is down
    host_up('W');
    expect_reads({{0, 2, 0x80}, {30, 2, 0x80}, {45, 2, 0x80},      // W seen
                  {46, 2, 0x82}, {70, 2, 0x82}, {90, 2, 0x82},     // Q seen
                  {91, 2, 0x02}, {200, 2, 0x02}, {400, 2, 0x02}}); // W up; Q held
    host_up('Q');
    expect_reads({{401, 2, 0x00}, {500, 2, 0x00}});
    // Released and pressed again before a look: the look sees it up, then down again.
    host_down('Q');
    expect_reads({{510, 2, 0x02}, {560, 2, 0x02}});
    host_up('Q');
    host_down('Q');
    host_up('Q');
    expect_reads({{561, 2, 0x00}, {562, 2, 0x02}, {600, 2, 0x02}, {605, 2, 0x02},
                  {606, 2, 0x00}, {700, 2, 0x00}});
}

// The characters of the symbolic mapping come from the modifiers as they were when each key
// went down: "*" typed and Shift let go first, all before a look, is still "*".
TEST_F(KeyChanges, SymbolicCharactersKeepTheModifiersTheyWereTypedWith) {
    host_down(VK_SHIFT);
    host_down('8');
    host_up(VK_SHIFT);
    host_up('8');
    expect_reads({{0, 5, 0x00}, {20, 5, 0x00}, {41, 5, 0x00}}); // Shift alone types nothing
    expect_reads({{42, 5, 0x04}, {43, 7, 0x01}, {60, 5, 0x04}, {90, 5, 0x04}});
    expect_reads({{91, 5, 0x04}, {92, 5, 0x00}}); // Shift up: still "*", no "8"
}

// A program that reads some rows lately waits for them; keys of rows it does not read (or
// none of the machine's keys) hold up nothing behind them.
TEST_F(KeyChanges, RowsTheProgramDoesNotReadHoldNothingUp) {
    keyboard_change_mapping(0);
    // A game that polls Return (row 6) every millisecond and F1 (row 3) every 100 ms.
    auto poll = [this](int from, int to, int& first_return, int& f1_seen) {
        for (int ms = from; ms < to; ++ms) {
            if (row_at(ms, 6) == 0x01 && first_return < 0) first_return = ms;
            if (ms % 100 == 0 && row_at(ms + 0.5, 3) == 0x10) ++f1_seen;
        }
    };
    int first_return = -1, f1_seen = 0;
    poll(0, 10, first_return, f1_seen);
    host_down(VK_F1 + 6); // F7: none of the machine's keys
    host_down('A');       // row 0, which the game never reads
    host_up('A');
    host_down(VK_RETURN);
    poll(10, 100, first_return, f1_seen);
    EXPECT_GT(first_return, 50) << "A was shown its 40 ms";
    EXPECT_LT(first_return, 60) << "A held Return up";
    host_up(VK_RETURN);
    host_up(VK_F1 + 6);
    // A tap of F1 a little after one of the game's looks at row 3 is seen at the next two.
    poll(100, 110, first_return, f1_seen);
    host_down(VK_F1);
    host_up(VK_F1);
    poll(110, 400, first_return, f1_seen);
    EXPECT_EQ(f1_seen, 2);
    EXPECT_EQ(row_at(401, 3), 0x00);
    host_down('Q');
    keyboard_reset();
    keys['Q'] = false; // the front end releases its keys with a reset
    EXPECT_EQ(row_at(402, 2), 0x00) << "reset forgets what waits";
}

// Everything the buffer types until done, and the number of calls that said done.
std::string type_all(uint32_t& done_calls) {
    std::string out;
    done_calls = 0;
    // The limit keeps a buffer that does not report its end from hanging the test. In that case
    // done_calls stays 0.
    for (int guard = 0; guard < 100000; ++guard) {
        // Preset to a nonzero value, so a call that forgets to clear it ends the text early and
        // fails the comparison.
        uint32_t done = 99;
        uint8_t c = keyboard_type_bas_file(&done);
        if (done) {
            // The end is told by done and not by the zero byte, because a zero with done at 0 is a
            // character of the text.
            EXPECT_EQ(c, 0);
            ++done_calls;
            break;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string type_all() {
    uint32_t d;
    return type_all(d);
}

TEST_F(Keyboard, TypingConvertsLineEndsAndAccents) {
    struct Case {
        std::string text;
        std::string typed;
    };
    // A line feed is swallowed when it directly follows a carriage return. "A\r\n\r\nB" therefore
    // has two line ends, and so has "A\n\r", where the order is reversed. The machine's codes for
    // "^" and "`" are those of "[" and "'".
    const Case cases[] = {
        {"10 PRINT\r\n20 END\r\n", "10 PRINT\r20 END\r"},
        {"10 PRINT\r20 END\r", "10 PRINT\r20 END\r"},
        {"10 PRINT\n20 END\n", "10 PRINT\r20 END\r"},
        {"A\r\n\r\nB", "A\r\rB"},
        {"A\r\rB", "A\r\rB"},
        {"A\n\nB", "A\r\rB"},
        {"A\n\r", "A\r\r"},
        {"\r", "\r"},
        {"\r\n", "\r"},
        {"2^3", "2[3"},
        {"`X`", "'X'"},
        {"", ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(keyboard_open_from_buffer(c.text.c_str()), 1);
        EXPECT_EQ(type_all(), c.typed) << "text " << testing::PrintToString(c.text);
    }
}

TEST_F(Keyboard, TypingEndsWithDoneAndNothingMore) {
    // A value the function does not use, so the check below proves that done was written.
    uint32_t done = 7;
    EXPECT_EQ(keyboard_type_bas_file(&done), 0);
    EXPECT_EQ(done, 1u) << "nothing open";
    ASSERT_EQ(keyboard_open_from_buffer("OK"), 1);
    EXPECT_EQ(keyboard_type_bas_file(&done), 'O');
    EXPECT_EQ(done, 0u);
    // The last character still comes with done at 0. The end is reported by the call after it, and
    // again by further calls.
    EXPECT_EQ(keyboard_type_bas_file(&done), 'K');
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(keyboard_type_bas_file(&done), 0);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(keyboard_type_bas_file(&done), 0);
    EXPECT_EQ(done, 1u);
    keyboard_type_reset();
    EXPECT_FALSE(keyboard_is_typing());
    EXPECT_EQ(keyboard_type_bas_file(&done), 0);
    EXPECT_EQ(done, 1u);
}

TEST_F(Keyboard, OpeningReplacesTheTextAndResetDropsIt) {
    ASSERT_EQ(keyboard_open_from_buffer("FIRST"), 1);
    uint32_t done;
    // One character is taken first, so opening the next text has to start over at its beginning as
    // well as replace the text.
    EXPECT_EQ(keyboard_type_bas_file(&done), 'F');
    ASSERT_EQ(keyboard_open_from_buffer("SECOND"), 1);
    EXPECT_EQ(type_all(), "SECOND");
    ASSERT_EQ(keyboard_open_from_buffer("THIRD"), 1);
    keyboard_type_reset();
    EXPECT_EQ(type_all(), "");
    EXPECT_EQ(keyboard_open_from_buffer(nullptr), 0);
}

TEST_F(Keyboard, BasFileIsTypedWhole) {
    TempDir dir;
    auto p = dir.write_text("prog.bas", "10 A=1\r\n20 PRINT A^2\r\n\0x"s);
    ASSERT_EQ(keyboard_open_bas_file(p.c_str()), 1);
    EXPECT_EQ(type_all(), "10 A=1\r20 PRINT A[2\r\0x"s)
        << "zero bytes of the file are typed too";

    auto cr_only = dir.write_text("cr.bas", "10 CLS\r20 GOTO 10\r");
    ASSERT_EQ(keyboard_open_bas_file(cr_only.c_str()), 1);
    EXPECT_EQ(type_all(), "10 CLS\r20 GOTO 10\r") << "no first character of a line is lost";
}

TEST_F(Keyboard, UnreadableBasFileLeavesTheTextAsItWas) {
    TempDir dir;
    ASSERT_EQ(keyboard_open_from_buffer("KEEP"), 1);
    EXPECT_EQ(keyboard_open_bas_file((dir.path() / "missing.bas").c_str()), 0);
    EXPECT_EQ(keyboard_open_bas_file(dir.path().c_str()), 0) << "a folder";
    EXPECT_EQ(keyboard_open_bas_file(nullptr), 0);
    EXPECT_EQ(type_all(), "KEEP");

    auto empty = dir.write_text("empty.txt", "");
    ASSERT_EQ(keyboard_open_bas_file(empty.c_str()), 1);
    uint32_t calls;
    EXPECT_EQ(type_all(calls), "");
    EXPECT_EQ(calls, 1u);
}

TEST_F(Keyboard, OversizedBasFileIsRefused) {
    TempDir dir;
    auto big = dir.path() / "big.txt";
    {
        // The block closes the stream before the file is opened for typing, so the full size is on
        // disk by then.
        std::ofstream out(big, std::ios::binary);
        std::string line(1023, 'A');
        line.push_back('\n');
        // Lines are 1024 bytes, and the <= writes one more than fit the limit. A limit of 4096
        // would give 5 lines or 5120 bytes, so the file is too large whatever the limit is.
        for (size_t i = 0; i <= keyboard_max_file_bytes / line.size(); ++i) out << line;
    }
    ASSERT_EQ(keyboard_open_from_buffer("KEEP"), 1);
    EXPECT_EQ(keyboard_open_bas_file(big.c_str()), 0);
    EXPECT_EQ(type_all(), "KEEP");
}

std::string clipboard_text;
bool clipboard_has_text;
// Returns 0 and leaves text alone when the clipboard holds no text, which is a different case from
// an empty text returned with 1.
int fake_clipboard_get(std::string& text) {
    if (!clipboard_has_text) return 0;
    text = clipboard_text;
    return 1;
}

TEST_F(Keyboard, PasteTypesTheClipboardText) {
    // The seam from SetUp has no clipboard function yet, and that must fail quietly.
    EXPECT_EQ(gui_paste_from_clipboard(), 0) << "no clipboard";
    host.clipboard_get = fake_clipboard_get;
    clipboard_has_text = false;
    EXPECT_EQ(gui_paste_from_clipboard(), 0);
    EXPECT_FALSE(keyboard_is_typing());
    clipboard_has_text = true;
    clipboard_text = "";
    EXPECT_EQ(gui_paste_from_clipboard(), 0);
    EXPECT_FALSE(keyboard_is_typing());

    clipboard_text = "PRINT 2^8\nLIST\n";
    ASSERT_EQ(gui_paste_from_clipboard(), 1);
    EXPECT_EQ(type_all(), "PRINT 2[8\rLIST\r");

    // UTF-8 from the desktop: Latin-1 characters arrive as their single byte, others are left
    // out, and bytes that are not UTF-8 pass as they are.
    clipboard_text = "caf\xC3\xA9 \xE2\x82\xAC\xFF!";
    ASSERT_EQ(gui_paste_from_clipboard(), 1);
    EXPECT_EQ(type_all(), "caf\xE9 \xFF!");
}

// Needs no fixture: the function turns one string into another and touches neither the seam nor
// the buffer.
TEST(KeyboardText, TypeOptionUnescapesBackslashSequences) {
    struct Case {
        std::string arg;
        std::string text;
    };
    // Doubled backslashes are single ones in the argument, so "\\r" is the two characters a user
    // types. Real line feeds stay, and so do an unknown sequence and a lone backslash at the end.
    const Case cases[] = {
        {"\\r?6*7\\r", "\r?6*7\r"},
        {"A\\nB", "A\nB"},
        {"A\\r\\nB", "A\r\nB"},
        {"A\nB", "A\nB"},
        {"C:\\\\X", "C:\\X"},
        {"\\tX", "\tX"},
        {"\\x\\", "\\x\\"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyboard_unescape_text(c.arg), c.text) << "argument " << c.arg;
}

TEST_F(Keyboard, TypeOptionTextPressesReturnOncePerLineEnd) {
    // Unescaping comes first and gives real CR and LF characters, which the typing step then
    // folds: the escaped CR LF pair and the real line feed each end up as one Return.
    ASSERT_EQ(keyboard_type_text(keyboard_unescape_text("\\r?6*7\\r\\nLIST\nX")), 1);
    EXPECT_EQ(type_all(), "\r?6*7\rLIST\rX");
}

} // namespace

namespace {

TEST(KeyCodes, PhysicalKeysMapToTheirCodes) {
    struct Case {
        int evdev; // Linux input event code
        int vk;
    };
    // Left and right Shift, Ctrl and Alt share one code, as do Return and the keypad's Enter.
    // Keypad digits are not in numeric order on the Linux side. The last four entries have no key
    // code and give 0, including numbers below and far above the valid range.
    const Case cases[] = {
        {30, 'A'},  {44, 'Z'},  {11, '0'},  {2, '1'},   {28, VK_RETURN}, {96, VK_RETURN},
        {42, VK_SHIFT},  {54, VK_SHIFT},  {29, VK_CONTROL}, {97, VK_CONTROL},
        {56, VK_MENU},   {100, VK_MENU},  {14, VK_BACK},    {57, VK_SPACE},
        {39, VK_OEM_1},  {40, VK_OEM_7},  {26, VK_OEM_4},   {51, VK_OEM_COMMA},
        {59, VK_F1},     {62, VK_F1 + 3}, {82, VK_NUMPAD0}, {73, VK_NUMPAD0 + 9},
        {79, VK_NUMPAD0 + 1}, {105, VK_LEFT}, {110, VK_INSERT}, {111, VK_DELETE},
        {0, 0},          {125, 0},        {-1, 0},          {100000, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(vk_from_evdev(c.evdev), c.vk) << "event code " << c.evdev;
}

} // namespace
