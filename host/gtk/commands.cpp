// The command table of the desktop front end, its menus and its key table.
#include "host/gtk/commands.h"

#include <gtkmm.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <unistd.h>

#include "core/cpu.h"
#include "host/avi.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/gtk/dialog_about.h"
#include "host/gtk/dialog_config.h"
#include "host/gtk/dialog_encoder.h"
#include "host/gtk/dialog_files.h"
#include "host/gtk/dialog_keyboard.h"
#include "host/gtk/dialog_states.h"
#include "host/gtk/dialog_tape.h"
#include "host/gtk/dialog_video.h"
#include "host/gtk/gui.h"
#include "host/gtk/picture.h"
#include "host/gtk/recent.h"
#include "host/gtk/timer.h"
#include "host/host.h"
#include "host/preferences.h"
#include "host/rewind.h"
#include "host/state_slots.h"
#include "host/screenshot.h"
#include "host/sdl/audio.h"
#include "host/settings.h"
#include "host/text_screen.h"
#include "host/view.h"
#include "input/joy_keys.h"
#include "input/kb_cgenie.h"
#include "input/vk.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "machine/trap_cgenie.h"
#include "media/autostart.h"
#include "media/cas.h"
#include "media/disk_drives.h"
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

namespace {

// These ids mark table rows that are structure, not commands, and commands_build_menubar tests for
// them by value, so no IDM_ id used in the table may equal one of them. A MENU_END returns to the
// menu opened by the last MENU_TOP, so submenus can be only one level deep.
constexpr int MENU_TOP = 0;
constexpr int MENU_SUB = -1;
constexpr int MENU_END = -2;
constexpr int MENU_SEPARATOR = -3;

} // namespace

// Row order is menu order. An underscore marks the mnemonic letter, the third field is the
// shortcut text and the fourth asks for a check mark. The shortcut here binds nothing: a changed
// key must also be changed in commands_key, as "<Alt>F3" here matches VK_F1 + 2 under Alt there. A
// new check entry also needs a line in commands_sync_checks, or its mark drifts from its flag.
const CommandRow command_rows[] = {
    {MENU_TOP, "_File", nullptr, false},
    {IDM_AUTOSTART, "_Autostart file...", nullptr, false},
    {IDM_LOAD_BAS, "Load or type _BAS/TXT...", nullptr, false},
    {IDM_RECENT, "_Recent files", nullptr, false},
    {IDM_SAVE_MEMORY_CAS, "Save _memory as CAS...", nullptr, false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {MENU_SUB, "Attach _disk image...", "Alt+Nmbr", false},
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
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {MENU_SUB, "Machine s_tates", nullptr, false},
    {IDM_STATES, "_Slots...", "F12", false},
    {IDM_STATE_SAVE, "_Quick save to the current slot", "<Alt>s", false},
    {IDM_STATE_LOAD, "Quick _load of the current slot", "<Alt>l", false},
    {MENU_END, nullptr, nullptr, false},
    {IDM_LOAD_SNAPSHOT, "_Load snapshot ...", nullptr, false},
    {IDM_SAVE_SNAPSHOT, "Sa_ve snapshot as ...", nullptr, false},
    {MENU_SUB, "_Media snapshots", nullptr, false},
    {IDM_SCREENSHOT, "_Save screenshot", "F6", false},
    {IDM_SCREENSHOT_AS, "S_ave screenshot as...", nullptr, false},
    {IDM_SAVE_VIDEO_RAM, "Save video memory with screenshots (.V80)", nullptr, true},
    {IDM_SAVE_AVI, "Sa_ve to video...", "<Alt>i", true},
    {IDM_SAVE_SOUND_WAV, "Sa_ve to WAV...", "<Alt>u", true},
    {MENU_END, nullptr, nullptr, false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_EXIT, "E_xit", "<Control>q", false},

    {MENU_TOP, "_Machine", nullptr, false},
    {IDM_PAUSE, "_Pause", "Pause", true},
    {IDM_RESET, "_Reset", "F11", false},
    {IDM_RESTART, "R_estart", "<Alt>F1", false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_COPY, "C_opy to clipboard", "<Alt>c", false},
    {IDM_PASTE, "P_aste from clipboard", "<Alt>v", false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_MONITOR, "_Monitor", "Escape", true},
    {IDM_CONFIG, "_Configuration...", "<Alt>q", false},

    {MENU_TOP, "Ta_pe", nullptr, false},
    {IDM_ATTACH_CAS, "_Attach CAS...", "<Alt>t", false},
    {IDM_DETACH_CAS, "Detach _CAS", nullptr, false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_ATTACH_WAV, "Attach _WAV...", "<Alt>w", false},
    {IDM_CREATE_WAV, "_Create WAV...", nullptr, false},
    {IDM_CLOSE_WAV, "C_lose WAV", nullptr, false},
    {IDM_SAVE_TAPE_CAS, "_Save tape as CAS...", nullptr, false},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_PLAY_RECORD, "_Play/Record", "F5", true},
    {IDM_REWIND, "_Rewind tape", nullptr, false},
    {IDM_ADJUST_HEAD, "Adj_ust head...", nullptr, false},
    {IDM_FAST_TAPE, "_Fast tape loading", nullptr, true},

    {MENU_TOP, "_Options", nullptr, false},
    {IDM_TIMER, "_50 Hz timer", "<Alt>F3", true},
    {IDM_SOUND, "_Sound", nullptr, true},
    {IDM_KEYMAPPING, "_Symbolic keymapping", nullptr, true},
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
    {IDM_DISPLAY_SETUP, "_Display settings...", nullptr, false},
    {IDM_GIANT, "_Giant screen", "<Alt>F2", true},
    {IDM_FULLSCREEN, "Toggle fullscreen", "<Alt>Return", false},

    {MENU_TOP, "Vi_ew", nullptr, false},
    {IDM_SIZE_1X + 0, "Size _1x", nullptr, true},
    {IDM_SIZE_1X + 1, "Size _2x (giant screen)", nullptr, true},
    {IDM_SIZE_1X + 2, "Size _3x", nullptr, true},
    {IDM_SIZE_1X + 3, "Size _4x", nullptr, true},
    {MENU_SEPARATOR, nullptr, nullptr, false},
    {IDM_INTEGER_SCALING, "_Integer scaling", nullptr, true},
    {IDM_SMOOTH_SCALING, "_Smooth scaling", nullptr, true},

    {MENU_TOP, "_Help", nullptr, false},
    {IDM_KEYBOARD_HELP, "_Keyboard", nullptr, false},
    {IDM_ABOUT, "_About...", nullptr, false},
};
const int command_row_count = sizeof(command_rows) / sizeof(command_rows[0]);

