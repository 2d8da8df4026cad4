// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/wd1771.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "machine/state_io.h"
#include "media/disk_drives.h"

Wd1771 wd1771;

namespace {

// Command types by the command's high nibble: 1 head positioning, 2 sector transfer,
// 3 address and track transfer, 4 Force Interrupt.
constexpr int cmd_types[16] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 3, 3};

// Physical slot to sector number on a ten-sector track, as DOS formats interleave them.
constexpr unsigned interleave[10] = {0, 5, 1, 6, 2, 7, 3, 8, 4, 9};

// Type 1 commands stay busy this long, in processor cycles.
constexpr uint64_t type1_busy_cycles = 33000;
constexpr unsigned motor_run_on_ms = 2300;
constexpr unsigned highest_seek_track = 82;

uint8_t sector_buffer[1024];
unsigned buffer_offset = 256;
uint32_t drive_select = 0;
int32_t index_hole_in_cycles = 0; // the index pulse's length: a 600th of a second
unsigned sector_count = 0;        // data fields written by the current Write Track
uint64_t last_cmd_clock = 0;

bool inserted(int d) {
    return !wd1771.drive[d].data.empty();
}

// Bytes per sector of the drive, as the data transfers count them.
unsigned bytes_per_sector(int d) {
    unsigned s = wd1771.drive[d].sector_size;
    return inserted(d) && s >= 8 && s <= sizeof sector_buffer ? s : 256;
}

void do_rotate_disk(int d) {
    unsigned spt = wd1771.drive[d].sectors_per_track;
    unsigned& pos = wd1771.sector_pos[d];
    unsigned& slot = wd1771.sector_slot[d];
    if (spt == 18) {
        pos = (pos + 1) % 18;
    } else if (spt == 10) {
        slot = (slot + 1) % 10;
        pos = interleave[slot];
    } else if (spt != 0) {
        slot = (slot + 1) % spt;
        pos = slot;
    }
}

void step(int d) {
    unsigned& head = wd1771.head_track[d];
    if (wd1771.step_direction) {
        if (head <= highest_seek_track) ++head; // one further than Seek goes: track 83
    } else if (head > 0) {
        --head;
    }
}

// Ends a command at once with the given error bits and an interrupt request.
void fail(uint8_t bits) {
    wd1771.status = static_cast<uint8_t>((wd1771.status & ~(WD_BUSY | WD_DRQ)) | bits);
    wd1771_set_irq(1);
}

// The drive's ready line follows its motor, which the select latch starts whether or not a
// disk is in the drive. A sector, address or track command finds the line low is not begun:
// Not Ready and an interrupt at once.
bool motor_stopped() {
    return z80_state.cycles >= wd1771.motor_off_cycle;
}

// A sector, address or track command on a drive that turns without a disk: the controller
// looks for an ID field that never passes, and the index pulses by which it would count two
// revolutions and give up with Record Not Found never come. It stays busy until a Force
// Interrupt ends the search, as on the machine, where the disk software's own time-outs do
// that.
void search_without_disk() {
    wd1771.status |= WD_BUSY;
    buffer_offset = 256;
}

// True when the command is not to go on: refused for a stopped motor, or searching an
// empty drive.
bool not_startable(int d) {
    if (motor_stopped()) {
        fail(WD_NOT_READY);
        return true;
    }
    if (!inserted(d)) {
        search_without_disk();
        return true;
    }
    return false;
}

void read_sector(int d) {
    if (not_startable(d)) return;
    DiskImage& img = wd1771.drive[d];
    if (!disk_img_read_sector(img, 0, wd1771.head_track[d], wd1771.sector, sector_buffer)) {
        fail(WD_NOT_FOUND);
        return;
    }
    buffer_offset = 0;
    wd1771.status |= WD_BUSY | WD_DRQ;
    // Directory sectors carry the deleted data mark.
    if (wd1771.head_track[d] == img.dir_track)
        wd1771.status |= WD_RECORD_TYPE;
    else
        wd1771.status &= ~WD_RECORD_TYPE;
    do_rotate_disk(d);
}

void write_sector(int d) {
    if (not_startable(d)) return;
    if (wd1771.drive[d].write_protected) {
        fail(WD_WRITE_PROTECT);
        return;
    }
    wd1771.status |= WD_BUSY | WD_DRQ;
    buffer_offset = 0;
    do_rotate_disk(d);
}

