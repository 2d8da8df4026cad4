// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/diskimg.h"

#include "machine/state_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media/byte_order.h"
#include "media/user_file.h"

// Holds a disk image whole in memory, works out its geometry and serves sectors from that copy.
// diskimg_attach opens and reads the file, diskimg_attach_bytes takes over the bytes, and
// diskimg_analyze chooses the layout; a failure on this path leaves the record cleared. Reading,
// writing and pointing at a sector share sector_offset, which turns track and sector into a
// bounds-checked byte offset. Changed sectors reach the file through diskimg_save, which
// diskimg_detach calls on request. Hashes and file status kept in the record let
// diskimg_file_changed tell a write by another program.
uint8_t cgd_header[80];
int diskimg_verbose = 1;

namespace {

// JV3: 2901 three-byte table entries, one write-protect byte, then the sectors.
constexpr unsigned jv3_entries = 2901;
// The table takes 2901 * 3 = 8703 bytes and the write-protect byte one more, so the first sector
// starts at 8704.
constexpr unsigned jv3_data_offset = 8704;
constexpr unsigned cgd_data_offset = 80;

// Shared by all images and not reset by a success, so it means something only right after a call
// that failed.
std::string last_error;
int last_error_is_format = 0;

struct KnownSize {
    unsigned size;
    unsigned tracks;
    unsigned data_offset;
    unsigned type;
};

// Geometries by file size; all of them single-sided, 10 sectors of 256 bytes a track.
constexpr KnownSize known_sizes[] = {
    {46080, 18, 0, DISKIMG_PLAIN},
    {89600, 35, 0, DISKIMG_PLAIN},
    {98304, 35, jv3_data_offset, DISKIMG_JV3},
    {102400, 40, 0, DISKIMG_PLAIN},
    {111104, 40, jv3_data_offset, DISKIMG_JV3},
    {174080, 68, 0, DISKIMG_PLAIN},
    {200448, 80, 0, DISKIMG_PLAIN}, // a short 80-track dump, held as 204800 bytes
    {204800, 80, 0, DISKIMG_PLAIN},
    {213504, 80, jv3_data_offset, DISKIMG_JV3},
    {375296, 80, jv3_data_offset, DISKIMG_JV3},
};

void clear(DiskImage& d) {
    d = DiskImage{};
}

// Byte offset of a sector in the image, or false when the image has no such sector.
bool sector_offset(const DiskImage& d, unsigned track, unsigned sector, uint64_t& offset) {
    // The track is not compared with d.tracks; the bounds check at the end decides. That is what
    // lets the tracks of a second side be reached as higher track numbers.
    if (d.data.empty() || sector >= d.sectors_per_track) return false;
    if (d.type == DISKIMG_JV3) {
        int i = disk_img_seektr_jv3(d, track, sector);
        if (i < 0) return false;
        // The position in the table is also the position of the data: entry 3 of a JV3 image with
        // 256-byte sectors lies at 8704 + 3 * 256 = 9472.
        offset = d.data_offset + static_cast<uint64_t>(i) * d.sector_size;
    } else {
        // With 10 sectors of 256 bytes and no header, track 17, sector 3 gives (10 * 17 + 3) * 256
        // = 44288.
        offset = d.data_offset +
                 (static_cast<uint64_t>(d.sectors_per_track) * track + sector) * d.sector_size;
    }
    // The whole sector must fit, so a sector cut off by the end of the image counts as absent and
    // callers can copy sector_size bytes unchecked.
    return offset + d.sector_size <= d.data.size();
}

bool analyze_cgd(DiskImage& d) {
    uint8_t header[cgd_data_offset] = {};
    std::memcpy(header, d.data.data(), std::min<size_t>(sizeof header, d.data.size()));
    uint32_t header_sides = le32(header + 4);
    d.tracks = le32(header);
    // Unsigned on purpose of the test below: a header count of 0 wraps to a huge number, so sides
    // > 1 refuses 0 as well as 3 and more, and 1 or 2 pass as 0 or 1.
    d.sides = header_sides - 1;
    d.sectors_per_track = le32(header + 8);
    d.sector_size = le32(header + 12);
    d.data_offset = cgd_data_offset;
    d.dir_track = 21;
    d.type = DISKIMG_COMPUTED;
    d.side_count = header_sides;
    bool size_ok = d.sector_size == 128 || d.sector_size == 256 || d.sector_size == 512;
    if (d.sides > 1 || d.tracks > 82 || !size_ok) {
        if (diskimg_verbose)
            std::fprintf(stderr, "IMAGE: Error! Unsupported image (%u) bytes.\n", d.size);
        d.type = DISKIMG_REJECTED;
        return false;
    }
    return true;
}

bool analyze_computed(DiskImage& d) {
    d.data_offset = 0;
    // 368640 bytes is 80 tracks of 18 sectors of 256 bytes, the most that is taken as one side. An
    // image of 737280 bytes becomes two such sides.
    d.sides = d.size <= 368640 ? 1 : 2;
    d.side_count = d.sides;
    unsigned per_side = d.size / d.sides;
    // An empty file is no disk at all, whatever the arithmetic below would make of it.
    if (per_side == 0 || per_side % 256 != 0) return false;
    d.sector_size = 256;
    unsigned n = per_side / 256;
    // 18 is tried before 10, which settles sizes that fit both: 92160 bytes are 360 sectors and
    // become 20 tracks of 18, not 36 of 10.
    if (n % 18 == 0) {
        d.sectors_per_track = 18;
        d.tracks = n / 18;
    } else if (n % 10 == 0) {
        d.sectors_per_track = 10;
        d.tracks = n / 10;
    } else {
        return false;
    }
    d.type = DISKIMG_COMPUTED;
    d.dir_track = 21;
    return true;
}

DiskFileIdentity identity_of(const struct stat& st, const uint8_t* bytes, size_t size) {
    DiskFileIdentity id;
    id.known = true;
    id.size = static_cast<uint64_t>(st.st_size);
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    // Seconds and nanoseconds are joined in one 64-bit number, so two writes within the same
    // second can still differ.
    id.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.hash = state_hash(bytes, size);
    return id;
}

// Compares the status fields only. The hash made here covers no bytes and is ignored, which keeps
// the check cheap enough to run before any reading of the file.
bool same_file_status(const DiskFileIdentity& id, const struct stat& st) {
    const DiskFileIdentity now = identity_of(st, nullptr, 0);
    return now.size == id.size && now.device == id.device && now.inode == id.inode &&
           now.mtime_ns == id.mtime_ns;
}

// Returns false so that a caller can record the reason and fail in one statement; in functions
// returning int this becomes 0.
bool set_error(const std::string& text, int is_format = 0) {
    last_error = text;
    last_error_is_format = is_format;
    return false;
}

} // namespace

