// SPDX-License-Identifier: GPL-3.0-or-later
// The user's files in headless runs of the real program: special files named as input are
// refused without blocking, every output that fails makes the run end with status 1, saves
// follow links and never replace a device, a changed disk is saved whole or not at all (also
// on SIGHUP), and remembered disks name their files by absolute paths.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "headless_run.h"

namespace fs = std::filesystem;

namespace {

// Both video engines run the machine; typing and the tape traps must work in each.
const char* const engines[] = {"", "--cycle-based"};

// Typed into the open firmware's monitor: a program at 7000h that writes track 0, sector 1
// of drive 0 with the first 256 bytes of the boot ROM (F3h C3h ...), then returns.
const std::string write_sector_text =
    "M 7000 3E 01 32 E0 FF 3E 01\\rM 7007 32 EE FF 3E A8 32 EC FF\\r"
    "M 700F 21 00 00 06 00 3A EC FF\\rM 7017 E6 02 28 F9 7E 32 EF FF\\rM 701F 23 10 F2 C9\\r"
    "G 7000\\r";
// Typed into the open firmware: the cassette leader writer, which opens the CAS output file.
const std::string open_cas_text = "G 23F\\r";

// The single quotes keep the shell from touching the text, so the backslash and r of each line end
// reach the program as two characters. A text with a single quote in it would end the argument
// early.
std::string typed(const std::string& text) {
    return " --type '" + text + "' ";
}
// Must stay below write_sector_text: strings at namespace scope are built in the order of their
// definitions, and this one copies the text.
const std::string write_sector = typed(write_sector_text);

// A blocked open would hold the run up; it ends with status 124 instead.
const std::string within_a_minute = "timeout 60";

// Nothing inside the path is escaped, so this holds only for paths without a single quote.
std::string in_quotes(const std::string& path) {
    return "'" + path + "'";
}

// 89600 bytes are 350 sectors of 256 bytes. All are zero, so any byte a run writes stands out.
std::vector<uint8_t> blank_disk() {
    return std::vector<uint8_t>(89600, 0);
}

// Sector 1 of track 0 starts at byte 1 * 256 = 256, and F3h C3h are the first two bytes the typed
// program puts there. A blank disk has zeros in that place. The size is compared first, which
// keeps the two index accesses in range for an empty or cut-off file and also rejects a save of
// the wrong length.
bool sector_written(const std::string& disk) {
    std::vector<uint8_t> d = read_file(disk);
    return d.size() == 89600 && d[256] == 0xF3 && d[257] == 0xC3;
}


} // namespace

TEST(UserFilesHeadless, SpecialFilesNamedAsInputAreRefusedWithoutBlocking) {
    TempDir home;
    fs::create_directories(home.path() / "folder.cas");
    // Nothing ever opens the other end of these FIFOs, so a plain open for reading would wait for
    // ever. The different extensions lead the program to its different loaders, each with its own
    // message.
    for (const char* name :
         {"fifo.cas", "fifo.cmd", "fifo.vzs", "fifo.bas", "fifo.txt", "fifo.dsk", "fifo.wav",
          "fifo.tzx"})
        ASSERT_EQ(::mkfifo(home.file(name).c_str(), 0600), 0);
    // The text in says is searched for anywhere in the error output, so a case may give just the
    // start of a message.
    struct Case {
        std::string args;
        std::string says;
    } cases[] = {
        {"fifo.cas", "Error opening image: fifo.cas (it is a FIFO, not a regular file)"},
        {"fifo.cmd", "Error opening CMD file fifo.cmd: it is a FIFO, not a regular file"},
        {"fifo.vzs", "Error opening snapshot fifo.vzs: it is a FIFO, not a regular file"},
        {"fifo.bas", "Error opening BASIC file fifo.bas: it is a FIFO, not a regular file"},
        {"fifo.txt", "Error opening BASIC file fifo.txt: it is a FIFO, not a regular file"},
        {"fifo.dsk", "Cannot open disk image fifo.dsk: it is a FIFO, not a regular file"},
        {"/b fifo.cmd", "Error opening CMD file fifo.cmd: it is a FIFO"},
        {"/i fifo.dsk", "Cannot open disk image fifo.dsk: it is a FIFO"},
        {"--tape-in fifo.wav", "Error opening tape fifo.wav: it is a FIFO"},
        {"fifo.wav", "Error opening tape fifo.wav: it is a FIFO"},
        {"fifo.tzx", "Error opening tape fifo.tzx: it is a FIFO"},
        {"--tape-in fifo.cas", "Error opening image: fifo.cas (it is a FIFO"},
        {"--tape-in /dev/zero", "Error opening tape /dev/zero: it is a device"},
        {"--tape-in folder.cas", "Error opening image: folder.cas (it is a folder)"},
        {"folder.cas", "Error opening image: folder.cas (it is a folder)"},
    };
    for (const char* engine : engines)
        for (const Case& c : cases) {
            Outcome r = run(home, std::string("--headless --frames 5 ") + engine + " " + c.args,
                            within_a_minute);
            // Status 1 is the program's own refusal. A run that blocked in an open would show the
            // 124 of timeout here instead.
            EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
            // A refusal must also leave nothing behind in the machine: an error followed by a
            // message that the file was attached would fail here.
            EXPECT_EQ(r.err.find("attached"), std::string::npos) << c.args << "\n" << r.err;
        }
}

