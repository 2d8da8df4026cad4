// SPDX-License-Identifier: GPL-3.0-or-later
// Attaching and detaching disk images on the four drives: the question about changed disks,
// the status texts and safe write-back, with real files in a temporary folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/cpu.h"
#include "host/host.h"
#include "media/disk_drives.h"
#include "media/wd1771.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Drives the attach, detach, save and recovery calls on the four global drives, using real files
// in a temporary folder. The host's callbacks are replaced by ones that log status texts and
// questions in the variables below and return the answer a test has set. A typical test writes an
// image file, attaches it, alters a sector through change, sets the answer, detaches, and then
// compares the file, the drive and the logs. The variables and the drives outlast a single test,
// so SetUp resets them and TearDown empties the drives before the folder is removed.
std::vector<std::string> statuses;
std::vector<std::string> questions;
// Returned to the yes-or-no question about saving: 0 drops the changes, 1 saves them.
int answer = 0;
// What the number means depends on the question. For an image changed by another program, 0
// overwrites it, 1 saves a copy and 2 cancels; for a recovery copy, 0 restores it, 1 discards it
// and 2 leaves it for later.
int choice = 0; // the answer to a question of several
int ctrl_down = 0;
std::vector<uint32_t> menu_updates;

// 256 * 13 is a multiple of 256, so every sector starts with the seed itself. Byte 256 thus tells
// which image a file came from, as long as the seed is not 0x77, the value change writes.
std::vector<uint8_t> disk_bytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(i * 13 + seed);
    return v;
}

// Each test gets its own folder and a newly initialised controller. Since changed disks are
// refused or asked about according to the stored answers, a test sets answer and choice before the
// call that needs them.
class DiskDrivesTest : public testing::Test {
  protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // The process number keeps test programs running at the same time apart, and the counter
        // does the same for tests within one process.
        dir_ = fs::temp_directory_path() /
               ("prismora_drives_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(dir_);
        diskimg_verbose = 0;
        // The logs are file-scope variables because the callbacks below capture nothing; without
        // clearing, a count of questions would include those of the test before.
        statuses.clear();
        questions.clear();
        menu_updates.clear();
        answer = 0;
        choice = 0;
        ctrl_down = 0;
        g_bSaveDisks = 0;
        host = HostSeam{};
        host.status_text = [](const char* t) { statuses.emplace_back(t); };
        host.ask_yes_no = [](const char* title, const char* q) {
            // Title and text are joined with a bar, so a single string comparison covers both.
            questions.push_back(std::string(title) + "|" + q);
            return answer;
        };
        host.ask_choice = [](const char* title, const char* q, const std::vector<std::string>&,
                             int) {
            questions.push_back(std::string(title) + "|" + q);
            return choice;
        };
        // 0x11 is the virtual key code of Ctrl; other keys read as not pressed.
        host.key_down = [](int vk) { return vk == 0x11 ? ctrl_down : 0; };
        main_disk_menu_changed = [](uint32_t d) { menu_updates.push_back(d); };
        z80_state.clock = 2216750;
        wd1771 = Wd1771{};
        wd1771_init();
    }
    void TearDown() override {
        // Uses diskimg_detach and not main_disk_image_detach, the call that puts the save
        // question, and does so while the host callbacks are still in place and the folder still
        // exists.
        for (DiskImage& d : wd1771.drive)
            diskimg_detach(d, 0);
        host = HostSeam{};
        main_disk_menu_changed = nullptr;
        diskimg_verbose = 1;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path file(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path p = dir_ / name;
        write_file(p, bytes);
        return p;
    }
    // Fills sector 1 of the first track with 0x77. Sectors count from 0, so in a plain image this
    // is bytes 256 to 511: tests look for 0x77 at offset 256 and for the old value at offset 0.
    void change(uint32_t drive) {
        uint8_t sector[256];
        std::fill(std::begin(sector), std::end(sector), 0x77);
        ASSERT_TRUE(disk_img_write_sector(wd1771.drive[drive], 0, 0, 1, sector));
    }
    // The question names the drive and the file.
    static std::string question(uint32_t drive, const fs::path& file) {
        return "Warning|Disk content in drive :" + std::to_string(drive) + " (" + file.string() +
               ") has changed. Do you want to save your changes?";
    }

    fs::path dir_;
};

// The size in the text is that of the file, not the product of the geometry: the CGD file of
// 194640 bytes shows 190 kb, although 2 x 35 x 10 sectors of 256 bytes make 175.
TEST_F(DiskDrivesTest, AttachShowsTheGeometryAndResetsTheController) {
    struct Row {
        size_t size;
        std::string text;
    };
    // A CGD image states its shape in a header: byte 0 the tracks, byte 4 the sides, byte 8 the
    // sectors per track and byte 13 the sector size, where 1 stands for 256 bytes.
    std::vector<uint8_t> cgd(194640, 0);
    cgd[0] = 35;
    cgd[4] = 2;
    cgd[8] = 10;
    cgd[13] = 1;
    const Row rows[] = {
        {102400, "Disk: 1 side(s), 40 tracks, 10 sectors, 100 kb."},
        {737280, "Disk: 2 side(s), 80 tracks, 18 sectors, 720 kb."},
        {0, "Disk: 2 side(s), 35 tracks, 10 sectors, 190 kb."}, // the CGD file below
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        fs::path p = r.size ? file("a.dsk", disk_bytes(r.size, 1)) : file("a.cgd", cgd);
        // Moves the controller away from its reset state, so that the index of 0 read below is the
        // work of the attach. The rows share drive 2, and as its disk is never changed, replacing
        // it asks nothing.
        wd1771_write_param_reg(2);
        ASSERT_TRUE(main_disk_image_attach(2, p.c_str()));
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back(), r.text);
        EXPECT_EQ(get_device_index(), 0); // the reset selects drive 0
        EXPECT_EQ(main_disk_menu_text(2), "Drive :&2 - " + p.string());
        EXPECT_EQ(main_disk_image_path(2), p.string());
        EXPECT_EQ(menu_updates.back(), 2u);
    }
    EXPECT_EQ(main_disk_menu_text(1), "Drive :&1 - <no disk>");
    EXPECT_EQ(main_disk_image_path(1), "");
}

