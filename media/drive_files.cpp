// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/drive_files.h"

#include <vector>

#include "host/host.h"
#include "media/disk_dos.h"
#include "media/user_file.h"
#include "media/wd1771.h"

namespace {
// Copies one host file into the DOS file system of the disk image held by a drive. drive_put_file
// checks the drive, reads the file up to the size given by the granule constants, turns away text
// listings through is_basic_listing and hands the bytes to dos_file_put. Each refusal after the
// argument check puts its reason on the status bar.
constexpr size_t most_file_bytes = DOS_GRANULES * DOS_GRANULE_SECTORS * DOS_SECTOR_BYTES;

bool is_basic_listing(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t dot = path.find_last_of('.');
    // A dot inside a folder name is no extension: "my.bas/game" has a slash after its last dot and
    // is not taken for a listing.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // A first byte of 0xFF lets a .bas or .txt file through as not being text; an empty file
    // passes too.
    return (ext == "bas" || ext == "txt") && !bytes.empty() && bytes[0] != 0xFF;
}
} // namespace

int drive_put_file(uint32_t drive, const char* path, const std::string& name) {
    if (drive > 3 || !path || !*path) return 0;
    DiskImage& disk = wd1771.drive[drive];
    if (!diskimg_inserted(disk)) {
        StatusBarText("Not put on a disk: there is no disk in drive :%u.", drive);
        return 0;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    if (!user_file_read_all(path, most_file_bytes, bytes, why)) {
        StatusBarText("Not put on the disk: %s: %s", path, why.c_str());
        return 0;
    }
    if (is_basic_listing(path, bytes)) {
        StatusBarText("Not put on the disk: %s is a BASIC listing in text; load it and SAVE it "
                      "there.", path);
        return 0;
    }
    const std::string on_disk = name.empty() ? dos_name_for(path) : name;
    if (!dos_file_put(disk, on_disk, bytes, why)) {
        StatusBarText("Not put on the disk in drive :%u: %s", drive, why.c_str());
        return 0;
    }
    StatusBarText("%s put on the disk in drive :%u as %s (saved when the disk is detached).",
                  path, drive, on_disk.c_str());
    return 1;
}
