// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware look-up: folder order, accepted names, the size check, the fallbacks and the
// messages that say what was missing, where it was looked for and what runs instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "firmware/firmware.h"
#include "firmware/open/open_firmware.h"
#include "host/emu.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "test_files.h"

namespace {
// Status messages in the order they were reported. They stand outside the fixture because the
// host's hook is a plain function with no object to reach; SetUp empties the list for each test.
std::vector<std::string> messages;
void collect(const char* text) { messages.emplace_back(text); }

// Points every folder of the look-up into a temporary tree.
class FirmwareLookup : public ::testing::Test {
protected:
    // Reports are made once per run, so firmware_forget_reports is needed here: without it a
    // message already given in an earlier test would be missing from this one's count. The
    // relative entry between sys1 and sys2 is there to be skipped by the look-up.
    void SetUp() override {
        setenv("PRISMORA_FIRMWARE", env_dir().c_str(), 1);
        setenv("XDG_DATA_HOME", (tmp.file("home")).c_str(), 1);
        setenv("XDG_DATA_DIRS", (tmp.file("sys1") + ":relative:" + tmp.file("sys2")).c_str(), 1);
        firmware_set_override_dir("");
        firmware_forget_reports();
        messages.clear();
        host = HostSeam{};
        host.status_text = collect;
    }
    // The environment and the override folder belong to the whole process, so they are cleared for
    // the tests that follow. The variables are removed, not put back to what they held before
    // SetUp.
    void TearDown() override {
        unsetenv("PRISMORA_FIRMWARE");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_DATA_DIRS");
        firmware_set_override_dir("");
        host = HostSeam{};
    }
    std::string env_dir() const { return tmp.file("env"); }
    std::string home_dir() const { return tmp.file("home/prismora/firmware"); }
    std::string sys2_dir() const { return tmp.file("sys2/prismora/firmware"); }
    // Creates the folder if needed and writes `size` bytes of `fill` there, so that one byte of a
    // loaded ROM tells which file it came from. The folder helpers give full paths while the
    // temporary tree's write is given a path relative to its root, hence the conversion. Returns
    // what write returns, which the tests look for in messages.
    std::string put(const std::string& dir, const std::string& name, size_t size, uint8_t fill) {
        std::filesystem::create_directories(dir);
        return tmp.write(std::filesystem::relative(dir + "/" + name, tmp.path()).string(),
                         std::vector<uint8_t>(size, fill));
    }
    TempDir tmp;
};
} // namespace

TEST_F(FirmwareLookup, FoldersAreSearchedInOrder) {
    firmware_set_override_dir(tmp.file("override"));
    std::vector<std::string> dirs = firmware_search_dirs();
    // The override, the environment's folder, the home folder and the two absolute system folders
    // make five; the folder beside the program comes last, so it is checked through back() and not
    // by index.
    ASSERT_GE(dirs.size(), 5u);
    EXPECT_EQ(dirs[0], tmp.file("override"));
    EXPECT_EQ(dirs[1], env_dir());
    EXPECT_EQ(dirs[2], home_dir());
    EXPECT_EQ(dirs[3], tmp.file("sys1/prismora/firmware"));
    EXPECT_EQ(dirs[4], sys2_dir()); // the relative entry is skipped
    EXPECT_EQ(dirs.back().substr(dirs.back().size() - 9), "/firmware"); // beside the program

    // Without the XDG variables their standard defaults apply. The empty override adds no entry,
    // so the environment's folder moves up to index 0.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
    firmware_set_override_dir("");
    dirs = firmware_search_dirs();
    EXPECT_EQ(dirs[0], env_dir());
    EXPECT_EQ(dirs[1], std::string(std::getenv("HOME")) + "/.local/share/prismora/firmware");
    EXPECT_EQ(dirs[2], "/usr/local/share/prismora/firmware");
    EXPECT_EQ(dirs[3], "/usr/share/prismora/firmware");
}

