// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shutdown shared by the front ends.
#include "host/emu.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/cpu.h"
#include "host/avi.h"
#include "host/cmdline.h"
#include "host/display.h"
#include "host/host.h"
#include "host/dib.h"
#include "host/preferences.h"
#include "host/settings.h"
#include "host/screenshot.h"
#include "host/text_screen.h"
#include "input/joystick.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/machine_state.h"
#include "machine/mem_cgenie.h"
#include "machine/autostart.h"
#include "media/disk_drives.h"
#include "media/printer.h"
#include "media/wd1771.h"
#include "media/tape.h"
#include "sound/sound.h"
#include "video/video_cgenie.h"

int emu_init(const CmdLine& cl) {
    prefs_open_for_run();
    prefs_read_sound();
    machine_init();
    video_init();
    joystick_init();
    prefs_read_settings();
    machine_change_cfg(&machine_cfg[active_machine_cfg], 1);
    tape_init();
    if (printer_enabled) printer_init();
    prefs_read_late();
    autostart_starting_up = 1; // the files named here load into the machine as it starts
    int status = cmdline_apply(cl, CmdPhase::Late);
    autostart_starting_up = 0;
    prefs_note_command_line();
    // A file that could not be loaded ends a headless run; the desktop reports it and opens
    // the window all the same, so start-up is finished either way.
    recreate_bitmap(g_GiantScreen, g_1bitDisplay && !g_GiantScreen ? 1 : 8);
    prefs_flush();
    // /v: the recording starts with the first frame. A batch run that cannot record ends.
    const bool avi_failed = !settings.avi_file.empty() &&
                            !video_save_to_avi(0, settings.avi_file.c_str());
    if (status != CMDLINE_CONTINUE) return status;
    if (avi_failed && settings.headless) return EXIT_LOAD_FAILED;
    // --load-state: the machine as the state has it, from the first frame on.
    if (!settings.load_state_file.empty() &&
        !machine_state_load(settings.load_state_file.c_str()))
        return EXIT_LOAD_FAILED;
    return CMDLINE_CONTINUE;
}

void emu_exit_outputs() {
    if (settings.print_screen) {
        std::string text = text_screen_utf8("\n");
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0)
            StatusBarFailure("Could not print the text screen: %s",
                             std::strerror(errno ? errno : EIO));
    }
    // Say themselves why they failed, and count the failure.
    if (!settings.screenshot_file.empty())
        screenshot_save_as(settings.screenshot_file.c_str());
    if (!settings.save_state_file.empty())
        machine_state_save(settings.save_state_file.c_str());
}

void emu_close() {
    // The video first: it hands the mixer its own driver back before the driver closes.
    if (g_bRecordingVideo || avi_is_recording()) Video_CloseOutput();
    printer_close();
    prefs_write_settings(); // the drives' paths included
    // The tape deck before the mixer: closing a tape recording brings the mixer up to date;
    // a temporary tape disappears.
    tape_close_all();
    sound_close(); // ends a WAV recording with its sizes
    // Each changed disk is offered for saving (headless: saved only with --save-disks).
    bool any_disk = false;
    for (const DiskImage& d : wd1771.drive) any_disk = any_disk || diskimg_inserted(d);
    if (any_disk) main_disk_image_detach_all();
    prefs_write_tape();
    keyboard_type_reset();
    dib_destroy(canvas);
    canvas = nullptr;
    prefs_done();
}

void emu_frame_done(const MachineFrame& frame) {
    if (frame.pictures) display_present_finished_picture();
    if (frame.screenshot_due) screenshot_take(last_file_name.c_str());
}

namespace {
bool run_frame_shown() {
    emu_frame_done(machine_run());
    if (canvas) update_screen(1);
    return !z80_state.breakpoint_hit;
}
} // namespace

void emu_run_frames_shown(uint32_t n) {
    for (uint32_t i = 0; i < n && run_frame_shown(); ++i) {
    }
}

int emu_autostart_file(const char* path) {
    const int ok = autostart_file(path);
    while (autostart_busy()) {
        if (autostart_frames_left())
            run_frame_shown();
        else
            autostart_next_step();
    }
    return ok ? CMDLINE_CONTINUE : EXIT_LOAD_FAILED;
}

// /i and the remembered disks: the status bar says what was attached or why not.
int emu_attach_disk(uint32_t drive, const char* path) {
    if (drive > 3 || !path) return EXIT_LOAD_FAILED;
    if (!*path) {
        StatusBarText("Not attached: the disk image's file name is empty.");
        return EXIT_LOAD_FAILED;
    }
    return main_disk_image_attach(drive, path) ? CMDLINE_CONTINUE : EXIT_LOAD_FAILED;
}

int emu_attach_remembered_disk(uint32_t drive, const char* path) {
    // Remembered by an absolute path: a relative one (kept by an older version) would name
    // another file in every folder the program starts in, which a save would then overwrite.
    if (path[0] != '/') {
        StatusBarText("The remembered disk %s for drive %u is not attached: its path is not "
                      "absolute, so it is not known which file it names.",
                      path, drive);
        return EXIT_LOAD_FAILED;
    }
    return emu_attach_disk(drive, path);
}

int emu_tape_fast_loading() {
    return tape_fast_loading() && !g_bRecordingVideo && !sound_is_saving(nullptr) ? 1 : 0;
}

void emu_set_autostart(uint32_t on) {
    g_bAutoStart = on ? 1 : 0;
}

std::vector<FirmwareRole> emu_missing_firmware() {
    static const FirmwareRole basic[] = {FirmwareRole::BasicV1, FirmwareRole::BasicV2,
                                         FirmwareRole::BasicV2sn};
    static const FirmwareRole charset[] = {FirmwareRole::Charset, FirmwareRole::CharsetGerman,
                                           FirmwareRole::Charset2};
    const MachineConfig& c = machine_cfg[active_machine_cfg];
    // A custom file that cannot be read leaves the first BASIC set, or the original
    // character set, in its place.
    auto readable = [](const std::string& path) {
        std::error_code ec;
        return !path.empty() && std::filesystem::is_regular_file(path, ec);
    };
    std::vector<FirmwareRole> used;
    if (c.basic_rom < 3)
        used.push_back(basic[c.basic_rom]);
    else if (!readable(memory_get_basic_rom_path()))
        used.push_back(FirmwareRole::BasicV1);
    if (c.char_rom < 3)
        used.push_back(charset[c.char_rom]);
    else if (!readable(video_get_custom_charset_path()))
        used.push_back(FirmwareRole::Charset);
    if (c.expansion_rom == 0) used.push_back(FirmwareRole::DiskRom);
    std::vector<FirmwareRole> missing;
    for (FirmwareRole role : used)
        if (firmware_find(role).empty()) missing.push_back(role);
    return missing;
}

std::string emu_firmware_notice() {
    const std::vector<FirmwareRole> missing = emu_missing_firmware();
    if (missing.empty()) return {};
    std::string names;
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i) names += i + 1 == missing.size() ? " and " : ", ";
        names += firmware_file_names(missing[i]).front();
    }
    // What runs instead of the most important of them.
    const char* instead = "the machine runs without a disk ROM";
    if (missing.front() == FirmwareRole::BasicV1 || missing.front() == FirmwareRole::BasicV2 ||
        missing.front() == FirmwareRole::BasicV2sn)
        instead = "the Prismora open firmware runs instead";
    else if (missing.front() != FirmwareRole::DiskRom)
        instead = "the Prismora character set is used instead";
    return "Not installed: " + names + "; " + instead + ".";
}