void read_address(int d) {
    if (not_startable(d)) return;
    // The six ID bytes sit at the end of a sector's worth of buffer, so that the data
    // register hands them out like the last bytes of a sector.
    unsigned s = bytes_per_sector(d);
    buffer_offset = s - 6;
    uint8_t* id = sector_buffer + buffer_offset;
    id[0] = static_cast<uint8_t>(wd1771.head_track[d]);
    id[1] = 0; // side
    id[2] = static_cast<uint8_t>(wd1771.sector_pos[d]);
    id[3] = static_cast<uint8_t>(s >= 1024 ? 3 : s >= 512 ? 2 : s >= 256 ? 1 : 0); // 128 << code
    id[4] = 0xFF;
    id[5] = 0xFF; // CRC
    wd1771.status |= WD_DRQ;
    wd1771.sector = wd1771.head_track[d];
    do_rotate_disk(d);
}

void write_track(int d) {
    sector_count = 0;
    if (!motor_stopped() && !inserted(d)) {
        // The first byte is asked for at once; writing would begin at an index pulse.
        search_without_disk();
        wd1771.status |= WD_DRQ;
        return;
    }
    if (not_startable(d)) return;
    if (wd1771.drive[d].write_protected) {
        fail(WD_WRITE_PROTECT);
        return;
    }
    wd1771.status |= WD_DRQ | WD_BUSY;
    wd1771.format_state = 0;
    buffer_offset = 0;
    // Each Write Track counts its own data fields: one broken off by Force Interrupt does not
    // shorten the next.
    sector_count = 0;
}

void write_track_byte(int d, uint8_t value) {
    switch (value) {
    case 0xFB: // data address mark
        wd1771.format_state = 3;
        buffer_offset = 0;
        break;
    case 0xFE: // ID address mark
        wd1771.format_state = 2;
        buffer_offset = 0;
        break;
    case 0xF7: // write CRC: closes the field
        if (wd1771.format_state == 2) {
            wd1771.track = sector_buffer[0];
            wd1771.sector = sector_buffer[2];
        } else if (wd1771.format_state == 3) {
            if (!disk_img_write_sector(wd1771.drive[d], 0, wd1771.head_track[d], wd1771.sector,
                                       sector_buffer))
                wd1771.status |= WD_WRITE_FAULT;
            if (++sector_count >= wd1771.drive[d].sectors_per_track) {
                wd1771.status &= ~(WD_BUSY | WD_DRQ);
                wd1771_set_irq(1);
                sector_count = 0;
            }
        }
        wd1771.format_state = 0;
        buffer_offset = 0;
        break;
    default:
        sector_buffer[buffer_offset & 1023] = value;
        buffer_offset = (buffer_offset + 1) & 1023;
        break;
    }
}

} // namespace

uint64_t msec_to_cycles(uint32_t ms) {
    return static_cast<uint64_t>(ms * (static_cast<double>(z80_state.clock) / 1000.0));
}

void wd1771_set_irq(int level) {
    wd1771.irq = level;
    z80_state.irq = static_cast<uint32_t>(level);
    z80_update_pending();
}

int get_device_index() {
    for (int d = 0; d < 4; ++d) {
        if (drive_select & (1u << d)) return d;
    }
    return -1;
}

void wd1771_device_select(uint32_t bits) {
    drive_select = bits & 15;
    // The latch starts the motor of the drive it selects, with or without a disk in it.
    if (get_device_index() >= 0)
        wd1771.motor_off_cycle = z80_state.cycles + msec_to_cycles(motor_run_on_ms);
}

void wd1771_init() {
    for (DiskImage& img : wd1771.drive)
        diskimg_detach(img, 0);
    wd1771_set_clock(static_cast<uint32_t>(z80_state.clock));
    wd1771_reset_all();
}

void wd1771_set_clock(uint32_t hz) { index_hole_in_cycles = static_cast<int32_t>(hz) / 600; }

void wd1771_reset() {
    wd1771.command = 0;
    wd1771.status = 0;
    wd1771.track = 0;
    wd1771.sector = 0;
    wd1771.step_direction = 0;
    buffer_offset = 256;
    wd1771.motor_off_cycle = 0;
    wd1771_device_select(1);
    sector_count = 0;
    last_cmd_clock = 0;
}

void wd1771_reset_all() {
    wd1771_reset();
    for (unsigned& head : wd1771.head_track)
        head = 0;
}

int wd1771_is_active() {
    int d = get_device_index();
    return d >= 0 && z80_state.cycles < wd1771.motor_off_cycle ? d : -1;
}

void wd1771_write_param_reg(uint32_t value) {
    wd1771_device_select(value & 15);
}