TEST_F(DiskDrivesTest, UnusableImagesLeaveTheDriveAsItWas) {
    fs::path good = file("good.dsk", disk_bytes(46080, 1));
    ASSERT_TRUE(main_disk_image_attach(0, good.c_str()));
    // With a changed disk in the drive, a wrong order of steps would show: the new image has to be
    // found usable before the old one is offered for saving.
    change(0);
    // Drops the update of the successful attach, so that the list stays empty if the failures
    // leave the menu alone.
    menu_updates.clear();
    // 100000 bytes are not a whole number of 256-byte sectors.
    fs::path bad = file("bad.dsk", disk_bytes(100000, 2));
    EXPECT_FALSE(main_disk_image_attach(0, bad.c_str()));
    EXPECT_EQ(statuses.back(), "Unsupported disk image: " + bad.string() + ".");
    EXPECT_TRUE(questions.empty()); // the disk in the drive was not even offered for saving

    // A file that cannot be read says so rather than blaming its content; a FIFO, a folder
    // and a device are refused without being read, so nothing blocks.
    fs::path missing = dir_ / "missing.dsk";
    EXPECT_FALSE(main_disk_image_attach(0, missing.c_str()));
    EXPECT_EQ(statuses.back(),
              "Cannot open disk image " + missing.string() + ": No such file or directory");
    // Opening a FIFO for reading normally waits for a writer, and the test has none, so a missing
    // check on the file type would hang here.
    fs::path fifo = dir_ / "fifo.dsk";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(main_disk_image_attach(0, fifo.c_str()));
    EXPECT_EQ(statuses.back(),
              "Cannot open disk image " + fifo.string() + ": it is a FIFO, not a regular file");
    EXPECT_FALSE(main_disk_image_attach(0, dir_.c_str()));
    EXPECT_EQ(statuses.back(), "Cannot open disk image " + dir_.string() + ": it is a folder");
    EXPECT_FALSE(main_disk_image_attach(0, "/dev/null"));
    EXPECT_EQ(statuses.back(),
              "Cannot open disk image /dev/null: it is a device, not a regular file");

    EXPECT_TRUE(menu_updates.empty());
    EXPECT_EQ(wd1771.drive[0].path, good.string());
    EXPECT_EQ(wd1771.drive[0].modified, 1);
    EXPECT_EQ(main_disk_menu_text(0), "Drive :&0 - " + good.string());
    wd1771.drive[0].modified = 0;

    statuses.clear();
    EXPECT_FALSE(main_disk_image_attach(0, ""));
    EXPECT_TRUE(statuses.empty());
}

