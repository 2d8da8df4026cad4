// SPDX-License-Identifier: GPL-3.0-or-later
// The machine state: the whole emulated machine taken between two frames and put back exactly,
// so that a run from a restored state repeats the original cycle for cycle, picture for
// picture and sample for sample. Quick saves, save slots, rewind and --save-state /
// --load-state rest on it. (A .vzs snapshot is the other thing: registers and memory in a
// fixed layout for exchange with other programs.)
//
// Each module contributes its own part beside its code (its record and its statics, as a
// StatePart, machine/state_io.h); the table in machine_state.cpp lists the parts in the order
// they are written and applied. A module added later adds its part beside its code and one row
// to that table.
//
// Layout (numbers little-endian):
//   offset  size
//        0     8  "PRZSTATE"
//        8     4  version (MACHINE_STATE_VERSION)
//       12        the parts, each: tag (4), length (4), that many bytes; first "CONF", the
//                 configuration: its name (32), the BASIC ROM, expansion ROM and character
//                 set choices, RAM size, clock, screen frequency, palette and sound divider
//                 (8 x 4), and check values of the BASIC ROM, expansion ROM and character set
//                 images in use (3 x 8); then the modules' parts in the table's order
//                 then "END ", 8, and a check value (8) of every byte before it
//
// Loading checks everything before it changes anything: the magic, the version, the
// configuration (a state of another configuration is refused: the machine would run other
// ROMs), the check value, each part's tag and length, and each part parses into a temporary
// copy that must use its bytes exactly and hold values the machine can have. The media named
// by a state (tapes, disk images) are opened while parsing. Only when all is good are the parts
// applied; otherwise the reason is given and the machine runs on as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t MACHINE_STATE_VERSION = 3; // 3: the tape deck keeps its place in the edges
// Larger files are refused unread: four disk images and a typed text at their limits.
constexpr size_t MACHINE_STATE_MAX_BYTES = 100u << 20;

// Takes the state into `out` (replacing what it held).
void machine_state_take(std::vector<uint8_t>& out);
// Puts a state back: 1, or 0 with the reason in `why` (a sentence part: "it was written by
// another version of Prismora") and the machine unchanged. A state that would drop changes
// to a disk not yet saved to its file is first put to machine_state_drop_question; when it
// answers 0 the state is not put back and *cancelled (when given) is set.
int machine_state_restore(const uint8_t* data, size_t size, std::string& why,
                          bool* cancelled = nullptr);
// The question (bit n of `drives`: drive n): 1 to go on, 0 (with the reason in `why`, or
// none) to keep the machine as it is. main_disk_confirm_drop (media/disk_drives.h) by
// default; null drops them unasked.
extern int (*machine_state_drop_question)(uint32_t drives, std::string& why);

// A state to a file and back, saying on the status bar what happened. 1 on success; a failed
// save counts as a failed output (host/host.h).
int machine_state_save(const char* path);
int machine_state_load(const char* path);
// The file's bytes, checked as far as reading goes (a regular file of at most
// MACHINE_STATE_MAX_BYTES); 0 with the reason in `why`.
int machine_state_read_file(const char* path, std::vector<uint8_t>& data, std::string& why);

// The picture a state holds (VIDEO_WIDTH * VIDEO_HEIGHT colour numbers, video/video_cgenie.h),
// for thumbnails; 1 when it holds one. Checks the layout, not the configuration.
int machine_state_picture(const uint8_t* data, size_t size, uint8_t* picture);