TEST(UserFilesHeadless, SpecialFilesNamedAsOutputAreRefusedWithoutBlocking) {
    TempDir home;
    ASSERT_EQ(::mkfifo(home.file("fifo").c_str(), 0600), 0);
    fs::create_directories(home.path() / "folder");
    // The three targets fail in different ways if opened blindly: the FIFO blocks without a
    // reader, /dev/full opens but takes no data, and the folder cannot be opened for writing.
    for (const char* target : {"fifo", "/dev/full", "folder"}) {
        const std::string t = target;
        const std::string kind = t == "fifo"     ? "it is a FIFO, not a regular file"
                                 : t == "folder" ? "it is a folder"
                                                 : "it is a device, not a regular file";
        // Written anew for each target, since the printer file is the one output here that is
        // named in the preferences and not on the command line.
        home.write_text("p.ini", "[Prismora]\nEnablePrinter=1\nPrinterFile=" + t + "\n");
        struct Case {
            std::string args;
            std::string says;
        } cases[] = {
            {"--config p.ini", "Cannot open the printer file " + t + ": " + kind},
            {"--wav " + t, "Cannot create the sound recording " + t + ": " + kind},
            {"--tape-record " + t, "Error creating tape recording " + t + ": " + kind},
            {"--cas-out " + t, "Cannot save CAS files to " + t + ": " + kind},
            {"/v " + t, "AVI: " + t + ": " + kind},
        };
        for (const Case& c : cases) {
            Outcome r = run(home, "--headless --frames 5 " + c.args, within_a_minute);
            EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
            // The ending is joined to the expected text here because all five outputs share it.
            EXPECT_NE(r.err.find(c.says + "; it is left as it is"), std::string::npos)
                << c.args << "\n" << r.err;
        }
    }
    // lstat looks at the name itself without opening it, so the check cannot block. A save that
    // renamed a finished file over the FIFO would show up as a regular file.
    struct stat st {};
    ASSERT_EQ(::lstat(home.file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(fs::is_empty(home.path() / "folder"));
    // The list is compared whole, so a leftover temporary file or a partly written output fails
    // the test too. The file stderr.txt comes from the runs themselves.
    EXPECT_EQ(file_names_in(home.path()),
              (std::vector<std::string>{"fifo", "folder", "p.ini", "stderr.txt"}));
}

TEST(UserFilesHeadless, EveryFailedOutputEndsTheRunWithStatusOneAfterTheOthersAreWritten) {
    TempDir home;
    fs::create_directories(home.path() / "folder.png");
    // The device is reached through a link because --screenshot takes only names ending in .gif,
    // .bmp or .png; /dev/full given directly would be a usage error before the run.
    fs::create_symlink("/dev/full", home.file("full.png"));
    struct Case {
        std::string args;
        std::string says;
        // A command put in front of the program for this case alone. The cases that leave it out
        // get the empty default.
        std::string limit = "";
    } cases[] = {
        {"--screenshot missing/s.png",
         "Could not save the screenshot missing/s.png: the folder missing does not exist"},
        {"--screenshot folder.png",
         "Could not save the screenshot folder.png: it is a folder; it is left as it is"},
        {"--screenshot full.png", "Could not save the screenshot full.png: it is a device"},
        // Files of the run may grow to 100 KB only: the picture's write fails as on a full disk.
        {"--screenshot big.bmp", "Could not save the screenshot big.bmp: File too large",
         "prlimit --fsize=102400 "},
        {"--cas-out missing/x.cas" + typed(write_sector_text + open_cas_text),
         "Error creating CAS file missing/x.cas: the folder missing does not exist"},
        {"/m1 --cas-out missing/x.cas" + typed(write_sector_text + open_cas_text),
         "Error creating CAS file missing/x.cas"}, // after a restart as from power-on
        {"--print-screen >/dev/full", "Could not print the text screen: No space left on device"},
    };
    for (const char* engine : engines)
        for (const Case& c : cases) {
            // The text screen and a disk write-back are tried all the same.
            std::string disk = home.write("d.dsk", blank_disk());
            // The cases that type something already begin with the sector program, so the separate
            // --type with the same program is left out for them.
            const bool typing = c.args.find("--type") != std::string::npos;
            // This case brings its own --print-screen with the output sent to /dev/full, so the
            // option is not added twice and there is no screen text to check.
            const bool stdout_full = c.args.find("/dev/full") != std::string::npos;
            // Growing a file past its limit raises SIGXFSZ, which by default kills the process.
            // Ignored in the shell, it stays ignored in the program, and the write fails with an
            // error the program can report. The disk's 89600 bytes fit below the limit of 102400,
            // so only the picture fails.
            Outcome r = run(home,
                            std::string("--headless --frames 400 ") + engine +
                                " --save-disks /i d.dsk" + (typing ? "" : write_sector) +
                                (stdout_full ? "" : " --print-screen ") + c.args,
                            c.limit + within_a_minute, c.limit.empty() ? "" : "trap '' XFSZ && ");
            EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
            EXPECT_TRUE(sector_written(disk)) << c.args << "\n" << r.err;
            if (!stdout_full) {
                // The typed command line on the printed screen shows that the output failing did
                // not keep the text screen from being written.
                EXPECT_NE(r.out.find("> G 7000"), std::string::npos) << c.args << "\n" << r.out;
            }
        }
    EXPECT_TRUE(fs::is_directory(home.path() / "folder.png"));
    EXPECT_TRUE(fs::is_empty(home.path() / "folder.png"));
    EXPECT_FALSE(fs::exists(home.path() / "missing"));
    // The write that hit the limit must not leave a cut-off picture under the final name.
    EXPECT_FALSE(fs::exists(home.path() / "big.bmp"));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    // A save that put a new file in the place of the link's target would have turned the device
    // into a regular file, which matters when the tests run as root.
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // The same outputs written: status 0.
    Outcome ok = run(home,
                     "--headless --frames 300 --print-screen --screenshot ok.png "
                     "--cas-out ok.cas" +
                         typed(open_cas_text),
                     within_a_minute);
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(fs::exists(home.path() / "ok.png"));
    EXPECT_EQ(read_file(home.file("ok.cas")).size(), 256u); // the leader
}

TEST(UserFilesHeadless, AScreenshotNameItCannotWriteIsAUsageErrorBeforeTheRun) {
    TempDir home;
    for (const char* name : {"x.jpg", "shot", "/dev/full"}) {
        Outcome r = run(home, std::string("--headless --frames 5 --screenshot ") + name);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find(std::string("option '--screenshot' saves .gif, .bmp or .png files, "
                                         "not '") +
                             name + "'"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Firmware"), std::string::npos) << "the machine did not start";
    }
    // Not even an empty picture is created: the one file in the folder is the error output of the
    // runs.
    EXPECT_EQ(file_names_in(home.path()), std::vector<std::string>{"stderr.txt"});
}

TEST(UserFilesHeadless, SavesFollowALinkToItsFile) {
    TempDir home;
    fs::create_directories(home.path() / "real");
    home.write("real/shot.gif", {'o', 'l', 'd'});
    // One link is relative and the other absolute. The relative target counts from the folder of
    // the link, not from the folder of the target.
    fs::create_symlink("real/shot.gif", home.file("shot.gif"));
    home.write("real/prismora.ini", {});
    fs::create_symlink(home.file("real/prismora.ini"), home.file("prismora.ini"));
    Outcome r = run(home, "--headless --frames 5 --screenshot shot.gif --config prismora.ini");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(home.path() / "shot.gif"));
    EXPECT_TRUE(fs::is_symlink(home.path() / "prismora.ini"));
    std::vector<uint8_t> gif = read_file(home.file("real/shot.gif"));
    // Must be an ASSERT: the next line takes six characters from the start, which would run past
    // the end of a shorter file.
    ASSERT_GE(gif.size(), 6u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
    std::vector<uint8_t> ini = read_file(home.file("real/prismora.ini"));
    // The file was empty before the run, so the section heading can only come from the preferences
    // saved through the link.
    EXPECT_NE(std::string(ini.begin(), ini.end()).find("[Prismora]"), std::string::npos);
    // Any temporary file made next to the real files must be gone when the run ends.
    EXPECT_EQ(file_names_in(home.path() / "real"),
              (std::vector<std::string>{"prismora.ini", "shot.gif"}));

    // A preferences file that is a FIFO is neither read nor replaced, and does not block.
    ASSERT_EQ(::mkfifo(home.file("fifo.ini").c_str(), 0600), 0);
    r = run(home, "--headless --frames 5 --config fifo.ini", within_a_minute);
    // Unlike a FIFO named as input, an unreadable preferences file is no failure: the run goes on
    // with the defaults and ends with 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Preferences file fifo.ini cannot be read (it is a FIFO, not a regular "
                         "file); using the defaults and leaving the file as it is"),
              std::string::npos)
        << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(home.file("fifo.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(UserFilesHeadless, ADiskWhoseFolderAllowsNoTemporaryFileIsRefusedAndStaysWhole) {
    TempDir home;
    // The other user must be able to pass through the temporary folder to reach the image below
    // it.
    ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
    fs::create_directories(home.path() / "ro");
    std::string disk = home.write("ro/d.dsk", blank_disk());
    // Anyone may write the image itself, so its folder is the only obstacle. A program that fell
    // back to writing the file in place would succeed, and the test would catch it.
    ASSERT_EQ(::chmod(disk.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(home.file("ro").c_str(), 0555), 0);
    // Run as a user who may write the image but not its folder (root may write anywhere).
    std::string as_user =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // A trial run with --version tells a program that cannot be started as that user from one that
    // fails to save. Without it, such a setup would look like a failed test.
    if (!as_user.empty() && run(home, "--version", as_user).status != 0)
        GTEST_SKIP() << "the program cannot run as the user nobody (uid 65534) from its folder";
    for (const char* engine : engines) {
        Outcome r = run(home,
                        std::string("--headless --frames 300 ") + engine + " --save-disks /i " +
                            in_quotes(disk) + " " + write_sector,
                        as_user + within_a_minute);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("Could not save the disk in drive #0 to " + disk + ": the folder " +
                             home.file("ro") +
                             " does not allow the temporary file a safe save needs (Permission "
                             "denied); the file is only ever replaced whole. The disk stays "
                             "attached."),
                  std::string::npos)
            << r.err;
        // The image must be equal byte for byte, which rules out a partial write in place.
        EXPECT_EQ(read_file(disk), blank_disk());
        EXPECT_EQ(file_names_in(home.path() / "ro"), std::vector<std::string>{"d.dsk"});
    }
    ::chmod(home.file("ro").c_str(), 0755);
}

TEST(UserFilesHeadless, AChangedDiskIsSavedAndStaleTemporaryFilesGo) {
    TempDir home;
    for (const char* engine : engines) {
        std::string disk = home.write("d.dsk", blank_disk());
        // The name follows the pattern of a temporary file for d.dsk: a dot, the image's name, a
        // dot and six characters.
        home.write(".d.dsk.Xy12Zw", {1, 2, 3}); // left by a save that was killed
        Outcome r = run(home, std::string("--headless --frames 300 ") + engine +
                                  " --save-disks /i d.dsk " + write_sector);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(sector_written(disk)) << engine;
        // The stale file is missing from the list, and the save left no new temporary file of its
        // own.
        EXPECT_EQ(file_names_in(home.path()), (std::vector<std::string>{"d.dsk", "stderr.txt"}));
    }
}

TEST(UserFilesHeadless, HangupSavesChangedDisksAsTerminateDoes) {
    TempDir home;
    // The numbers give the expected status, which by shell custom is 128 plus the signal: 129 for
    // HUP, 143 for TERM and 130 for INT.
    const std::pair<const char*, int> signals[] = {{"HUP", 1}, {"TERM", 15}, {"INT", 2}};
    for (const auto& [signal, number] : signals) {
        std::string disk = home.write("d.dsk", blank_disk());
        // Unpaced and without an end of its own; the signal comes once the timed screenshot
        // says that 500 frames have run, long after the program wrote the sector.
        std::string log = home.file(std::string("run-") + signal + ".txt"); // a fresh one each
        // The shell starts the program in the background, polls its log, sends the signal and
        // returns the program's status through wait. The counter ends the polling after 200000
        // rounds, so a run that never reports its screenshot fails instead of hanging the test. A
        // shell without job control starts background commands with SIGINT ignored, so the INT
        // case needs the program to set its own handler.
        Outcome r = run(home, "--headless --save-disks /i d.dsk " + write_sector + " /s 10 2>'" +
                                  log + "' & pid=$!; i=0; until grep -qs 'Screenshot saved' '" +
                                  log + "' || [ $i -ge 200000 ]; do i=$((i+1)); done; kill -" +
                                  signal + " $pid; wait $pid");
        std::vector<uint8_t> text = read_file(log);
        EXPECT_EQ(r.status, 128 + number) << signal << "\n" << std::string(text.begin(), text.end());
        EXPECT_TRUE(sector_written(disk)) << signal;
    }
}

TEST(UserFilesHeadless, ASignalWithoutSaveDisksKeepsTheChangesInARecoveryCopyOfferedNextTime) {
    TempDir home;
    const std::string disk = home.write("d.dsk", blank_disk());
    const std::string log = home.file("run.txt");
    // The same script as in the hangup test, but without --save-disks: the changed disk is still
    // unsaved when the signal comes.
    Outcome r = run(home, "--headless /i d.dsk " + write_sector + " /s 10 2>'" + log +
                              "' & pid=$!; i=0; until grep -qs 'Screenshot saved' '" + log +
                              "' || [ $i -ge 200000 ]; do i=$((i+1)); done; kill -TERM $pid; "
                              "wait $pid");
    const std::vector<uint8_t> text = read_file(log);
    const std::string said(text.begin(), text.end());
    EXPECT_EQ(r.status, 128 + 15) << said;
    EXPECT_EQ(read_file(disk), blank_disk()); // not saved: not asked to
    const std::string copy = home.file(".d.dsk.unsaved");
    // The copy is a complete image with the change in it, not a list of changes, so the usual
    // check works on it.
    EXPECT_TRUE(sector_written(copy)) << said;
    EXPECT_NE(said.find("The changes of the disk in drive #0 are not saved to " + disk +
                        ": they are kept in " + copy),
              std::string::npos)
        << said;

    // The next run with the image names the copy and, asking nobody, keeps it.
    r = run(home, "--headless --frames 5 /i d.dsk");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("They are kept in " + copy + ". Restore them into drive :0? -> Keep "
                         "them for later"),
              std::string::npos)
        << r.err;
    // Keeping means that the copy outlives the run and the image is still untouched, so the same
    // question can come up again next time.
    EXPECT_TRUE(sector_written(copy));
    EXPECT_EQ(read_file(disk), blank_disk());
}

TEST(UserFilesHeadless, TwoRunsOnOneImageNeverOverwriteTheOthersWrite) {
    TempDir home;
    const std::string disk = home.write("d.dsk", blank_disk());
    // A attaches the image and is held still; B attaches it, writes sector 2 and saves; then
    // A goes on, writes sector 1 and saves at its end.
    std::string sector_2 = write_sector_text;
    // The text 3E 01 occurs twice. The search includes the start of the next line to find the
    // second one, whose value at 7006h is the sector number; the first must stay as it is. With 2
    // there, the program writes bytes 512 to 767 of the image.
    sector_2.replace(sector_2.find("3E 01\\rM 7007"), 5, "3E 02");
    // (The shell's own folder is not the run's: the files are named in full.)
    const std::string a_txt = in_quotes(home.file("a.txt")), b_txt = in_quotes(home.file("b.txt"));
    // A runs at real speed so that it cannot reach its write or its end before the STOP: 400
    // frames take about eight seconds at 50 a second. B starts only after A's log shows the disk
    // attached, and has ended before A continues. The status of B is printed, since the script
    // itself ends with that of A.
    Outcome r = run(home,
                    "--headless --realtime --frames 400 --save-disks /i d.dsk " + write_sector +
                        " 2>" + a_txt + " & a=$!; i=0; until grep -qs 'Disk: 1 side' " + a_txt +
                        " || [ $i -ge 200000 ]; do i=$((i+1)); done; kill -STOP $a; " +
                        PRISMORA_BINARY + " --headless --frames 300 --save-disks /i " +
                        in_quotes(disk) + typed(sector_2) + " 2>" + b_txt +
                        "; echo \"B=$?\"; kill -CONT $a; wait $a");
    const std::vector<uint8_t> a_log = read_file(home.file("a.txt"));
    const std::string a_said(a_log.begin(), a_log.end());
    EXPECT_NE(r.out.find("B=0"), std::string::npos) << r.out;
    // A's changes are kept, but not in the image it was asked to save to, so its run still counts
    // as failed.
    EXPECT_EQ(r.status, 1) << a_said;
    const std::string copy = home.file("d.prismora-1.dsk");
    EXPECT_NE(a_said.find("The disk image " + disk +
                          " was changed by another program since it was attached; it is not "
                          "overwritten. The changes of drive #0 are saved as " + copy + "."),
              std::string::npos)
        << a_said;
    // B's write is in the image, A's in the copy.
    const std::vector<uint8_t> image = read_file(disk), a_copy = read_file(copy);
    // Both sizes must be certain before single bytes are read below.
    ASSERT_EQ(image.size(), 89600u);
    ASSERT_EQ(a_copy.size(), 89600u);
    // Byte 512 starts sector 2, written by B, and byte 256 starts sector 1, written by A. Each
    // file holds exactly one of the two writes, so the images were neither overwritten nor merged.
    EXPECT_EQ(image[512], 0xF3);
    EXPECT_EQ(image[256], 0x00);
    EXPECT_EQ(a_copy[256], 0xF3);
    EXPECT_EQ(a_copy[512], 0x00);
}

TEST(UserFilesHeadless, RememberedDisksNameTheirFilesByAbsolutePaths) {
    TempDir home;
    fs::create_directories(home.path() / "a");
    fs::create_directories(home.path() / "b");
    std::string disk_a = home.write("a/d.dsk", blank_disk());
    std::string disk_b = home.write("b/d.dsk", blank_disk());
    std::string config = home.file("prismora.ini");
    // Attached by a relative path in folder a ...
    Outcome r = run(home, "--headless --frames 2 --config " + in_quotes(config) + " /i ./d.dsk", "",
                    "cd a && ");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> ini = read_file(config);
    // The newline in the search text fixes the end of the path, and the full path right after
    // Disk0= rules out a stored ./d.dsk.
    EXPECT_NE(std::string(ini.begin(), ini.end()).find("Disk0=" + disk_a + "\n"), std::string::npos)
        << std::string(ini.begin(), ini.end());
    // ... it is a's disk that a run in folder b changes and saves.
    r = run(home,
            "--headless --frames 300 --save-disks --config " + in_quotes(config) + " " +
                write_sector,
            "", "cd b && ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sector_written(disk_a));
    EXPECT_EQ(read_file(disk_b), blank_disk());

    // A relative path an older version remembered is not attached at all.
    home.write("prismora.ini", {});
    {
        std::FILE* f = std::fopen(config.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("[Prismora]\nDisk1=d.dsk\n", f);
        std::fclose(f);
    }
    // Started in folder b, where a d.dsk does exist: the disk is refused for its relative path and
    // not because the file is missing.
    r = run(home, "--headless --frames 2 --config " + in_quotes(config), "", "cd b && ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("The remembered disk d.dsk for drive 1 is not attached: its path is not "
                         "absolute"),
              std::string::npos)
        << r.err;
    // This is the message a run prints when it attaches a disk, so its absence shows that drive 1
    // stayed empty.
    EXPECT_EQ(r.err.find("Disk: 1 side(s)"), std::string::npos) << r.err;
}
