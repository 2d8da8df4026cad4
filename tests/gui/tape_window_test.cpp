// SPDX-License-Identifier: GPL-3.0-or-later
// Tapes and typing in the window: a recording autostarted from the menu loads with its
// progress beside the counter and runs; one attached from the menu plays when SYSTEM is typed
// by hand, its progress shown whole; a damaged one says so in the message bar; "Save tape as
// CAS..." writes what is on it; the "Fast tape loading" and "Tape speed correction" entries
// and their preferences; a paste on the machine's own ROM arrives whole while the ROM lists and
// runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "commands_test_util.h"
#include "host/gtk/infobar.h"
#include "host/gtk/statusbar.h"
#include "host/host.h"
#include "input/vk.h"
#include "test_files.h"
#include "media/tape.h"
#include "tape_recorder.h"

using namespace commands_test;

namespace {

class TapeWindow : public CommandsTest {
protected:
    TapeWindow() : CommandsTest("tape-window") {}
    // A machine-code program recorded by the emulator at 22050 Hz into the test's folder; with
    // `damage`, the first block's checksum is wrong by that much.
    std::vector<uint8_t> record(const std::string& name, uint8_t damage = 0) {
        using namespace tape_recordings;
        cas_ = system_cas("SHOWN", padded_message_program("FROM THE RECORDING", 600), 0x7000);
        std::vector<uint8_t> recorded = cas_;
        recorded[256 + 8 + 4 + 256] += damage; // after the leader, 66h 55h, the name, the block's head
        machine_boot("");
        EXPECT_TRUE(record_cas(recorded, (dir_ / name).string(), 22050, 16));
        return cas_;
    }
    std::vector<uint8_t> cas_;
};

std::vector<uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The screen's lines `lines` appear in this order.
bool in_order(const std::string& screen, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = screen.find("\n" + line + " ", at);
        if (found == std::string::npos) return false;
        at = found + 1;
    }
    return true;
}

// Every text the tape part of the status bar is given, seen as it is set: a fast-loading
// recording can play from start to end between two looks at the bar.
void (*shown_part_text)(int, const char*) = nullptr;
bool percent_shown = false, percent_whole = true;
void watch_part_text(int part, const char* text) {
    shown_part_text(part, text);
    if (part == 2 && std::strchr(text, '%')) {
        percent_shown = true;
        percent_whole = percent_whole && statusbar_part_shown_whole(2);
    }
}

// Keys pressed and let go as a person types them, in the background so that the window's loop
// sees each as it comes.
void type_keys(const std::string& keys) {
    std::system(("(xdotool search --name '^Prismora - ' windowfocus --sync key --delay 120 " + keys +
                 ") >/dev/null 2>&1 &")
                    .c_str());
}

} // namespace

// The paste command is typed as a person types it: Alt and V pressed, Alt let go first, V
// held on for two seconds while the ROM lists and runs (a key held from before the paste is
// no key pressed to stop it).
TEST_F(TapeWindow, APasteOnTheRealRomListsRunsAndTypesTheLineAfter) {
    std::string firmware = real_firmware_dir();
    if (firmware.empty()) GTEST_SKIP() << "the machine's BASIC ROM (cgenie.rom) is not present";
    const std::vector<std::string> expected = {">LIST", "10 PRINT \"HEL\";\"LO\"", ">RUN",
                                               "HELLO", ">?\"AFTER\"", "AFTER"};
    const std::string paste = "\n10 PRINT \"HEL\";\"LO\"\nLIST\nRUN\n?\"AFTER\"\n";
    const fs::path typed = dir_ / "typed";
    bool done = false;
    int status = run_gui(
        dir_, {"/h", "--firmware", firmware},
        {wait_for([] { return screen_text().find("MEM SIZE?") != std::string::npos; }),
         act([&] { Gtk::Clipboard::get()->set_text(paste); }),
         [&] { return Gtk::Clipboard::get()->wait_for_text() == paste; },
         act([&] {
             // in the background, so that the window's loop sees each key as it comes
             const std::string keys = "windowfocus --sync sleep 0.3 keydown alt sleep 0.2 keydown v "
                                      "sleep 0.2 keyup alt sleep 2 keyup v";
             std::system(("(xdotool search --name '^Prismora - ' " + keys + "; touch " +
                          typed.string() + ") >/dev/null 2>&1 &")
                             .c_str());
         }),
         wait_for([&] { return in_order("\n" + screen_text(), expected); }),
         wait_for([&] { return fs::exists(typed); })}, // every key let go again
        done, 30);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << screen_text();
    EXPECT_EQ(screen_text().find("?SN ERROR"), std::string::npos) << screen_text();
}

TEST_F(TapeWindow, AnAutostartedRecordingShowsItsProgressLoadsAndRuns) {
    record("show.wav");
    bool done = false;
    percent_shown = false;
    std::shared_ptr<bool> chosen;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([&] {
             shown_part_text = host.status_part_text;
             host.status_part_text = watch_part_text;
             chosen = answer_file_dialog("Autostart file", dir_, "show.wav", false);
             gui_command(IDM_AUTOSTART);
         }),
         // The message comes with the load's last step, once the frames it waits for have run.
         wait_for([&] {
             return *chosen && status_message().find("machine-code program \"SHOWN \" found on "
                                                     "the recording") != std::string::npos;
         }),
         wait_for([&] { return screen_text().find("FROM THE RECORDING") != std::string::npos; }),
         wait_for([] { return !tape_get_motor(); })},
        done);
    EXPECT_EQ(status, 0);
    if (host.status_part_text == watch_part_text) host.status_part_text = shown_part_text;
    EXPECT_TRUE(done) << screen_text();
    EXPECT_TRUE(percent_shown);
}