namespace {

// Not owned. It stays null until commands_build_menubar or commands_install runs, so the commands
// that open a dialog on it test it first.
Gtk::Window* main_window = nullptr;
// Menu entries by command id, filled by commands_build_menubar. The widgets belong to their menus,
// not to this map. Separators and submenu heads are not entered, and lookups use find, so an id
// without an entry is passed over.
std::map<int, Gtk::MenuItem*> items;
bool syncing = false;      // check marks being set from the flags: no command runs
bool tape_playing = false; // the Play/Record entry's own state (the motor follows it)

// "&" marks of the machine's texts become mnemonics; a literal "_" is doubled.
std::string mnemonic_label(const std::string& text) {
    // For example "Drive :&0 - my_disk" becomes "Drive :_0 - my__disk": the 0 is the mnemonic and
    // the file name keeps its visible underscore. Without the doubling GTK would take the
    // underscore in the name as a second mnemonic mark.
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

// Also installed as main_disk_menu_changed, so it can be called before the menus exist; the empty
// map then makes it do nothing.
void set_disk_label(uint32_t drive) {
    auto it = items.find(IDM_ATTACH_DISK0 + static_cast<int>(drive));
    if (it == items.end()) return;
    it->second->set_label(mnemonic_label(main_disk_menu_text(drive)));
}

// True only with a non-empty path. The path is cleared first, so nothing from an earlier use can
// pass for a choice, and the timer is reset after a cancelled dialog as well as after a confirmed
// one.
bool ask_file(int kind, std::string& path) {
    path.clear();
    bool ok = ui_select_file_kind(main_window, kind, path) && !path.empty();
    reset_timer();
    return ok;
}

bool has_gif_extension(const std::string& path) {
    // A dot before the last slash belongs to a folder: "shots.gif/picture" has its dot at 5 and
    // its slash at 9, so it counts as having no extension. "a/Pic.GIF" gives "gif" and matches.
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // the bytes of a non-ASCII name can be where char is signed.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "gif";
}

// Runs a load or save; a failure's message goes to the message bar as well. The result.
template <class F> int reported(F attempt) {
    // The count has to be read before the attempt: gui_report receives it as the state from before
    // any message the attempt itself may post.
    const uint64_t before = gui_status_count();
    const int ok = attempt();
    gui_report(ok, before);
    return ok;
}

// A file loaded or attached from a dialog: the same, and on success into the recent files.
template <class F> void loaded(const std::string& path, F attempt) {
    // A failed load leaves the recent list as it was. Commands that write a file call reported
    // directly, so their output does not enter the list.
    if (reported(attempt)) recent_add(path);
}

// While the monitor is up the machine's screen is not marked for redrawing.
void after_picture_option() {
    if (!g_bDebug) screen_dirty = 1;
}

// The flag is flipped before set_screen_params, which gets 8 for the giant screen but 1 for the
// normal one when g_1bitDisplay is set. With the monitor up, the monitor is redrawn instead of the
// machine's picture.
void giant_toggle() {
    g_GiantScreen = !g_GiantScreen;
    if (g_GiantScreen)
        set_screen_params(1, 8);
    else
        set_screen_params(0, g_1bitDisplay ? 1 : 8);
    if (g_bDebug)
        monitor_update();
    else
        screen_dirty = 1;
}

// Called only after a successful "Save screenshot as". The dump is named from last_file_name, not
// from the path chosen in the dialog.
void save_video_ram_with_screenshot() {
    if (save_video_ram_w_screenshot) memory_save_video_ram(last_file_name.c_str());
}

// Goes further than the Reset command, which only calls machine_reset. It blocks its caller for
// half a second.
void cold_restart() {
    // The sound device drains what it holds before the machine starts over.
    usleep(500 * 1000);
    // Memory is reset before the processor, so the Z80 starts over on memory that is already in
    // its reset state. The BASIC trap that Paste places and the keyboard's typing state are
    // dropped too, so text pasted before the restart does not carry on into the new session.
    memory_reset();
    memory_remove_bas_trap();
    keyboard_type_reset();
    z80_reset();
    wd1771_reset_all();
    ym2149_reset();
}

// The audio device is opened only when both sound and timer are on. Turning sound on while the
// timer is off sets the flag but still takes the null driver branch.
void sound_toggle() {
    g_bSound = !g_bSound;
    if (g_bSound && g_Timer) {
        sdl_audio_init(SOUND_SAMPLE_RATE);
        sound_init();
    } else {
        sound_null_driver_init();
        sound_close();
    }
}

void timer_toggle() {
    // g_bSound is left alone, so the user's sound choice outlasts a stretch without the timer.
    // Stopping pauses the sound rather than closing it, and only a start with sound on resumes and
    // resets it.
    g_Timer = !g_Timer;
    if (!g_Timer) {
        sound_pause();
    } else if (g_bSound) {
        sound_resume();
        sound_reset();
    }
}

// Installed as avi_choose_encoder. Without a window to open the dialog on, the preselected encoder
// is the answer.
int encoder_choice(const std::vector<AviEncoder>& offered, int preselected) {
    if (!main_window) return preselected;
    int chosen = ui_choose_encoder(*main_window, offered, preselected);
    reset_timer();
    return chosen;
}

} // namespace

void ui_copy_to_clipboard() {
    // The clipboard hook is optional: on a host that has not set it, copying does nothing.
    if (!host.clipboard_set) return;
    host.clipboard_set(text_screen_utf8("\r\n"));
}

// The result says whether the id is handled here, not whether the command worked: a cancelled
// dialog or a failed load still gives true. Exit, Pause, Monitor and Toggle fullscreen are in the
// table but not in this switch, so they return false and are left to the caller.
bool commands_run(int id) {
    std::string path;
    switch (id) {
    case IDM_AUTOSTART:
        if (ask_file(FILE_AUTOSTART, path)) loaded(path, [&] { return autostart_file(path.c_str()); });
        return true;
    case IDM_LOAD_BAS:
        if (ask_file(FILE_LOAD_BAS, path)) loaded(path, [&] { return main_load_bas_file(path.c_str()); });
        return true;
    case IDM_SAVE_MEMORY_CAS:
        if (ask_file(FILE_SAVE_MEMORY_CAS, path)) {
            // The addresses are asked for only once a file is chosen, so cancelling the file
            // dialog ends the command at once. They start as zeros before the dialog fills them
            // in.
            TapeDumpAddresses addresses{};
            ui_get_casdata(&addresses);
            reported([&] { return tape_dump_cas(path.c_str(), &addresses); });
        }
        return true;
    case IDM_ATTACH_DISK0:
    case IDM_ATTACH_DISK0 + 1:
    case IDM_ATTACH_DISK0 + 2:
    case IDM_ATTACH_DISK0 + 3:
        if (ask_file(FILE_ATTACH_DISK, path))
            loaded(path, [&] {
                // The drive number is the distance from the first id: IDM_ATTACH_DISK0 + 2
                // attaches to drive 2. Detaching counts the same way from IDM_DETACH_DISK0.
                return main_disk_image_attach(static_cast<uint32_t>(id - IDM_ATTACH_DISK0), path.c_str());
            });
        return true;
    case IDM_DETACH_DISK0:
    case IDM_DETACH_DISK0 + 1:
    case IDM_DETACH_DISK0 + 2:
    case IDM_DETACH_DISK0 + 3:
        reported([&] { return main_disk_image_detach(static_cast<uint32_t>(id - IDM_DETACH_DISK0)); });
        return true;
    case IDM_DETACH_ALL: reported([] { return main_disk_image_detach_all(); }); return true;
    case IDM_LOAD_SNAPSHOT:
        if (ask_file(FILE_LOAD_SNAPSHOT, path)) {
            loaded(path, [&] { return snapshot_load(path.c_str(), memory_get_ram()); });
            // Set whether or not the load succeeded, since snapshot_load is handed the machine's
            // RAM and the picture has to follow it.
            screen_dirty = 1;
        }
        return true;
    case IDM_SAVE_SNAPSHOT:
        if (ask_file(FILE_SAVE_SNAPSHOT, path))
            reported([&] { return snapshot_save(path.c_str(), memory_get_ram()); });
        return true;
    case IDM_SCREENSHOT:
        // screenshot_take writes the ".v80" dump itself when asked to.
        reported([] { return screenshot_take(last_file_name.c_str()); });
        return true;
    case IDM_SCREENSHOT_AS:
        if (ask_file(FILE_SAVE_SCREEN, path)) {
            // Tested before anything is written, because the GIF writer takes 8-bit bitmaps only
            // and the general failure message would not give the reason. Without a canvas the test
            // is passed over and the save itself decides.
            if (has_gif_extension(path) && canvas && dib_bits_per_pixel(canvas) != 8) {
                host_message_box("Error!", "Error saving in GIF format.\rNon 8-bit display can "
                                           "not be saved as GIF.");
                return true;
            }
            if (!reported([&] { return screenshot_save_as(path.c_str()); })) {
                // A GIF failure gets a message box on top of what reported says; other formats
                // have only the latter. The return also skips the video memory dump, so a failed
                // screenshot leaves no dump behind.
                if (has_gif_extension(path)) host_message_box("Error!", "Error saving in GIF format.");
                return true;
            }
            save_video_ram_with_screenshot();
        }
        return true;
    case IDM_SAVE_VIDEO_RAM: save_video_ram_w_screenshot = !save_video_ram_w_screenshot; return true;
    case IDM_SAVE_AVI:
        reported([] { return video_save_to_avi(1, ""); });
        return true;
    case IDM_SAVE_SOUND_WAV:
        // The entry works as a switch: a recording in progress is closed without a dialog,
        // otherwise a file is asked for and a new one begins.
        if (sound_is_saving(nullptr)) {
            sound_close_wav();
        } else if (ask_file(FILE_SAVE_SOUND_WAV, path)) {
            reported([&] { return sound_create_wav(path.c_str()); });
        }
        return true;
    case IDM_RESET: machine_reset(); return true;
    case IDM_RESTART: cold_restart(); return true;
    case IDM_COPY: ui_copy_to_clipboard(); return true;
    case IDM_PASTE:
        // The trap is placed before the clipboard text is fetched; cold_restart removes it.
        memory_place_bas_trap();
        gui_paste_from_clipboard();
        return true;
    case IDM_CONFIG:
        if (main_window && ui_machine_config(*main_window)) {
            // Reached only when the dialog reports a change. The frame rate is taken from the
            // configuration active after the dialog, which need not be the one active before it.
            timer_recalibrate_fps(machine_cfg[active_machine_cfg].screen_freq);
            screen_dirty = 1;
            set_screen_params(g_GiantScreen, 8);
            gui_show_firmware_messages(); // a ROM of the new configuration may be missing
        }
        return true;
    case IDM_ATTACH_CAS:
        if (ask_file(FILE_ATTACH_CAS, path))
            loaded(path, [&] {
                // A failure says itself why ("Error opening image: ...").
                const int ok = tape_attach_cas(path.c_str());
                if (ok) StatusBarText("CAS image attached: %s", path.c_str());
                return ok;
            });
        return true;
    case IDM_DETACH_CAS:
        tape_detach_cas();
        StatusBarText("Tape image detached.");
        StatusBarPartText(2, "%s", "");
        return true;
    case IDM_ATTACH_WAV:
        if (ask_file(FILE_ATTACH_TAPE_WAV, path)) loaded(path, [&] { return tape_open_wav(path.c_str()); });
        return true;
    case IDM_CREATE_WAV:
        if (ask_file(FILE_SAVE_TAPE_WAV, path)) reported([&] { return tape_create_wav(path.c_str(), 44100); });
        return true;
    case IDM_CLOSE_WAV:
        tape_close_wav();
        StatusBarText("Tape image detached.");
        StatusBarPartText(2, "%s", "");
        return true;
    case IDM_PLAY_RECORD:
        tape_playing = !tape_playing;
        // Remote control is switched off before the motor is set, so the machine does not override
        // the user's choice. The motor call gets the current Z80 cycle count as the moment of the
        // change.
        tape_set_remote(0); // the user's switch from now on
        tape_set_motor(tape_playing ? 1 : 0, z80_state.cycles);
        return true;
    case IDM_SAVE_TAPE_CAS:
        if (!tape_wav_attached() || tape_is_recording()) {
            StatusBarText("No recording is attached: attach one (Attach WAV...) to save it as CAS.");
        } else {
            // The name is copied before the dialog opens, so the save uses the recording that was
            // attached when the command was given.
            const std::string recording = tape_get_wav_name();
            if (ask_file(FILE_SAVE_TAPE_CAS, path))
                reported([&] { return tape_save_cas(recording.c_str(), path.c_str()); });
        }
        return true;
    case IDM_FAST_TAPE: tape_set_fast_loading(!tape_get_fast_loading()); return true;
    case IDM_STATES:
        if (main_window) ui_states_window(*main_window);
        return true;
    case IDM_STATE_SAVE:
        reported([] { return state_slot_save(state_slot_current); });
        ui_states_window_refresh();
        return true;
    case IDM_STATE_LOAD:
        reported([] { return state_slot_load(state_slot_current); });
        gui_show_restored();
        return true;
    case IDM_REWIND_ON: rewind_set_enabled(!rewind_enabled()); return true;
    case IDM_REWIND:
        tape_rewind();
        // Without this the next Play/Record would flip the state to off and stop the motor instead
        // of starting it.
        tape_playing = false;
        return true;
    case IDM_ADJUST_HEAD:
        if (main_window) {
            // The dialog starts from the present level and works on this local copy, so cancelling
            // leaves the tape's level unchanged.
            int level = tape_get_compare_level();
            if (ui_tape_adjust_head(*main_window, &level)) tape_set_compare_level(level);
        }
        return true;
    case IDM_TIMER: timer_toggle(); return true;
    case IDM_SOUND: sound_toggle(); return true;
    case IDM_KEYMAPPING:
        g_KeyMapping = !g_KeyMapping;
        keyboard_change_mapping(g_KeyMapping);
        return true;
    case IDM_RUN_IN_BACKGROUND:
        g_bRunInBackground = !g_bRunInBackground;
        gui_update_active();
        return true;
    case IDM_JOY_KEYPAD: joy_keys.keypad = !joy_keys.keypad; return true;
    case IDM_JOY_CURSOR: joy_keys.cursor = !joy_keys.cursor; return true;
    case IDM_JOY_WASD: joy_keys.wasd = !joy_keys.wasd; return true;
    case IDM_PRINTER:
        // The flag is flipped first, and its new value decides whether the printer is opened or
        // closed.
        printer_enabled = !printer_enabled;
        if (printer_enabled)
            printer_init();
        else
            printer_close();
        return true;
    case IDM_DBLSCAN:
        g_bDblScan = !g_bDblScan;
        after_picture_option();
        // Turning double scan off clears the canvas, so that lines drawn only by the double scan
        // do not stay visible.
        if (!g_bDblScan && canvas) dib_clear_buffer(canvas);
        return true;
    case IDM_TV_BLUR:
        // Switches between 0 and 66, not back to an earlier value: a strength of 40 set elsewhere
        // goes to 0 on the first use and to 66 on the second.
        g_CompositeBlur = g_CompositeBlur ? 0 : 66;
        after_picture_option();
        set_screen_params(g_GiantScreen, 8);
        return true;
    case IDM_DISPLAY_SETUP:
        if (main_window) ui_display_setup(*main_window);
        return true;
    case IDM_GIANT: giant_toggle(); return true;
    case IDM_SIZE_1X:
    case IDM_SIZE_1X + 1:
    case IDM_SIZE_1X + 2:
    // The scale is the distance from the first id plus one: IDM_SIZE_1X + 2 gives 3.
    case IDM_SIZE_1X + 3: gui_set_window_scale(id - IDM_SIZE_1X + 1); return true;
    case IDM_INTEGER_SCALING:
        view.integer_scaling = !view.integer_scaling;
        // Scaling affects only how the finished picture is drawn, so repainting the widget is
        // enough and the machine's screen need not be marked dirty.
        picture_widget().queue_draw();
        return true;
    case IDM_SMOOTH_SCALING:
        view.smooth_scaling = !view.smooth_scaling;
        picture_widget().queue_draw();
        return true;
    case IDM_KEYBOARD_HELP:
        if (main_window) ui_keyboard_help(*main_window);
        return true;
    case IDM_ABOUT:
        if (main_window) ui_about_dialog(*main_window);
        return true;
    default: return false;
    }
}

// True means the key is used up; false passes it on to the machine or the menu bar. Order matters:
// Ctrl+Q, then Alt keys, then plain keys that work everywhere, then the monitor, then keys for the
// running machine. Commands go through gui_command, as menu clicks do, so ids that commands_run
// does not handle work from here too.
bool commands_key(int vk, bool alt, bool shift, bool ctrl) {
    // Ctrl+Q quits, as in every desktop program.
    if (ctrl && !alt && vk == VK_A + ('Q' - 'A')) {
        // With Alt held as well this test fails and the key falls to the Alt table, where Q opens
        // the configuration instead of quitting.
        gui_command(IDM_EXIT);
        return true;
    }
    // This branch always returns, so with Alt held no key reaches the monitor or the plain keys
    // below. Function keys count from F1: VK_F1 + 2 is F3.
    if (alt) {
        switch (vk) {
        case VK_RETURN: gui_command(IDM_FULLSCREEN); return true;
        case VK_F1: gui_command(IDM_RESTART); return true;
        case VK_F1 + 1: gui_command(IDM_GIANT); return true;
        case VK_F1 + 2: gui_command(IDM_TIMER); return true;
        case VK_A + ('I' - 'A'): gui_command(IDM_SAVE_AVI); return true;
        case VK_A + ('U' - 'A'): gui_command(IDM_SAVE_SOUND_WAV); return true;
        case VK_A + ('C' - 'A'): gui_command(IDM_COPY); return true;
        case VK_A + ('V' - 'A'): gui_command(IDM_PASTE); return true;
        case VK_A + ('Q' - 'A'): gui_command(IDM_CONFIG); return true;
        case VK_A + ('T' - 'A'): gui_command(IDM_ATTACH_CAS); return true;
        case VK_A + ('W' - 'A'): gui_command(IDM_ATTACH_WAV); return true;
        case VK_A + ('S' - 'A'): gui_command(IDM_STATE_SAVE); return true;
        case VK_A + ('L' - 'A'): gui_command(IDM_STATE_LOAD); return true;
        case VK_0:
        case VK_0 + 1:
        case VK_0 + 2:
        case VK_0 + 3: gui_command(IDM_ATTACH_DISK0 + (vk - VK_0)); return true;
        default: return false; // the menu bar's mnemonics
        }
    }
    // These stand before the monitor test so that they work while it is up; otherwise Escape could
    // not leave it again. VK_F1 + 10 is F11, the only key here for which Shift makes a difference.
    switch (vk) {
    case VK_PAUSE: gui_command(IDM_PAUSE); return true;
    case VK_F1 + 10:
        gui_command(shift ? IDM_RESTART : IDM_RESET);
        return true;
    case VK_F1 + 4: gui_command(IDM_PLAY_RECORD); return true;
    case VK_ESCAPE: gui_command(IDM_MONITOR); return true;
    case VK_F1 + 5: gui_command(IDM_SCREENSHOT); return true;
    case VK_F1 + 11: gui_command(IDM_STATES); return true;
    // F9 writes the disassembly and has no menu entry. The file name is relative, so the message
    // names the current folder, or "." when getcwd fails.
    case VK_F1 + 8: {
        char cwd[4096];
        const char* folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
        std::string why;
        if (fulldisasm("dazu_disass.txt", &why))
            StatusBarText("Disassembly dump to: %s", folder);
        else
            StatusBarText("Could not write the disassembly dump %s/dazu_disass.txt: %s", folder,
                          why.c_str());
        reset_timer();
        return true;
    }
    default: break;
    }
    if (g_bDebug) {
        if (monitor_key(vk)) reset_timer();
        return true; // the machine does not run: no key is the machine's
    }
    // Page Down steps by frames: the first press pauses a running machine and each later one runs
    // a single frame. When the machine is neither active nor paused nothing happens, but the key
    // is still used up.
    if (vk == VK_NEXT) {
        if (g_bActive) {
            gui_command(IDM_PAUSE);
        } else if (g_bPaused) {
            do_some_frames(1);
            reset_timer();
        }
        return true;
    }
    if (vk == VK_F1 + 3) {
        // F4 switches the video page and is the machine's F4 key as well.
        video_page = !video_page;
        screen_dirty = 1;
        // False although the key was acted on, so that the machine receives it as well.
        return false;
    }
    return false;
}

void commands_sync_checks() {
    // In GTK 3 set_active emits the same activate signal as a click. Without this flag the handler
    // would run the command and flip the very setting being shown. It must be cleared again before
    // returning, or every menu click would be ignored.
    syncing = true;
    auto set = [](int id, bool on) {
        auto it = items.find(id);
        if (it == items.end()) return;
        // An entry without a check mark is passed over, and one already right is not touched, so
        // it emits no signal.
        if (auto* check = dynamic_cast<Gtk::CheckMenuItem*>(it->second))
            if (check->get_active() != on) check->set_active(on);
    };
    set(IDM_SAVE_VIDEO_RAM, save_video_ram_w_screenshot != 0);
    set(IDM_REWIND_ON, rewind_enabled() != 0);
    set(IDM_SAVE_AVI, g_bRecordingVideo != 0);
    set(IDM_SAVE_SOUND_WAV, sound_is_saving(nullptr) != 0);
    set(IDM_PAUSE, g_bPaused != 0 && !g_bActive);
    set(IDM_MONITOR, g_bDebug != 0);
    // Works one way only: a stopped motor clears the state, but a motor the machine started by
    // itself does not set it.
    if (!tape_get_motor()) tape_playing = false;
    set(IDM_PLAY_RECORD, tape_playing);
    set(IDM_TIMER, g_Timer != 0);
    set(IDM_SOUND, g_bSound != 0);
    set(IDM_KEYMAPPING, g_KeyMapping != 0);
    set(IDM_PRINTER, printer_enabled != 0);
    set(IDM_RUN_IN_BACKGROUND, g_bRunInBackground != 0);
    set(IDM_JOY_KEYPAD, joy_keys.keypad != 0);
    set(IDM_JOY_CURSOR, joy_keys.cursor != 0);
    set(IDM_JOY_WASD, joy_keys.wasd != 0);
    set(IDM_DBLSCAN, g_bDblScan != 0);
    set(IDM_TV_BLUR, g_CompositeBlur != 0);
    set(IDM_GIANT, g_GiantScreen != 0);
    set(IDM_FAST_TAPE, tape_get_fast_loading() != 0);
    const int scale = gui_window_scale();
    // Scale n belongs to id IDM_SIZE_1X + n - 1, so at most one entry is marked, and none when the
    // window's scale is outside 1 to VIEW_MAX_SCALE.
    for (int n = 1; n <= VIEW_MAX_SCALE; ++n) set(IDM_SIZE_1X + n - 1, scale == n);
    set(IDM_INTEGER_SCALING, view.integer_scaling != 0);
    set(IDM_SMOOTH_SCALING, view.smooth_scaling != 0);
    syncing = false;
}

// Reads the mark on the entry, not the flag behind it, so the answer is as fresh as the last
// commands_sync_checks. False also for an unknown id or an entry without a mark.
bool commands_checked(int id) {
    auto it = items.find(id);
    if (it == items.end()) return false;
    auto* check = dynamic_cast<Gtk::CheckMenuItem*>(it->second);
    return check && check->get_active();
}

// The text is returned with its mnemonic underscores; an unknown id gives an empty string.
std::string commands_label(int id) {
    auto it = items.find(id);
    return it == items.end() ? std::string() : std::string(it->second->get_label());
}

// Acts like a click, so a check entry's mark flips too. True means the entry exists, not that its
// command succeeded.
bool commands_activate(int id) {
    auto it = items.find(id);
    if (it == items.end()) return false;
    it->second->activate();
    return true;
}

void commands_build_menubar(Gtk::MenuBar& menubar, Gtk::Window& window,
                            const std::function<void()>& on_show,
                            const std::function<void()>& on_hide) {
    main_window = &window;
    // Entries of an earlier menu bar must go, as their widgets may no longer exist.
    items.clear();
    Gtk::Menu* top = nullptr;
    // New entries go into current; top remembers the bar's menu so that MENU_END can return to it.
    Gtk::Menu* current = nullptr;
    auto watch = [&](Gtk::Menu* menu) {
        // A recording that ended by itself or a motor the machine stopped: the marks are
        // brought up to date whenever a menu opens.
        menu->signal_show().connect([] { commands_sync_checks(); });
        // Handlers run in the order they are connected, so the marks are already right when
        // on_show is called. Both callbacks are copied into the signal, so the caller's objects
        // need not outlive this call.
        menu->signal_show().connect(on_show);
        menu->signal_hide().connect(on_hide);
    };
    for (int i = 0; i < command_row_count; ++i) {
        const CommandRow& row = command_rows[i];
        if (row.id == MENU_TOP) {
            auto* item = Gtk::make_managed<Gtk::MenuItem>(row.label, true);
            top = current = Gtk::make_managed<Gtk::Menu>();
            item->set_submenu(*top);
            menubar.append(*item);
            watch(top);
            continue;
        }
        // Rows ahead of the first MENU_TOP have no menu to go into and are dropped.
        if (!current) continue;
        if (row.id == MENU_SEPARATOR) {
            current->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
            continue;
        }
        if (row.id == MENU_END) {
            current = top;
            continue;
        }
        // Submenu heads are made here as well and get their submenu further down. Managed widgets
        // are freed by the container they are added to, so nothing here deletes them.
        Gtk::MenuItem* item = row.check ? Gtk::make_managed<Gtk::CheckMenuItem>(row.label, true)
                                        : Gtk::make_managed<Gtk::MenuItem>(row.label, true);
        // The accelerator is only shown: the key table runs the command (host/gtk/main_window).
        if (row.accel && row.id != MENU_SUB) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(row.accel, &key, &mods);
            if (auto* label = dynamic_cast<Gtk::AccelLabel*>(item->get_child()))
                label->set_accel(key, static_cast<Gdk::ModifierType>(mods));
        }
        // The static_cast relies on every size row in the table having its check field true; with
        // false the item would be a plain MenuItem and the cast undefined behaviour.
        if (row.id >= IDM_SIZE_1X && row.id < IDM_SIZE_1X + VIEW_MAX_SCALE)
            static_cast<Gtk::CheckMenuItem*>(item)->set_draw_as_radio(true); // one size at a time
        current->append(*item);
        if (row.id == MENU_SUB) {
            if (row.accel) {
                // A submenu's accelerator text is shown as it stands: "Alt+Nmbr", the drive's
                // digit goes with Alt.
                item->remove();
                // A menu item holds a single child, so its own label has to be removed before this
                // box can be added.
                auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 24);
                auto* label = Gtk::make_managed<Gtk::Label>(row.label, true);
                // The replacement label no longer belongs to the item by itself; this makes its
                // underlined letter activate the item.
                label->set_mnemonic_widget(*item);
                auto* accel = Gtk::make_managed<Gtk::Label>(row.accel);
                accel->get_style_context()->add_class("accelerator");
                box->pack_start(*label, Gtk::PACK_SHRINK);
                box->pack_end(*accel, Gtk::PACK_SHRINK);
                item->add(*box);
                // GTK 3 widgets start hidden, so without this the entry would appear blank.
                box->show_all();
            }
            auto* sub = Gtk::make_managed<Gtk::Menu>();
            item->set_submenu(*sub);
            watch(sub);
            current = sub;
            continue;
        }
        const int id = row.id;
        items[id] = item;
        if (id == IDM_RECENT) {
            // The recent files menu is built elsewhere and only hung in here. Its entry opens that
            // menu and runs no command, so it gets no activate handler.
            item->set_submenu(recent_menu());
            watch(&recent_menu());
            continue;
        }
        // The id is captured by value, since the handler runs long after this loop has ended.
        item->signal_activate().connect([id] {
            if (syncing) return;
            gui_command(id);
        });
    }
    // Replaces the table's "<no disk>" texts with the drives' present state. It has to follow the
    // loop, because set_disk_label finds its entries through the map.
    for (uint32_t drive = 0; drive < 4; ++drive) set_disk_label(drive);
    commands_sync_checks();
}

void commands_install(Gtk::Window& window) {
    // Also set here so that dialogs have their parent whether or not the menu bar has been built
    // yet.
    main_window = &window;
    gtk_dialogs_set_parent(&window);
    // From here on the hooks let the front-end-neutral code open dialogs, save the configuration
    // and update the drive labels without calling GTK itself.
    host.select_file = gtk_select_file;
    ui_config_applied = prefs_save_configuration;
    avi_choose_encoder = encoder_choice;
    main_disk_menu_changed = set_disk_label;
    // Every move of a slider of the Video setup dialog shows at once, also while paused.
    ui_display_setup_changed = display_colours_changed;
}
