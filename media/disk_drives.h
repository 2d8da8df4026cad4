// SPDX-License-Identifier: GPL-3.0-or-later
// Attaching disk images to the four drives and detaching them, as the menu, the command line,
// the preferences and autostart do it: with the question about saving a changed disk (asked
// through the host seam) and the status bar texts.
//
// A changed disk whose write-back fails stays in its drive with its changes, and the status
// bar says why; nothing is detached or replaced over it.
#pragma once
#include <cstdint>
#include <string>

// Attaches the image file to drive 0..3, replacing what the drive holds (detached with its
// question); a file that cannot be used leaves the drive as it was. The drive keeps the path
// made absolute. Does nothing for an empty path. 1 when the image is attached. The status bar
// shows the geometry, "Unsupported disk image: PATH." or why the file could not be opened.
int main_disk_image_attach(uint32_t drive, const char* path);
// Detaches the drive's image, asking whether to save it when it has changed (the question
// names the drive and the file). 1 when the drive is empty afterwards, 0 when the save failed
// and the image stays (counted as a failed output, host/host.h).
//
// A save never overwrites an image file that another program has written since the attach
// (a second emulator on the same image): it asks whether to overwrite it, to save the
// changes as a copy beside it (NAME.prismora-N.EXT) or not to save; headless it saves the
// copy and counts a failed output.
int main_disk_image_detach(uint32_t drive);
// Detaches drives 0..3 in turn; 1 when all four are empty afterwards.
int main_disk_image_detach_all();
// The "dsk"/"cgd" branch of autostart: attaches the file to drive 0 and, when the Ctrl key is
// held, sets the processor's pc to 0000h so that the machine restarts and boots the disk.
// Returns what main_disk_image_attach returned.
int main_disk_autostart(const char* path);

// The path of the image in the drive, empty when there is none (the "Disk0".."Disk3"
// preferences).
std::string main_disk_image_path(uint32_t drive);

// The label of the drive's entry in the "Attach disk image..." submenu:
// "Drive :&0 - <no disk>" or "Drive :&0 - /path/to/image.dsk".
std::string main_disk_menu_text(uint32_t drive);
// Called, when set, after a drive's label has changed (the front end updates its menu).
extern void (*main_disk_menu_changed)(uint32_t drive);

// When set, a changed disk is saved without asking (the --save-disks option, the preference
// "SaveDisks").
extern uint32_t g_bSaveDisks;

// Before the program ends (the window closed): each changed disk is offered for saving as a
// detach offers it; those answered Yes are saved, those answered No are put in `dropped`
// (bit n: drive n). 1 when the program may end; 0 when a save failed (said on the status
// bar), and then every disk not saved stays attached with its changes.
int main_disk_save_before_quit(uint32_t& dropped);
// The changes of the drives in `drives` are given up: nothing is asked about them at the end.
void main_disk_drop_changes(uint32_t drives);

// The program ends on a signal (SIGTERM, SIGINT, SIGHUP) and asks nothing: a changed disk is
// saved when g_bSaveDisks is set; otherwise, or when that fails, its changes go to a recovery
// copy beside the image (main_disk_recovery_path), which the next attach of the image offers
// to restore, delete or keep.
void main_disk_keep_on_signal();
// "/dir/.NAME.unsaved" for the image "/dir/NAME".
std::string main_disk_recovery_path(const std::string& image);

// A machine state about to be put back would drop the changes not yet saved of the drives in
// `drives` (bit n: drive n): asks whether to save them to the image, drop them, or cancel
// (headless: cancel). Returns 1 to go on (saved, when that was asked), 0 to leave the machine
// as it is, with the reason in `why` when a save failed.
int main_disk_confirm_drop(uint32_t drives, std::string& why);
