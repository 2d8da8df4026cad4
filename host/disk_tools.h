// SPDX-License-Identifier: GPL-3.0-or-later
// The disk tools of the command line: a new disk image, and the files on a disk of the disk
// ROM's DOS listed, copied out, put in and deleted without running the machine
// (media/disk_dos.h). Each returns an exit status (0, or 1 with the reason on standard
// error); an image or file they write is saved whole through a temporary file, so a failure
// leaves the old one as it was.
//
//     disk_tool_new("blank.dsk", "GAMES 1985", "");   // formatted for the DOS
//     disk_tool_new("other.dsk", "", "40x10");        // plain, 40 tracks of 10 sectors
//     disk_tool_put("blank.dsk", "hello.bas", "");    // as HELLO
#pragma once
#include <cstdio>
#include <string>

// `label` is the disk's name, or its name, a space and its date (8 characters each);
// `geometry` "TRACKSxSECTORS" asks for a plain image of zeros instead.
int disk_tool_new(const std::string& path, const std::string& label, const std::string& geometry);
// The files with their sizes and the free space, to `out`.
int disk_tool_dir(const std::string& image, std::FILE* out);
int disk_tool_get(const std::string& image, const std::string& name, const std::string& out);
// `name` empty: the file's own name (media/disk_dos.h, dos_name_for).
int disk_tool_put(const std::string& image, const std::string& file, const std::string& name);
int disk_tool_del(const std::string& image, const std::string& name);

// Writes a new image to `path`: formatted for the DOS with `name` and `date`, or, with
// `tracks` non-zero, a plain image of tracks x sectors of zeros. 1, or 0 with the reason.
int disk_image_create(const std::string& path, const std::string& name, const std::string& date,
                      unsigned tracks, unsigned sectors, std::string& error);

// The name and date of a label as the tools and the New disk dialog take it: "NAME" or
// "NAME DATE"; false with the reason when a part is longer than 8 characters.
bool disk_label_parts(const std::string& label, std::string& name, std::string& date,
                      std::string& error);
