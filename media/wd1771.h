// SPDX-License-Identifier: GPL-3.0-or-later
// The WD1771 floppy disk controller of the disk extension, with four drives, at FFE0h-FFEFh.
//
// Registers as the disk software sees them: status/command, track, sector and data at
// FFECh-FFEFh, the drive-select latch written at FFE0h-FFE3h (bits 0-3, one per drive), the
// interrupt latch read at FFE0h (40h once per interrupt). No flux or gaps are modelled:
// sectors move between the drive's in-memory image and a sector buffer one byte per
// data-register access. Time, in processor cycles of z80_state.cycles, enters only where
// software can see it: type 1 commands are busy for 33000 cycles, the index pulse comes once
// per revolution (a sixth of a second, the pulse 1/600 s), and a drive's motor runs for
// 2.3 s after each selection of a drive.
//
// The drive's ready line is its motor: a sector, address or track command given while it
// has stopped ends at once with Not Ready. A drive without a disk turns, steps its head and
// shows track 0, but no index pulse and no ID field ever pass its head: a sector, address or
// track command on it stays busy until a Force Interrupt ends it, as the controller counts
// the revolutions after which it would give up by the index pulses.
//
// The controller's interrupt output is the processor's maskable interrupt line
// z80_state.irq. Everything is driven by the memory map's calls; nothing runs on a timer.
//
//     wd1771_init();                        // after z80_init: needs the clock
//     wd1771_write_param_reg(1);            // select drive 0
//     wd1771_write_reg(0xFFEC, 0x88);       // Read Sector
//     uint8_t b = wd1771_read_reg(3);       // first data byte
#pragma once
#include <cstdint>

#include "media/diskimg.h"

struct Wd1771 {
    uint8_t command = 0;          // the last command accepted
    uint8_t status = 0;           // as the last command left it
    unsigned track = 0;           // track register
    unsigned sector = 0;          // sector register
    uint8_t data = 0;             // data register
    unsigned head_track[4] = {};  // per drive: the track under the head, 0..83
    unsigned sector_pos[4] = {};  // per drive: the sector number the next ID field carries
    unsigned sector_slot[4] = {}; // per drive: the physical slot under the head (10-sector
                                  // disks report their sectors in interleave order)
    int step_direction = 0;       // 1 toward higher tracks, 0 toward track 0
    int cmd_type = 0;             // 1..4; Force Interrupt counts as 1 once it has run
    uint64_t motor_off_cycle = 0; // cycle at which the selected drive's motor stops
    int format_state = 0;         // Write Track: 0 outside a field, 2 after an ID mark,
                                  // 3 after a data mark
    int irq = 0;                  // the controller's interrupt request
    DiskImage drive[4];
};

extern Wd1771 wd1771;

struct StatePart;
// The controller and its drives as a part of the machine state (machine/machine_state.h).
extern const StatePart wd1771_state_part;
// Between a state's parsing and its application (machine_state_restore): the drives (bit n:
// drive n) whose changes not yet saved the state would drop, its image there being another
// or other bytes.
uint32_t wd1771_state_drops_changes();
// The drive's image was just saved to its file: the parsed state's image of that file is
// changed against it when its bytes differ, and knows the file as it is now.
void wd1771_state_note_saved(uint32_t drive);

// Status bits.
enum : uint8_t {
    WD_NOT_READY = 0x80,
    WD_WRITE_PROTECT = 0x40,
    WD_HEAD_LOADED = 0x20, // type 1; types 2/3: deleted data mark (directory) / write fault
    WD_RECORD_TYPE = 0x20,
    WD_WRITE_FAULT = 0x20,
    WD_NOT_FOUND = 0x10,
    WD_TRACK0 = 0x04,
    WD_INDEX = 0x02, // type 1
    WD_DRQ = 0x02,   // types 2/3
    WD_BUSY = 0x01,
};

// All drives empty, index pulse length from the processor clock, then wd1771_reset_all.
void wd1771_init();
// The processor clock changed: the index pulse stays a 600th of a second long.
void wd1771_set_clock(uint32_t hz);
// wd1771_reset and every head back on track 0.
void wd1771_reset_all();
// Registers cleared, transfer ended, motor stopped, drive 0 selected. The interrupt request,
// the data register and the rotation positions keep their values.
void wd1771_reset();
int wd1771_is_active(); // the selected drive while its motor runs, else -1
uint8_t wd1771_read_irq();
uint8_t wd1771_read_reg(uint32_t address);
void wd1771_write_reg(uint32_t address, uint32_t value);
void wd1771_write_param_reg(uint32_t value);
void wd1771_device_select(uint32_t bits);

// The selected drive 0..3, or -1 when no select bit is set.
int get_device_index();
void wd1771_write_cmd(int drive, uint8_t command);
uint8_t wd1771_read_status(int drive);
uint8_t wd1771_read_data_reg(int drive);
void wd1771_write_data_reg(int drive, uint8_t value);
void wd1771_set_irq(int level);
uint64_t msec_to_cycles(uint32_t ms);