void wd1771_write_cmd(int d, uint8_t c) {
    unsigned n = c >> 4;
    // A head-positioning command is busy for its time, whether or not the status register
    // has been read since.
    if (wd1771.cmd_type == 1 && z80_state.cycles > last_cmd_clock + type1_busy_cycles)
        wd1771.status &= ~WD_BUSY;
    if ((wd1771.status & WD_BUSY) && n != 0xD) return;
    wd1771.command = c;
    wd1771.cmd_type = cmd_types[n];
    last_cmd_clock = z80_state.cycles;
    if (wd1771.cmd_type == 1)
        wd1771.status = 0;
    else
        wd1771.status &= WD_DRQ;
    // The controller's interrupt output is the processor's request line: a new command
    // takes it away.
    wd1771_set_irq(0);

    switch (n) {
    case 0x0: // Restore
        wd1771.head_track[d] = 0;
        wd1771.track = 0;
        wd1771.data = 0;
        break;
    case 0x1: { // Seek to the track in the data register (the head moves without a disk too)
        unsigned target = wd1771.data;
        if (target < wd1771.head_track[d]) wd1771.step_direction = 0;
        if (target > wd1771.head_track[d]) wd1771.step_direction = 1;
        if (target <= highest_seek_track) {
            wd1771.head_track[d] = target;
            wd1771.track = target;
        }
        break;
    }
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
        if (n >= 4) wd1771.step_direction = n < 6 ? 1 : 0;
        step(d);
        if (c & 0x10) wd1771.track = wd1771.head_track[d];
        break;
    case 0xD: // Force Interrupt: ends any transfer
        wd1771.status &= ~WD_BUSY;
        wd1771.format_state = 0;
        buffer_offset = 256;
        break;
    default: break;
    }

    switch (n) {
    case 0x8:
    case 0x9: read_sector(d); break;
    case 0xA:
    case 0xB: write_sector(d); break;
    case 0xC: read_address(d); break;
    case 0xE:
        std::fprintf(stderr, "FDC(%u). Unhandled command: %02X.\n", static_cast<unsigned>(d), c);
        break;
    case 0xF: write_track(d); break;
    default: // 0..7 and D
        wd1771.cmd_type = 1;
        break;
    }

    if (wd1771.cmd_type == 1) {
        if (n == 0xD) {
            wd1771.status &= ~WD_BUSY;
            if ((c & 0x0F) && inserted(d)) wd1771_set_irq(1);
        } else {
            wd1771.status = WD_BUSY; // ends by time, seen in the status register
        }
    }
}

uint8_t wd1771_read_status(int d) {
    uint64_t now = z80_state.cycles;
    const bool disk = inserted(d);
    uint8_t& st = wd1771.status;
    if (motor_stopped())
        st |= WD_NOT_READY;
    else
        st &= ~WD_NOT_READY;
    if (wd1771.cmd_type == 1) {
        st &= 0x99;
        if (now > last_cmd_clock + type1_busy_cycles) st &= ~WD_BUSY;
        // The index hole passes the sensor once a revolution; with no disk in the drive
        // nothing passes, and the line stays as it is.
        uint64_t revolution = z80_state.clock / 6;
        if (disk && revolution && index_hole_in_cycles > 0 &&
            now % revolution < static_cast<uint64_t>(index_hole_in_cycles))
            st |= WD_INDEX;
        if (wd1771.head_track[d] == 0) st |= WD_TRACK0;
        if (!(st & WD_NOT_READY)) st |= WD_HEAD_LOADED;
        if (disk && wd1771.drive[d].write_protected) st |= WD_WRITE_PROTECT;
    }
    wd1771_set_irq(0);
    return st;
}

uint8_t wd1771_read_data_reg(int d) {
    uint8_t v = 0xFF;
    switch (wd1771.command >> 4) {
    case 0x8:
    case 0x9:
    case 0xC: {
        unsigned s = bytes_per_sector(d);
        if (buffer_offset < s - 1) {
            v = sector_buffer[buffer_offset++];
        } else if (buffer_offset == s - 1) {
            v = sector_buffer[buffer_offset];
            wd1771.status &= ~(WD_BUSY | WD_DRQ);
            wd1771_set_irq(1);
            buffer_offset = s;
        } else {
            v = wd1771.data;
        }
        break;
    }
    case 0xE:
        v = sector_buffer[buffer_offset & 1023];
        buffer_offset = (buffer_offset + 1) & 1023;
        break;
    default: break;
    }
    wd1771.data = v;
    return v;
}

