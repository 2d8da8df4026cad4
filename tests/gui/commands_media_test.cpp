// SPDX-License-Identifier: GPL-3.0-or-later
// The File and Tape menus' commands through their dialogs, in this process: snapshots saved
// and loaded back, memory saved as a CAS file and attached as a tape, the tape's detach and
// Play/Record, the sound recording's check mark, a screenshot under a chosen name, the drive
// labels of the disk menu.
#include <gtest/gtest.h>

#include <fstream>

#include "commands_test_util.h"
#include "machine/mem_cgenie.h"
#include "media/disk_drives.h"
#include "media/tape.h"
#include "sound/sound.h"

using namespace commands_test;

namespace {

// Runs menu commands that open file dialogs and checks what they leave in memory, in the menus and
// on disk. Each answer is prepared with answer_file_dialog before the command is given, because
// the checks that follow a command expect its dialog to be already dealt with. An answer is tied
// to a dialog by its title, and an empty name cancels. The files go to the test's own folder, so
// they can still be examined after run_gui has returned.
class CommandsMedia : public CommandsTest {
protected:
    CommandsMedia() : CommandsTest("commands-media") {}
};

constexpr uint32_t PROBE = 0x3000; // offset in RAM from 4000h: address 7000h

TEST_F(CommandsMedia, SnapshotSavedAndLoadedBackRestoresMemory) {
    bool done = false;
    // Pointers, because the flags are set only when the dialogs appear, after answer_file_dialog
    // has returned; a later step reads them.
    std::shared_ptr<bool> saved, loaded;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([] { gui_command(IDM_PAUSE); }),
         act([] { memory_get_ram()[PROBE] = 0x5A; }),
         act([&] {
             // Typed without an extension: the file must end up as state.vzs, the name loaded
             // below.
             saved = answer_file_dialog("Save snapshot as", dir_, "state", true);
             gui_command(IDM_SAVE_SNAPSHOT);
         }),
         act([&] {
             EXPECT_TRUE(*saved);
             // Overwritten between saving and loading, so that 5Ah can only come back from the
             // snapshot.
             memory_get_ram()[PROBE] = 0x00;
             loaded = answer_file_dialog("Load snapshot", dir_, "state.vzs", false);
             gui_command(IDM_LOAD_SNAPSHOT);
         }),
         [&] {
             EXPECT_TRUE(*loaded);
             EXPECT_EQ(memory_get_ram()[PROBE], 0x5A);
             return true;
         }},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    EXPECT_TRUE(fs::exists(dir_ / "state.vzs"));
}

