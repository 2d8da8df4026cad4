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
// shows the geometry, "Unsupported disk image." or why the file could not be opened.
int main_disk_image_attach(uint32_t drive, const char* path);
// Detaches the drive's image, asking whether to save it when it has changed (the question
// names the drive and the file). 1 when the drive is empty afterwards, 0 when the save failed
// and the image stays (counted as a failed output, host/host.h).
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

// When set, a changed disk is saved without asking (the --save-disks option).
extern int g_bSaveDisks;