void wd1771_write_data_reg(int d, uint8_t v) {
    wd1771.data = v;
    if (!(wd1771.status & WD_DRQ)) return;
    switch (wd1771.command >> 4) {
    case 0xA:
    case 0xB: {
        // A whole sector of the image's size: the last byte writes it.
        const unsigned last = bytes_per_sector(d) - 1;
        if (buffer_offset < last) {
            sector_buffer[buffer_offset++] = v;
        } else {
            sector_buffer[last] = v;
            if (!disk_img_write_sector(wd1771.drive[d], 0, wd1771.head_track[d], wd1771.sector,
                                       sector_buffer))
                wd1771.status |= WD_WRITE_FAULT;
            buffer_offset = 0;
            wd1771.status &= ~(WD_DRQ | WD_BUSY);
        }
        break;
    }
    case 0xF:
        if (inserted(d))
            write_track_byte(d, v);
        else
            wd1771.status &= ~WD_DRQ; // held until an index pulse that never comes
        break;
    default: break;
    }
}

uint8_t wd1771_read_reg(uint32_t address) {
    int d = get_device_index();
    if (d < 0) return 0;
    switch (address & 3) {
    case 0: return wd1771_read_status(d);
    case 1: return static_cast<uint8_t>(wd1771.track);
    case 2: return static_cast<uint8_t>(wd1771.sector);
    default: return wd1771_read_data_reg(d);
    }
}

void wd1771_write_reg(uint32_t address, uint32_t value) {
    int d = get_device_index();
    if (d < 0) return;
    uint8_t v = static_cast<uint8_t>(value);
    switch (address & 3) {
    case 0: wd1771_write_cmd(d, v); break;
    case 1: wd1771.track = v; break;
    case 2: wd1771.sector = v; break;
    default: wd1771_write_data_reg(d, v); break;
    }
}

uint8_t wd1771_read_irq() {
    if (get_device_index() < 0 || !wd1771.irq) return 0;
    wd1771_set_irq(0);
    return 0x40;
}

// ---------------------------------------------------------------------------------------------
// Its part of the machine state: the registers, the transfer in progress and the four drives.
// A drive's image is stored whole when it has changed since it was attached; an unchanged one
// by its path and a check value of its content, and read again from its file when the drive
// holds something else by then (a file that has changed since refuses the state). Loading a
// state puts the drives as they were: changes made since are not kept.

