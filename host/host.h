// SPDX-License-Identifier: GPL-3.0-or-later
// The host seam: everything the machine needs from the user interface, as one record of
// function pointers. The GTK front end, the headless front end and the tests each fill it;
// the machine calls the thin wrappers below and never includes a GUI header.
//
// Every pointer may stay null: the wrapper then does what the headless front end does
// (messages to standard error, questions answered "no", file dialogs cancelled, no keys down).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The file dialogs, one for each purpose; the machine's questions (host.select_file) and the
// commands ask with them, and the front end gives each its title, filters, default extension
// and whether it opens a file or names one to save.
enum class FileDialogKind {
    LoadCmd,         // "Load CMD image"
    LoadBas,         // "Load or type BAS/TXT"
    AttachRecording, // "Attach recording": any tape recording
    AttachCas,       // "Attach CAS file": CAS or CGT
    Autostart,       // "Autostart file": CMD, BAS, TXT, VZS, tapes, disks
    AttachDisk,      // "Attach disk image"
    SelectRom,       // "Select ROM image": a custom ROM or character set
    LoadSnapshot,    // "Load snapshot"
    CreateTapeWav,   // "Create WAV file": a cassette recording
    SaveMemoryCas,   // "Save memory as CAS file", with the address fields
    SaveScreenshot,  // "Save screenshot as"
    SaveCas,         // "Save CAS tape file under name...": what the machine's CSAVE writes
    SaveSnapshot,    // "Save snapshot as"
    SaveAvi,         // "Save to video"
    SaveSoundWav,    // "Save to WAV"
    SaveTapeCas,     // "Save tape as CAS file": a recording decoded
    NewDisk,         // "Save the new disk image as...": where a new image goes
    SaveDiskFile,    // "Save the disk's file as...": a file copied out of a disk
    PutOnDisk,       // "Put a file on the disk": a file to copy in
};
constexpr int FILE_DIALOG_KINDS = 19;

struct HostSeam {
    void (*status_text)(const char* text);                 // message part of the status bar
    void (*status_part_text)(int part, const char* text);  // parts 0..3
    void (*led_update)(int drive);                         // active drive 0..3, or -1
    void (*set_title)(const char* title);
    int (*ask_yes_no)(const char* title, const char* question); // 1 = yes
    // A question with two or more answers (button texts, "_" before a mnemonic letter): the
    // index of the answer chosen, or `fallback` when the question is closed unanswered.
    int (*ask_choice)(const char* title, const char* question,
                      const std::vector<std::string>& answers, int fallback);
    void (*message_box)(const char* title, const char* text);
    // Returns 1 and the chosen path, or 0 when cancelled.
    int (*select_file)(FileDialogKind kind, std::string& path);
    // The emulator's own key codes (the classic virtual-key numbering).
    int (*key_down)(int vk);
    // Which key and modifiers type `ch` on the host layout: returns 1 and fills vk and shift
    // state (bit 0 Shift, bit 1 Ctrl, bit 2 Alt), or 0 when no key types it.
    int (*char_to_key)(int ch, int& vk, int& mods);
    int (*clipboard_get)(std::string& text);
    void (*clipboard_set)(const std::string& text);
    void (*present_frame)();        // redraw the window from the output bitmap now
    void (*request_quit)(int code); // end the program as if its window was closed
    // Host joystick n (0 or 1): returns 1 and the axes (0..65535) and buttons (bit 0, bit 1),
    // or 0 when it cannot be read.
    int (*joystick_read)(int n, uint32_t& x, uint32_t& y, uint32_t& buttons);
    // The pacing clock: a monotonic counter in nanoseconds, and a sleep of about one
    // millisecond. Null: the host's steady clock and a real 1 ms sleep. Tests put a clock of
    // their own here, whose sleep advances the counter, so pacing is exact and takes no time.
    uint64_t (*counter_ns)();
    void (*sleep_1ms)();
};

extern HostSeam host;

void StatusBarText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void StatusBarPartText(int part, const char* format, ...) __attribute__((format(printf, 2, 3)));
void led_update(int drive);
int host_ask_yes_no(const char* title, const char* question);
// Without a front end's question (headless): `fallback`, said on standard error.
int host_ask_choice(const char* title, const char* question,
                    const std::vector<std::string>& answers, int fallback);
void host_message_box(const char* title, const char* text);
int ui_select_file(FileDialogKind kind, std::string& path);
int host_key_down(int vk);
int host_char_to_key(int ch, int& vk, int& mods);
void host_present_frame();
void host_request_quit(int code);
uint64_t host_counter_ns();
void host_sleep_1ms();

// An output the user asked for could not be written (a save, a recording, a disk
// write-back): says why as StatusBarText does, and counts it in host_failed_outputs. A
// headless run that counted one ends with status 1.
void StatusBarFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern uint32_t host_failed_outputs;
