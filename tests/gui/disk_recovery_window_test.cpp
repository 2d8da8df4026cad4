// SPDX-License-Identifier: GPL-3.0-or-later
// A window with a changed disk ended by a signal, as a session's end ends it: nothing is
// asked (a question open is closed), the exit status is 128 + the signal, and the changes
// are in the image (SaveDisks=1) or in a recovery copy beside it, which the next start
// offers to restore. Holding Alt+R
// back past a write not yet saved asks once what to do with it.
#include "window_fixture.h"

namespace {

using namespace window_test;

// Typed into the open firmware's monitor: a program at 7000h that writes track 0, sector 1
// of drive 0 with the first 256 bytes of the boot ROM (F3h C3h ...), then returns.
const char* const write_sector_text =
    "M 7000 3E 01 32 E0 FF 3E 01\\rM 7007 32 EE FF 3E A8 32 EC FF\\r"
    "M 700F 21 00 00 06 00 3A EC FF\\rM 7017 E6 02 28 F9 7E 32 EF FF\\rM 701F 23 10 F2 C9\\r"
    "G 7000\\r";

class DiskRecoveryWindow : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        if (dir_.empty()) return;
        disk_ = (dir_ / "d.dsk").string();
        copy_ = (dir_ / ".d.dsk.unsaved").string();
        write_file(disk_, blank());
    }
    static std::vector<uint8_t> blank() { return std::vector<uint8_t>(89600, 0); }
    static bool written(const std::string& file) {
        const std::vector<uint8_t> d = read_file(file);
        return d.size() == 89600 && d[256] == 0xF3 && d[257] == 0xC3;
    }
    void write_prefs(const std::string& text) {
        fs::create_directories(dir_ / "config" / "prismora");
        std::ofstream(dir_ / "config" / "prismora" / "prismora.ini") << "[Prismora]\n" << text;
    }
    // Presses `keys` in the window `id` (given the focus first).
    void press(const std::string& id, const std::string& keys) {
        x_->run("xdotool windowfocus --sync " + id + " 2>/dev/null");
        x_->run("xdotool key --clearmodifiers " + keys);
    }
    std::string disk_, copy_;
};

TEST_F(DiskRecoveryWindow, SigtermKeepsTheChangesAndTheNextStartOffersThem) {
    // A machine state whose disk holds a write not saved to the image (headless, not asked).
    const std::string state = (dir_ / "s.state").string();
    auto h = start({"--headless", "--frames", "300", "/i", disk_, "--type", write_sector_text,
                    "--save-state", state});
    ASSERT_EQ(h->wait(60), 0) << err();
    ASSERT_EQ(read_file(disk_), blank());

    // With SaveDisks=1 the image takes the changes.
    write_prefs("SaveDisks=1\n");
    auto p = start({"--load-state", state});
    ASSERT_FALSE(find_window(*p).empty()) << err();
    EXPECT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
    EXPECT_TRUE(written(disk_)) << err();
    EXPECT_FALSE(fs::exists(copy_));

    // Without it, a recovery copy beside the image does, and the image is left as it was;
    // also when the signal comes while the save question of Ctrl+Q is open.
    write_file(disk_, blank());
    write_prefs("SaveDisks=0\n");
    p = start({"--load-state", state});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
    press(id, "ctrl+q");
    ASSERT_FALSE(find_named("Warning").empty()) << err();
    EXPECT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
    EXPECT_EQ(read_file(disk_), blank());
    EXPECT_TRUE(written(copy_)) << err();

    // The next start (the drive remembered) offers the copy; restored, the changes are the
    // drive's, and saved at Ctrl+Q the copy goes.
    p = start({});
    const std::string offer = find_named("Unsaved disk changes");
    ASSERT_FALSE(offer.empty()) << err();
    press(offer, "Return"); // "Restore them"
    id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
    press(id, "ctrl+q");
    const std::string warning = find_named("Warning");
    ASSERT_FALSE(warning.empty()) << err();
    press(warning, "alt+y");
    EXPECT_EQ(p->wait(20), 0) << err();
    EXPECT_TRUE(written(disk_)) << err();
    EXPECT_FALSE(fs::exists(copy_));
}

TEST_F(DiskRecoveryWindow, RewindingPastAnUnsavedWriteAsksOnceAndSaveSavesIt) {
    auto p = start({"--pause-after", "400", "/i", disk_, "--type", write_sector_text});
    const std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
    ASSERT_TRUE(wait_for_title(id, "(Suspended)")) << title(id);
    x_->run("xdotool key Pause");
    ASSERT_TRUE(wait_for_title(id, "CPU at")) << title(id);
    ASSERT_EQ(read_file(disk_), blank());

    // Held until the question comes: back past the write, which the file has not got.
    x_->run("xdotool keydown Alt_L keydown r");
    const std::string question = find_named("Unsaved disk changes");
    x_->run("xdotool keyup r keyup Alt_L");
    ASSERT_FALSE(question.empty()) << "no question; " << title(id) << "\n" << err();
    press(question, "Return"); // "Save them to the image"
    EXPECT_TRUE(wait_until([&] { return written(disk_); }, 10)) << err();
    // Asked once: the hold ended with the answer, and the machine goes on.
    EXPECT_TRUE(wait_until([&] { return find_named("Unsaved disk changes", 0.2).empty(); }, 10));
    focus(id);
    EXPECT_TRUE(wait_for_title(id, "CPU at")) << title(id);
    EXPECT_TRUE(find_named("Unsaved disk changes", 1).empty());
    EXPECT_EQ(p->terminate(), ENDED_BY_SIGTERM) << err();
}

} // namespace