// Three rounds with the same file: unchanged, changed and dropped, changed and saved. The second
// leaves the file in its first state, which the third needs for its comparison.
TEST_F(DiskDrivesTest, DetachAsksOnlyForChangedDisks) {
    std::vector<uint8_t> original = disk_bytes(46080, 3);
    fs::path p = file("d.dsk", original);
    ASSERT_TRUE(main_disk_image_attach(1, p.c_str()));
    EXPECT_TRUE(main_disk_image_detach(1));
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(statuses.back(), "Disk detached from drive #1");
    EXPECT_EQ(main_disk_menu_text(1), "Drive :&1 - <no disk>");

    // Changed, answered no: the file stays as it was.
    ASSERT_TRUE(main_disk_image_attach(1, p.c_str()));
    change(1);
    answer = 0;
    EXPECT_TRUE(main_disk_image_detach(1));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], question(1, p));
    EXPECT_EQ(read_file(p), original);

    // Changed, answered yes: the file holds the change.
    ASSERT_TRUE(main_disk_image_attach(1, p.c_str()));
    change(1);
    answer = 1;
    EXPECT_TRUE(main_disk_image_detach(1));
    std::vector<uint8_t> saved = read_file(p);
    ASSERT_EQ(saved.size(), original.size());
    EXPECT_EQ(saved[256], 0x77);
    // Sector 0 was not written to, so a save that shifted the data would be caught here.
    EXPECT_EQ(saved[0], original[0]);
}

TEST_F(DiskDrivesTest, AttachingOverAChangedDiskAsksFirst) {
    fs::path first = file("first.dsk", disk_bytes(46080, 4));
    fs::path second = file("second.dsk", disk_bytes(89600, 5));
    ASSERT_TRUE(main_disk_image_attach(3, first.c_str()));
    change(3);
    answer = 1;
    // The yes has to write to the file of the outgoing disk, first.dsk, before the drive takes
    // over the new path.
    ASSERT_TRUE(main_disk_image_attach(3, second.c_str()));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], question(3, first));
    EXPECT_EQ(read_file(first)[256], 0x77);
    EXPECT_EQ(wd1771.drive[3].path, second.string());
}

// A failed save must not cost the user the changes: the disk, its changed mark and the menu text
// all stay, and the caller is told by the return value.
TEST_F(DiskDrivesTest, FailedWriteBackKeepsTheDiskAttached) {
    fs::path folder = dir_ / "sub";
    fs::create_directories(folder);
    fs::path p = folder / "x.dsk";
    write_file(p, disk_bytes(46080, 6));
    fs::path other = file("other.dsk", disk_bytes(46080, 7));
    ASSERT_TRUE(main_disk_image_attach(0, p.c_str()));
    change(0);
    // With its folder gone the image file cannot be created again, so the save fails whatever
    // rights the user has.
    fs::remove_all(folder);
    answer = 1;
    EXPECT_FALSE(main_disk_image_detach(0));
    EXPECT_NE(statuses.back().find("Could not save the disk in drive #0"), std::string::npos);
    EXPECT_TRUE(diskimg_inserted(wd1771.drive[0]));
    EXPECT_EQ(wd1771.drive[0].modified, 1);
    EXPECT_EQ(main_disk_menu_text(0), "Drive :&0 - " + p.string());

    // Nor does another image replace it.
    EXPECT_FALSE(main_disk_image_attach(0, other.c_str()));
    EXPECT_EQ(wd1771.drive[0].path, p.string());
    EXPECT_FALSE(main_disk_image_detach_all());
    EXPECT_TRUE(diskimg_inserted(wd1771.drive[0]));

    // Once the folder is back, the save goes through.
    fs::create_directories(folder);
    // The file itself was removed with the folder, so the save has to write the whole image from
    // memory. Its absence raises no second question.
    EXPECT_TRUE(main_disk_image_detach(0));
    EXPECT_EQ(read_file(p)[256], 0x77);
}

