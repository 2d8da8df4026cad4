// SPDX-License-Identifier: GPL-3.0-or-later
// The file system of the disk ROM's DOS on a disk image: new formatted images, the directory,
// and files copied out, in and deleted as the DOS itself lays them out. Parsed from the
// image's bytes; a damaged directory is refused with the reason, and nothing is written then.
//
// Layout: 256-byte sectors, 18 to a track, numbered across the disk from logical track 0;
// logical track L is physical track L + 1, so a formatted disk has 42 physical tracks
// (193,536 bytes), physical track 0 left as formatted (E5h). A granule is 5 sectors, a lump
// 3 granules (15 sectors); 48 lumps. The boot sector (physical track 1, sector 0) holds
// 00 FE and, in byte 2, the directory's lump (24: physical track 21, sectors 0-14):
//   sector 0  allocation table: a byte per lump, bit n set for granule n in use (bits 3-7
//             always set: a free lump is F8h); bytes 30h-BFh FFh; C0h-FFh the name field,
//             the disk's name at D0h-D7h and its date at D8h-DFh
//   sector 1  hash index: a byte per slot, 00 when free; slot p is entry p >> 5 of directory
//             sector (p AND 1Fh) + 2
//   2-14      eight 32-byte entries each: byte 0 flags (10h in use, 40h a system file, 80h
//             an extension of another entry), byte 1 20h for a user's file, byte 3 the bytes
//             used in the last sector (0: all 256), 5-12 the name, 13-15 the extension
//             (space-padded), 16-19 passwords, 20-21 the sector count, then up to five
//             extents of two bytes (a lump, then the first granule in bits 7-5 and the
//             granule count - 1 in bits 4-0; runs go on across lumps), ended by FF.
// The hash of a name is the eleven bytes of name and extension, each XORed into a byte that
// is then rotated left once; 0 becomes 1.
//
//     DiskImage d;                                   // attached (media/diskimg.h)
//     DosDirectory dir;
//     std::string why;
//     if (!dos_read_directory(d, dir, why)) fail(why);
//     dos_file_put(d, "HELLO", bytes, why);          // d.data changed, modified set
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/diskimg.h"

constexpr unsigned DOS_TRACKS = 42;            // physical tracks of a formatted disk
constexpr unsigned DOS_SECTORS_PER_TRACK = 18;
constexpr unsigned DOS_SECTOR_BYTES = 256;
constexpr unsigned DOS_IMAGE_BYTES = DOS_TRACKS * DOS_SECTORS_PER_TRACK * DOS_SECTOR_BYTES;
constexpr unsigned DOS_LUMPS = 48;
constexpr unsigned DOS_GRANULES = DOS_LUMPS * 3;
constexpr unsigned DOS_GRANULE_SECTORS = 5;
constexpr unsigned DOS_DIRECTORY_LUMP = 24;

struct DosFile {
    unsigned slot = 0;   // its place in the hash index
    uint8_t flags = 0;
    std::string name;    // without padding
    std::string ext;     // without padding; may be empty
    unsigned sectors = 0;
    uint32_t bytes = 0;  // the file's length
    bool system = false; // the DOS's own entries (boot granule, directory)
    std::vector<unsigned> granules; // in file order, numbered across the disk: lump * 3 + n
};

struct DosDirectory {
    unsigned lump = DOS_DIRECTORY_LUMP;
    std::string name, date;     // the name field as the directory listing shows it, trimmed
    std::vector<DosFile> files; // in slot order, system files included
    unsigned free_granules = 0;
};

// The directory of the disk; 0 with the reason when the disk has no readable directory of
// this DOS (not formatted, cut short, entries pointing outside the disk or at each other's
// granules, a granule of a file that the allocation table calls free).
int dos_read_directory(DiskImage& d, DosDirectory& out, std::string& error);

// A file's name as the DOS keeps it: "NAME", "NAME/EXT" or "NAME.EXT", letters and digits,
// up to 8 and 3 of them, upper-cased; 0 with the reason when it is not one.
int dos_parse_name(const std::string& text, std::string& name, std::string& ext,
                   std::string& error);
// The name a host file gets on the disk: its base name without the extension, cut to eight
// letters and digits, upper-cased (LOAD"HELLO" finds hello.bas put without a name).
std::string dos_name_for(const std::string& host_path);

// The bytes of the file named `name`.
int dos_file_get(DiskImage& d, const std::string& name, std::vector<uint8_t>& bytes,
                 std::string& error);
// Writes the file in free granules (replacing a file of that name), its entry, its hash and
// the allocation table, as the DOS's SAVE does; the disk is unchanged when it does not fit.
int dos_file_put(DiskImage& d, const std::string& name, const std::vector<uint8_t>& bytes,
                 std::string& error);
int dos_file_delete(DiskImage& d, const std::string& name, std::string& error);

// A new disk as the disk ROM's format leaves a blank one: the name field gets `name` (up to
// 8 characters) and `date` (up to 8); both empty give the format's own field. 0 with the
// reason for characters outside 20h-7Eh or a part too long.
int dos_format_image(const std::string& name, const std::string& date,
                     std::vector<uint8_t>& image, std::string& error);
// A plain image of zeros for other disk software: tracks x sectors of 256 bytes; 0 with the
// reason for a geometry the image reader would not take back with the same shape.
int dos_plain_image(unsigned tracks, unsigned sectors, std::vector<uint8_t>& image,
                    std::string& error);
