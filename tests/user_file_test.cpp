// SPDX-License-Identifier: GPL-3.0-or-later
// The user's files, read and saved with real files in a temporary folder: only regular files
// are read (a FIFO never blocks), saves replace a file whole or not at all, follow links,
// refuse what is not a plain file and clear away what interrupted saves left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>

#include "test_files.h"
#include "media/tape.h"
#include "media/user_file.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const std::string& path) {
    std::vector<uint8_t> b = read_file(path);
    return std::string(b.begin(), b.end());
}


// Runs `body` in a child process (for limits and a user of its own); 0 when it returned true.
template <class Body> int in_child(Body body) {
    pid_t child = ::fork();
    if (child == 0) _exit(body() ? 0 : 1);
    int status = -1;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int save(const std::string& path, const std::string& text, std::string& why) {
    return user_file_save(path.c_str(), text.data(), text.size(), why);
}

} // namespace

TEST(UserFileRead, OnlyRegularFilesAreOpenedAndNothingBlocks) {
    TempDir dir;
    std::string plain = dir.write("plain.cas", {1, 2, 3});
    std::string fifo = dir.file("fifo.cas");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string link = dir.file("link.cas");
    fs::create_symlink(plain, link);
    struct Case {
        std::string path;
        const char* why; // empty: opens
    } cases[] = {
        {plain, ""},
        {link, ""}, // a link to a regular file is that file
        {fifo, "it is a FIFO, not a regular file"},
        {dir.path().string(), "it is a folder"},
        {"/dev/null", "it is a device, not a regular file"},
        {dir.file("missing.cas"), "No such file or directory"},
        {"", "the file name is empty"},
    };
    for (const Case& c : cases) {
        std::string why;
        std::FILE* f = user_file_open(c.path.c_str(), why);
        EXPECT_EQ(f != nullptr, !*c.why) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        if (f) {
            uint8_t b[4] = {};
            EXPECT_EQ(std::fread(b, 1, 4, f), 3u);
            EXPECT_EQ(b[2], 3);
            std::fclose(f);
        }
    }

    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_EQ(user_file_read_all(plain.c_str(), 3, bytes, why), 1);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(user_file_read_all(plain.c_str(), 2, bytes, why), 0);
    EXPECT_EQ(why, "it is larger than 2 bytes");
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(user_file_read_all(fifo.c_str(), 100, bytes, why), 0);
    EXPECT_EQ(why, "it is a FIFO, not a regular file");
}

