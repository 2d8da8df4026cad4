// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/disk_tools.h"

#include <cstdlib>
#include <vector>

#include "media/disk_dos.h"
#include "media/diskimg.h"
#include "media/user_file.h"

namespace {

// A file put on a disk cannot be larger than the disk.
constexpr size_t most_file_bytes = DOS_GRANULES * DOS_GRANULE_SECTORS * DOS_SECTOR_BYTES;

// Returns 1, the failure result of the disk_tool functions, so that they can report and leave in
// one statement. The bool helpers ignore the value and return false themselves.
int failed(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "prismora: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

// The image read whole, quietly; false with the message printed.
bool open_image(const std::string& path, DiskImage& d) {
    // The flag is global, so its old value is put back before the result is examined, on failure
    // as well as on success.
    const int verbose = diskimg_verbose;
    diskimg_verbose = 0;
    const bool ok = diskimg_attach(d, path.c_str()) != 0;
    diskimg_verbose = verbose;
    if (!ok) failed(path, diskimg_last_error());
    return ok;
}

int save_image(const std::string& path, DiskImage& d) {
    if (!diskimg_save(d)) return failed(path, diskimg_last_error());
    return 0;
}

// Needs an image that open_image has already filled in, since the flag belongs to the attached
// disk.
bool writable(const std::string& path, const DiskImage& d) {
    if (!d.write_protected) return true;
    failed(path, "the disk image is write-protected (the file may not be written)");
    return false;
}

} // namespace

bool disk_label_parts(const std::string& label, std::string& name, std::string& date,
                      std::string& error) {
    // Splits at the first space only: "GAMES 01/02/83" gives "GAMES" and "01/02/83", while a
    // further space would stay in the date. Without a space, substr up to npos takes the whole
    // label and the date is empty. Both parts are assigned even when the lengths are then refused.
    const size_t space = label.find(' ');
    name = label.substr(0, space);
    date = space == std::string::npos ? std::string() : label.substr(space + 1);
    if (name.size() <= 8 && date.size() <= 8) return true;
    error = "a disk's name and date are up to 8 characters each ('NAME' or 'NAME DATE')";
    return false;
}

int disk_image_create(const std::string& path, const std::string& name, const std::string& date,
                      unsigned tracks, unsigned sectors, std::string& error) {
    std::vector<uint8_t> image;
    // Zero tracks selects a formatted disk with name and date; otherwise a plain image of the
    // given geometry is made and both are ignored. Nonzero means success here, the reverse of the
    // disk_tool functions.
    if (tracks ? !dos_plain_image(tracks, sectors, image, error)
               : !dos_format_image(name, date, image, error))
        return 0;
    return user_file_save(path.c_str(), image.data(), image.size(), error);
}

int disk_tool_new(const std::string& path, const std::string& label, const std::string& geometry) {
    std::string why, name, date;
    unsigned long tracks = 0, sectors = 0;
    // A geometry takes precedence: the label is then not even checked.
    if (!geometry.empty()) {
        char* end = nullptr;
        tracks = std::strtoul(geometry.c_str(), &end, 10);
        // For "40x10" the first number stops at the "x". The character after it is read only once
        // the "x" is found, so never beyond the terminator. Requiring a digit there refuses the
        // sign or blanks that strtoul would accept, as in "40x-1".
        const bool shaped = *end == 'x' && end[1] >= '0' && end[1] <= '9';
        if (shaped) sectors = std::strtoul(end + 1, &end, 10);
        // Anything left after the second number is refused, and so is a leading sign or blank. A
        // number too big for strtoul comes back as its maximum and fails the 999 limit, so the
        // casts below lose nothing.
        if (!shaped || *end || geometry[0] < '0' || geometry[0] > '9' || tracks == 0 ||
            tracks > 999 || sectors > 999)
            return failed(geometry, "a geometry is TRACKSxSECTORS, such as 40x10");
    } else if (!disk_label_parts(label, name, date, why)) {
        return failed(label, why);
    }
    // Without a geometry tracks is still 0, which is what asks for the formatted disk.
    if (!disk_image_create(path, name, date, static_cast<unsigned>(tracks),
                           static_cast<unsigned>(sectors), why))
        return failed(path, why);
    return 0;
}

int disk_tool_dir(const std::string& path, std::FILE* out) {
    DiskImage d;
    DosDirectory dir;
    std::string why;
    if (!open_image(path, d)) return 1;
    if (!dos_read_directory(d, dir, why)) return failed(path, why);
    std::fprintf(out, "%s %s (%s)\n", dir.name.c_str(), dir.date.c_str(), path.c_str());
    unsigned files = 0;
    for (const DosFile& f : dir.files) {
        // System files are left out of both the listing and the count.
        if (f.system) continue;
        ++files;
        const std::string name = f.ext.empty() ? f.name : f.name + "/" + f.ext;
        std::fprintf(out, "%-12s %4u sector%s %7u bytes\n", name.c_str(), f.sectors,
                     f.sectors == 1 ? " " : "s", f.bytes);
    }
    const unsigned sectors = dir.free_granules * DOS_GRANULE_SECTORS;
    std::fprintf(out, "%u file%s; free: %u granules, %u sectors, %u bytes\n", files,
                 files == 1 ? "" : "s", dir.free_granules, sectors, sectors * DOS_SECTOR_BYTES);
    return 0;
}

int disk_tool_get(const std::string& path, const std::string& name, const std::string& out) {
    DiskImage d;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!open_image(path, d)) return 1;
    if (!dos_file_get(d, name, bytes, why)) return failed(path, why);
    // The message names the output file, as the disk image was read without trouble by now.
    if (!user_file_save(out.c_str(), bytes.data(), bytes.size(), why)) return failed(out, why);
    return 0;
}

int disk_tool_put(const std::string& path, const std::string& file, const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string why;
    // The host file is read before the image is opened, so an unreadable or oversized one ends the
    // command without touching the disk.
    if (!user_file_read_all(file.c_str(), most_file_bytes, bytes, why)) return failed(file, why);
    const std::string on_disk = name.empty() ? dos_name_for(file) : name;
    DiskImage d;
    // The order matters: write protection is known only after the image is attached. Whichever
    // helper fails has already printed its message, so a bare 1 is enough.
    if (!open_image(path, d) || !writable(path, d)) return 1;
    if (!dos_file_put(d, on_disk, bytes, why)) return failed(path, why);
    // The changed disk goes back to its file only here; a refused put has returned above without
    // saving.
    return save_image(path, d);
}

int disk_tool_del(const std::string& path, const std::string& name) {
    DiskImage d;
    std::string why;
    if (!open_image(path, d) || !writable(path, d)) return 1;
    // A failed deletion leaves before save_image, so the image file is not rewritten.
    if (!dos_file_delete(d, name, why)) return failed(path, why);
    return save_image(path, d);
}
