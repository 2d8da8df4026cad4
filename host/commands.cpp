// SPDX-License-Identifier: GPL-3.0-or-later
// The command table of the desktop, what each command does, its key table and its check marks.
#include "host/commands.h"

#include <cctype>
#include <cstdio>
#include <unistd.h>

#include "core/cpu.h"
#include "host/avi.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/host.h"
#include "host/preferences.h"
#include "host/rewind.h"
#include "host/state_slots.h"
#include "host/screenshot.h"
#include "host/settings.h"
#include "host/text_screen.h"
#include "host/view.h"
#include "input/joy_keys.h"
#include "input/kb_cgenie.h"
#include "input/vk.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "machine/trap_cgenie.h"
#include "machine/autostart.h"
#include "media/cas.h"
#include "media/disk_drives.h"
#include "media/drive_files.h"
#include "media/printer.h"
#include "media/snapshot.h"
#include "media/tape.h"
#include "media/tape_decode.h"
#include "media/wd1771.h"
#include "monitor/monitor.h"
#include "monitor/z80dis.h"
#include "sound/sound.h"
#include "sound/ym2149.h"
#include "video/video_cgenie.h"

// Turns a command id into an action and answers how its menu entry looks. A key goes through
// commands_key to an id, then through run to the window's run hook or, without one, to
// commands_run, which searches command_handlers for the id. commands_label, commands_checked and
// commands_enabled work from the same ids and read the live settings when asked. Handlers reach
// the desktop through the hooks in command_window, each tested before use, so commands also work
// without a window. In the table a submenu runs from MENU_SUB to MENU_END, while a top menu simply
// ends where the next MENU_TOP begins.
const CommandRow command_rows[] = {
    {MENU_TOP, "_File", nullptr, false},
    {IDM_AUTOSTART, "_Autostart file...", nullptr, false},
    {IDM_LOAD_BAS, "Load or type _BAS/TXT...", nullptr, false},
    {IDM_RECENT, "_Recent files", nullptr, false},
    {IDM_SAVE_MEMORY_CAS, "Save _memory as CAS file...", nullptr, false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {MENU_SUB, "Attach _disk image", nullptr, false},
    {IDM_ATTACH_DISK0 + 0, "Drive :_0 - <no disk>", "<Alt>0", false},
    {IDM_ATTACH_DISK0 + 1, "Drive :_1 - <no disk>", "<Alt>1", false},
    {IDM_ATTACH_DISK0 + 2, "Drive :_2 - <no disk>", "<Alt>2", false},
    {IDM_ATTACH_DISK0 + 3, "Drive :_3 - <no disk>", "<Alt>3", false},
    {MENU_END, nullptr, nullptr, false},
    {MENU_SUB, "D_etach disk image", nullptr, false},
    {IDM_DETACH_DISK0 + 0, "Drive :_0", nullptr, false},
    {IDM_DETACH_DISK0 + 1, "Drive :_1", nullptr, false},
    {IDM_DETACH_DISK0 + 2, "Drive :_2", nullptr, false},
    {IDM_DETACH_DISK0 + 3, "Drive :_3", nullptr, false},
    {IDM_DETACH_ALL, "_All", nullptr, false},
    {MENU_END, nullptr, nullptr, false},
    {IDM_NEW_DISK, "_New disk image...", nullptr, false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {MENU_SUB, "Machine s_tates", nullptr, false},
    {IDM_STATES, "Machine state _slots...", "F12", false},
    {IDM_STATE_SAVE, "_Quick save to the current slot", "<Alt>s", false},
    {IDM_STATE_LOAD, "Quick _load of the current slot", "<Alt>l", false},
    {MENU_END, nullptr, nullptr, false},
    {IDM_LOAD_SNAPSHOT, "_Load snapshot...", nullptr, false},
    {IDM_SAVE_SNAPSHOT, "Sa_ve snapshot as...", nullptr, false},
    {MENU_SUB, "Media sna_pshots", nullptr, false},
    {IDM_SCREENSHOT, "_Save screenshot", "F6", false},
    {IDM_SCREENSHOT_AS, "S_ave screenshot as...", nullptr, false},
    {IDM_SAVE_VIDEO_RAM, "Save video memory with screenshots (.V80)", nullptr, true},
    {IDM_SAVE_AVI, "Save to _video...", "<Alt>i", true},
    {IDM_SAVE_SOUND_WAV, "Save to _WAV...", "<Alt>u", true},
    {MENU_END, nullptr, nullptr, false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_EXIT, "E_xit", "<Control>q", false},

    {MENU_TOP, "E_dit", nullptr, false}, // Alt+E is the View menu's, Alt+V the paste key
    {IDM_COPY, "_Copy screen text", "<Alt>c", false},
    {IDM_PASTE, "_Paste", "<Control><Shift>v", false},

    {MENU_TOP, "_Machine", nullptr, false},
    {IDM_PAUSE, "_Pause", "Pause", true},
    {IDM_RESET, "_Reset", "F11", false},
    {IDM_RESTART, "R_estart", "<Alt>F1", false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_MONITOR, "_Monitor", "Escape", true},
    {IDM_CONFIG, "Machine _configuration...", "<Alt>q", false},

    {MENU_TOP, "Ta_pe", nullptr, false},
    {IDM_ATTACH_CAS, "_Attach CAS file...", "<Alt>t", false},
    {IDM_DETACH_CAS, "_Detach CAS file", nullptr, false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_ATTACH_WAV, "A_ttach recording...", "<Alt>w", false},
    {IDM_CREATE_WAV, "_Create WAV file...", nullptr, false},
    {IDM_CLOSE_WAV, "C_lose recording", nullptr, false},
    {IDM_SAVE_TAPE_CAS, "_Save tape as CAS file...", nullptr, false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_PLAY_RECORD, "_Play/Record", "F5", true},
    {IDM_REWIND, "_Rewind tape", nullptr, false},
    {IDM_ADJUST_HEAD, "Adj_ust head...", nullptr, false},
    {IDM_FAST_TAPE, "_Fast tape loading", nullptr, true},
    {IDM_TAPE_SPEED, "Tape speed correct_ion", nullptr, true},

    {MENU_TOP, "Dis_k", nullptr, false}, // Alt+D is the Edit menu's
    {IDM_DISK_FILES, "_Files...", nullptr, false},
    {IDM_DISK_PUT, "_Put a program on the disk in drive 0...", nullptr, false},

    {MENU_TOP, "_Options", nullptr, false},
    {IDM_TIMER, "_50 Hz timer", "<Alt>F3", true},
    {IDM_SOUND, "_Sound", nullptr, true},
    {IDM_KEYMAPPING, "Symbolic key_mapping", nullptr, true},
    {IDM_PRINTER, "_Enable printer (no joypad)", nullptr, true},
    {IDM_RUN_IN_BACKGROUND, "_Run in background", nullptr, true},
    {IDM_REWIND_ON, "Re_wind (hold Alt+R)", nullptr, true},
    {MENU_SUB, "_Joysticks on the keyboard", nullptr, false},
    {IDM_JOY_KEYPAD, "Joystick 0 on the _keypad (0 and 5 fire)", nullptr, true},
    {IDM_JOY_CURSOR, "Joystick 0 on the _cursor keys (Right Ctrl fire)", nullptr, true},
    {IDM_JOY_WASD, "Joystick _1 on W A S D (Left Ctrl fire)", nullptr, true},
    {MENU_END, nullptr, nullptr, false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_DBLSCAN, "_Double scan", nullptr, true},
    {IDM_TV_BLUR, "_TV blur", nullptr, true},
    {IDM_DISPLAY_SETUP, "Dis_play settings...", nullptr, false},

    {MENU_TOP, "Vi_ew", nullptr, false},
    {IDM_SIZE_1X + 0, "Size _1x", nullptr, true},
    {IDM_SIZE_1X + 1, "Size _2x", "<Alt>F2", true}, // the giant screen (Alt+F2 goes to 1x and back)
    {IDM_SIZE_1X + 2, "Size _3x", nullptr, true},
    {IDM_SIZE_1X + 3, "Size _4x", nullptr, true},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_INTEGER_SCALING, "_Integer scaling", nullptr, true},
    {IDM_SMOOTH_SCALING, "_Smooth scaling", nullptr, true},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_FULLSCREEN, "_Full screen", "<Alt>Return", false},

    {MENU_TOP, "_Help", nullptr, false},
    {IDM_KEYBOARD_HELP, "_Keyboard", nullptr, false},
    {IDM_FIRMWARE_HELP, "_Where do ROM files go?", nullptr, false},
    {IDM_ABOUT, "_About Prismora", nullptr, false},
};
// Taken from the array itself, so a new row needs no change here.
const int command_row_count = sizeof(command_rows) / sizeof(command_rows[0]);

