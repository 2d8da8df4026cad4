// SPDX-License-Identifier: GPL-3.0-or-later
// Cassette files: the memory dump as a machine-code tape, names, the text header, the kind
// of a tape, the BASIC conversion, and the deck's byte reads and writes through the traps.
#include "core/cpu.h"
#include "host/host.h"
#include "media/cas.h"
#include "media/tape.h"
#include "media_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using namespace media_test;

namespace {

using CasTest = TapeFilesTest;

// The zeroed struct supplies the terminators: strncpy copies at most size - 1 characters, so a
// longer text is cut and the last byte of each field stays 0.
TapeDumpAddresses addresses(const char* from, const char* end, const char* start) {
    TapeDumpAddresses a{};
    std::strncpy(a.from, from, sizeof a.from - 1);
    std::strncpy(a.end, end, sizeof a.end - 1);
    std::strncpy(a.start, start, sizeof a.start - 1);
    return a;
}

// Builds the first 264 bytes of a machine-code tape: 256 leader bytes, the sync byte 66h, the kind
// byte 55h and the name. Exactly six characters are read from name6 without looking for a
// terminator, so a shorter name must be padded with blanks by the caller.
std::vector<uint8_t> system_head(const char* name6) {
    std::vector<uint8_t> v(256, 0xAA);
    v.push_back(0x66);
    v.push_back(0x55);
    v.insert(v.end(), name6, name6 + 6);
    return v;
}

} // namespace

TEST_F(CasTest, DumpOfTwoPagesIsTheMachineCodeLayout) {
    // 7 is odd, so the low byte of a * 7 + 3 takes each of the 256 values once per page, and both
    // pages hold the same bytes (03h, 0Ah, 11h, ...). The two blocks can therefore differ only in
    // their address and checksum.
    for (uint32_t a = 0x7000; a < 0x7200; ++a) mem_write(a, static_cast<uint8_t>(a * 7 + 3));
    // the name comes from the part after the last separator, "\" as well as "/"
    auto path = dir / "C:\\GAMES\\space.cas";
    auto a = addresses("7000", "71FF", "7000");
    ASSERT_EQ(tape_dump_cas(path.c_str(), &a), 1);
    EXPECT_EQ(status.last(), "CAS file saved: " + path.string());

    std::vector<uint8_t> expect = system_head("SPACE ");
    for (uint32_t page = 0x70; page <= 0x71; ++page) {
        // The count is a single byte, so a full block of 256 is written as 00h. The address
        // follows, low byte first.
        expect.insert(expect.end(), {0x3C, 0x00, 0x00, static_cast<uint8_t>(page)});
        // The checksum starts from the address bytes, and the low one is 0 here. The data of a
        // page adds up to 7F80h, which leaves 80h, so the blocks end in F0h for page 70h and F1h
        // for page 71h.
        uint8_t sum = static_cast<uint8_t>(page);
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t v = static_cast<uint8_t>((page << 8 | i) * 7 + 3);
            expect.push_back(v);
            sum = static_cast<uint8_t>(sum + v);
        }
        expect.push_back(sum);
    }
    // The closing record is 78h and the entry address 7000h, low byte first, with no checksum
    // after it.
    expect.insert(expect.end(), {0x78, 0x00, 0x70});
    auto got = read_file(path);
    // 264 bytes of head, two blocks of 4 + 256 + 1 bytes and 3 closing bytes make 789. The size is
    // checked on its own because it tells more than a failed comparison of the whole contents.
    EXPECT_EQ(got.size(), 789u);
    EXPECT_EQ(got, expect);
}