TEST_F(CommandsMedia, CancelledDialogsDoNothing) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([] { gui_command(IDM_PAUSE); }),
                          act([&] {
                              answer_file_dialog("Save snapshot as", dir_, "", true);
                              gui_command(IDM_SAVE_SNAPSHOT);
                              answer_file_dialog("Save to WAV", dir_, "", true);
                              gui_command(IDM_SAVE_SOUND_WAV);
                              // Cancelling must not leave the entry checked as if a recording had
                              // begun.
                              EXPECT_FALSE(menubar_checked(IDM_SAVE_SOUND_WAV));
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    size_t files = 0;
    // Each comparison adds 0 or 1. The settings file p.ini is left out, and files in subfolders
    // are not seen because the iterator does not descend.
    for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file() && e.path().filename() != "p.ini";
    EXPECT_EQ(files, 0u);
}

// One file goes through the whole chain: written from memory, attached, played, rewound and
// detached, so each step needs the one before it.
TEST_F(CommandsMedia, MemorySavedAsCasIsAttachedAsATapeAndDetached) {
    bool done = false;
    const std::string cas = (dir_ / "dump.cas").string();
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([] { gui_command(IDM_PAUSE); }),
         act([&] {
             answer_file_dialog("Save memory as CAS file", dir_, "dump", true);
             gui_command(IDM_SAVE_MEMORY_CAS);
         }),
         act([&] {
             // A failed ASSERT leaves only this lambda, so a missing file skips the attaching
             // while the remaining steps still run.
             ASSERT_TRUE(fs::exists(cas));
             EXPECT_GT(fs::file_size(cas), 0u);
             answer_file_dialog("Attach CAS file", dir_, "dump.cas", false);
             gui_command(IDM_ATTACH_CAS);
         }),
         act([&] {
             EXPECT_EQ(status_message(), "CAS image attached: " + cas);
             EXPECT_TRUE(tape_cas_attached());
             gui_command(IDM_PLAY_RECORD);
             EXPECT_TRUE(menubar_checked(IDM_PLAY_RECORD));
             EXPECT_TRUE(tape_get_motor());
             // Rewinding also ends Play/Record, which is why the check mark is gone without a
             // second IDM_PLAY_RECORD.
             gui_command(IDM_REWIND);
             EXPECT_FALSE(menubar_checked(IDM_PLAY_RECORD));
             gui_command(IDM_DETACH_CAS);
             EXPECT_EQ(status_message(), "Tape image detached.");
             // EXPECT_STREQ tells a null pointer from an empty string, so the part must exist and
             // be empty.
             EXPECT_STREQ(statusbar_get_part_text(2), "");
             EXPECT_FALSE(tape_cas_attached());
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

TEST_F(CommandsMedia, SaveToWavChecksTheEntryWhileRecording) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(),
                          act([&] {
                              answer_file_dialog("Save to WAV", dir_, "sound", true);
                              gui_command(IDM_SAVE_SOUND_WAV);
                              EXPECT_TRUE(menubar_checked(IDM_SAVE_SOUND_WAV));
                              EXPECT_TRUE(sound_is_saving(nullptr));
                          }),
                          wait_for([n = 0]() mutable { return ++n > 10; }),
                          act([] {
                              // The key stops what the menu command started. No dialog answer is
                              // prepared, since stopping asks for no name.
                              commands_key('U', true, false);
                              EXPECT_FALSE(menubar_checked(IDM_SAVE_SOUND_WAV));
                              EXPECT_FALSE(sound_is_saving(nullptr));
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    ASSERT_TRUE(fs::exists(dir_ / "sound.wav"));
    // A plain WAV header takes 44 bytes, so a recording without any samples would still pass.
    EXPECT_GE(fs::file_size(dir_ / "sound.wav"), 44u);
}

TEST_F(CommandsMedia, ScreenshotAsPngUnderTheChosenName) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([&] {
                              answer_file_dialog("Save screenshot as", dir_, "picture.png", true);
                              gui_command(IDM_SCREENSHOT_AS);
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    ASSERT_TRUE(fs::exists(dir_ / "picture.png"));
    std::ifstream in(dir_ / "picture.png", std::ios::binary);
    // Zeroed first, so a file that is too short gives a mismatch and not stray bytes.
    char magic[8] = {};
    in.read(magic, 8);
    // A PNG file starts with the byte 89h and then the letters "PNG", hence the comparison of
    // bytes 1 to 3.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

// "Create WAV file..." and "Save screenshot as..." ask before they replace a file, whether the name was
// typed whole or completed by the default extension; declining leaves the file as it was.
TEST_F(CommandsMedia, CreateWavAndSaveScreenAsAskBeforeReplacingAFile) {
    // Each command is tried with the whole name and with the bare one. "old" must become old.wav
    // and "shot" must become shot.gif to meet the existing file.
    const struct {
        int command;
        const char* title;
        const char* existing;
        const char* typed;
    } rows[] = {
        {IDM_CREATE_WAV, "Create WAV file", "old.wav", "old.wav"},
        {IDM_CREATE_WAV, "Create WAV file", "old.wav", "old"},
        {IDM_SCREENSHOT_AS, "Save screenshot as", "shot.gif", "shot.gif"},
        {IDM_SCREENSHOT_AS, "Save screenshot as", "shot.gif", "shot"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.title) + " typing " + row.typed);
        const fs::path existing = dir_ / row.existing;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the program starts.
        std::ofstream(existing) << "keep me";
        bool done = false;
        std::shared_ptr<bool> asked;
        // A local copy, because the handler below captures by value and a member cannot be named
        // in such a capture.
        const fs::path dir = dir_;
        const std::string title = row.title;
        int status = run_gui(dir_, {"/h"},
                             {firmware_ready(), act([&] {
                                  answer_file_dialog(title, dir, row.typed, true);
                                  // The first answer enters the name, which brings up the
                                  // question. Its handler must prepare the second answer before it
                                  // replies, since the chooser returns under the same title.
                                  asked = dialog_test::when_shown(
                                      "Replace file?", [dir, title](Gtk::Window& q) {
                                          // "No": the chooser comes back and is cancelled.
                                          answer_file_dialog(title, dir, "", true);
                                          dynamic_cast<Gtk::Dialog&>(q).response(Gtk::RESPONSE_NO);
                                      });
                                  gui_command(row.command);
                              })},
                             done);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(done);
        // Without this, a command that never got as far as the question would also leave the file
        // unchanged and pass.
        EXPECT_TRUE(*asked);
        std::ifstream in(existing);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        // Compared in full, so a file that was emptied, lengthened or replaced fails.
        EXPECT_EQ(content, "keep me");
    }
}

TEST_F(CommandsMedia, DiskMenuLabelsFollowTheDrives) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([] {
                              // The identifiers of the drives are consecutive, so + 2 is drive 2.
                              // The underscore marks the digit as the entry's mnemonic.
                              EXPECT_EQ(commands_label(IDM_ATTACH_DISK0 + 2), "Drive :_2 - <no disk>");
                              EXPECT_EQ(commands_label(IDM_DETACH_DISK0 + 3), "Drive :_3");
                              // Detaching with every drive empty is allowed and leaves the label
                              // as it was.
                              gui_command(IDM_DETACH_ALL);
                              EXPECT_EQ(commands_label(IDM_ATTACH_DISK0), "Drive :_0 - <no disk>");
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

} // namespace