// The hooks start out unset and a front end fills in those it has. A new use must test its hook
// first, as the uses below do, and choose what happens without it.
CommandWindow command_window;

namespace {

// play_record flips this. Rewinding clears it, and so does commands_checked when it finds the
// motor off.
bool tape_playing = false; // the Play/Record entry's own state (the motor follows it)

// Keys go this way rather than straight to commands_run because the window's own commands have no
// handler there. Without the run hook such an id finds nothing and the key has no effect.
void run(int id) {
    if (command_window.run)
        command_window.run(id);
    else
        commands_run(id);
}

// For keys whose work is done on the spot in commands_key: a monitor key, the disassembly dump, a
// single frame.
void pacing_restart() {
    if (command_window.pacing_restart) command_window.pacing_restart();
}

// The file dialog `kind`; false when cancelled or without a window.
bool ask_file(FileDialogKind kind, std::string& path) {
    // Cleared first, so that a name found afterwards can only come from the dialog. A dialog that
    // reports success but leaves the path empty counts as cancelled.
    path.clear();
    return command_window.choose_file && command_window.choose_file(kind, path) && !path.empty();
}

// Has the signature of a handler, so command_handlers can name it directly for commands that only
// open a dialog. Without the hook nothing opens, yet commands_run still returns true.
void dialog(int id) {
    if (command_window.dialog) command_window.dialog(id);
}

// A new output bitmap; without a window only the bitmap, drawn at once.
void screen_params(uint32_t giant, uint32_t bits_per_pixel) {
    if (command_window.screen_params) {
        command_window.screen_params(giant, bits_per_pixel);
        return;
    }
    recreate_bitmap(giant, bits_per_pixel);
    display_redraw();
}

// The machine runs frames now (no window: it does), or the user paused it (no window: no).
bool running() { return !command_window.running || command_window.running(); }
// Not simply the opposite of running(): with a window both can be false, when the machine stands
// still for a reason other than the user's pause. Callers that care therefore ask both.
bool paused() { return command_window.paused && command_window.paused(); }

void redraw() {
    if (command_window.redraw) command_window.redraw();
}

bool has_gif_extension(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/shot" has no extension, while
    // "/a.b/Shot.GIF" goes on and gives "gif".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    // tolower is only defined for unsigned char values and EOF, so a byte of a UTF-8 name, which
    // may be negative as a char, is converted first.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "gif";
}

// Runs a load or save; a failure's message goes to the message bar as well. The result.
template <class F> int reported(F attempt) {
    // Counted before the attempt, so that the report hook can tell the messages the attempt put
    // out itself from older ones. Counted afterwards, they would look old.
    const uint64_t before = command_window.message_count ? command_window.message_count() : 0;
    const int ok = attempt();
    if (command_window.report) command_window.report(ok, before);
    return ok;
}

// A file loaded or attached from a dialog: the same, and on success into the recent files.
template <class F> void loaded(const std::string& path, F attempt) {
    // The order matters: reported does the loading, so it has to stand before the test of the
    // hook. The other way round nothing would be loaded when there is no recent list.
    if (reported(attempt) && command_window.recent_add) command_window.recent_add(path);
}

void after_picture_option() {
    // While the monitor is up the machine's picture is not on show, so it is not marked for
    // drawing.
    if (!g_bDebug) screen_dirty = 1;
}

void giant_toggle() {
    g_GiantScreen = !g_GiantScreen;
    // The giant picture takes 8 bits per pixel whatever g_1bitDisplay says; only the small one can
    // go down to 1.
    if (g_GiantScreen)
        screen_params(1, 8);
    else
        screen_params(0, g_1bitDisplay ? 1 : 8);
    // The bitmap has just been replaced, so the view that is up, monitor or machine, has to be
    // drawn into it again.
    if (g_bDebug)
        monitor_update();
    else
        screen_dirty = 1;
}

// Called by screenshot_as alone, after a successful save; the quick screenshot takes care of its
// own dump.
void save_video_ram_with_screenshot() {
    if (save_video_ram_w_screenshot) memory_save_video_ram(last_file_name.c_str());
}

void sound_toggle() {
    g_bSound = !g_bSound;
    // A real driver is opened only when the sound and the 50 Hz timer are both on; any other
    // combination takes the null driver and closes the sound. The driver is chosen before
    // sound_init runs.
    if (g_bSound && g_Timer) {
        if (command_window.sound_open)
            command_window.sound_open();
        else
            sound_null_driver_init();
        sound_init();
    } else {
        sound_null_driver_init();
        sound_close();
    }
}

void timer_toggle() {
    // Switching the timer off pauses the sound whether or not g_bSound is set. Switching it on
    // resumes the sound only if g_bSound is set, and then resets it.
    g_Timer = !g_Timer;
    if (!g_Timer) {
        sound_pause();
    } else if (g_bSound) {
        sound_resume();
        sound_reset();
    }
}

} // namespace

