#include "media/disk_drives.h"

#include <cstdio>

#include "core/cpu.h"
#include "host/host.h"
#include "media/user_file.h"
#include "media/wd1771.h"

void (*main_disk_menu_changed)(uint32_t drive) = nullptr;
int g_bSaveDisks = 0;

namespace {

constexpr int vk_control = 0x11;

void menu_changed(uint32_t drive) {
    if (main_disk_menu_changed) main_disk_menu_changed(drive);
}

int attach_failed(const char* path) {
    if (diskimg_last_error_is_format())
        StatusBarText("Unsupported disk image.");
    else
        StatusBarText("Cannot open disk image %s: %s", path, diskimg_last_error());
    return 0;
}

} // namespace

std::string main_disk_menu_text(uint32_t drive) {
    char head[32];
    std::snprintf(head, sizeof head, "Drive :&%u - ", drive);
    if (drive > 3 || !diskimg_inserted(wd1771.drive[drive])) return std::string(head) + "<no disk>";
    return head + wd1771.drive[drive].path;
}

int main_disk_image_detach(uint32_t drive) {
    if (drive > 3) return 0;
    DiskImage& img = wd1771.drive[drive];
    int save = 0;
    if (diskimg_inserted(img) && img.modified) {
        if (g_bSaveDisks) {
            save = 1;
        } else {
            std::string question = "Disk content in drive :" + std::to_string(drive) + " (" +
                                   img.path + ") has changed. Do you want to save your changes?";
            save = host_ask_yes_no("Warning", question.c_str());
        }
    }
    std::string path = img.path;
    if (!diskimg_detach(img, save)) {
        StatusBarFailure("Could not save the disk in drive #%u to %s: %s. The disk stays attached.",
                         drive, path.c_str(), diskimg_last_error());
        return 0;
    }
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
    wd1771_reset();
    StatusBarText("Disk: %u side(s), %u tracks, %u sectors, %u kb.", img.side_count, img.tracks,
                  img.sectors_per_track, (img.size - img.data_offset) / 1024);
    menu_changed(drive);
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