// The pointer is into the shared string, so it may dangle once another failure is recorded; copy
// the text to keep it.
const char* diskimg_last_error() {
    return last_error.c_str();
}
int diskimg_last_error_is_format() {
    return last_error_is_format;
}

int diskimg_inserted(const DiskImage& d) {
    return d.data.empty() ? 0 : 1;
}

long filesize(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    long n = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    return n;
}

// Compares the first two bytes of each entry and ignores the third. With duplicate entries the
// first one wins, and a track or sector above 255 matches nothing.
int disk_img_seektr_jv3(const DiskImage& d, unsigned track, unsigned sector) {
    if (d.data.size() < jv3_entries * 3) return -1;
    const uint8_t* table = d.data.data();
    for (unsigned i = 0; i < jv3_entries; ++i) {
        if (table[3 * i] == track && table[3 * i + 1] == sector) return static_cast<int>(i);
    }
    return -1;
}

int diskimg_analyze(DiskImage& d) {
    // Set from the data before anything else, since both the table lookup and the computed
    // geometry work from d.size.
    d.size = static_cast<unsigned>(d.data.size());
    const KnownSize* known = nullptr;
    for (const KnownSize& k : known_sizes) {
        if (k.size == d.size) known = &k;
    }
    if (known) {
        d.sides = 1;
        d.side_count = 1;
        d.tracks = known->tracks;
        d.sectors_per_track = 10;
        d.sector_size = 256;
        d.data_offset = known->data_offset;
        d.type = known->type;
        if (d.size == 200448) {
            // Eighty tracks of ten sectors with the last 4352 bytes missing from the file:
            // the missing sectors read as zeros and are saved with the rest.
            d.data.resize(204800, 0);
            // Must follow the resize: diskimg_save writes d.size bytes, so the old value would cut
            // the added 4352 bytes (17 sectors) off again.
            d.size = 204800;
        }
    } else if (d.size == 194560 || d.size == 194640) {
        if (!analyze_cgd(d)) return 0;
    } else if (!analyze_computed(d)) {
        return 0;
    }

    if (d.type == DISKIMG_PLAIN) {
        // Byte 2 of the first sector names the directory track. A JV3 image needs the table lookup
        // below for the same byte, because its track 0, sector 0 may sit anywhere in the data.
        d.dir_track = d.data[2];
    } else if (d.type == DISKIMG_JV3) {
        uint64_t offset = 0;
        if (!sector_offset(d, 0, 0, offset)) {
            if (diskimg_verbose)
                std::fprintf(stderr, "IMAGE: Error! Could not find boot sector.\n");
            return 0;
        }
        d.dir_track = d.data[offset + 2];
    }

    if (!diskimg_verbose) return 1;
    std::fprintf(stderr, "IMAGE: Size in bytes: %u.\n", d.size);
    std::fprintf(stderr, "IMAGE: Tracks per side: %u.\n", d.tracks);
    std::fprintf(stderr, "IMAGE: Bytes per sector: %u.\n", d.sector_size);
    std::fprintf(stderr, "IMAGE: Sectors per track: %u.\n", d.sectors_per_track);
    std::fprintf(stderr, "IMAGE: Dir on track: %u.\n", d.dir_track);
    return 1;
}