void ui_copy_to_clipboard() {
    // Tested before the screen is read, so no text is built when there is no clipboard to take it.
    if (!host.clipboard_set) return;
    host.clipboard_set(text_screen_copy());
}

namespace {

// A file chosen in the dialog `kind` and loaded or attached by `load` (its result), reported
// and, on success, into the recent files.
template <class F> void load_chosen(FileDialogKind kind, F load) {
    // The loader gets a pointer into this local string, valid only until the call returns. One
    // that needs the name later has to copy it.
    std::string path;
    if (ask_file(kind, path)) loaded(path, [&] { return load(path.c_str()); });
}

// A file chosen in the dialog `kind` and saved, opened or copied by `use` (its result),
// reported.
template <class F> void use_chosen(FileDialogKind kind, F use) {
    // Unlike load_chosen, this leaves the recent files alone, even for a file that is read, such
    // as the program put on a disk.
    std::string path;
    if (ask_file(kind, path)) reported([&] { return use(path.c_str()); });
}

// A recording attached in play, as a deck with its remote plug in the machine: CLOAD or SYSTEM
// typed by hand starts the motor, and it stops when the machine stops reading.
int attach_recording(const char* path) {
    // On failure the remote setting stays as it was, and reported passes the failure on.
    if (!tape_open_wav(path)) return 0;
    tape_set_remote(1);
    // Can be empty. The "; " before it is written only when there is a text, so the message ends
    // either "name)." or "name); " followed by the speed text and a full stop.
    const std::string speed = tape_get_speed_text();
    StatusBarText("Tape attached and in play: %s. It plays while the machine reads it "
                  "(CLOAD, or SYSTEM and the name)%s%s.",
                  path, speed.empty() ? "" : "; ", speed.c_str());
    return 1;
}

void save_memory_cas(int) {
    std::string path;
    if (!ask_file(FileDialogKind::SaveMemoryCas, path)) return;
    // Zeroed, because without the cas_addresses hook the structure goes to tape_dump_cas just as
    // it is here.
    TapeDumpAddresses addresses{};
    if (command_window.cas_addresses) command_window.cas_addresses(&addresses);
    reported([&] { return tape_dump_cas(path.c_str(), &addresses); });
}

void attach_disk(int id) {
    load_chosen(FileDialogKind::AttachDisk, [id](const char* path) {
        // The four ids are consecutive, so the distance from the first is the drive:
        // IDM_ATTACH_DISK0 + 2 attaches to drive 2.
        return main_disk_image_attach(static_cast<uint32_t>(id - IDM_ATTACH_DISK0), path);
    });
}

void load_snapshot(int) {
    std::string path;
    if (!ask_file(FileDialogKind::LoadSnapshot, path)) return;
    loaded(path, [&] { return snapshot_load(path.c_str(), memory_get_ram()); });
    // Marked after a failed load as well as a good one; only a cancelled dialog leaves earlier.
    screen_dirty = 1;
}

void screenshot_as(int) {
    std::string path;
    if (!ask_file(FileDialogKind::SaveScreenshot, path)) return;
    // Checked before anything is written: "shot.gif" on a 1-bit bitmap is refused here and no file
    // is begun. Without a canvas the check is passed over and the save itself decides.
    if (has_gif_extension(path) && canvas && dib_bits_per_pixel(canvas) != 8) {
        host_message_box("Error!", "Error saving in GIF format.\rNon 8-bit display can "
                                   "not be saved as GIF.");
        return;
    }
    // Any failure goes through reported, and a GIF failure also gets a box. The return then keeps
    // the video memory from being dumped for a picture that was not saved.
    if (!reported([&] { return screenshot_save_as(path.c_str()); })) {
        if (has_gif_extension(path)) host_message_box("Error!", "Error saving in GIF format.");
        return;
    }
    save_video_ram_with_screenshot();
}

void sound_wav(int) {
    // One command starts and stops the recording. While a WAV is being written it is closed
    // without a dialog; the check mark asks the same sound_is_saving, so the two agree.
    if (sound_is_saving(nullptr))
        reported([] { return sound_close_wav(); });
    else
        use_chosen(FileDialogKind::SaveSoundWav, sound_create_wav);
}

void attach_cas(int) {
    load_chosen(FileDialogKind::AttachCas, [](const char* path) {
        // A failure says itself why ("Error opening image: ...").
        const int ok = tape_attach_cas(path);
        if (ok) StatusBarText("CAS image attached: %s", path);
        return ok;
    });
}

// Shared by detaching a CAS file and closing a recording. It shows its message without asking
// whether anything was attached.
void tape_detached() {
    StatusBarText("Tape image detached.");
    StatusBarPartText(2, "%s", "");
}

// Takes over from the remote that attach_recording switched on: after this the user starts and
// stops the motor, and the switch is passed on with the processor's current cycle count.
void play_record(int) {
    tape_playing = !tape_playing;
    tape_set_remote(0); // the user's switch from now on
    tape_set_motor(tape_playing ? 1 : 0, z80_state.cycles);
}

void save_tape_cas(int) {
    // A WAV that is still being recorded counts as no recording here, since the tape is read back
    // from its file.
    if (!tape_wav_attached() || tape_is_recording()) {
        StatusBarText("No recording is attached: attach one (Tape > Attach recording...) to save it as CAS.");
        return;
    }
    // A copy taken before the dialog opens, so the name stays valid while the user chooses and the
    // save reads the recording that was attached when the command was given.
    const std::string recording = tape_get_wav_name();
    use_chosen(FileDialogKind::SaveTapeCas,
                [&](const char* path) { return tape_save_cas(recording.c_str(), path); });
}

void printer_toggle(int) {
    printer_enabled = !printer_enabled;
    if (printer_enabled)
        printer_init();
    else
        printer_close();
}

void double_scan_toggle(int) {
    g_bDblScan = !g_bDblScan;
    after_picture_option();
    // Needed only on switching off, so that nothing of the double-scanned picture stays in the
    // bitmap. The canvas can be null.
    if (!g_bDblScan && canvas) dib_clear_buffer(canvas);
}

void tv_blur_toggle(int) {
    // A number used as a switch: any non-zero value goes to 0, and switching on again sets 66, not
    // whatever value was there before.
    g_CompositeBlur = g_CompositeBlur ? 0 : 66;
    after_picture_option();
    screen_params(g_GiantScreen, 8);
}

// What each command does: the handler of command `id`, or of the `count` commands from it
// (it gets the one chosen). The window's own commands (Exit, Pause, Monitor, Full screen) are
// not here.
struct CommandHandler {
    int id;
    // How many consecutive ids the entry takes. IDM_ATTACH_DISK0 with 4 covers + 0 to + 3, so the
    // ids of such a group must stay in a row and must not run into another entry's.
    int count;
    void (*run)(int id);
};

// Searched from the top, and the first entry that covers the id wins. Lambdas here must not
// capture anything, or they would not convert to the plain function pointer. IDM_GIANT has an
// entry but no menu row, as only Alt+F2 runs it; IDM_RECENT has a row but no entry.
const CommandHandler command_handlers[] = {
    {IDM_AUTOSTART, 1,
     [](int) { load_chosen(FileDialogKind::Autostart, autostart_file); }},
    {IDM_LOAD_BAS, 1,
     [](int) { load_chosen(FileDialogKind::LoadBas, main_load_bas_file); }},
    {IDM_SAVE_MEMORY_CAS, 1, save_memory_cas},
    {IDM_ATTACH_DISK0, 4, attach_disk},
    {IDM_DETACH_DISK0, 4,
     [](int id) {
         const uint32_t drive = static_cast<uint32_t>(id - IDM_DETACH_DISK0);
         reported([drive] { return main_disk_image_detach(drive); });
     }},
    {IDM_DETACH_ALL, 1, [](int) { reported([] { return main_disk_image_detach_all(); }); }},
    {IDM_NEW_DISK, 1, dialog},
    {IDM_DISK_FILES, 1, dialog},
    {IDM_DISK_PUT, 1,
     [](int) {
         // The drive is fixed at 0, in agreement with the menu text.
         use_chosen(FileDialogKind::PutOnDisk, [](const char* p) { return drive_put_file(0, p); });
     }},
    {IDM_LOAD_SNAPSHOT, 1, load_snapshot},
    {IDM_SAVE_SNAPSHOT, 1,
     [](int) {
         use_chosen(FileDialogKind::SaveSnapshot,
                    [](const char* p) { return snapshot_save(p, memory_get_ram()); });
     }},
    // screenshot_take writes the ".v80" dump itself when asked to.
    {IDM_SCREENSHOT, 1,
     [](int) { reported([] { return screenshot_take(last_file_name.c_str()); }); }},
    {IDM_SCREENSHOT_AS, 1, screenshot_as},
    {IDM_SAVE_VIDEO_RAM, 1,
     [](int) { save_video_ram_w_screenshot = !save_video_ram_w_screenshot; }},
    {IDM_SAVE_AVI, 1, [](int) { reported([] { return video_save_to_avi(1, ""); }); }},
    {IDM_SAVE_SOUND_WAV, 1, sound_wav},
    {IDM_RESET, 1, [](int) { machine_reset(); }},
    {IDM_RESTART, 1, [](int) {
         autostart_cancel(); // a load waiting for its frames goes with the machine it waited on
         machine_power_on();
     }},
    {IDM_COPY, 1, [](int) { ui_copy_to_clipboard(); }},
    {IDM_PASTE, 1,
     [](int) {
         memory_place_bas_trap();
         gui_paste_from_clipboard();
     }},
    {IDM_CONFIG, 1, dialog},
    {IDM_ATTACH_CAS, 1, attach_cas},
    {IDM_DETACH_CAS, 1,
     [](int) {
         tape_detach_cas();
         tape_detached();
     }},
    {IDM_ATTACH_WAV, 1, [](int) { load_chosen(FileDialogKind::AttachRecording, attach_recording); }},
    {IDM_CREATE_WAV, 1,
     [](int) {
         use_chosen(FileDialogKind::CreateTapeWav,
                    [](const char* p) { return tape_create_wav(p, 44100); });
     }},
    {IDM_CLOSE_WAV, 1,
     [](int) {
         tape_close_wav();
         tape_detached();
     }},
    {IDM_PLAY_RECORD, 1, play_record},
    {IDM_SAVE_TAPE_CAS, 1, save_tape_cas},
    {IDM_FAST_TAPE, 1, [](int) { tape_set_fast_loading(!tape_get_fast_loading()); }},
    {IDM_TAPE_SPEED, 1, [](int) { tape_set_speed_correction(!tape_get_speed_correction()); }},
    {IDM_STATES, 1, dialog},
    {IDM_STATE_SAVE, 1,
     [](int) {
         reported([] { return state_slot_save(state_slot_current); });
         // Called whatever the save returned, as is state_restored below after a load, so neither
         // hook may take the call as a sign of success.
         if (command_window.states_saved) command_window.states_saved();
     }},
    {IDM_STATE_LOAD, 1,
     [](int) {
         reported([] { return state_slot_load(state_slot_current); });
         if (command_window.state_restored) command_window.state_restored();
     }},
    {IDM_REWIND_ON, 1, [](int) { rewind_set_enabled(!rewind_enabled()); }},
    {IDM_REWIND, 1,
     [](int) {
         tape_rewind();
         // Makes the next Play/Record start the motor; left true, the toggle would stop it
         // instead.
         tape_playing = false;
     }},
    {IDM_ADJUST_HEAD, 1, dialog},
    {IDM_TIMER, 1, [](int) { timer_toggle(); }},
    {IDM_SOUND, 1, [](int) { sound_toggle(); }},
    {IDM_KEYMAPPING, 1,
     [](int) {
         g_KeyMapping = !g_KeyMapping;
         keyboard_change_mapping(g_KeyMapping);
     }},
    {IDM_RUN_IN_BACKGROUND, 1,
     [](int) {
         g_bRunInBackground = !g_bRunInBackground;
         if (command_window.update_active) command_window.update_active();
     }},
    {IDM_JOY_KEYPAD, 1, [](int) { joy_keys.keypad = !joy_keys.keypad; }},
    {IDM_JOY_CURSOR, 1, [](int) { joy_keys.cursor = !joy_keys.cursor; }},
    {IDM_JOY_WASD, 1, [](int) { joy_keys.wasd = !joy_keys.wasd; }},
    {IDM_PRINTER, 1, printer_toggle},
    {IDM_DBLSCAN, 1, double_scan_toggle},
    {IDM_TV_BLUR, 1, tv_blur_toggle},
    {IDM_DISPLAY_SETUP, 1, dialog},
    {IDM_GIANT, 1, [](int) { giant_toggle(); }},
    {IDM_SIZE_1X, 4,
     [](int id) {
         // Turns the id into a factor counted from 1: IDM_SIZE_1X + 2 asks for scale 3.
         if (command_window.set_scale) command_window.set_scale(id - IDM_SIZE_1X + 1);
     }},
    {IDM_INTEGER_SCALING, 1,
     [](int) {
         // Scaling changes only how the finished bitmap is shown, so a redraw of the window is
         // enough and no new bitmap is made.
         view.integer_scaling = !view.integer_scaling;
         redraw();
     }},
    {IDM_SMOOTH_SCALING, 1,
     [](int) {
         view.smooth_scaling = !view.smooth_scaling;
         redraw();
     }},
    {IDM_KEYBOARD_HELP, 1, dialog},
    {IDM_FIRMWARE_HELP, 1, dialog},
    {IDM_ABOUT, 1, dialog},
};

} // namespace

