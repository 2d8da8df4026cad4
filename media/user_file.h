// SPDX-License-Identifier: GPL-3.0-or-later
// The files the user names: opened for reading only when they are regular files, and saved
// whole or not at all. Platform-free (POSIX only); every part of the program that reads or
// saves a user's file goes through here, and says the returned reason on the status bar.
//
// Reading: a folder, a FIFO, a device or a socket is refused with a reason. The file is
// examined before it is opened and opened without blocking, so a FIFO can never hold the
// program up.
//
//     std::string why;
//     std::FILE* f = user_file_open(path, why);   // null: why says what is wrong
//
// Saving: the bytes go to a temporary file ".NAME.XXXXXX" in the target's folder, which
// replaces the target by a rename only once every byte is written and on the disk; the new
// file keeps the old one's permissions (and owner, where allowed). A symbolic link is followed
// to the file it names. An existing target that is not a regular file, or that may not be
// written, is refused. A folder that does not allow the temporary file refuses the save: the
// file is never rewritten in place, so no interruption can leave it half written. Temporary
// files of an earlier save that was interrupted are removed by the next save of that file.
//
//     UserFile f;
//     if (!user_file_create(f, path)) return fail(f.error);
//     user_file_write(f, bytes, n);              // any number of times
//     if (!user_file_commit(f)) return fail(f.error);
//
// Recordings (sound, tape and video) are saves of this kind too: the temporary file grows
// while they run and replaces the target when they end well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Opens a regular file for reading: a descriptor, or -1 with the reason in `error`.
int user_file_open_fd(const char* path, std::string& error);
// The same as a binary stream, or null with the reason.
std::FILE* user_file_open(const char* path, std::string& error);
// Reads a whole regular file of at most `max_bytes` bytes; 1, or 0 with the reason.
int user_file_read_all(const char* path, size_t max_bytes, std::vector<uint8_t>& bytes,
                       std::string& error);

// The path made absolute, so that whatever remembers it (a drive, the tape deck, a machine
// state, a preference) names the same file whatever the current folder is later. Links are
// kept as named, and "." parts dropped; ".." stays, as it may lead through a link.
std::string user_file_absolute_path(const char* path);

// A save in progress.
struct UserFile {
    std::FILE* stream = nullptr; // the temporary file
    std::string path;            // as named
    std::string target;          // the file the rename replaces (a link followed)
    std::string temp_path;
    bool failed = false;
    std::string error; // why the save failed, for the status bar
};

// Starts a save to `path`; 1, or 0 with f.error set (nothing was created).
int user_file_create(UserFile& f, const char* path);
void user_file_write(UserFile& f, const void* bytes, size_t n);
void user_file_put(UserFile& f, int byte);
// Completes the file and puts it in place; 1 on success. On failure the temporary file is
// removed and the target is as it was.
int user_file_commit(UserFile& f);
// Removes the temporary file and leaves the target untouched.
void user_file_abort(UserFile& f);
// A whole save in one call; 1, or 0 with the reason.
int user_file_save(const char* path, const void* bytes, size_t n, std::string& error);
// 1 when a save to `path` may start (the target, a link followed, is a regular file this
// user may write, or there is none yet); 0 with the reason. Nothing is created or opened.
int user_file_check_save(const char* path, std::string& error);

// An output that grows across runs (the printer's file): opened for appending, created when
// missing, without blocking. A target that is not a regular file is refused (nothing is
// written to a FIFO or a device); null with the reason.
std::FILE* user_file_open_append(const char* path, std::string& error);