TEST(UserFileSave, ReplacesTheFileWholeKeepingItsPermissions) {
    TempDir dir;
    std::string path = dir.write("game.dsk", {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    std::string why;
    ASSERT_EQ(save(path, "new contents", why), 1) << why;
    EXPECT_EQ(text_of(path), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"game.dsk"});

    // Saved by root, a user's file stays the user's.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(save(path, "by root", why), 1) << why;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    // A new file gets the usual permissions of this process.
    mode_t mask = ::umask(022);
    ASSERT_EQ(save(dir.file("new.gif"), "GIF", why), 1) << why;
    ::umask(mask);
    ASSERT_EQ(::stat(dir.file("new.gif").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(UserFileSave, ALinkIsFollowedToTheFileItNames) {
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    std::string target = dir.write("real/prismora.ini", {'o', 'l', 'd'});
    std::string link = dir.file("prismora.ini");
    fs::create_symlink("real/prismora.ini", link); // relative to the link's folder
    std::string chained = dir.file("chained.ini");
    fs::create_symlink(link, chained);
    std::string why;
    ASSERT_EQ(save(chained, "through two links", why), 1) << why;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(chained));
    EXPECT_EQ(text_of(target), "through two links");
    EXPECT_EQ(file_names_in(dir.path() / "real"), std::vector<std::string>{"prismora.ini"});

    // A dangling link makes the file it names.
    std::string dangling = dir.file("dangling.png");
    fs::create_symlink("real/made.png", dangling);
    ASSERT_EQ(save(dangling, "made", why), 1) << why;
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(text_of(dir.file("real/made.png")), "made");

    // Links in a circle are refused.
    fs::create_symlink(dir.file("b.gif"), dir.file("a.gif"));
    fs::create_symlink(dir.file("a.gif"), dir.file("b.gif"));
    EXPECT_EQ(save(dir.file("a.gif"), "x", why), 0);
    EXPECT_EQ(why, "Too many levels of symbolic links");
}

TEST(UserFileSave, WhatIsNotAPlainFileIsRefusedAndLeftAsItIs) {
    TempDir dir;
    std::string fifo = dir.file("fifo.vzs");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string folder = dir.file("folder.png");
    fs::create_directories(folder);
    std::string to_device = dir.file("full.png");
    fs::create_symlink("/dev/full", to_device);
    struct Case {
        std::string path;
        std::string why;
    } cases[] = {
        {fifo, "it is a FIFO, not a regular file; it is left as it is"},
        {folder, "it is a folder; it is left as it is"},
        {to_device, "it is a device, not a regular file; it is left as it is"},
        {"/dev/full", "it is a device, not a regular file; it is left as it is"},
        {dir.file("missing/x.gif"), "the folder " + dir.file("missing") + " does not exist"},
        {dir.write("file", {}) + "/x.gif", dir.file("file") + " is not a folder"},
        {"", "the file name is empty"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(save(c.path, "x", why), 0) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(file_names_in(dir.path()),
              (std::vector<std::string>{"fifo.vzs", "file", "folder.png", "full.png"}));
}

TEST(UserFileSave, AWriteThatFailsLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    std::string path = dir.write("shot.bmp", {'o', 'l', 'd'});
    UserFile f;
    ASSERT_EQ(user_file_create(f, path.c_str()), 1) << f.error;
    user_file_write(f, "half", 4);
    EXPECT_EQ(file_names_in(dir.path()).size(), 2u); // the temporary file beside it
    user_file_abort(f);
    EXPECT_EQ(text_of(path), "old");
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"shot.bmp"});

    // A file of this process may grow only to 1 KB here: the write fails as on a full disk.
    int status = in_child([&] {
        struct rlimit limit {
            1024, 1024
        };
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<uint8_t> big(4096, 0x55);
        std::string why;
        return user_file_save(path.c_str(), big.data(), big.size(), why) == 0 &&
               why == "File too large";
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text_of(path), "old");
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"shot.bmp"});
}

TEST(UserFileSave, AFolderThatAllowsNoNewFileRefusesTheSaveAndTheFileStaysWhole) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::create_directories(dir.path() / "ro");
    std::string path = dir.write("ro/game.dsk", {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.file("ro").c_str(), 0555), 0);
    // As a user who may write the file but not its folder (root may write anywhere).
    int status = in_child([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
        std::string why;
        return save(path, "new", why) == 0 &&
               why == "the folder " + dir.file("ro") +
                          " does not allow the temporary file a safe save needs (Permission "
                          "denied); the file is only ever replaced whole";
    });
    EXPECT_EQ(status, 0);
    ::chmod(dir.file("ro").c_str(), 0755);
    EXPECT_EQ(text_of(path), "old");
    EXPECT_EQ(file_names_in(dir.path() / "ro"), std::vector<std::string>{"game.dsk"});
}

TEST(UserFileSave, StaleTemporaryFilesOfTheSameFileAreRemovedAtTheNextSave) {
    TempDir dir;
    std::string path = dir.write("game.dsk", {'o', 'l', 'd'});
    // What saves killed in the middle left, and files that only look alike.
    dir.write(".game.dsk.Ab12Cd", {'h', 'a', 'l', 'f'});
    dir.write(".game.dsk.zzzzzz", {});
    dir.write(".game.dsk.notmine", {});
    dir.write(".other.dsk.Ab12Cd", {});
    dir.write("game.dsk.Ab12Cd", {});
    // One a save still running holds locked: not stale.
    std::string running = dir.write(".game.dsk.RUNnin", {});
    int held = ::open(running.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::string why;
    ASSERT_EQ(save(path, "new", why), 1) << why;
    ::close(held);
    EXPECT_EQ(text_of(path), "new");
    EXPECT_EQ(file_names_in(dir.path()),
              (std::vector<std::string>{".game.dsk.RUNnin", ".game.dsk.notmine",
                                        ".other.dsk.Ab12Cd", "game.dsk", "game.dsk.Ab12Cd"}));
}

// The media that read the user's files refuse a FIFO or a folder and keep what they held.
TEST(UserFileRead, TheTapeDeckKeepsItsTapeWhenAFifoOrAFolderIsNamed) {
    TempDir dir;
    std::string tape = dir.write("game.cas", std::vector<uint8_t>(300, 0x66));
    std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir.path() / "folder.cas");
    ASSERT_EQ(tape_attach_cas(tape.c_str()), 1);
    EXPECT_EQ(tape_attach_cas(fifo.c_str()), 0);
    EXPECT_EQ(tape_attach_cas(dir.file("folder.cas").c_str()), 0);
    EXPECT_EQ(tape_open_wav(fifo.c_str()), 0);
    EXPECT_EQ(tape_open_wav(dir.file("folder.cas").c_str()), 0);
    EXPECT_EQ(tape_cas_attached(), 1u);
    EXPECT_EQ(std::string(tape_get_cas_name()), tape);
    EXPECT_EQ(tape_read_one_byte(), 0x66);
    tape_close_all();
}