// True means that a handler was found and run, not that its work succeeded; failures are reported
// by the handlers. False leaves the id to the caller.
bool commands_run(int id) {
    for (const CommandHandler& h : command_handlers) {
        if (id >= h.id && id < h.id + h.count) {
            h.run(id);
            return true;
        }
    }
    return false;
}

// True means the key is used up; false passes it on. The order of the tests decides who gets a
// key: quit and paste first, then the Alt keys, then the function keys and Escape, then the
// monitor if it is up, and last the keys that matter only with the machine on show.
bool commands_key(int vk, bool alt, bool shift, bool ctrl) {
    // Ctrl+Q quits, as in every desktop program.
    if (ctrl && !alt && vk == VK_A + ('Q' - 'A')) {
        run(IDM_EXIT);
        return true;
    }
    // Paste as the desktop pastes: Shift+Insert and Ctrl+Shift+V (and Alt+V below).
    if (!alt && shift && ((!ctrl && vk == VK_INSERT) || (ctrl && vk == VK_A + ('V' - 'A')))) {
        run(IDM_PASTE);
        return true;
    }
    // Shift and Ctrl are not looked at from here on, so Ctrl+Alt+V pastes too. Each case returns,
    // so the code after this block sees only keys pressed without Alt.
    if (alt) {
        switch (vk) {
        case VK_RETURN: run(IDM_FULLSCREEN); return true;
        case VK_F1: run(IDM_RESTART); return true;
        // Function keys count from VK_F1, so the number added is one less than the key's own: + 1
        // is F2.
        case VK_F1 + 1: run(IDM_GIANT); return true;
        case VK_F1 + 2: run(IDM_TIMER); return true;
        // Letter codes run in a row from VK_A, so the distance between the characters gives the
        // key: 'I' - 'A' is 8, the eighth code after VK_A.
        case VK_A + ('I' - 'A'): run(IDM_SAVE_AVI); return true;
        case VK_A + ('U' - 'A'): run(IDM_SAVE_SOUND_WAV); return true;
        case VK_A + ('C' - 'A'): run(IDM_COPY); return true;
        case VK_A + ('V' - 'A'): run(IDM_PASTE); return true;
        case VK_A + ('Q' - 'A'): run(IDM_CONFIG); return true;
        case VK_A + ('T' - 'A'): run(IDM_ATTACH_CAS); return true;
        case VK_A + ('W' - 'A'): run(IDM_ATTACH_WAV); return true;
        case VK_A + ('S' - 'A'): run(IDM_STATE_SAVE); return true;
        case VK_A + ('L' - 'A'): run(IDM_STATE_LOAD); return true;
        // The four digit codes lead to the drives of the same number: Alt+2 gives IDM_ATTACH_DISK0
        // + 2.
        case VK_0:
        case VK_0 + 1:
        case VK_0 + 2:
        case VK_0 + 3: run(IDM_ATTACH_DISK0 + (vk - VK_0)); return true;
        default: return false; // the menu bar's mnemonics
        }
    }
    // While the monitor takes an address, Escape drops the address; the monitor stays.
    if (g_bDebug && monitor.entering_address && vk == VK_ESCAPE) {
        // Has to come before the switch below, where Escape would run IDM_MONITOR instead.
        monitor_key(vk);
        pacing_restart();
        return true;
    }
    // Stands before the test for the monitor, so these keys do the same with the monitor up, and
    // monitor_key is not offered them apart from the Escape above.
    switch (vk) {
    case VK_PAUSE: run(IDM_PAUSE); return true;
    // F11 resets, Shift+F11 restarts; the menu shows Alt+F1 for the restart, which works as well.
    case VK_F1 + 10:
        run(shift ? IDM_RESTART : IDM_RESET);
        return true;
    case VK_F1 + 4: run(IDM_PLAY_RECORD); return true;
    case VK_ESCAPE: run(IDM_MONITOR); return true;
    case VK_F1 + 5: run(IDM_SCREENSHOT); return true;
    case VK_F1 + 11: run(IDM_STATES); return true;
    case VK_F1 + 8: {
        char cwd[4096];
        // Wanted only for the message, as the dump goes by its bare name into the working
        // directory. getcwd gives null on failure, also when the path does not fit the buffer, and
        // the message then says ".".
        const char* folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
        std::string why;
        if (fulldisasm("dazu_disass.txt", &why))
            StatusBarText("Disassembly dump to: %s", folder);
        else
            StatusBarText("Could not write the disassembly dump %s/dazu_disass.txt: %s", folder,
                          why.c_str());
        pacing_restart();
        return true;
    }
    default: break;
    }
    if (g_bDebug) {
        // The result decides only about the pacing; the key is used up either way.
        if (monitor_key(vk)) pacing_restart();
        return true; // the machine does not run: no key is the machine's
    }
    // Page Down steps through frames: the first press pauses a running machine, and each further
    // press shows one more frame. If the machine neither runs nor is paused by the user the key
    // does nothing, but it still does not reach the machine.
    if (vk == VK_NEXT) {
        if (running()) {
            run(IDM_PAUSE);
        } else if (paused()) {
            emu_run_frames_shown(1);
            pacing_restart();
        }
        return true;
    }
    if (vk == VK_F1 + 3) {
        // F4 switches the video page and is the machine's F4 key as well.
        video_page = !video_page;
        screen_dirty = 1;
        return false;
    }
    return false;
}

