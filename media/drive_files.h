// SPDX-License-Identifier: GPL-3.0-or-later
// Files of the host put onto the disk in a drive, as the DOS's SAVE would put them
// (media/disk_dos.h): dropping a BAS or CMD file with Ctrl held, Disk > Put a program, and
// Disk > Files. The change goes to the attached image in memory, as a program's writes do,
// and is saved (with the question) when the disk is detached.
#pragma once
#include <cstdint>
#include <string>

// Puts the file `path` on the disk in `drive` under `name` (empty: the file's own name
// without its extension). A BASIC listing in text is refused (the DOS loads tokenized
// programs only). 1, or 0; the status bar says which and why.
int drive_put_file(uint32_t drive, const char* path, const std::string& name = "");