TEST_F(FirmwareLookup, EarlierFolderAndPreferredNameWin) {
    // The preferred name lies in the later folder and the alternative one in the earlier: 0x11
    // must win over 0x22, because the look-up tries both names in one folder before it goes on to
    // the next.
    put(sys2_dir(), "cgromv1.rom", 16384, 0x22);
    put(home_dir(), "cgenie.rom", 16384, 0x11);
    std::vector<uint8_t> rom(16384);
    EXPECT_EQ(firmware_get(FirmwareRole::BasicV1, rom.data(), rom.size()), 1);
    EXPECT_EQ(rom[0], 0x11); // the alternative name in an earlier folder
    put(home_dir(), "cgromv1.rom", 16384, 0x33);
    EXPECT_EQ(firmware_get(FirmwareRole::BasicV1, rom.data(), rom.size()), 1);
    EXPECT_EQ(rom[100], 0x33); // the preferred name in the same folder
    firmware_set_override_dir(tmp.file("override"));
    // Even under the alternative name, the file in the override folder beats the preferred name in
    // the home folder.
    put(tmp.file("override"), "cgenie.rom", 16384, 0x44);
    EXPECT_EQ(firmware_get(FirmwareRole::BasicV1, rom.data(), rom.size()), 1);
    EXPECT_EQ(rom[16383], 0x44);
    EXPECT_EQ(firmware_find(FirmwareRole::BasicV1), tmp.file("override") + "/cgenie.rom");
    // An alternative name is as good as the preferred one and gives no message.
    EXPECT_TRUE(messages.empty());
}

// The character set appears twice because it has two accepted names. Each case has a fresh folder
// as the override, so a file from one case cannot satisfy another.
TEST_F(FirmwareLookup, EachRoleHasItsNamesAndSize) {
    struct Case {
        FirmwareRole role;
        const char* name;
        size_t size;
    } cases[] = {
        {FirmwareRole::BasicV1, "cgromv1.rom", 16384},   {FirmwareRole::BasicV2, "cgromv2.rom", 16384},
        {FirmwareRole::BasicV2sn, "cgromv2sn.rom", 16384}, {FirmwareRole::DiskRom, "cgdos.rom", 8192},
        {FirmwareRole::Charset, "cgcharset.fnt", 2048},  {FirmwareRole::Charset, "cgenie1.fnt", 2048},
        {FirmwareRole::CharsetGerman, "cgcharset_de.fnt", 2048},
        {FirmwareRole::Charset2, "cgcharset2.fnt", 2048},
    };
    for (const Case& c : cases) {
        TempDir dir;
        firmware_set_override_dir(dir.path().string());
        dir.write(c.name, std::vector<uint8_t>(c.size, 0x5C));
        EXPECT_EQ(firmware_role_size(c.role), c.size) << c.name;
        std::vector<uint8_t> buf(c.size, 0);
        EXPECT_EQ(firmware_get(c.role, buf.data(), buf.size()), 1) << c.name;
        // The buffer started as zeros, so the fill value in its last byte shows that the file was
        // read to its end.
        EXPECT_EQ(buf[c.size - 1], 0x5C) << c.name;
    }
}

TEST_F(FirmwareLookup, WrongSizeIsRefusedAndTheSearchGoesOn) {
    // The environment's folder is searched before sys2, so the 8000-byte file is met first and
    // refused. The call still returns 1, since the good file further on is used, but the refusal
    // is reported with the path and both sizes.
    std::string bad = put(env_dir(), "cgdos.rom", 8000, 0x12);
    put(sys2_dir(), "cgdos.rom", 8192, 0x34);
    std::vector<uint8_t> rom(8192);
    EXPECT_EQ(firmware_get(FirmwareRole::DiskRom, rom.data(), rom.size()), 1);
    EXPECT_EQ(rom[0], 0x34);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(bad), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("8000"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("8192 expected"), std::string::npos) << messages[0];
    firmware_get(FirmwareRole::DiskRom, rom.data(), rom.size());
    EXPECT_EQ(messages.size(), 1u); // said once
}