namespace {

const CommandRow* find_row(int id) {
    // Needed for more than speed: separators carry a null label, from which commands_label must
    // not build a string. An id that no row names, such as IDM_GIANT, ends in null as well.
    if (id <= 0) return nullptr; // the rows that are no command
    for (int i = 0; i < command_row_count; ++i)
        if (command_rows[i].id == id) return &command_rows[i];
    return nullptr;
}

// "&" marks of the machine's texts become mnemonics; a literal "_" is doubled.
std::string mnemonic_label(const std::string& text) {
    // Both replacements happen in one pass, so an underscore made from "&" is not doubled
    // afterwards: "Drive :&0 - a_b" becomes "Drive :_0 - a__b".
    std::string out;
    for (char c : text) {
        if (c == '_')
            out += "__";
        else if (c == '&')
            out += '_';
        else
            out += c;
    }
    return out;
}

} // namespace

bool commands_checked(int id) {
    const CommandRow* row = find_row(id);
    // A mark needs both the flag in the row and a case below. With the flag but no case, a command
    // falls to the default and is never marked.
    if (!row || !row->check) return false;
    switch (id) {
    case IDM_SAVE_VIDEO_RAM: return save_video_ram_w_screenshot != 0;
    case IDM_REWIND_ON: return rewind_enabled() != 0;
    case IDM_SAVE_AVI: return g_bRecordingVideo != 0;
    case IDM_SAVE_SOUND_WAV: return sound_is_saving(nullptr) != 0;
    // Both are asked so that a machine standing still for another reason is not shown as paused by
    // the user.
    case IDM_PAUSE: return paused() && !running();
    case IDM_MONITOR: return g_bDebug != 0;
    // Asking for this mark also changes state: play_record flips the same flag, so once the mark
    // has been read after the tape's end, the next press starts the motor again.
    case IDM_PLAY_RECORD:
        // The mark goes when the motor stopped (by the machine or at the tape's end).
        if (!tape_get_motor()) tape_playing = false;
        return tape_playing;
    case IDM_TIMER: return g_Timer != 0;
    case IDM_SOUND: return g_bSound != 0;
    case IDM_KEYMAPPING: return g_KeyMapping != 0;
    case IDM_PRINTER: return printer_enabled != 0;
    case IDM_RUN_IN_BACKGROUND: return g_bRunInBackground != 0;
    case IDM_JOY_KEYPAD: return joy_keys.keypad != 0;
    case IDM_JOY_CURSOR: return joy_keys.cursor != 0;
    case IDM_JOY_WASD: return joy_keys.wasd != 0;
    case IDM_DBLSCAN: return g_bDblScan != 0;
    case IDM_TV_BLUR: return g_CompositeBlur != 0;
    case IDM_FAST_TAPE: return tape_get_fast_loading() != 0;
    case IDM_TAPE_SPEED: return tape_get_speed_correction() != 0;
    case IDM_SIZE_1X:
    case IDM_SIZE_1X + 1:
    case IDM_SIZE_1X + 2:
    case IDM_SIZE_1X + 3:
        // At scale 2 only IDM_SIZE_1X + 1 matches, as 1 + 1 is 2. Without the scale hook no size
        // is marked.
        return command_window.scale && command_window.scale() == id - IDM_SIZE_1X + 1;
    case IDM_INTEGER_SCALING: return view.integer_scaling != 0;
    case IDM_SMOOTH_SCALING: return view.smooth_scaling != 0;
    default: return false;
    }
}

bool commands_enabled(int id) {
    // Only the sizes can be disabled: with a largest scale of 2, IDM_SIZE_1X + 2 stands for 3 and
    // is refused. Everything else stays enabled, so a handler has to cope when there is nothing to
    // work on, as save_tape_cas does with its message.
    if (id >= IDM_SIZE_1X && id < IDM_SIZE_1X + VIEW_MAX_SCALE && command_window.max_scale)
        return id - IDM_SIZE_1X + 1 <= command_window.max_scale();
    return true;
}

std::string commands_label(int id) {
    const CommandRow* row = find_row(id);
    if (!row) return {};
    // These rows show what main_disk_menu_text gives for the drive at the moment; the "<no disk>"
    // labels in the table are not used here.
    if (id >= IDM_ATTACH_DISK0 && id < IDM_ATTACH_DISK0 + 4)
        return mnemonic_label(main_disk_menu_text(static_cast<uint32_t>(id - IDM_ATTACH_DISK0)));
    // Table labels already carry their "_" marks and go out as they are; mnemonic_label would turn
    // "_Copy" into "__Copy", a literal underscore.
    return row->label;
}
