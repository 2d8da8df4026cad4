#include "media/autostart.h"

#include "core/cpu.h"
#include "host/host.h"
#include "input/kb_cgenie.h"
#include "input/vk.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "machine/trap_cgenie.h"
#include "media/cas.h"
#include "media/cmd.h"
#include "media/disk_drives.h"
#include "media/drive_files.h"
#include "media/snapshot.h"
#include "media/tape.h"
#include "media/tape_decode.h"
#include "media/tape_source.h"
#include "media/user_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

uint32_t g_bAutoStart = 1;
uint32_t autostart_starting_up = 0;
std::string autostart_program_name = "Prismora";
std::string autostart_program_path;

namespace {

// What the machine is made to type: what a person would, since typed text waits for the
// machine to ask for it. A carriage return ends each line; a leading one answers "MEM SIZE?"
// on a machine that has just started and is an empty line at the prompt.
const char* const type_after_tape_start = "\r";
const char* const type_basic_tape = "CLOAD\rRUN\r";
const char* const type_system_tape = "SYSTEM\r%c\r/\r"; // the name's first character
const char* const type_tokenized_run = "\rCLOAD\rRUN\r";
const char* const type_tokenized_load = "\rCLOAD\r";

// Frames the machine runs with one Return typed before the reset of a tape autostart: two
// seconds, enough for the ROM to pass "MEM SIZE?" after power-on.
constexpr uint32_t tape_start_frames = 100;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The extension of the file name part ("" when it has none) and the path without it.
void split_extension(const char* path, std::string& stem, std::string& ext) {
    const char* name = cas_file_name_part(path);
    const char* dot = std::strrchr(name, '.');
    if (!dot) {
        stem = path;
        ext.clear();
        return;
    }
    stem.assign(path, static_cast<size_t>(dot - path));
    ext = lower(dot + 1);
}

// The first emulated second after power-on counts as the machine's start-up.
bool just_started() { return machine_cycles_since_power_on() < z80_state.clock; }

// A program started on a machine that has run past its start-up would meet what ran before:
// typed text going into a game, a game starting over another's memory. The machine first
// starts again as from power-on; then the load goes on as on a machine just switched on.
void restart_if_running() {
    if (!autostart_starting_up && !just_started()) machine_power_on();
}

// A program loaded at power-on (from the command line) would start before the ROM has set
// up the screen and its own variables; the machine first runs until the BASIC prompt.
void boot_if_just_started() {
    if (!just_started()) return;
    memory_place_bas_trap();
    keyboard_open_from_buffer(type_after_tape_start);
    do_some_frames(tape_start_frames);
    if (keyboard_is_typing()) {
        keyboard_type_reset();
        memory_remove_bas_trap();
    }
}

void type_text(const char* text) {
    memory_place_bas_trap();
    keyboard_open_from_buffer(text);
}

int load_cmd_path(const char* path) {
    std::string why;
    FILE* f = user_file_open(path, why);
    if (!f) {
        StatusBarText("Error opening CMD file %s: %s", path, why.c_str());
        return 0;
    }
    CmdProgram program;
    uint32_t ok = cmd_read(f, program, path);
    std::fclose(f);
    if (!ok) return 0; // the loader said why
    if (g_bAutoStart) {
        if (program.has_entry) restart_if_running();
        boot_if_just_started();
    }
    cmd_apply(program);
    if (!program.has_entry) {
        StatusBarText("Loaded: %s (it has no entry address; not started)", path);
        return 1;
    }
    if (g_bAutoStart) z80_state.pc = program.entry;
    StatusBarText("Autoloaded: %s", path);
    return 1;
}

int load_snapshot_path(const char* path) {
    std::vector<uint8_t> data;
    if (!snapshot_read(path, data)) return 0; // the reason is on the status bar
    boot_if_just_started();
    return snapshot_apply(data.data(), data.size(), memory_get_ram());
}

// The machine is started as the tape needs: a running machine starts again as from power-on,
// runs two seconds with one Return typed (past "MEM SIZE?"), the reset key, then the commands
// that load and start a program of `kind` whose name begins with `first`.
void start_tape_program(int kind, uint8_t first) {
    restart_if_running();
    type_text(type_after_tape_start);
    do_some_frames(tape_start_frames);
    machine_reset();
    if (kind == CAS_KIND_BASIC) {
        type_text(type_basic_tape);
    } else {
        char text[32];
        std::snprintf(text, sizeof text, type_system_tape, first);
        type_text(text);
    }
}

int load_tape(const char* path) {
    if (!tape_attach_cas(path)) return 0; // the deck said why
    uint8_t first = 0;
    int kind = tape_cas_type(&first);
    if (!g_bAutoStart) return 1;
    if (kind == CAS_KIND_NONE) {
        StatusBarText("CAS image attached: %s (no program found on it to start)", path);
        return 1;
    }
    start_tape_program(kind, first);
    StatusBarText("Autoloaded: %s", path);
    return 1;
}

// How far into a recording its first program is looked for.
constexpr double recording_search_seconds = 180;

// A recording: what its start holds is decoded first, then it is attached with the motor
// under the machine's control and started as a cassette file of that kind would be.
int load_recording(const char* path) {
    TapeSource src;
    if (!tape_source_open_or_report(src, path)) return 0;
    TapeDecoding found;
    TapeDecodeLimits limits;
    limits.header_only = true;
    limits.max_seconds = recording_search_seconds;
    tape_decode(src, tape_get_compare_level(), found, limits);
    tape_source_close(src);
    if (!tape_open_wav(path)) return 0; // the deck said why
    tape_set_remote(1);
    if (!g_bAutoStart) return 1;
    if (found.programs.empty()) {
        StatusBarText("Tape attached: %s. No program in the machine's own format was found at "
                      "its start: type what its loader needs (CLOAD, or SYSTEM and the name); "
                      "the tape plays while the machine reads it.",
                      path);
        return 1;
    }
    const TapeProgram& p = found.programs.front();
    start_tape_program(p.kind, p.name.empty() ? 'A' : static_cast<uint8_t>(p.name[0]));
    StatusBarText("Autoloaded: %s (%s found on the recording)", path, tape_program_title(p).c_str());
    return 1;
}

bool is_recording_extension(const std::string& ext) {
    static const char* const kinds[] = {"wav", "tzx", "cdt", "flac", "ogg", "oga",
                                        "mp3", "aif", "aiff", "aifc"};
    for (const char* k : kinds)
        if (ext == k) return true;
    return false;
}

// A text listing typed in; `lead` is typed first. `autostarted`: a running machine restarts
// first.
int type_listing(const uint8_t* bytes, size_t size, const char* path, const char* lead,
                 bool autostarted) {
    std::vector<uint8_t> text(lead, lead + std::strlen(lead));
    if (text.size() + size > keyboard_max_file_bytes) {
        StatusBarText("BASIC file %s is too large to type in.", path);
        return 0;
    }
    text.insert(text.end(), bytes, bytes + size);
    if (autostarted) restart_if_running();
    if (!keyboard_open_from_bytes(text.data(), text.size())) {
        StatusBarText("No memory to type in %s.", path);
        return 0;
    }
    memory_place_bas_trap();
    return 1;
}

// `run`: autostarted (a running machine restarts first, the program is run); otherwise
// loaded into the BASIC that runs.
int load_basic(const uint8_t* bytes, size_t size, const char* path, bool run) {
    if (size > 0 && bytes[0] == 0xFF) {
        if (!bas_to_cas_attach(bytes, size, path)) return 0;
        if (run) restart_if_running();
        type_text(run ? type_tokenized_run : type_tokenized_load);
        return 1;
    }
    // An autostarted listing may arrive while the ROM still asks "MEM SIZE?".
    return type_listing(bytes, size, path, run ? "\r" : "", run);
}

// The one place a BASIC file is read: whole, up to one byte more than a listing may have.
int load_basic_file(const char* path, bool run) {
    std::string why;
    FILE* f = user_file_open(path, why);
    if (!f) {
        StatusBarText("Error opening BASIC file %s: %s", path, why.c_str());
        return 0;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    size_t n;
    while (bytes.size() <= keyboard_max_file_bytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        StatusBarText("Error reading BASIC file %s.", path);
        return 0;
    }
    return load_basic(bytes.data(), bytes.size(), path, run);
}

// --cas-out: answers the save question, hands every other question to the front end.
std::string cas_out_path;
int (*front_end_select_file)(FileDialogKind, std::string&) = nullptr;

int select_file_with_cas_out(FileDialogKind kind, std::string& path) {
    if (kind == FileDialogKind::SaveCas) {
        path = cas_out_path;
        return 1;
    }
    return front_end_select_file ? front_end_select_file(kind, path) : 0;
}

} // namespace

int autostart_file(const char* path) {
    if (!path || !*path) {
        StatusBarText("Not loaded: the file name is empty.");
        return 0;
    }
    std::string stem, ext;
    split_extension(path, stem, ext);
    last_file_name = stem;
    autostart_program_name = cas_file_name_part(stem.c_str());
    if (autostart_program_name.empty()) autostart_program_name = "Prismora";
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    autostart_program_path = ec ? path : absolute.lexically_normal().string();

    int ok = 0;
    // Ctrl held: a program goes onto the disk in drive 0 instead of running.
    if ((ext == "cmd" || ext == "bas") && host_key_down(VK_CONTROL)) return drive_put_file(0, path);
    if (ext == "cmd") {
        return load_cmd_path(path);
    } else if (ext == "cas" || ext == "cgt") {
        return load_tape(path);
    } else if (is_recording_extension(ext)) {
        return load_recording(path);
    } else if (ext == "dsk" || ext == "cgd") {
        ok = main_disk_autostart(path);
        if (!ok) return 0; // the drive said why
    } else if (ext == "vzs") {
        ok = load_snapshot_path(path);
        if (!ok) return 0;
    } else if (ext == "bas" || ext == "txt") {
        ok = load_basic_file(path, true);
        if (!ok) return 0;
    } else {
        StatusBarText("Not loaded: %s (unknown kind of file)", path);
        return 0;
    }
    StatusBarText("Autoloaded: %s", path);
    return 1;
}

int main_load_bas_file(const char* path) {
    if (!path || !*path) return 0;
    return load_basic_file(path, false);
}

int autostart_load_basic(const uint8_t* bytes, size_t size, const char* name) {
    return load_basic(bytes, size, name, false);
}

void autostart_set_cas_out(const char* path) {
    cas_out_path = path;
    if (host.select_file != select_file_with_cas_out) {
        front_end_select_file = host.select_file;
        host.select_file = select_file_with_cas_out;
    }
}

int autostart_attach_tape(const char* path) {
    std::string stem, ext;
    split_extension(path, stem, ext);
    if (ext == "cas" || ext == "cgt") {
        // a cassette file goes to the deck as it is, for CLOAD or SYSTEM to read
        if (!tape_attach_cas(path)) return 0;
        StatusBarText("CAS image attached: %s", path);
        return 1;
    }
    if (!tape_open_wav(path)) return 0;
    tape_set_motor(1, z80_state.cycles);
    StatusBarText("Tape recording attached and playing: %s", path);
    return 1;
}