TEST_F(FirmwareLookup, MissingFileFallsBackAndSaysWhatRunsInstead) {
    put(env_dir(), "cgromv2.rom", 100, 0x12); // too short to count
    std::vector<uint8_t> rom(16384, 0x00);
    // A return of 0 does not mean an untouched buffer: it has been filled with the fallback.
    EXPECT_EQ(firmware_get(FirmwareRole::BasicV2, rom.data(), rom.size()), 0);
    // The comparison stops where the folder text begins, because that part of the copy is
    // rewritten with the user's own folder and may differ from the built-in ROM.
    EXPECT_EQ(0, std::memcmp(rom.data(), open_firmware_rom, OPEN_FIRMWARE_FOLDER_TEXT))
        << "the open firmware";
    ASSERT_EQ(messages.size(), 2u); // the refused file, then the missing role
    const std::string& m = messages[1];
    EXPECT_NE(m.find("cgromv2.rom"), std::string::npos) << m;
    EXPECT_NE(m.find(env_dir()), std::string::npos) << m;
    EXPECT_NE(m.find(home_dir()), std::string::npos) << m;
    EXPECT_NE(m.find(sys2_dir()), std::string::npos) << m;
    EXPECT_NE(m.find("open firmware runs instead"), std::string::npos) << m;
    firmware_get(FirmwareRole::BasicV2, rom.data(), rom.size());
    EXPECT_EQ(messages.size(), 2u); // reported once per run

    // Filled with a value of its own first, so that a match with the open character set proves
    // that the fallback was copied.
    std::vector<uint8_t> font(2048, 0x77);
    EXPECT_EQ(firmware_get(FirmwareRole::Charset, font.data(), font.size()), 0);
    EXPECT_EQ(0, std::memcmp(font.data(), open_firmware_charset, font.size()));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[2].find("cgcharset.fnt or cgenie1.fnt"), std::string::npos) << messages[2];
    EXPECT_NE(messages[2].find("Prismora character set"), std::string::npos) << messages[2];

    std::vector<uint8_t> dos(8192, 0);
    EXPECT_EQ(firmware_get(FirmwareRole::DiskRom, dos.data(), dos.size()), 0);
    // There is no open disk ROM to fall back on: the zeroed buffer comes back filled with FFh, and
    // the message says that the machine runs without one.
    EXPECT_EQ(dos[0], 0xFF);
    EXPECT_NE(messages.back().find("without a disk ROM"), std::string::npos) << messages.back();
}

TEST_F(FirmwareLookup, FoldersAndOtherOddFilesAreNotFirmware) {
    // The environment's folder comes before the home folder, so the directory is met first. It
    // must be passed over with a message and must not end the search.
    std::filesystem::create_directories(env_dir() + "/cgromv1.rom"); // a folder by that name
    put(home_dir(), "cgromv1.rom", 16384, 0x66);
    std::vector<uint8_t> rom(16384);
    EXPECT_EQ(firmware_get(FirmwareRole::BasicV1, rom.data(), rom.size()), 1);
    EXPECT_EQ(rom[0], 0x66);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("not a regular file"), std::string::npos) << messages[0];
}

