// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware look-up by role. The machine's own ROMs are not shipped: they are found at run
// time in the firmware folders, in this order: the override folder (--firmware),
// $PRISMORA_FIRMWARE, $XDG_DATA_HOME/prismora/firmware (~/.local/share by default), each
// $XDG_DATA_DIRS entry's prismora/firmware (/usr/local/share:/usr/share by default), and
// firmware/ beside the executable. In each folder the role's file names are tried in order.
//
// A file of the wrong size is refused with a message naming it and the size expected. When no
// usable file is found, the role gets its fallback (the BASIC ROMs and the disk ROM FFh
// bytes, the character generators zero bytes) and one message, on standard error and the
// status bar, says which file was missing, where it was looked for and what runs instead.
// Each role and each refused file is reported once per run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FirmwareRole { BasicV1, BasicV2, BasicV2sn, DiskRom, Charset, CharsetGerman, Charset2 };

// Fills dest (exactly `size` bytes, the role's size) from the role's file. Returns 1 when the
// machine's own file was loaded, 0 when the fallback was put there instead.
int firmware_get(FirmwareRole role, uint8_t* dest, size_t size);
// A folder searched before all others (the --firmware option); empty for none.
void firmware_set_override_dir(const std::string& dir);

// The role's size in bytes: 16384 for the BASIC sets, 8192 for the disk ROM, 2048 for a
// character generator.
size_t firmware_role_size(FirmwareRole role);
// The file names accepted for the role, the preferred one first.
std::vector<std::string> firmware_file_names(FirmwareRole role);
// The folder where the user's own files belong: $XDG_DATA_HOME/prismora/firmware
// (~/.local/share/prismora/firmware by default); empty without either variable. The open boot
// ROM names it where it says where the BASIC ROM goes.
std::string firmware_user_dir();
// A path as a person reads it: the home folder as "~".
std::string firmware_shown_path(const std::string& path);
// The folders searched now, in order.
std::vector<std::string> firmware_search_dirs();
// The path firmware_get would load for the role, or empty when there is none.
std::string firmware_find(FirmwareRole role);
// Forgets which roles and files were reported, so they are reported again.
void firmware_forget_reports();
// The messages reported since the start (or the last firmware_forget_reports), oldest first,
// in brief: a missing file's message without the folders searched.
const std::vector<std::string>& firmware_reports();