TEST_F(DiskDrivesTest, DetachAllAsksForEachChangedDiskInOrder) {
    for (uint32_t d : {0u, 2u, 3u}) {
        fs::path p = file("all" + std::to_string(d) + ".dsk", disk_bytes(46080, 8));
        ASSERT_TRUE(main_disk_image_attach(d, p.c_str()));
    }
    // Changed in the order 3, 0, while the questions are expected as 0, 3: they follow the drive
    // numbers. Drive 2 is unchanged and is not asked about.
    change(3);
    change(0);
    statuses.clear();
    EXPECT_TRUE(main_disk_image_detach_all());
    EXPECT_EQ(questions, (std::vector<std::string>{question(0, dir_ / "all0.dsk"),
                                                   question(3, dir_ / "all3.dsk")}));
    EXPECT_EQ(statuses.back(), "All disks detached.");
    for (const DiskImage& d : wd1771.drive)
        EXPECT_FALSE(diskimg_inserted(d));
}

// The stored answer stays at 0, so if the question were put after all, the change would be dropped
// and the last check would fail as well.
TEST_F(DiskDrivesTest, SaveDisksAnswersYesWithoutAsking) {
    fs::path p = file("auto.dsk", disk_bytes(46080, 9));
    ASSERT_TRUE(main_disk_image_attach(0, p.c_str()));
    change(0);
    g_bSaveDisks = 1;
    EXPECT_TRUE(main_disk_image_detach(0));
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(read_file(p)[256], 0x77);
}

TEST_F(DiskDrivesTest, TheDriveKeepsTheImageByItsAbsolutePath) {
    fs::path p = file("rel.dsk", disk_bytes(46080, 11));
    fs::create_directories(dir_ / "sub");
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so the relative names below are resolved
    // against sub.
    fs::current_path(dir_ / "sub");
    for (const char* named : {"../rel.dsk", "./.././rel.dsk"}) {
        ASSERT_TRUE(main_disk_image_attach(2, named)) << named;
        // Components of a single dot are dropped, but sub/.. is kept: if sub were a symbolic link,
        // its parent could be a different folder and the shortened path a different file.
        EXPECT_EQ(main_disk_image_path(2), (dir_ / "sub" / ".." / "rel.dsk").string()) << named;
    }
    fs::current_path(dir_);
    // Another current folder changes nothing: the save goes to the file that was attached.
    change(2);
    g_bSaveDisks = 1;
    EXPECT_TRUE(main_disk_image_detach(2));
    // Goes back before TearDown removes the temporary folder, which is still the current one at
    // this point.
    fs::current_path(before);
    EXPECT_EQ(read_file(p)[256], 0x77);
}

TEST_F(DiskDrivesTest, AttachingTheDrivesOwnChangedFileSavesItFirstAndReadsItBack) {
    fs::path p = file("same.dsk", disk_bytes(46080, 12));
    ASSERT_TRUE(main_disk_image_attach(1, p.c_str()));
    change(1);
    answer = 1;
    ASSERT_TRUE(main_disk_image_attach(1, p.c_str()));
    EXPECT_EQ(questions, std::vector<std::string>{question(1, p)});
    EXPECT_EQ(read_file(p)[256], 0x77);
    // The drive's bytes must come from the file as it is after the save. An image read before it
    // would give 12, the seed, at this place and silently undo the change.
    uint8_t sector[256] = {};
    ASSERT_TRUE(disk_img_read_sector(wd1771.drive[1], 0, 0, 1, sector));
    EXPECT_EQ(sector[0], 0x77);
    EXPECT_EQ(wd1771.drive[1].modified, 0);
}