int diskimg_attach_bytes(DiskImage& d, const uint8_t* bytes, size_t count, const char* path,
                         int write_protected) {
    // The record is emptied before the arguments are used, so bytes and path must not point into d
    // itself.
    clear(d);
    std::memset(cgd_header, 0, sizeof cgd_header);
    if (count == 0 || !bytes) {
        set_error("the file is empty", 1);
        return 0;
    }
    // Copied before the size and layout checks, so bytes refused by those still leave their start
    // here. Shorter input leaves zeros after its end.
    std::memcpy(cgd_header, bytes, std::min(count, sizeof cgd_header));
    if (count > DISKIMG_MAX_FILE_BYTES) {
        if (diskimg_verbose)
            std::fprintf(stderr, "IMAGE: Error! Image too large (%zu bytes).\n", count);
        set_error("the file is too large for a disk image", 1);
        return 0;
    }
    d.data.assign(bytes, bytes + count);
    d.path = path ? path : "";
    d.write_protected = write_protected;
    if (!diskimg_analyze(d)) {
        clear(d);
        set_error(DISKIMG_NO_LAYOUT, 1);
        return 0;
    }
    d.modified = 0;
    // Taken after the analysis, so it covers the image as held, with any sectors added to a short
    // dump. The hash in d.file covers the bytes as read from disk, and the two differ for such a
    // dump.
    d.attached_hash = state_hash(d.data.data(), d.data.size());
    return 1;
}