TEST_F(CasTest, DumpBlockLengthsAndEntryDefault) {
    struct Case {
        const char* from;
        const char* end;
        const char* start;
        // The end address belongs to the range: 7000-7100 is 257 bytes, hence a full block and one
        // of a single byte.
        std::vector<uint32_t> counts; // bytes per block
        uint16_t entry;
    };
    const Case cases[] = {
        {"7000", "7000", "7000", {1}, 0x7000},
        {"7000", "7100", "7010", {256, 1}, 0x7010},
        // an entry text that does not parse: the address after the last byte saved
        {"7000", "7002", "zz", {3}, 0x7003},
    };
    for (const Case& c : cases) {
        // The cases share one file name, and the third tape (275 bytes) is shorter than the second
        // (534), so the size check below also fails if a dump leaves the tail of an earlier file
        // behind.
        auto path = dir / "blk.cas";
        auto a = addresses(c.from, c.end, c.start);
        ASSERT_EQ(tape_dump_cas(path.c_str(), &a), 1);
        auto got = read_file(path);
        // The first block starts after the leader, the sync and kind bytes, and the six-character
        // name.
        size_t pos = 256 + 2 + 6;
        uint32_t addr = 0x7000;
        for (uint32_t count : c.counts) {
            // Stops the test before the reads below could run past the end of a tape that is too
            // short.
            ASSERT_LT(pos + 4, got.size());
            EXPECT_EQ(got[pos], 0x3C);
            // The cast turns a count of 256 into the 00h that stands for it on the tape.
            EXPECT_EQ(got[pos + 1], static_cast<uint8_t>(count));
            EXPECT_EQ(got[pos + 2] | got[pos + 3] << 8, static_cast<int>(addr));
            // The 5 bytes around the data are the 3Ch marker, the count, two address bytes and the
            // checksum.
            pos += 5 + count;
            addr += count;
        }
        ASSERT_EQ(got.size(), pos + 3) << c.end;
        EXPECT_EQ(got[pos], 0x78);
        EXPECT_EQ(got[pos + 1] | got[pos + 2] << 8, c.entry);
    }
}

