// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/disk_dos.h"

#include <algorithm>
#include <cstring>

#include "media/byte_order.h"

namespace {

// Reads, writes and creates disks of a granule-based DOS directly in the bytes of a disk image.
// File operations start with open_dir, which finds the directory through the boot sector, and
// read_all, which checks its entries before anything is changed. The allocation table, the hash
// index and the entries must agree: a stored file has its granule bits set, a nonzero hash and an
// in-use entry. Storing a file works on a copy that replaces the image's data at the end, while
// deleting edits the image in place. Formatting builds a new byte vector and needs no existing
// disk.
constexpr unsigned lump_sectors = 3 * DOS_GRANULE_SECTORS;
constexpr unsigned dir_sectors = lump_sectors; // the directory is one lump
constexpr unsigned entry_sectors = dir_sectors - 2;
constexpr unsigned entry_bytes = 32;
constexpr unsigned entries_per_sector = DOS_SECTOR_BYTES / entry_bytes;
// Bytes 22 to 31 of an entry hold extents of two bytes each, so one entry describes at most five
// runs of granules.
constexpr unsigned extent_at = 22, extent_end = 32;

constexpr uint8_t flag_in_use = 0x10, flag_system = 0x40, flag_extension = 0x80;
constexpr uint8_t user_file_kind = 0x20; // byte 1 of an entry the DOS's SAVE writes
constexpr uint8_t free_lump = 0xF8;      // bits 3-7 set, no granule in use

// The format's own two entries and name field: the boot granule's file and the directory's,
// as the disk ROM's format writes them.
constexpr uint8_t boot_entry[21] = {0x5E, 0x08, 0x38, 0x00, 0x00, 'N',  'C',
                                    'W',  '1',  '9',  '8',  '3',  ' ',  'J',
                                    'H',  'L',  0x60, 0x7F, 0x1F, 0xB2, 0x05};
constexpr uint8_t dir_entry[20] = {0x5D, 0x08, 0x38, 0x00, 0x00, 'D',  'I',  'R',  ' ',  ' ',
                                   ' ',  ' ',  ' ',  'S',  'Y',  'S',  0xA7, 0x1D, 0xF9, 0xE5};
constexpr char format_name[] = "     NCW";
constexpr char format_date[] = "1983    ";
constexpr uint8_t hash_index_mark = 0x05; // byte 1Fh of the hash index, as formatted

// Each byte is XORed in and the result rotated left by one bit: 'A' (41h) gives 82h, then 'B'
// (42h) gives C0h, rotated to 81h. A result of 0 becomes 1 because a zero in the hash index marks
// a free slot. The 11 bytes are the name and extension fields, padding spaces included.
uint8_t name_hash(const uint8_t* name11) {
    uint8_t h = 0;
    for (int i = 0; i < 11; ++i) {
        h ^= name11[i];
        h = static_cast<uint8_t>(h << 1 | h >> 7);
    }
    return h ? h : 1;
}

// The sector numbered n across the disk (logical track n / 18, one physical track further).
uint8_t* logical_sector(DiskImage& d, unsigned n) {
    // With 18 sectors a track, sector 40 is physical track 3, sector 4. A null result must be
    // handled by the caller, as an image may be shorter than its allocation table suggests.
    if (d.sector_size != DOS_SECTOR_BYTES) return nullptr;
    return disk_img_sector(d, n / DOS_SECTORS_PER_TRACK + 1, n % DOS_SECTORS_PER_TRACK);
}

// Spaces are cut at both ends, so "     NCW" becomes "NCW"; a field of spaces alone gives an empty
// string.
std::string trimmed(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The directory's sectors, found and checked once for every operation.
struct Dir {
    // The pointers lead into the image's own bytes, so a Dir is good only while that image's data
    // stays in place. A copied image needs its own open_dir.
    DiskImage* disk = nullptr;
    unsigned lump = 0;
    uint8_t* sector[dir_sectors] = {};
    uint8_t* alloc() const { return sector[0]; }
    uint8_t* hashes() const { return sector[1]; }
    uint8_t* entry(unsigned slot) const {
        // The low five bits of a slot choose the sector after the allocation table and hash index,
        // the upper three the entry within it. Slot 41h is sector 3 of the directory, entry 2, at
        // byte 64.
        return sector[(slot & 0x1F) + 2] + (slot >> 5) * entry_bytes;
    }
    // The hash index has 256 places, but a slot whose low five bits reach entry_sectors has no
    // entry, and entry() would index past the sector array. Test this before calling entry() on a
    // slot taken from the index.
    static bool slot_exists(unsigned slot) { return (slot & 0x1F) < entry_sectors; }
};

// Notes why and answers 0 (false).
int fail(std::string& error, const std::string& why) {
    error = why;
    return 0;
}

bool open_dir(DiskImage& d, Dir& dir, std::string& error) {
    if (!diskimg_inserted(d)) return fail(error, "no disk image");
    if (d.sector_size != DOS_SECTOR_BYTES)
        return fail(error, "the disk has " + std::to_string(d.sector_size) +
                               "-byte sectors, not the DOS's 256");
    const uint8_t* boot = disk_img_sector(d, 1, 0);
    if (!boot) return fail(error, "the disk has no boot sector (too short)");
    // The third boot byte is the directory's lump number. It is checked here because it later
    // indexes the allocation table.
    if (boot[1] != 0xFE || boot[2] >= DOS_LUMPS)
        return fail(error, "the disk is not formatted for this DOS (no directory in its boot sector)");
    dir.disk = &d;
    dir.lump = boot[2];
    // Once this loop has succeeded all sector pointers are non-null, which is why the other
    // functions use them without a test.
    for (unsigned i = 0; i < dir_sectors; ++i) {
        dir.sector[i] = logical_sector(d, dir.lump * lump_sectors + i);
        if (!dir.sector[i])
            return fail(error, "the directory lies outside the disk (lump " +
                                   std::to_string(dir.lump) + ", " +
                                   std::to_string(d.sectors_per_track) + " sectors a track)");
    }
    return true;
}

std::string file_label(const DosFile& f) {
    return f.ext.empty() ? f.name : f.name + "/" + f.ext;
}

// Reads and checks one entry: its extents inside the disk, its granules its own and in use.
bool read_entry(const Dir& dir, unsigned slot, std::vector<int>& owner, DosFile& f,
                std::string& error) {
    // `owner` is shared by the calls for one directory: -1 means unclaimed, otherwise it holds the
    // slot that claimed the granule. This is how two files on the same granule are noticed.
    const uint8_t* e = dir.entry(slot);
    f.slot = slot;
    f.flags = e[0];
    f.system = (e[0] & flag_system) != 0;
    f.name = trimmed(e + 5, 8);
    f.ext = trimmed(e + 13, 3);
    f.sectors = le16(e + 20);
    const std::string who = "the entry of " + file_label(f);
    for (unsigned at = extent_at; at + 1 < extent_end && e[at] != 0xFF; at += 2) {
        if (e[at] == 0xFE) return fail(error, who + " goes on in another entry, which is not read here");
        // The first byte is the lump; the second holds the starting granule in its top three bits
        // and the count less one in its low five. Bytes 05h 42h give first = 5 * 3 + 2 = 17 and
        // count = 3, so granules 17 to 19.
        unsigned first = e[at] * 3 + (e[at + 1] >> 5), count = (e[at + 1] & 0x1F) + 1;
        // A lump has three granules, so a start above 2 is invalid. This test must precede the
        // loop, which indexes `owner` and the allocation table by granule.
        if (e[at] >= DOS_LUMPS || (e[at + 1] >> 5) > 2 || first + count > DOS_GRANULES)
            return fail(error, who + " points outside the disk");
        for (unsigned g = first; g < first + count; ++g) {
            if (owner[g] >= 0)
                return fail(error, who + " shares granule " + std::to_string(g) +
                                       (owner[g] == static_cast<int>(slot) ? " with itself"
                                                                            : " with another file"));
            // The allocation table has one byte per lump and one bit per granule, set when in use:
            // granule 17 is bit 2 of byte 5.
            if (!(dir.alloc()[g / 3] & (1u << (g % 3))))
                return fail(error, who + " uses granule " + std::to_string(g) +
                                       ", which the allocation table calls free");
            owner[g] = static_cast<int>(slot);
            // The order of the extents is the order of the file's contents, and dos_file_get
            // relies on it.
            f.granules.push_back(g);
        }
    }
    // This guarantees that dos_file_get finds a granule for each sector it counts. More granules
    // than needed are accepted.
    if (f.sectors > f.granules.size() * DOS_GRANULE_SECTORS)
        return fail(error, who + " counts " + std::to_string(f.sectors) +
                               " sectors in fewer granules");
    // Byte 3 is the number of bytes used in the last sector, with 0 standing for a full one. Three
    // sectors and a byte 3 of 10 make 2 * 256 + 10 = 522 bytes.
    const unsigned last = e[3] ? e[3] : DOS_SECTOR_BYTES;
    f.bytes = f.sectors ? (f.sectors - 1) * DOS_SECTOR_BYTES + last : 0;
    return true;
}

// One bad entry fails the whole directory, and `out` may then be partly filled. Writing relies on
// this strictness, since free space is known only when the entries agree with the table.
bool read_all(Dir& dir, DosDirectory& out, std::string& error) {
    out = DosDirectory{};
    out.lump = dir.lump;
    out.name = trimmed(dir.alloc() + 0xD0, 8);
    out.date = trimmed(dir.alloc() + 0xD8, 8);
    // The boot sector's granule and the directory's lump are never free space: a file put
    // there would overwrite them.
    const uint8_t* table = dir.alloc();
    if (!(table[0] & 1) || (table[dir.lump] & 7) != 7)
        return fail(error, "the allocation table calls the boot sector or the directory free");
    std::vector<int> owner(DOS_GRANULES, -1);
    for (unsigned slot = 0; slot < 256; ++slot) {
        // The index is tested for nonzero only; the stored hash is not compared with the entry's
        // name.
        if (!dir.hashes()[slot] || !Dir::slot_exists(slot)) continue;
        const uint8_t* e = dir.entry(slot);
        if ((e[0] & (flag_in_use | flag_extension)) != flag_in_use) continue;
        DosFile f;
        if (!read_entry(dir, slot, owner, f, error)) return false;
        out.files.push_back(std::move(f));
    }
    for (unsigned g = 0; g < DOS_GRANULES; ++g)
        if (!(dir.alloc()[g / 3] & (1u << (g % 3)))) ++out.free_granules;
    return true;
}

bool find(const DosDirectory& dir, const std::string& text, const DosFile*& found,
          std::string& error) {
    std::string name, ext;
    if (!dos_parse_name(text, name, ext, error)) return false;
    for (const DosFile& f : dir.files) {
        // System files are passed over, so they can be neither fetched nor deleted by name, and
        // the error says there is no such file. The pointer returned leads into dir.files, so the
        // listing must outlive it.
        if (f.name == name && f.ext == ext && !f.system) {
            found = &f;
            return true;
        }
    }
    found = nullptr;
    return fail(error, "there is no file " + (ext.empty() ? name : name + "/" + ext) +
                           " on the disk");
}

// The directory, checked, and the user's file of that name in it.
bool open_file(DiskImage& d, const std::string& name, Dir& dir, DosDirectory& listing,
               const DosFile*& f, std::string& error) {
    return open_dir(d, dir, error) && read_all(dir, listing, error) && find(listing, name, f, error);
}

void padded(uint8_t* to, const std::string& s, size_t n) {
    std::memset(to, ' ', n);
    std::memcpy(to, s.data(), std::min(n, s.size()));
}

// Frees the entry's granules and slot (the sectors keep their bytes, as after KILL).
void remove_entry(const Dir& dir, const DosFile& f) {
    // Clears just the bits of this file's granules, leaving its neighbours in the same lump alone.
    // The zeroed hash is what lets dos_file_put take the slot again.
    for (unsigned g : f.granules) dir.alloc()[g / 3] &= static_cast<uint8_t>(~(1u << (g % 3)));
    dir.hashes()[f.slot] = 0;
    dir.entry(f.slot)[0] &= static_cast<uint8_t>(~flag_in_use);
}

void mark_changed(DiskImage& d) {
    if (!d.write_protected) d.modified = 1;
}

bool printable(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace

int dos_read_directory(DiskImage& d, DosDirectory& out, std::string& error) {
    Dir dir;
    return open_dir(d, dir, error) && read_all(dir, out, error);
}

int dos_parse_name(const std::string& text, std::string& name, std::string& ext,
                   std::string& error) {
    // The first "/" or "." separates the extension, so "game.bas" becomes GAME and BAS. A second
    // separator ends up in the extension and is refused there, and an empty extension is allowed.
    size_t cut = text.find_first_of("/.");
    name = text.substr(0, cut);
    ext = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    auto good = [](std::string& s, size_t most) {
        if (s.size() > most) return false;
        for (char& c : s) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
        }
        return true;
    };
    if (name.empty() || !good(name, 8) || !good(ext, 3))
        return fail(error, "'" + text + "' is not a file name of this DOS (up to 8 letters or "
                                       "digits, then /EXT of up to 3)");
    return 1;
}

// Characters the DOS does not allow are dropped rather than replaced, so "my-game v2.bas" gives
// "MYGAMEV2". The extension is not carried over, and the result is empty when no letter or digit
// comes before the first dot.
std::string dos_name_for(const std::string& host_path) {
    size_t slash = host_path.find_last_of('/');
    std::string base = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
    base = base.substr(0, base.find('.'));
    std::string name;
    for (char c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
        if (name.size() == 8) break;
    }
    return name;
}

int dos_file_get(DiskImage& d, const std::string& name, std::vector<uint8_t>& bytes,
                 std::string& error) {
    Dir dir;
    DosDirectory listing;
    const DosFile* f = nullptr;
    if (!open_file(d, name, dir, listing, f, error)) return 0;
    std::vector<uint8_t> out;
    out.reserve(f->sectors * DOS_SECTOR_BYTES);
    for (unsigned i = 0; i < f->sectors; ++i) {
        // A file's sector number is split into a position in its granule list and a sector within
        // that granule, so scattered granules are read in file order.
        unsigned g = f->granules[i / DOS_GRANULE_SECTORS];
        const uint8_t* s = logical_sector(d, g * DOS_GRANULE_SECTORS + i % DOS_GRANULE_SECTORS);
        if (!s) return fail(error, "a sector of " + file_label(*f) + " is not in the image");
        out.insert(out.end(), s, s + DOS_SECTOR_BYTES);
    }
    // The last sector was copied whole; this cuts the result to the length from the entry. The
    // caller's vector is replaced only after all sectors were found.
    out.resize(f->bytes);
    bytes = std::move(out);
    return 1;
}

int dos_file_put(DiskImage& d, const std::string& text, const std::vector<uint8_t>& bytes,
                 std::string& error) {
    std::string name, ext;
    Dir dir;
    DosDirectory listing;
    if (!dos_parse_name(text, name, ext, error) || !open_dir(d, dir, error) ||
        !read_all(dir, listing, error))
        return 0;
    if (bytes.empty()) return fail(error, "the file is empty");
    if (d.write_protected) return fail(error, "the disk image is write-protected");
    // Both divisions round up: 257 bytes take two sectors, and a partly used granule is taken
    // whole.
    const unsigned sectors =
        static_cast<unsigned>((bytes.size() + DOS_SECTOR_BYTES - 1) / DOS_SECTOR_BYTES);
    const unsigned needed = (sectors + DOS_GRANULE_SECTORS - 1) / DOS_GRANULE_SECTORS;

    // Worked on a copy of the image: a file that does not fit leaves the disk as it was.
    DiskImage work = d;
    Dir wdir;
    if (!open_dir(work, wdir, error)) return 0;
    // Removing an old file of the same name first lets the new one reuse its granules and slot. It
    // happens in the copy, so the old file survives if a later step fails.
    for (const DosFile& f : listing.files)
        if (f.name == name && f.ext == ext && !f.system) remove_entry(wdir, f);

    // A free slot, in the order the DOS looks: every entry of a directory sector, then the
    // next sector.
    int slot = -1;
    // Slot numbers therefore rise by 32 within a sector: 0, 20h, 40h and so on, then 1, 21h for
    // the next sector.
    for (unsigned s = 0; s < entry_sectors && slot < 0; ++s)
        for (unsigned e = 0; e < entries_per_sector && slot < 0; ++e)
            if (!wdir.hashes()[e * 32 + s]) slot = static_cast<int>(e * 32 + s);
    if (slot < 0) return fail(error, "the directory is full");

    // The first free granules, as runs of consecutive ones, at most five.
    std::vector<std::pair<unsigned, unsigned>> runs; // first granule, count
    unsigned found = 0;
    for (unsigned g = 0; g < DOS_GRANULES && found < needed; ++g) {
        if (wdir.alloc()[g / 3] & (1u << (g % 3))) continue;
        // A run stops at 32 granules because the extent's five-bit field holds the count less one,
        // at most 31. A longer free stretch continues as a new run, using another of the five
        // extents.
        if (!runs.empty() && runs.back().first + runs.back().second == g &&
            runs.back().second < 32)
            ++runs.back().second;
        else
            runs.push_back({g, 1});
        ++found;
    }
    if (found < needed)
        return fail(error, "the disk has room for " + std::to_string(found * DOS_GRANULE_SECTORS) +
                               " sectors, the file needs " + std::to_string(sectors));
    if (runs.size() > (extent_end - extent_at) / 2)
        return fail(error, "the free space is in too many pieces for one entry");

    unsigned written = 0;
    for (const auto& [first, count] : runs) {
        for (unsigned g = first; g < first + count; ++g) {
            // The granule is marked in use even if the file ends before its last sector; sectors
            // beyond the end keep their old bytes.
            wdir.alloc()[g / 3] |= static_cast<uint8_t>(1u << (g % 3));
            for (unsigned i = 0; i < DOS_GRANULE_SECTORS && written < sectors; ++i, ++written) {
                uint8_t* s = logical_sector(work, g * DOS_GRANULE_SECTORS + i);
                if (!s) return fail(error, "the free space lies outside the image");
                size_t from = static_cast<size_t>(written) * DOS_SECTOR_BYTES;
                size_t n = std::min<size_t>(DOS_SECTOR_BYTES, bytes.size() - from);
                // Clearing first leaves zeros after the file's end in a last sector that is only
                // partly filled.
                std::memset(s, 0, DOS_SECTOR_BYTES);
                std::memcpy(s, bytes.data() + from, n);
            }
        }
    }
    uint8_t* e = wdir.entry(static_cast<unsigned>(slot));
    std::memset(e, 0, entry_bytes);
    e[0] = flag_in_use;
    e[1] = user_file_kind;
    // A size that is a multiple of the sector size stores 0, which read_entry takes as a full last
    // sector.
    e[3] = static_cast<uint8_t>(bytes.size() % DOS_SECTOR_BYTES);
    padded(e + 5, name, 8);
    padded(e + 13, ext, 3);
    put_le16(e + 20, sectors);
    // Unused extents must be FFh, since that value ends the list when the entry is read; the zeros
    // from the memset above would read as lump 0.
    std::memset(e + extent_at, 0xFF, extent_end - extent_at);
    unsigned at = extent_at;
    for (const auto& [first, count] : runs) {
        e[at++] = static_cast<uint8_t>(first / 3);
        // The reverse of the decoding in read_entry: a run of three from granule 17 is stored as
        // 05h 42h.
        e[at++] = static_cast<uint8_t>((first % 3) << 5 | (count - 1));
    }
    // The hash covers the space-padded fields, so it has to come after both are written.
    wdir.hashes()[slot] = name_hash(e + 5);
    // Up to here the caller's image is untouched. Replacing its data makes the pointers in `dir`
    // stale, so `dir` must not be used from here on.
    d.data = std::move(work.data);
    mark_changed(d);
    return 1;
}

int dos_file_delete(DiskImage& d, const std::string& name, std::string& error) {
    Dir dir;
    DosDirectory listing;
    const DosFile* f = nullptr;
    if (!open_file(d, name, dir, listing, f, error)) return 0;
    if (d.write_protected) return fail(error, "the disk image is write-protected");
    // No copy is needed: the checks are done and remove_entry has no step that can fail.
    remove_entry(dir, *f);
    mark_changed(d);
    return 1;
}

int dos_format_image(const std::string& name, const std::string& date,
                     std::vector<uint8_t>& image, std::string& error) {
    if (name.size() > 8 || date.size() > 8 || !printable(name) || !printable(date))
        return fail(error, "a disk's name and date are up to 8 characters each, from space to '~'");
    std::vector<uint8_t> v(DOS_IMAGE_BYTES, 0xE5);
    // The offset is linear, so a sector number past the end of a track runs on into the next one.
    // The directory loop below can thus cross a track boundary.
    auto sector = [&](unsigned track, unsigned s) {
        return v.data() + (track * DOS_SECTORS_PER_TRACK + s) * DOS_SECTOR_BYTES;
    };
    // Logical sector 0 lies on physical track 1, where open_dir looks for it. Track 0 keeps the
    // E5h filler.
    uint8_t* boot = sector(1, 0);
    std::memset(boot, 0, DOS_SECTOR_BYTES);
    boot[1] = 0xFE;
    boot[2] = DOS_DIRECTORY_LUMP;

    const unsigned first = DOS_DIRECTORY_LUMP * lump_sectors;
    // The same mapping as logical_sector, so open_dir finds the directory where it is written
    // here.
    const unsigned track = first / DOS_SECTORS_PER_TRACK + 1, s0 = first % DOS_SECTORS_PER_TRACK;
    for (unsigned i = 0; i < dir_sectors; ++i) std::memset(sector(track, s0 + i), 0, DOS_SECTOR_BYTES);
    uint8_t* alloc = sector(track, s0);
    // The order matters: the whole table is first marked in use, then the lumps the disk has are
    // freed. Table bytes beyond DOS_LUMPS stay FFh and offer no space.
    std::memset(alloc, 0xFF, 0xC0);
    std::memset(alloc, free_lump, DOS_LUMPS);
    alloc[0] |= 0x01;                  // the boot granule
    alloc[DOS_DIRECTORY_LUMP] = 0xFF;  // the directory's three
    std::memset(alloc + 0xC0, ' ', 0x40);
    // The format's own texts apply only when both are empty. With just one given, the other field
    // is left as spaces.
    const bool own = name.empty() && date.empty();
    padded(alloc + 0xD0, own ? format_name : name, 8);
    padded(alloc + 0xD8, own ? format_date : date, 8);

    // The first entry of the third directory sector is slot 0, and that of the fourth is slot 1,
    // matching the first two places of the hash index.
    uint8_t* boot_file = sector(track, s0 + 2);
    std::memcpy(boot_file, boot_entry, sizeof boot_entry);
    std::memset(boot_file + 24, 0xFF, 8); // one extent: lump 0, granule 0, one granule
    uint8_t* dir_file = sector(track, s0 + 3);
    std::memcpy(dir_file, dir_entry, sizeof dir_entry);
    put_le16(dir_file + 20, dir_sectors);
    dir_file[22] = DOS_DIRECTORY_LUMP;
    // Starting granule 0 and a count less one of 2: the directory's extent covers all three
    // granules of its lump.
    dir_file[23] = 3 - 1;
    std::memset(dir_file + 24, 0xFF, 8);

    uint8_t* hashes = sector(track, s0 + 1);
    // Hashes are taken from the entries just copied, so they follow whatever names those tables
    // hold.
    hashes[0] = name_hash(boot_file + 5);
    hashes[1] = name_hash(dir_file + 5);
    hashes[0x1F] = hash_index_mark;
    image = std::move(v);
    return 1;
}

int dos_plain_image(unsigned tracks, unsigned sectors, std::vector<uint8_t>& image,
                    std::string& error) {
    const std::string shape = std::to_string(tracks) + " tracks of " + std::to_string(sectors) +
                              " sectors";
    // `tracks` counts both sides together, as the comparison with tracks times side_count below
    // shows.
    if (tracks == 0 || tracks > 160 || sectors == 0 || sectors > 36)
        return fail(error, "a plain image of " + shape + " is not a floppy disk");
    std::vector<uint8_t> v(static_cast<size_t>(tracks) * sectors * DOS_SECTOR_BYTES, 0);
    // Read back as the emulator reads it, the image must have the same shape.
    DiskImage check;
    // The setting is global, so it is saved, silenced for the trial attach and restored before
    // either return.
    const int verbose = diskimg_verbose;
    diskimg_verbose = 0;
    const bool same = diskimg_attach_bytes(check, v.data(), v.size(), "", 0) &&
                      check.sectors_per_track == sectors && check.tracks * check.side_count == tracks;
    diskimg_verbose = verbose;
    if (!same)
        return fail(error, "an image of " + shape + " would be read as another shape (plain "
                                                     "images have 10 or 18 sectors a track)");
    image = std::move(v);
    return 1;
}