int diskimg_attach(DiskImage& d, const char* path) {
    clear(d);
    if (!path || !*path) return 0;
    // Only regular files: a folder, a FIFO or a device is refused before it is read.
    std::string why;
    std::FILE* f = user_file_open(path, why);
    if (!f) {
        set_error(why);
        return 0;
    }
    // A file this user may not write, or that nobody may write (the user's write-protect
    // tab, even for a user whose privileges would allow it), is attached write-protected.
    struct stat st {};
    // access() asks about this user's rights and the mode bits below about everybody's; either one
    // is enough to protect the image.
    int write_protected = ::access(path, W_OK) != 0 ? 1 : 0;
    if (::fstat(fileno(f), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        write_protected = 1;
    long n = filesize(f);
    if (n < 0) {
        set_error(std::strerror(errno));
        std::fclose(f);
        return 0;
    }
    if (static_cast<unsigned long>(n) > DISKIMG_MAX_FILE_BYTES) {
        if (diskimg_verbose)
            std::fprintf(stderr, "IMAGE: Error! Image too large (%ld bytes).\n", n);
        set_error("the file is too large for a disk image", 1);
        std::fclose(f);
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    // An empty file passes here with 0 of 0 bytes read and is refused by diskimg_attach_bytes,
    // which reports it as a content failure.
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) {
        set_error("the file could not be read whole");
        return 0;
    }
    if (!diskimg_attach_bytes(d, bytes.data(), bytes.size(), path, write_protected)) return 0;
    // Set last because attaching bytes clears the record. An image attached from bytes alone keeps
    // known false, and diskimg_file_changed then answers 0 until a save.
    d.file = identity_of(st, bytes.data(), bytes.size());
    return 1;
}

DiskFileIdentity diskimg_file_identity(const char* path) {
    std::vector<uint8_t> bytes;
    std::string why;
    struct stat st {};
    if (!path || ::stat(path, &st) != 0 ||
        !user_file_read_all(path, DISKIMG_MAX_FILE_BYTES, bytes, why))
        return DiskFileIdentity{};
    return identity_of(st, bytes.data(), bytes.size());
}

int diskimg_file_changed(const DiskImage& d) {
    if (!d.file.known || d.path.empty()) return 0;
    struct stat st {};
    if (::stat(d.path.c_str(), &st) != 0) return 0; // gone: a save overwrites nobody's work
    if (same_file_status(d.file, st)) return 0;
    // Touched or replaced: changed only when its bytes differ.
    const DiskFileIdentity now = diskimg_file_identity(d.path.c_str());
    // A file that can no longer be read counts as changed. When only the time moved, the stored
    // identity stays as it was, so the next call reads and compares the bytes again.
    return !now.known || now.hash != d.file.hash ? 1 : 0;
}

int diskimg_save(DiskImage& d) {
    if (d.data.empty()) return set_error("no disk image is inserted");
    if (d.write_protected) return set_error("the disk image is write-protected");
    if (d.path.empty()) return set_error("the disk image has no file");
    // Replaced whole through a temporary file, or not at all: an interrupted save never
    // leaves an image with some of its changes.
    std::string why;
    // On failure nothing in the record has been altered yet, so modified stays set and the save
    // can be tried again.
    if (!user_file_save(d.path.c_str(), d.data.data(), d.size, why)) return set_error(why);
    // The file is now the image: states refer to it by this content, and a later write by
    // another program is told from this file.
    d.modified = 0;
    d.attached_hash = state_hash(d.data.data(), d.data.size());
    struct stat st {};
    if (::stat(d.path.c_str(), &st) == 0)
        d.file = identity_of(st, d.data.data(), d.size);
    else
        d.file = DiskFileIdentity{};
    return 1;
}

int diskimg_detach(DiskImage& d, int save) {
    if (d.data.empty()) {
        clear(d);
        return 1;
    }
    // A failed save, including one refused for write protection, returns before the clear;
    // otherwise the only copy of the changes would be lost.
    if (save && !diskimg_save(d)) return 0;
    clear(d);
    return 1;
}

int disk_img_read_sector(DiskImage& d, unsigned side, unsigned track, unsigned sector,
                         uint8_t* buffer) {
    uint64_t offset = 0;
    if (!sector_offset(d, track, sector, offset)) return 0;
    std::memcpy(buffer, d.data.data() + offset, d.sector_size);
    if (diskimg_verbose)
        std::fprintf(stderr, "IMAGE. Read(%u,%u,%u) from offset %05X.\n", side, track, sector,
                     static_cast<unsigned>(offset));
    return 1;
}

// The pointer is into d.data, so it is good only until the image is detached or another is
// attached.
uint8_t* disk_img_sector(DiskImage& d, unsigned track, unsigned sector) {
    uint64_t offset = 0;
    return sector_offset(d, track, sector, offset) ? d.data.data() + offset : nullptr;
}

int disk_img_write_sector(DiskImage& d, unsigned, unsigned track, unsigned sector,
                          const uint8_t* buffer) {
    uint64_t offset = 0;
    if (!sector_offset(d, track, sector, offset)) return 0;
    std::memcpy(d.data.data() + offset, buffer, d.sector_size);
    // A write to a protected image changes the memory copy and still returns 1, but does not mark
    // it modified, so a detach that saves only modified images drops the change.
    if (!d.write_protected) d.modified = 1;
    return 1;
}