// An end below the start must be refused without leaving even an empty file behind.
TEST_F(CasTest, ReversedRangeWritesNoFile) {
    auto path = dir / "none.cas";
    auto a = addresses("7100", "7000", "7000");
    EXPECT_EQ(tape_dump_cas(path.c_str(), &a), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(status.last().find("Nothing saved"), std::string::npos);
}

// The folder is never created, so the file cannot be opened; the dump has to return 0 and report
// it.
TEST_F(CasTest, DumpToAnUnwritablePlaceFails) {
    auto path = dir / "no-such-folder" / "x.cas";
    auto a = addresses("7000", "7001", "7000");
    EXPECT_EQ(tape_dump_cas(path.c_str(), &a), 0);
    EXPECT_NE(status.last().find("Error saving CAS file"), std::string::npos);
}

// The name is six upper-case characters, cut or padded with blanks. A dot in a folder name does
// not count, and the name ends at the first dot of the file part: x-1.y.cas gives X-1, where
// stripext would leave x-1.y. A file part that starts with its dot gives six blanks.
TEST(CasNames, FromTheFileNamePart) {
    const std::pair<const char*, const char*> cases[] = {
        {"game2.cas", "GAME2 "},
        {"C:\\GAMES\\space.cas", "SPACE "},
        {"/home/u/Invaders.cas", "INVADE"},
        {"/a.b/x-1.y.cas", "X-1   "},
        {"/tmp/.cas", "      "},
    };
    for (auto [path, name] : cases) EXPECT_EQ(cas_program_name(path), name) << path;
}

TEST(CasHeader, SizeOfTheVirtualTapeHeader) {
    std::string sig = "Colour Genie - Virtual Tape File";
    auto with = [&](const std::string& text, std::vector<uint8_t> tail) {
        std::vector<uint8_t> v(sig.begin(), sig.end());
        v.insert(v.end(), text.begin(), text.end());
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // The signature is 32 characters and the text 11, so the zero that ends the header is byte 43
    // and the size, which includes it, is 44: the offset of the sync byte.
    auto h44 = with("\r\n123456789", {0x00, 0x66, 0x55});
    EXPECT_EQ(cas_header_size_of(h44.data(), h44.size()), 44u);
    // A zero that is not followed by 66h does not end a header, and neither does text that runs to
    // the end of the data; both count as no header, size 0.
    auto no_sync = with("\r\nabc", {0x00, 0x55});
    EXPECT_EQ(cas_header_size_of(no_sync.data(), no_sync.size()), 0u);
    auto no_zero = with("\r\nabc", {});
    EXPECT_EQ(cas_header_size_of(no_zero.data(), no_zero.size()), 0u);
    std::vector<uint8_t> plain(256, 0xAA);
    EXPECT_EQ(cas_header_size_of(plain.data(), plain.size()), 0u);
    EXPECT_EQ(cas_header_size_of(nullptr, 0), 0u);
}

TEST(CasKind, LeaderSyncAndKindByte) {
    auto system = system_head("SPACE ");
    system.insert(system.end(), {0x3C, 0x01, 0x00, 0x70, 0xC9, 0xA9, 0x78, 0x00, 0x70});
    // The name is one character short and no block follows, yet this must still count as a SYSTEM
    // tape.
    auto short_system = std::vector<uint8_t>(256, 0xAA);
    short_system.insert(short_system.end(), {0x66, 0x55, 'S', 'P', 'A', 'C', 'E'});
    auto basic = std::vector<uint8_t>(256, 0xAA);
    basic.insert(basic.end(), {0x66, 0xD3});
    auto leader_then_zero = std::vector<uint8_t>(256, 0xAA);
    leader_then_zero.push_back(0x00);
    auto zeros = std::vector<uint8_t>(300, 0x00);
    // a BASIC program saved under the name "U": 55h after the sync, but no SYSTEM blocks
    auto basic_u = std::vector<uint8_t>(255, 0xAA);
    // Read as a SYSTEM tape, the six bytes after 55h would be the name and the next one a block
    // marker, but 48h stands there instead of 3Ch.
    basic_u.insert(basic_u.end(), {0x66, 0x55, 0x10, 0x58, 0x0A, 0x00, 0xB2, 0x22, 0x48, 0x00});
    // the bytes the machine reads: the leader as a run of sync bytes
    auto raw_system = system;
    // The original sync byte follows these, so 257 bytes of 66h come before the kind byte. Taking
    // the byte after the first 66h as the kind would fail here.
    std::fill(raw_system.begin(), raw_system.begin() + 256, 0x66);
    auto raw_basic = std::vector<uint8_t>(257, 0x66);
    raw_basic.insert(raw_basic.end(), {'P', 0x10, 0x58, 0x0A, 0x00, 0xB2, 0x22, 0x48, 0x00});
    std::string sig = "Colour Genie - Virtual Tape File\r\ntext";
    std::vector<uint8_t> header(sig.begin(), sig.end());
    header.push_back(0);
    // The leader is left out so that 66h comes directly after the zero, as the header check
    // requires.
    header.insert(header.end(), system.begin() + 256, system.end());

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int kind;
        // The first character of the name on the tape, compared for SYSTEM tapes only; the 0 in
        // the other cases is not checked.
        uint8_t name;
    };
    const Case cases[] = {
        {"system", system, CAS_KIND_SYSTEM, 'S'},
        {"system, name only", short_system, CAS_KIND_SYSTEM, 'S'},
        {"basic", basic, CAS_KIND_BASIC, 0},
        {"leader then 0", leader_then_zero, CAS_KIND_NONE, 0},
        {"zeros only", zeros, CAS_KIND_BASIC, 0},
        {"basic named U", basic_u, CAS_KIND_BASIC, 0},
        {"text header", header, CAS_KIND_SYSTEM, 'S'},
        {"system, leader of sync bytes", raw_system, CAS_KIND_SYSTEM, 'S'},
        {"basic, leader of sync bytes", raw_basic, CAS_KIND_BASIC, 0},
        {"sync bytes only", std::vector<uint8_t>(300, 0x66), CAS_KIND_BASIC, 0},
        {"empty", {}, CAS_KIND_NONE, 0},
    };
    for (const Case& c : cases) {
        uint8_t name = 0;
        EXPECT_EQ(cas_kind_of(c.bytes.data(), c.bytes.size(), &name), c.kind) << c.what;
        if (c.kind == CAS_KIND_SYSTEM) {
            EXPECT_EQ(name, c.name) << c.what;
        }
    }
}

// Finding the kind must not use up the tape: the CLOAD or SYSTEM that follows needs the leader, so
// the next read gives AAh again.
TEST_F(CasTest, KindOfTheAttachedTapeRewindsIt) {
    auto path = dir / "s.cas";
    write_file(path, system_head("SPACE "));
    uint8_t name = 0;
    EXPECT_EQ(tape_cas_type(&name), CAS_KIND_NONE); // nothing attached
    ASSERT_EQ(tape_attach_cas(path.c_str()), 1);
    EXPECT_STREQ(tape_get_cas_name(), path.c_str());
    EXPECT_EQ(tape_cas_type(&name), CAS_KIND_SYSTEM);
    EXPECT_EQ(name, 'S');
    EXPECT_EQ(tape_read_one_byte(), 0xAA); // back at the start
}

// The two idle values differ: 00h without a tape, FFh past the end of one, however often it is
// read. The tape does not start over.
TEST_F(CasTest, ReadsBytesThenFFAtTheEnd) {
    EXPECT_EQ(tape_read_one_byte(), 0x00); // nothing attached
    auto path = dir / "b.cas";
    write_file(path, {0x12, 0x34});
    ASSERT_EQ(tape_attach_cas(path.c_str()), 1);
    EXPECT_EQ(tape_read_one_byte(), 0x12);
    EXPECT_EQ(tape_read_one_byte(), 0x34);
    EXPECT_EQ(tape_read_one_byte(), 0xFF);
    EXPECT_EQ(tape_read_one_byte(), 0xFF);
    tape_detach_cas();
    EXPECT_STREQ(tape_get_cas_name(), "");
    EXPECT_EQ(tape_read_one_byte(), 0x00);
}

// A failed attach must leave both the name and the position of the tape already in the deck, so
// the next read still gives its first byte.
TEST_F(CasTest, AttachFailureKeepsTheDeckAsItWasForAMissingFile) {
    EXPECT_EQ(tape_attach_cas(""), 0);
    EXPECT_EQ(tape_attach_cas((dir / "missing.cas").c_str()), 0);
    EXPECT_NE(status.last().find("Error opening image"), std::string::npos);
    EXPECT_EQ(tape_cas_attached(), 0u);
    auto keep = dir / "keep.cas";
    write_file(keep, {0x42});
    ASSERT_EQ(tape_attach_cas(keep.c_str()), 1);
    EXPECT_EQ(tape_attach_cas((dir / "missing.cas").c_str()), 0);
    EXPECT_STREQ(tape_get_cas_name(), keep.c_str());
    EXPECT_EQ(tape_read_one_byte(), 0x42);
}

// The header is 32 + 2 + 9 characters and the zero, 44 bytes. After one read the position is 1, so
// the skip goes to 44 and the next byte is 66h. The position is then 45, outside the header, and a
// second skip must not go back to 44, or 66h would be read twice.
TEST_F(CasTest, SkipHeaderMovesOnlyFromInsideTheHeader) {
    std::string sig = "Colour Genie - Virtual Tape File\r\n123456789";
    std::vector<uint8_t> v(sig.begin(), sig.end());
    v.insert(v.end(), {0x00, 0x66, 0x55, 0x41});
    auto path = dir / "h.cas";
    write_file(path, v);
    ASSERT_EQ(tape_attach_cas(path.c_str()), 1);
    EXPECT_EQ(tape_get_cas_header_size(), 44u);
    EXPECT_EQ(tape_read_one_byte(), 'C'); // trap 0 reads the first byte, then skips
    tape_cas_skip_header();
    EXPECT_EQ(tape_read_one_byte(), 0x66);
    tape_cas_skip_header(); // past the header: stays
    EXPECT_EQ(tape_read_one_byte(), 0x55);
}

TEST_F(CasTest, SaveAsksForANameAndPutsTheFileInPlaceWhenTheTapeCloses) {
    // Static, so that the lambda below can use it without a capture and it still exists if the
    // hook is called after this test.
    static std::string answer;
    answer = (dir / "saved.cas").string();
    host.select_file = [](FileDialogKind kind, std::string& p) {
        // Any other kind of dialog is answered as cancelled, so the save succeeds only if it asks
        // for the right one.
        if (kind != FileDialogKind::SaveCas) return 0;
        p = answer;
        return 1;
    };
    auto old = dir / "old.cas";
    write_file(old, {1, 2, 3});
    ASSERT_EQ(tape_attach_cas(old.c_str()), 1);

    tape_write_case_header(); // the trap at the start of CSAVE
    EXPECT_STREQ(tape_get_cas_name(), answer.c_str());
    for (uint8_t b : {0xAA, 0x66, 0x41}) tape_write_one_byte(b);
    // written to a temporary file beside it: the name is taken only by the complete tape
    EXPECT_FALSE(std::filesystem::exists(answer));
    EXPECT_EQ(read_file(old), (std::vector<uint8_t>{1, 2, 3}));

    // a second save asks again and starts a new file; the first is complete then
    answer = (dir / "second.cas").string();
    // answer already names the second file at this point, so the first tape can get its proper
    // name only if the deck kept the path chosen earlier.
    tape_write_case_header();
    EXPECT_EQ(read_file(dir / "saved.cas"), (std::vector<uint8_t>{0xAA, 0x66, 0x41}));
    tape_write_one_byte(0x55);
    tape_detach_cas();
    EXPECT_EQ(read_file(answer), (std::vector<uint8_t>{0x55}));
    EXPECT_EQ(status.last(), "CAS file saved: " + answer);
}

// After a cancelled save the deck has no name to show, but the old tape stays attached. The byte
// written must reach neither the file nor the position: the next read still gives 7, the first
// byte.
TEST_F(CasTest, CancelledSaveKeepsTheAttachedTapeAndDropsBytes) {
    host.select_file = [](FileDialogKind, std::string&) { return 0; };
    auto old = dir / "old.cas";
    write_file(old, {7, 8});
    ASSERT_EQ(tape_attach_cas(old.c_str()), 1);
    tape_write_case_header();
    EXPECT_STREQ(tape_get_cas_name(), "");
    EXPECT_EQ(status.last(), "Tape save not written: no file was chosen.");
    tape_write_one_byte(0x99);
    EXPECT_EQ(read_file(old), (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(tape_cas_attached(), 1u);
    EXPECT_EQ(tape_read_one_byte(), 7);
}

// The dialog succeeds but the file cannot be created, since its folder does not exist. Bytes
// written afterwards have nowhere to go and must be dropped quietly.
TEST_F(CasTest, SaveToAnUnwritablePlaceIsReported) {
    static std::string answer;
    answer = (dir / "missing-folder" / "x.cas").string();
    host.select_file = [](FileDialogKind, std::string& p) {
        p = answer;
        return 1;
    };
    tape_write_case_header();
    EXPECT_NE(status.last().find("Error creating CAS file"), std::string::npos);
    tape_write_one_byte(0x12); // lost, no crash
    EXPECT_EQ(tape_cas_attached(), 0u);
}

TEST_F(CasTest, TokenizedBasicBecomesATemporaryTape) {
    auto path = dir / "demo.bas";
    write_file(path, {0xFF, 0x12, 0x34});
    EXPECT_EQ(is_tokenized_bas(path.c_str()), 1);
    ASSERT_EQ(bas_to_cas_open(path.c_str()), 1);
    // the layout CSAVE writes: leader, sync, name, program
    std::vector<uint8_t> expect(256, 0xAA);
    // The FFh that marks a tokenized file is not copied. The name is the first letter of the file
    // name in upper case, and the closing 1Ah is added by the conversion, as the file does not
    // hold it.
    expect.insert(expect.end(), {0x66, 'D', 0x12, 0x34, 0x1A});
    // tape_cas_next_byte reports the end through its result, so the loop stops there;
    // tape_read_one_byte would go on giving FFh.
    std::vector<uint8_t> got;
    uint8_t b;
    while (tape_cas_next_byte(&b)) got.push_back(b);
    EXPECT_EQ(got, expect);
    EXPECT_STREQ(tape_get_cas_name(), ""); // nothing is ever saved into it
    uint8_t name = 0;
    // The loop above has left the tape at its end, so the kind must be found from the start and
    // not from the current position.
    EXPECT_EQ(tape_cas_type(&name), CAS_KIND_BASIC);
    EXPECT_EQ(read_file(path), (std::vector<uint8_t>{0xFF, 0x12, 0x34}));
}

// A file that is missing or does not start with FFh must be turned down before the deck is
// touched: the attached tape keeps its name and its first byte is still to come.
TEST_F(CasTest, PlainTextIsNotTokenizedAndConversionLeavesTheTape) {
    auto text = dir / "list.txt";
    write_file(text, {'1', '0', ' ', 'P'});
    auto cas = dir / "keep.cas";
    write_file(cas, {0x42});
    ASSERT_EQ(tape_attach_cas(cas.c_str()), 1);
    EXPECT_EQ(is_tokenized_bas(text.c_str()), 0);
    EXPECT_EQ(is_tokenized_bas((dir / "missing.bas").c_str()), 0);
    EXPECT_EQ(bas_to_cas_open(text.c_str()), 0);
    EXPECT_EQ(bas_to_cas_open((dir / "missing.bas").c_str()), 0);
    EXPECT_STREQ(tape_get_cas_name(), cas.c_str());
    EXPECT_EQ(tape_read_one_byte(), 0x42);
}

// Both functions change the text in place, so they are given arrays and not string literals.
// stripext cuts at the last dot only, and a text without a dot stays whole.
TEST(CasText, UpperAndStripExtension) {
    char a[] = "Demo.1.bas";
    stripext(a);
    EXPECT_STREQ(a, "Demo.1");
    str_to_upper(a);
    EXPECT_STREQ(a, "DEMO.1");
    char b[] = "noext";
    stripext(b);
    EXPECT_STREQ(b, "noext");
}