// A second program (another emulator) wrote the image after it was attached here: a save asks
// before it overwrites that write, and each answer does what it says.
TEST_F(DiskDrivesTest, AnImageAnotherProgramWroteIsNotOverwrittenWithoutAsking) {
    const std::vector<uint8_t> original = disk_bytes(46080, 20), theirs = disk_bytes(46080, 21);
    // The seeds make three origins distinguishable at offset 256: 20 for the file as attached, 21
    // for the other program's version and 0x77 for this drive's change.
    struct Case {
        int choice;
        bool detached;
        uint8_t in_image;           // sector 1's first byte in the image afterwards
        const char* copy_holds_ours; // the copy's name, or null when none is made
    } cases[] = {
        {0, true, 0x77, nullptr},           // overwrite it
        {1, true, theirs[256], "d.prismora-1.dsk"}, // save a copy
        {2, false, theirs[256], nullptr},   // cancel: the drive keeps its changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        fs::path p = file("d.dsk", original);
        ASSERT_TRUE(main_disk_image_attach(0, p.c_str()));
        change(0);
        // A rename puts a different file under the same name, so the check has to look at the path
        // again and not at a file kept open since the attach.
        write_file(dir_ / "other.dsk", theirs); // written by a rename, as saves are
        fs::rename(dir_ / "other.dsk", p);
        questions.clear();
        answer = 1;
        choice = c.choice;
        EXPECT_EQ(main_disk_image_detach(0), c.detached ? 1 : 0);
        // First the usual question about saving, answered yes, and only then the one about the
        // other program's version.
        ASSERT_EQ(questions.size(), 2u);
        EXPECT_EQ(questions[1], "Disk image changed|The disk image " + p.string() +
                                    " in drive :0 has been changed by another program since it "
                                    "was attached. Overwrite it with the changes of this drive, "
                                    "or save them as " + (dir_ / "d.prismora-1.dsk").string() +
                                    "?");
        EXPECT_EQ(read_file(p)[256], c.in_image);
        EXPECT_EQ(diskimg_inserted(wd1771.drive[0]), c.detached ? 0 : 1);
        if (!c.detached) {
            EXPECT_TRUE(wd1771.drive[0].modified);
        }
        if (c.copy_holds_ours) {
            EXPECT_EQ(read_file(dir_ / c.copy_holds_ours)[256], 0x77);
            // Removed so that the folder listing below holds for this case too, and the next free
            // copy name is again the one with 1.
            fs::remove(dir_ / c.copy_holds_ours);
        }
        // After a cancel the drive still holds its changed disk; it is emptied here so that the
        // next round's attach puts no question.
        diskimg_detach(wd1771.drive[0], 0);
        // Also shows that saving leaves no temporary file behind, whichever answer was given.
        EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"d.dsk"});
    }

    // Only touched (its time changed, its bytes not), or removed: saved without a word more.
    for (bool removed : {false, true}) {
        fs::path p = file("t.dsk", original);
        ASSERT_TRUE(main_disk_image_attach(1, p.c_str()));
        change(1);
        write_file(p, original);
        // Sets the time a full hour ahead, so the difference does not depend on how finely the
        // file system keeps times. With the same bytes there is nothing of another program to
        // lose.
        fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1));
        if (removed) fs::remove(p);
        questions.clear();
        answer = 1;
        EXPECT_TRUE(main_disk_image_detach(1));
        // Just the question about saving. The stored choice is still 2 from the loop above, so a
        // second question would be answered with cancel and the detach would fail.
        EXPECT_EQ(questions.size(), 1u);
        EXPECT_EQ(read_file(p)[256], 0x77);
    }
}

