// SPDX-License-Identifier: GPL-3.0-or-later
// Floppy disk images: one file holding the sectors of one disk, read whole into memory at
// attach, worked on in memory, and written back to the file only by a detach with save.
//
// Three layouts are recognised, mostly by file size:
//   - plain sector dumps (track after track, 256-byte sectors, sector 0 first),
//   - JV3 images: a table of 2901 entries (track, sector, flags), a write-protect byte, then
//     one 256-byte sector per table entry from offset 8704,
//   - CGD images: an 80-byte header (tracks, sides, sectors per track, bytes per sector as
//     32-bit little-endian numbers) and the sectors from offset 80.
// Sizes outside the known table get a geometry computed from the size (18 or 10 sectors of
// 256 bytes a track). Sectors are numbered from 0; the side is not used for addressing, so a
// double-sided image reads as one long side.
//
//     DiskImage d;
//     if (diskimg_attach(d, "game.dsk")) disk_img_read_sector(d, 0, 17, 0, buffer);
//     diskimg_detach(d, d.modified);   // 0 when the write-back failed: d stays attached
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Image kinds, the values of DiskImage::type.
enum : unsigned {
    DISKIMG_PLAIN = 0,    // plain sector dump of a known size
    DISKIMG_JV3 = 1,      // sector table and sectors
    DISKIMG_COMPUTED = 2, // geometry from a CGD header or computed from the size
    DISKIMG_REJECTED = 4,
};

// Files larger than this are refused outright: no layout here has more than about 750 KB
// of addressable sectors, and the whole file is held in memory.
constexpr size_t DISKIMG_MAX_FILE_BYTES = 16u * 1024 * 1024;

// Which file a drive's image came from, as it was when attached or last saved: another
// program writing it meanwhile (a second emulator on the same image) is told by it.
struct DiskFileIdentity {
    bool known = false; // false for an image made from bytes (a machine state's)
    uint64_t size = 0, device = 0, inode = 0;
    int64_t mtime_ns = 0;
    uint64_t hash = 0; // state_hash of the file's bytes
};

struct DiskImage {
    unsigned sides = 0;  // as set by the analysis: the count itself, except for
                         // CGD images, where it is the header's count minus one
    unsigned tracks = 0; // tracks per side
    unsigned sectors_per_track = 0;
    unsigned sector_size = 0;  // bytes per sector
    unsigned dir_track = 0;    // the track holding the DOS directory
    unsigned size = 0;         // image size in bytes (what a save writes)
    unsigned data_offset = 0;  // offset of the first sector's data
    std::vector<uint8_t> data; // the whole image; empty when no disk is inserted
    int write_protected = 0;   // the file could be opened for reading only
    int modified = 0;          // a sector was written since the attach
    unsigned type = DISKIMG_PLAIN;
    std::string path;
    unsigned side_count = 0; // the number of sides of the disk (1 or 2)
    uint64_t attached_hash = 0; // state_hash of data as attached or last saved
                                // (machine/state_io.h)
    DiskFileIdentity file;      // the file as attached or last saved
};

// The first 80 bytes of the most recently attached file.
extern uint8_t cgd_header[80];

// 1 on success; on failure the record is left empty. Diagnostic lines go to stderr.
int diskimg_attach(DiskImage& d, const char* path);
// Attaches an image from bytes already in memory (path only remembered, not opened).
int diskimg_attach_bytes(DiskImage& d, const uint8_t* bytes, size_t count, const char* path,
                         int write_protected);
// With an image inserted: when save is non-zero, writes the image back to its file first
// (through a temporary file and a rename, so a failed or interrupted write never damages the
// old file; a folder that allows no temporary file refuses the save, media/user_file.h).
// Returns 1 when the drive is empty afterwards; 0 when the write-back failed, in which case
// the image stays attached with its changes and diskimg_last_error() says why.
int diskimg_detach(DiskImage& d, int save);
// Writes the image to its file without detaching it; 1 on success. The image is then
// unchanged (modified 0) and its file's identity is the new file's.
int diskimg_save(DiskImage& d);
// 1 when the image's file is no longer the one attached or last saved: another program has
// written it (its size, time or inode differ and so do its bytes). 0 when it is the same, is
// gone, or the image's file is not known.
int diskimg_file_changed(const DiskImage& d);
// The identity of the file at `path` now (known false when it cannot be read).
DiskFileIdentity diskimg_file_identity(const char* path);
const char* diskimg_last_error();
// 1 when the last failure was the file's content (empty, too large, no known layout), 0 when
// the file could not be opened, read or written.
int diskimg_last_error_is_format();
// diskimg_last_error() of a file whose size and content fit none of the layouts.
constexpr const char* DISKIMG_NO_LAYOUT = "unsupported disk image";
int diskimg_inserted(const DiskImage& d);
// Geometry and directory track of the image in d.data; 1 when the image is usable.
int diskimg_analyze(DiskImage& d);
// 1 when found: sector_size bytes between the image and the buffer.
int disk_img_read_sector(DiskImage& d, unsigned side, unsigned track, unsigned sector,
                         uint8_t* buffer);
int disk_img_write_sector(DiskImage& d, unsigned side, unsigned track, unsigned sector,
                          const uint8_t* buffer);
// The bytes of a sector in the image (sector_size of them), or null when it has none there;
// nothing is printed and `modified` is not touched.
uint8_t* disk_img_sector(DiskImage& d, unsigned track, unsigned sector);
// Index of (track, sector) in a JV3 sector table, or -1.
int disk_img_seektr_jv3(const DiskImage& d, unsigned track, unsigned sector);
// The file's length in bytes (-1 when it cannot be told); leaves the file at its start.
long filesize(std::FILE* file);

// The diagnostic "IMAGE..." lines on stderr (geometry at attach, every sector read); on by
// default.
extern int diskimg_verbose;
