// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/disk_drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/cpu.h"
#include "host/host.h"
#include "media/user_file.h"
#include "media/wd1771.h"

void (*main_disk_menu_changed)(uint32_t drive) = nullptr;
uint32_t g_bSaveDisks = 0;

namespace {

constexpr int vk_control = 0x11;

void menu_changed(uint32_t drive) {
    if (main_disk_menu_changed) main_disk_menu_changed(drive);
}

int attach_failed(const char* path) {
    // The file is named: an attach may come from the command line, the preferences or a
    // dropped file, and the message must say which one is refused.
    const std::string why = diskimg_last_error();
    if (diskimg_last_error_is_format() && why == DISKIMG_NO_LAYOUT)
        StatusBarText("Unsupported disk image: %s.", path);
    else if (diskimg_last_error_is_format())
        StatusBarText("Unsupported disk image: %s (%s).", path, why.c_str());
    else
        StatusBarText("Cannot open disk image %s: %s", path, diskimg_last_error());
    return 0;
}

// The recovery copy restored into each drive, removed once the drive's changes are saved or
// knowingly dropped.
std::string restored_recovery[4];

void forget_recovery(uint32_t drive) {
    if (restored_recovery[drive].empty()) return;
    ::unlink(restored_recovery[drive].c_str());
    restored_recovery[drive].clear();
}

std::string drive_and_file(uint32_t drive, const DiskImage& img) {
    return "drive :" + std::to_string(drive) + " (" + img.path + ")";
}

// A free name beside the image for a copy of its changes: game.dsk -> game.prismora-1.dsk.
std::string copy_path(const std::string& image) {
    namespace fs = std::filesystem;
    const fs::path p = image;
    const std::string stem = p.stem().string(), ext = p.extension().string();
    for (unsigned n = 1;; ++n) {
        const fs::path candidate = p.parent_path() / (stem + ".prismora-" + std::to_string(n) + ext);
        struct stat st {};
        // (A name that cannot be looked at is taken too: the save then says why it fails.)
        if (::lstat(candidate.c_str(), &st) != 0) return candidate.string();
    }
}

// Whether the changed disk in the drive is to be saved: asked, naming the drive and the file,
// unless SaveDisks says yes.
int save_wanted(uint32_t drive) {
    if (g_bSaveDisks) return 1;
    const std::string question = "Disk content in drive :" + std::to_string(drive) + " (" +
                                 wd1771.drive[drive].path +
                                 ") has changed. Do you want to save your changes?";
    return host_ask_yes_no("Warning", question.c_str());
}

enum class Saved { ToImage, ToCopy, Not };

// Writes the drive's changes back to its image file. When another program has written that
// file since it was attached, it is not overwritten without a word: the question offers to
// overwrite it, to save the changes as a copy beside it, or not to save (headless: the copy,
// counted as a failed output). A failure is said on the status bar.
Saved save_drive(uint32_t drive) {
    DiskImage& img = wd1771.drive[drive];
    if (diskimg_file_changed(img)) {
        const std::string copy = copy_path(img.path);
        const std::string question =
            "The disk image " + img.path + " in drive :" + std::to_string(drive) +
            " has been changed by another program since it was attached. Overwrite it with the "
            "changes of this drive, or save them as " + copy + "?";
        const int answer = host_ask_choice("Disk image changed", question.c_str(),
                                           {"_Overwrite it", "Save a _copy", "_Cancel"}, 1);
        if (answer == 2) {
            StatusBarFailure("The disk in drive #%u is not saved: %s was changed by another "
                             "program. The disk stays attached with its changes.",
                             drive, img.path.c_str());
            return Saved::Not;
        }
        if (answer == 1) {
            std::string why;
            if (!user_file_save(copy.c_str(), img.data.data(), img.size, why)) {
                StatusBarFailure("Could not save the disk in drive #%u to %s: %s. The disk stays "
                                 "attached.",
                                 drive, copy.c_str(), why.c_str());
                return Saved::Not;
            }
            StatusBarFailure("The disk image %s was changed by another program since it was "
                             "attached; it is not overwritten. The changes of drive #%u are "
                             "saved as %s.",
                             img.path.c_str(), drive, copy.c_str());
            img.modified = 0;
            return Saved::ToCopy;
        }
    }
    if (!diskimg_save(img)) {
        StatusBarFailure("Could not save the disk in drive #%u to %s: %s. The disk stays attached.",
                         drive, img.path.c_str(), diskimg_last_error());
        return Saved::Not;
    }
    return Saved::ToImage;
}

// The changes of a run that was stopped before they were saved (main_disk_keep_on_signal)
// wait beside the image: offered when the image is attached again.
void offer_recovery(uint32_t drive) {
    DiskImage& img = wd1771.drive[drive];
    const std::string copy = main_disk_recovery_path(img.path);
    struct stat st {};
    if (::lstat(copy.c_str(), &st) != 0) return;
    const std::string question = "The disk image " + img.path +
                                 " has changes from a run that was stopped before they were "
                                 "saved. They are kept in " + copy +
                                 ". Restore them into drive :" + std::to_string(drive) + "?";
    const int answer = host_ask_choice("Unsaved disk changes", question.c_str(),
                                       {"_Restore them", "_Delete them", "_Keep them for later"}, 2);
    if (answer == 1) {
        ::unlink(copy.c_str());
        StatusBarText("The unsaved changes of %s are deleted.", img.path.c_str());
        return;
    }
    if (answer != 0) {
        StatusBarText("The unsaved changes of %s are kept in %s; they are offered again when "
                      "the image is attached.",
                      img.path.c_str(), copy.c_str());
        return;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    if (!user_file_read_all(copy.c_str(), DISKIMG_MAX_FILE_BYTES, bytes, why) ||
        bytes.size() != img.data.size()) {
        if (why.empty()) why = "it is not a copy of this image (another size)";
        StatusBarText("The unsaved changes in %s cannot be restored: %s. The copy is kept.",
                      copy.c_str(), why.c_str());
        return;
    }
    img.data = std::move(bytes);
    img.modified = 1;
    restored_recovery[drive] = copy;
    StatusBarText("The unsaved changes of %s are restored into drive #%u; they go into the image "
                  "when it is saved.",
                  img.path.c_str(), drive);
}

} // namespace

std::string main_disk_recovery_path(const std::string& image) {
    const std::filesystem::path p = image;
    return (p.parent_path() / ("." + p.filename().string() + ".unsaved")).string();
}

std::string main_disk_menu_text(uint32_t drive) {
    char head[32];
    std::snprintf(head, sizeof head, "Drive :&%u - ", drive);
    if (drive > 3 || !diskimg_inserted(wd1771.drive[drive])) return std::string(head) + "<no disk>";
    return head + wd1771.drive[drive].path;
}

int main_disk_image_detach(uint32_t drive) {
    if (drive > 3) return 0;
    DiskImage& img = wd1771.drive[drive];
    const int save = diskimg_inserted(img) && img.modified ? save_wanted(drive) : 0;
    if (save && save_drive(drive) == Saved::Not) return 0;
    forget_recovery(drive);
    diskimg_detach(img, 0);
    menu_changed(drive);
    StatusBarText("Disk detached from drive #%u", drive);
    return 1;
}

int main_disk_image_attach(uint32_t drive, const char* path) {
    if (!path || !*path || drive > 3) return 0;
    DiskImage& img = wd1771.drive[drive];
    const std::string full = user_file_absolute_path(path);
    // The new image is read first: one that cannot be used leaves the drive as it was. The
    // drive's own file is read again after the detach, which may have saved it.
    DiskImage fresh;
    const bool same_file = diskimg_inserted(img) && img.path == full;
    if (!same_file && !diskimg_attach(fresh, full.c_str())) return attach_failed(path);
    if (diskimg_inserted(img) && !main_disk_image_detach(drive)) return 0;
    if (same_file && !diskimg_attach(fresh, full.c_str())) return attach_failed(path);
    img = std::move(fresh);
    restored_recovery[drive].clear();
    wd1771_reset();
    StatusBarText("Disk: %u side(s), %u tracks, %u sectors, %u kb.", img.side_count, img.tracks,
                  img.sectors_per_track, (img.size - img.data_offset) / 1024);
    offer_recovery(drive);
    menu_changed(drive);
    return 1;
}

int main_disk_save_before_quit(uint32_t& dropped) {
    dropped = 0;
    for (uint32_t drive = 0; drive < 4; ++drive) {
        DiskImage& img = wd1771.drive[drive];
        if (!diskimg_inserted(img) || !img.modified) continue;
        if (!save_wanted(drive)) {
            dropped |= 1u << drive;
            continue;
        }
        // The first that fails keeps every disk as it is: the program does not end.
        if (save_drive(drive) == Saved::Not) return 0;
    }
    return 1;
}

void main_disk_drop_changes(uint32_t drives) {
    for (uint32_t drive = 0; drive < 4; ++drive)
        if (drives & (1u << drive)) {
            wd1771.drive[drive].modified = 0;
            forget_recovery(drive);
        }
}

void main_disk_keep_on_signal() {
    for (uint32_t drive = 0; drive < 4; ++drive) {
        DiskImage& img = wd1771.drive[drive];
        if (!diskimg_inserted(img) || !img.modified || img.path.empty()) continue;
        if (g_bSaveDisks && save_drive(drive) != Saved::Not) continue;
        const std::string copy = main_disk_recovery_path(img.path);
        std::string why;
        if (!user_file_save(copy.c_str(), img.data.data(), img.size, why)) {
            StatusBarFailure("The changes of the disk in drive #%u (%s) could not be kept in %s: "
                             "%s. They are lost.",
                             drive, img.path.c_str(), copy.c_str(), why.c_str());
            continue;
        }
        StatusBarText("The changes of the disk in drive #%u are not saved to %s: they are kept in "
                      "%s, and offered when the image is attached again.",
                      drive, img.path.c_str(), copy.c_str());
        img.modified = 0; // nothing is asked at the end
        restored_recovery[drive].clear();
    }
}

int main_disk_confirm_drop(uint32_t drives, std::string& why) {
    std::string which;
    for (uint32_t drive = 0; drive < 4; ++drive)
        if (drives & (1u << drive))
            which += (which.empty() ? "" : ", ") + drive_and_file(drive, wd1771.drive[drive]);
    if (which.empty()) return 1;
    const std::string question = "The machine state to be put back drops the changes to the "
                                 "disk in " + which +
                                 " that are not saved to the image file yet.";
    const int answer = host_ask_choice("Unsaved disk changes", question.c_str(),
                                       {"_Save them to the image", "_Drop them", "_Cancel"}, 2);
    if (answer == 2 || answer < 0 || answer > 2) return 0;
    for (uint32_t drive = 0; drive < 4; ++drive) {
        if (!(drives & (1u << drive))) continue;
        if (answer == 1) {
            forget_recovery(drive);
            continue;
        }
        if (save_drive(drive) == Saved::Not) {
            why = "the disk in drive #" + std::to_string(drive) +
                  " could not be saved, and its changes were kept";
            return 0;
        }
        wd1771_state_note_saved(drive);
    }
    return 1;
}

int main_disk_image_detach_all() {
    int all = 1;
    for (uint32_t drive = 0; drive < 4; ++drive) {
        if (!main_disk_image_detach(drive)) all = 0;
    }
    if (all)
        StatusBarText("All disks detached.");
    else
        StatusBarText("Not all disks detached: a changed disk could not be saved.");
    return all;
}

std::string main_disk_image_path(uint32_t drive) {
    return drive <= 3 && diskimg_inserted(wd1771.drive[drive]) ? wd1771.drive[drive].path : "";
}

int main_disk_autostart(const char* path) {
    int ok = main_disk_image_attach(0, path);
    if (host_key_down(vk_control)) z80_state.pc = 0x0000;
    return ok;
}