namespace {
constexpr uint32_t max_path = 4096;

struct DriveState {
    bool inserted = false, stored_whole = false, keep = false;
    DiskImage image;
    uint64_t size = 0, hash = 0;
};

struct FdcState {
    Wd1771 regs; // the drives' images are not used here
    uint8_t buffer[1024];
    uint32_t offset, select, count;
    uint64_t last_cmd;
    DriveState drives[4];
};
FdcState loaded_fdc;

void register_fields(StateIo& io, Wd1771& w) {
    io.num(w.command), io.num(w.status), io.num(w.track), io.num(w.sector), io.num(w.data);
    io.nums(w.head_track), io.nums(w.sector_pos), io.nums(w.sector_slot);
    io.num(w.step_direction), io.num(w.cmd_type), io.num(w.motor_off_cycle);
    io.num(w.format_state), io.num(w.irq);
}

void drive_fields(StateIo& io, DriveState& d) {
    DiskImage& i = d.image;
    io.num(d.inserted);
    if (!d.inserted) return;
    io.str(i.path, max_path), io.num(i.write_protected), io.num(d.stored_whole);
    if (d.stored_whole) {
        io.blob(i.data, DISKIMG_MAX_FILE_BYTES);
    } else {
        io.num(d.size), io.num(d.hash);
    }
}

void fdc_save(StateIo& io) {
    register_fields(io, wd1771);
    io.bytes(sector_buffer, sizeof sector_buffer);
    uint32_t offset = buffer_offset, count = sector_count;
    io.num(offset), io.num(drive_select), io.num(count), io.num(last_cmd_clock);
    for (DiskImage& img : wd1771.drive) {
        bool inserted = diskimg_inserted(img);
        io.num(inserted);
        if (!inserted) continue;
        bool whole = img.modified != 0;
        io.str(img.path, max_path), io.num(img.write_protected), io.num(whole);
        if (whole) {
            io.blob(img.data, DISKIMG_MAX_FILE_BYTES);
        } else {
            uint64_t size = img.data.size(), hash = img.attached_hash;
            io.num(size), io.num(hash);
        }
    }
}

void fdc_discard() {
    for (DriveState& d : loaded_fdc.drives) d = DriveState{};
}

bool same_image(const DiskImage& now, const DriveState& d) {
    return diskimg_inserted(now) && !now.modified && now.path == d.image.path &&
           now.data.size() == d.size && now.attached_hash == d.hash;
}

// The image of a drive as the state holds it; false, with the reason on the status bar, when
// it cannot be had.
bool load_image(StateIo& io, int n, DriveState& d) {
    if (!d.inserted) return true;
    if (!d.stored_whole && same_image(wd1771.drive[n], d)) {
        d.keep = true;
        return true;
    }
    const int verbose = diskimg_verbose;
    diskimg_verbose = 0;
    DiskImage img;
    int ok;
    if (d.stored_whole) {
        std::vector<uint8_t> bytes = std::move(d.image.data);
        ok = diskimg_attach_bytes(img, bytes.data(), bytes.size(), d.image.path.c_str(),
                                  d.image.write_protected);
        img.modified = 1;
        // Its file as this run knows it, so that a save still tells another program's write.
        const DiskImage& now = wd1771.drive[n];
        img.file = diskimg_inserted(now) && now.path == img.path
                       ? now.file
                       : diskimg_file_identity(img.path.c_str());
        if (!ok) io.refuse("its disk image for drive " + std::to_string(n) + " is damaged");
    } else {
        ok = diskimg_attach(img, d.image.path.c_str());
        if (!ok) {
            io.refuse("its disk image " + d.image.path + " for drive " + std::to_string(n) +
                      " cannot be read (" + diskimg_last_error() + ")");
        } else if (img.data.size() != d.size || img.attached_hash != d.hash) {
            io.refuse("the disk image " + d.image.path + " for drive " + std::to_string(n) +
                      " has changed since the state was taken");
            ok = 0;
        }
    }
    diskimg_verbose = verbose;
    d.image = std::move(img);
    return ok != 0;
}

bool fdc_load(StateIo& io) {
    fdc_discard();
    FdcState& f = loaded_fdc;
    register_fields(io, f.regs);
    io.bytes(f.buffer, sizeof f.buffer);
    io.num(f.offset), io.num(f.select), io.num(f.count), io.num(f.last_cmd);
    for (DriveState& d : f.drives) drive_fields(io, d);
    if (!io.ok()) return false;
    const Wd1771& w = f.regs;
    bool heads = true;
    for (unsigned t : w.head_track) heads = heads && t <= highest_seek_track + 1;
    if (!heads || f.offset > sizeof sector_buffer || f.select > 15 || w.cmd_type < 0 ||
        w.cmd_type > 4 || w.format_state < 0 || w.format_state > 3 || w.irq < 0 || w.irq > 1 ||
        w.step_direction < 0 || w.step_direction > 1)
        return false;
    for (int n = 0; n < 4; ++n)
        if (!load_image(io, n, f.drives[n])) return false;
    return true;
}

void fdc_apply() {
    FdcState& f = loaded_fdc;
    for (int n = 0; n < 4; ++n) {
        DriveState& d = f.drives[n];
        if (d.keep) continue;
        const bool changed = d.inserted || diskimg_inserted(wd1771.drive[n]);
        wd1771.drive[n] = std::move(d.image);
        if (changed && main_disk_menu_changed) main_disk_menu_changed(static_cast<uint32_t>(n));
    }
    for (int n = 0; n < 4; ++n) f.regs.drive[n] = std::move(wd1771.drive[n]);
    wd1771 = std::move(f.regs);
    f.regs = Wd1771{};
    std::memcpy(sector_buffer, f.buffer, sizeof sector_buffer);
    buffer_offset = f.offset;
    drive_select = f.select;
    sector_count = f.count;
    last_cmd_clock = f.last_cmd;
    fdc_discard();
}
} // namespace

uint32_t wd1771_state_drops_changes() {
    uint32_t drops = 0;
    for (int n = 0; n < 4; ++n) {
        const DiskImage& now = wd1771.drive[n];
        if (!diskimg_inserted(now) || !now.modified) continue;
        const DriveState& d = loaded_fdc.drives[n];
        const bool kept = d.keep || (d.inserted && d.image.path == now.path && d.image.data == now.data);
        if (!kept) drops |= 1u << n;
    }
    return drops;
}

void wd1771_state_note_saved(uint32_t drive) {
    if (drive > 3) return;
    const DiskImage& saved = wd1771.drive[drive];
    for (DriveState& d : loaded_fdc.drives) {
        if (!d.inserted || d.keep || d.image.path != saved.path) continue;
        d.image.file = saved.file;
        d.image.modified = d.image.data != saved.data ? 1 : 0;
        if (!d.image.modified) d.image.attached_hash = saved.attached_hash;
    }
}

const StatePart wd1771_state_part = {{'F', 'D', 'C', ' '}, fdc_save, fdc_load, fdc_apply,
                                     fdc_discard};