// Ended by a signal, the run asks nothing: the changes go to a recovery copy beside the image
// (or into it with SaveDisks), and the next attach offers the copy.
TEST_F(DiskDrivesTest, RecoveryCopiesKeepTheChangesOfARunEndedByASignal) {
    const std::vector<uint8_t> original = disk_bytes(46080, 30);
    fs::path p = file("r.dsk", original);
    // The copy's name is the image's own with a dot in front and .unsaved behind, in the same
    // folder.
    const fs::path copy = dir_ / ".r.dsk.unsaved";
    EXPECT_EQ(main_disk_recovery_path(p.string()), copy.string());

    ASSERT_TRUE(main_disk_image_attach(0, p.c_str()));
    change(0);
    // Writes the copy and clears the changed mark but leaves the disk in the drive, so the detach
    // below has nothing to ask.
    main_disk_keep_on_signal();
    EXPECT_EQ(read_file(p), original);
    EXPECT_EQ(read_file(copy)[256], 0x77);
    EXPECT_FALSE(wd1771.drive[0].modified); // the end asks nothing
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(main_disk_image_detach(0));

    // The order matters: leaving the copy for later comes first, so the second case finds it
    // again. That case discards it, and the third has to make a new one.
    struct Case {
        int choice;
        bool copy_stays;
        bool restored;
    } cases[] = {{2, true, false}, {1, false, false}, {0, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // Happens only in the third case. The attach in here finds no copy and so asks nothing
        // about restoring.
        if (!fs::exists(copy)) {
            ASSERT_TRUE(main_disk_image_attach(0, p.c_str()));
            change(0);
            main_disk_keep_on_signal();
            main_disk_image_detach(0);
        }
        questions.clear();
        choice = c.choice;
        ASSERT_TRUE(main_disk_image_attach(0, p.c_str()));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], "Unsaved disk changes|The disk image " + p.string() +
                                    " has changes from a run that was stopped before they were "
                                    "saved. They are kept in " + copy.string() +
                                    ". Restore them into drive :0?");
        // After a restore the copy stays until the image has been saved, so a run that ends in
        // between still loses nothing.
        EXPECT_EQ(fs::exists(copy), c.copy_stays);
        // Restored changes exist only in memory and must count as unsaved, or the detach would
        // drop them without a question.
        EXPECT_EQ(wd1771.drive[0].modified, c.restored ? 1 : 0);
        EXPECT_EQ(wd1771.drive[0].data[256], c.restored ? 0x77 : original[256]);
    }
    // Restored changes saved: the copy has done its work.
    answer = 1;
    // The yes writes the restored bytes into the image, and this save is what removes the copy.
    EXPECT_TRUE(main_disk_image_detach(0));
    EXPECT_EQ(read_file(p)[256], 0x77);
    EXPECT_FALSE(fs::exists(copy));

    // With SaveDisks the image itself takes them.
    fs::path q = file("s.dsk", original);
    ASSERT_TRUE(main_disk_image_attach(1, q.c_str()));
    change(1);
    g_bSaveDisks = 1;
    // The image is written directly, so no copy may appear that a later attach would offer
    // although its changes are already saved.
    main_disk_keep_on_signal();
    EXPECT_EQ(read_file(q)[256], 0x77);
    EXPECT_FALSE(fs::exists(dir_ / ".s.dsk.unsaved"));
}

// Autostart puts the image in drive 0 in both runs; Ctrl decides whether the processor also starts
// again at address 0.
TEST_F(DiskDrivesTest, AutostartWithCtrlRestartsTheMachine) {
    fs::path p = file("boot.dsk", disk_bytes(46080, 10));
    // A program counter other than 0 tells a machine that was left running from one that was
    // restarted.
    z80_state.pc = 0x1234;
    ASSERT_TRUE(main_disk_autostart(p.c_str()));
    EXPECT_EQ(z80_state.pc, 0x1234);
    EXPECT_TRUE(diskimg_inserted(wd1771.drive[0]));
    ctrl_down = 1;
    ASSERT_TRUE(main_disk_autostart(p.c_str()));
    EXPECT_EQ(z80_state.pc, 0x0000);
}

} // namespace