// The open boot ROM names the folder the BASIC ROM goes in: the user's own firmware folder as
// the look-up has it, the home folder as "~", in characters the machine prints.
TEST_F(FirmwareLookup, TheOpenFirmwareNamesTheUsersOwnFolder) {
    // Loads the BASIC ROM role with no ROM installed, checks that the bytes before the text are
    // unchanged, and returns the folder text found in the copy. strnlen keeps the read within the
    // text's room even when no zero byte ends it.
    auto folder_text = [] {
        std::vector<uint8_t> rom(16384);
        EXPECT_EQ(firmware_get(FirmwareRole::BasicV1, rom.data(), rom.size()), 0);
        firmware_forget_reports();
        EXPECT_EQ(0, std::memcmp(rom.data(), open_firmware_rom, OPEN_FIRMWARE_FOLDER_TEXT));
        const char* text = reinterpret_cast<const char*>(rom.data() + OPEN_FIRMWARE_FOLDER_TEXT);
        return std::string(text, strnlen(text, OPEN_FIRMWARE_FOLDER_SIZE));
    };
    // As built, before a folder is known.
    EXPECT_STREQ(reinterpret_cast<const char*>(open_firmware_rom + OPEN_FIRMWARE_FOLDER_TEXT),
                 "~/.local/share/prismora/firmware");

    // The path is expected whole, which relies on the temporary tree lying outside HOME and on the
    // path fitting the room.
    EXPECT_EQ(folder_text(), home_dir());
    // HOME is kept and set again at the end, because TearDown does not restore it.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(folder_text(), "~/.local/share/prismora/firmware");
    setenv("XDG_DATA_HOME", "/home/someone/data", 1);
    // The data folder lies under HOME, so /home/someone is shortened to "~" here as well.
    EXPECT_EQ(folder_text(), "~/data/prismora/firmware");
    setenv("XDG_DATA_HOME", "/tmp/caf\xc3\xa9", 1);
    EXPECT_EQ(folder_text(), "/tmp/caf?\?/prismora/firmware");
    // 301 characters do not fit, and a cut path would name a wrong folder, so the variable's name
    // stands in for its value.
    setenv("XDG_DATA_HOME", ("/" + std::string(300, 'd')).c_str(), 1);
    EXPECT_EQ(folder_text(), "$XDG_DATA_HOME/prismora/firmware") << "too long for its room";
    setenv("HOME", home.c_str(), 1);
}

// The one line the window shows for the running model: what it lacks, the BASIC ROM first,
// and what runs instead; nothing when it has all it uses.
TEST_F(FirmwareLookup, TheNoticeSaysWhatTheRunningModelLacks) {
    machine_init();
    struct Case {
        uint32_t config;
        std::vector<const char*> files; // installed ("my.rom": the custom BASIC ROM)
        const char* want;
    } cases[] = {
        {0, {}, "Not installed: cgromv1.rom and cgcharset.fnt; the Prismora open firmware runs instead."},
        {0, {"cgenie.rom"}, "Not installed: cgcharset.fnt; the Prismora character set is used instead."},
        {0, {"cgromv1.rom", "cgenie1.fnt"}, ""},
        {2, {"cgromv1.rom", "cgcharset.fnt"}, "Not installed: cgromv2.rom; the Prismora open firmware runs instead."},
        {1, {"cgromv2sn.rom", "cgcharset.fnt"}, ""},
        {CUSTOM_CONFIG, {"cgcharset.fnt", "my.rom"}, "Not installed: cgdos.rom; the machine runs without a disk ROM."},
        // A custom BASIC ROM that is not there: the first set runs in its place.
        {CUSTOM_CONFIG, {"cgcharset.fnt"},
         "Not installed: cgromv1.rom and cgdos.rom; the Prismora open firmware runs instead."},
    };
    // The active model and the custom model's settings are globals shared with other tests; they
    // are saved here and put back after the loop. The loop uses EXPECT, which does not leave the
    // test on a failure, so the restoring lines are still reached.
    const uint32_t active = active_machine_cfg;
    const MachineConfig custom = machine_cfg[CUSTOM_CONFIG];
    machine_cfg[CUSTOM_CONFIG].basic_rom = 3; // a file of its own
    machine_cfg[CUSTOM_CONFIG].expansion_rom = 0;
    for (const Case& c : cases) {
        TempDir dir;
        firmware_set_override_dir(dir.path().string());
        // Sizes must be the ones the look-up accepts, or a file would count as missing: 2048 bytes
        // for a character set, 16384 for a BASIC ROM.
        for (const char* f : c.files)
            dir.write(f, std::vector<uint8_t>(std::string(f).find(".fnt") != std::string::npos ? 2048 : 16384, 1));
        // The path is set in each case, but the file exists only where "my.rom" is listed. That is
        // how the last case gets a custom ROM that is named but not there, and falls back to
        // asking for cgromv1.rom.
        memory_set_basic_rom_path(dir.file("my.rom"));
        active_machine_cfg = c.config;
        EXPECT_EQ(emu_firmware_notice(), c.want) << machine_cfg[c.config].name;
    }
    memory_set_basic_rom_path("");
    active_machine_cfg = active;
    machine_cfg[CUSTOM_CONFIG] = custom;
}
