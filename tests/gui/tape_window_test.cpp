// Tapes and typing in the window: a recording autostarted from the menu loads with its
// progress beside the counter and runs; "Save tape as CAS..." writes what is on it; the
// "Fast tape loading" entry and its preference; a paste on the machine's own ROM arrives whole
// while the ROM lists and runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "commands_test_util.h"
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
    // A machine-code program recorded by the emulator at 22050 Hz into the test's folder.
    std::vector<uint8_t> record(const std::string& name) {
        using namespace tape_recordings;
        cas_ = system_cas("SHOWN", padded_message_program("FROM THE RECORDING", 600), 0x7000);
        machine_boot("");
        EXPECT_TRUE(record_cas(cas_, (dir_ / name).string(), 22050, 16));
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
bool percent_shown = false;
void watch_part_text(int part, const char* text) {
    if (part == 2 && std::strchr(text, '%')) percent_shown = true;
    shown_part_text(part, text);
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
         [&] {
             EXPECT_TRUE(*chosen);
             EXPECT_NE(status_message().find("machine-code program \"SHOWN \" found on the recording"),
                       std::string::npos)
                 << status_message();
             return true;
         },
         wait_for([&] { return screen_text().find("FROM THE RECORDING") != std::string::npos; }),
         wait_for([] { return !tape_get_motor(); })},
        done);
    EXPECT_EQ(status, 0);
    if (host.status_part_text == watch_part_text) host.status_part_text = shown_part_text;
    EXPECT_TRUE(done) << screen_text();
    EXPECT_TRUE(percent_shown);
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

TEST_F(TapeWindow, FastTapeLoadingIsAMenuOptionKeptInThePreferences) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([] {
                              EXPECT_TRUE(menubar_checked(IDM_FAST_TAPE));
                              EXPECT_EQ(tape_get_fast_loading(), 1u);
                              menubar_activate(IDM_FAST_TAPE); // as a click on the entry
                              EXPECT_FALSE(menubar_checked(IDM_FAST_TAPE));
                              EXPECT_EQ(tape_get_fast_loading(), 0u);
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    std::vector<uint8_t> ini = file_bytes(dir_ / "p.ini");
    EXPECT_NE(std::string(ini.begin(), ini.end()).find("FastTapeLoading=0"), std::string::npos);
    // the next start reads it
    done = false;
    status = run_gui(dir_, {"/h"},
                     {firmware_ready(), act([] {
                          EXPECT_FALSE(menubar_checked(IDM_FAST_TAPE));
                          EXPECT_EQ(tape_get_fast_loading(), 0u);
                          menubar_activate(IDM_FAST_TAPE);
                      })},
                     done);
    EXPECT_TRUE(done);
}