// Attached from the menu the recording is in play: SYSTEM typed by hand starts the motor, the
// program loads with its progress shown whole beside the counter, and the motor stops when
// the machine has read it.
TEST_F(TapeWindow, ARecordingAttachedFromTheMenuPlaysWhenSystemIsTypedByHand) {
    record("hand.wav");
    bool done = false;
    percent_shown = false;
    percent_whole = true;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([&] {
             shown_part_text = host.status_part_text;
             host.status_part_text = watch_part_text;
             answer_file_dialog("Attach recording", dir_, "hand.wav", false);
             gui_command(IDM_ATTACH_WAV);
         }),
         [&] {
             EXPECT_NE(status_message().find("in play"), std::string::npos) << status_message();
             EXPECT_EQ(tape_get_remote(), 1u);
             EXPECT_EQ(tape_get_motor(), 0u); // until the machine reads the cassette
             return true;
         },
         act([] { type_keys("s y s t e m Return"); }),
         wait_for([] { return screen_text().find("*?") != std::string::npos; }),
         act([] { type_keys("s Return"); }),
         // loaded: the motor has stopped and the next "*?" asks what to start
         wait_for([] { return !tape_get_motor() && screen_text().rfind("*?") > screen_text().find("*?"); }),
         act([] { type_keys("slash Return"); }),
         wait_for([&] { return screen_text().find("FROM THE RECORDING") != std::string::npos; })},
        done, 60);
    EXPECT_EQ(status, 0);
    if (host.status_part_text == watch_part_text) host.status_part_text = shown_part_text;
    EXPECT_TRUE(done) << screen_text();
    EXPECT_TRUE(percent_shown);
    EXPECT_TRUE(percent_whole) << "the counter's part cuts \"0000 00%\" short";
}

// An autostarted recording whose program the machine would read damaged: the message bar says
// so, and the machine is left to read it as it would.
TEST_F(TapeWindow, ADamagedRecordingSaysSoInTheMessageBar) {
    record("damaged.wav", 1);
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([&] {
                              answer_file_dialog("Autostart file", dir_, "damaged.wav", false);
                              gui_command(IDM_AUTOSTART);
                          }),
                          [] {
                              EXPECT_TRUE(infobar_visible());
                              EXPECT_EQ(infobar_kind(), InfoKind::Error);
                              EXPECT_NE(infobar_text().find("is damaged"), std::string::npos) << infobar_text();
                              EXPECT_NE(infobar_text().find("1 of them with a wrong checksum"), std::string::npos)
                                  << infobar_text();
                              EXPECT_EQ(tape_wav_attached(), 1u);
                              return true;
                          }},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

TEST_F(TapeWindow, SaveTapeAsCasWritesTheProgramOnTheAttachedRecording) {
    std::vector<uint8_t> cas = record("saved.wav");
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([] { gui_command(IDM_SAVE_TAPE_CAS); }),
         [] {
             EXPECT_NE(status_message().find("No recording is attached"), std::string::npos);
             return true;
         },
         act([&] {
             answer_file_dialog("Attach recording", dir_, "saved.wav", false);
             gui_command(IDM_ATTACH_WAV);
         }),
         act([&] {
             answer_file_dialog("Save tape as CAS file", dir_, "decoded", true);
             gui_command(IDM_SAVE_TAPE_CAS);
         }),
         [&] {
             EXPECT_NE(status_message().find("CAS file saved: " + (dir_ / "decoded.cas").string()),
                       std::string::npos)
                 << status_message();
             EXPECT_NE(status_message().find("checksums correct"), std::string::npos);
             EXPECT_TRUE(tape_wav_attached()); // the recording stays attached
             return true;
         }},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(file_bytes(dir_ / "decoded.cas"), cas);
}

TEST_F(TapeWindow, FastLoadingAndSpeedCorrectionAreMenuOptionsKeptInThePreferences) {
    struct Option {
        int id;
        uint32_t (*get)();
        const char* saved;
    };
    const Option options[] = {{IDM_FAST_TAPE, tape_get_fast_loading, "FastTapeLoading=0"},
                              {IDM_TAPE_SPEED, tape_get_speed_correction, "TapeSpeedCorrection=0"}};
    for (const Option& o : options) {
        bool done = false;
        int status = run_gui(dir_, {"/h"},
                             {firmware_ready(), act([&] {
                                  EXPECT_TRUE(menubar_checked(o.id));
                                  EXPECT_EQ(o.get(), 1u);
                                  menubar_activate(o.id); // as a click on the entry
                                  EXPECT_FALSE(menubar_checked(o.id));
                                  EXPECT_EQ(o.get(), 0u);
                              })},
                             done);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(done);
        std::vector<uint8_t> ini = file_bytes(dir_ / "p.ini");
        EXPECT_NE(std::string(ini.begin(), ini.end()).find(o.saved), std::string::npos);
        // the next start reads it
        done = false;
        status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([&] {
                              EXPECT_FALSE(menubar_checked(o.id));
                              EXPECT_EQ(o.get(), 0u);
                              menubar_activate(o.id);
                          })},
                         done);
        EXPECT_TRUE(done);
    }
}
