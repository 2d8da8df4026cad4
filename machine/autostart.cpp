// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/autostart.h"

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
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

uint32_t g_bAutoStart = 1;
uint32_t autostart_starting_up = 0;
std::string autostart_program_name = "Prismora";
std::string autostart_program_path;

namespace {

// The step a load waits to take, once the machine has run `frames_left` more frames; loads
// asked for meanwhile wait behind it, in order.
uint32_t frames_left;
std::function<void()> waiting_step;
std::deque<std::function<void()>> waiting_loads;

// Runs `step` once the machine has run `frames` frames (the front end drives them).
void after_frames(uint32_t frames, std::function<void()> step) {
    frames_left = frames;
    waiting_step = std::move(step);
}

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
// `then` follows, at once on a machine past its start-up.
void boot_if_just_started(std::function<void()> then) {
    if (!just_started()) {
        then();
        return;
    }
    memory_place_bas_trap();
    keyboard_open_from_buffer(type_after_tape_start);
    after_frames(tape_start_frames, [then = std::move(then)] {
        if (keyboard_is_typing()) {
            keyboard_type_reset();
            memory_remove_bas_trap();
        }
        then();
    });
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
    const bool start = g_bAutoStart != 0;
    auto put_in_memory = [program = std::move(program), name = std::string(path), start] {
        cmd_apply(program);
        if (!program.has_entry) {
            StatusBarText("Loaded: %s (it has no entry address; not started)", name.c_str());
            return;
        }
        if (start) z80_state.pc = program.entry;
        StatusBarText("Autoloaded: %s", name.c_str());
    };
    if (!start) {
        put_in_memory();
        return 1;
    }
    if (program.has_entry) restart_if_running();
    boot_if_just_started(std::move(put_in_memory));
    return 1;
}

int load_snapshot_path(const char* path) {
    std::vector<uint8_t> data;
    if (!snapshot_read(path, data)) return 0; // the reason is on the status bar
    // A snapshot read whole and checked is applied.
    boot_if_just_started([data = std::move(data), name = std::string(path)] {
        if (snapshot_apply(data.data(), data.size(), memory_get_ram()))
            StatusBarText("Autoloaded: %s", name.c_str());
    });
    return 1;
}

// The machine is started as the tape needs: a running machine starts again as from power-on,
// runs two seconds with one Return typed (past "MEM SIZE?"), the reset key, then the commands
// that load and start a program of `kind` whose name begins with `first`; `then` follows.
void start_tape_program(int kind, uint8_t first, std::function<void()> then) {
    restart_if_running();
    type_text(type_after_tape_start);
    after_frames(tape_start_frames, [kind, first, then = std::move(then)] {
        machine_reset();
        if (kind == CAS_KIND_BASIC) {
            type_text(type_basic_tape);
        } else {
            char text[32];
            std::snprintf(text, sizeof text, type_system_tape, first);
            type_text(text);
        }
        then();
    });
}

// A program on a tape whose leader the machine wrote: damage, not something else.
constexpr size_t leader_bytes_of_a_tape = 16;

// What was read of a program, without its title: " (2 blocks, checksums correct)".
std::string read_of(const TapeProgram& p) { return tape_program_summary(p).substr(tape_program_title(p).size()); }

// The message for a program the machine would not read as it is on the tape.
void say_damaged(const char* path, const TapeProgram& p, const std::string& more) {
    StatusBarText("Loading %s: the %s is damaged on the tape%s; the machine will not read it as it "
                  "was saved:%s.",
                  path, tape_program_title(p).c_str(), more.c_str(), read_of(p).c_str());
}

int load_tape(const char* path) {
    if (!g_bAutoStart) return tape_attach_cas(path); // attached for the machine to read, as it is
    // What it holds decides what is typed; what holds no program of the machine's is refused.
    std::vector<uint8_t> bytes;
    if (!tape_read_cas_file(path, bytes)) return 0; // the deck said why
    TapeDecoding found;
    TapeDecodeLimits first;
    first.programs = 1;
    tape_decode_cas(bytes.data(), bytes.size(), found, first);
    const TapeProgram* p = found.programs.empty() ? nullptr : &found.programs.front();
    size_t leader = 0;
    while (p && leader < p->cas.size() && p->cas[leader] == CAS_LEADER) ++leader;
    const bool on_a_tape = p && (leader >= leader_bytes_of_a_tape || cas_header_size_of(bytes.data(), bytes.size()) > 0);
    if (!p || (!tape_program_sound(*p) && !on_a_tape)) {
        StatusBarText("Not loaded: %s holds no program in the machine's tape format (%s).", path,
                      p ? ("what follows its first sync byte reads as no more than a " + tape_program_title(*p) +
                           read_of(*p))
                              .c_str()
                        : "it has no sync byte, 66h");
        return 0;
    }
    if (!tape_attach_cas(path)) return 0; // the deck said why
    // A load that fails says why as it returns; the machine is started all the same.
    const bool sound = tape_program_sound(*p);
    if (!sound) say_damaged(path, *p, "");
    start_tape_program(p->kind, p->name.empty() ? 'A' : static_cast<uint8_t>(p->name[0]),
                       [name = std::string(path), sound] {
                           if (sound) StatusBarText("Autoloaded: %s", name.c_str());
                       });
    return sound ? 1 : 0;
}

// How far into a recording its first program is looked for.
constexpr double recording_search_seconds = 180;

// A recording: its first program is decoded first, then it is attached with the motor under
// the machine's control and started as a cassette file of that kind would be.
int load_recording(const char* path) {
    TapeSource src;
    if (!tape_source_open_or_report(src, path)) return 0;
    // The way to read it is chosen by reading its first program; read at another clock, the
    // machine reads it otherwise, and it is read again.
    TapeDecoding found;
    const TapeEdgeSetup setup =
        tape_decode_setup(src, tape_get_compare_level(), tape_get_speed_correction() != 0, &found);
    if (found.programs.empty() || tape_decode_clock() != TAPE_DECODE_STANDARD_CLOCK_HZ) {
        TapeDecodeLimits limits;
        limits.programs = 1;
        limits.search_seconds = recording_search_seconds;
        tape_decode(src, setup, tape_decode_clock(), found, limits);
    }
    tape_source_close(src);
    if (!tape_open_recording(path, &setup)) return 0; // the deck said why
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
    // A load that fails says why as it returns; the machine is started all the same.
    const bool sound = tape_program_sound(p);
    if (!sound) {
        const std::string speed = tape_get_speed_text();
        say_damaged(path, p, speed.empty() ? "" : " (" + speed + ")");
    }
    start_tape_program(p.kind, p.name.empty() ? 'A' : static_cast<uint8_t>(p.name[0]),
                       [p, name = std::string(path), sound] {
                           if (!sound) return;
                           std::string more;
                           if (p.loader) more += "; a loader of its own follows; the tape plays into it";
                           const std::string speed = tape_get_speed_text();
                           if (!speed.empty()) more += "; " + speed;
                           StatusBarText("Autoloaded: %s (%s found on the recording%s)", name.c_str(),
                                         tape_program_title(p).c_str(), more.c_str());
                       });
    return sound ? 1 : 0;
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

// A load asked for while another waits for its frames is taken after it (said to be loaded).
bool waits_behind(std::function<void()> load) {
    if (!waiting_step) return false;
    waiting_loads.push_back(std::move(load));
    return true;
}

} // namespace

int autostart_file(const char* path) {
    if (path && waits_behind([p = std::string(path)] { autostart_file(p.c_str()); })) return 1;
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
        return load_snapshot_path(path);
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
    if (waits_behind([p = std::string(path)] { load_basic_file(p.c_str(), false); })) return 1;
    return load_basic_file(path, false);
}

int autostart_load_basic(const uint8_t* bytes, size_t size, const char* name) {
    if (waits_behind([b = std::vector<uint8_t>(bytes, bytes + size), n = std::string(name)] {
            load_basic(b.data(), b.size(), n.c_str(), false);
        }))
        return 1;
    return load_basic(bytes, size, name, false);
}

bool autostart_busy() { return waiting_step || !waiting_loads.empty(); }

uint32_t autostart_frames_left() { return waiting_step ? frames_left : 0; }

void autostart_frame_done() {
    if (frames_left == 0) return;
    // The breakpoint ends the wait: the step follows at once.
    frames_left = z80_state.breakpoint_hit ? 0 : frames_left - 1;
}

void autostart_next_step() {
    if (waiting_step && frames_left == 0) {
        std::function<void()> step = std::move(waiting_step);
        waiting_step = nullptr;
        step();
    }
    while (!waiting_step && !waiting_loads.empty()) {
        std::function<void()> load = std::move(waiting_loads.front());
        waiting_loads.pop_front();
        load();
    }
}

void autostart_cancel() {
    frames_left = 0;
    waiting_step = nullptr;
    waiting_loads.clear();
}

void autostart_run_pending() {
    while (autostart_busy()) {
        if (autostart_frames_left())
            machine_run();
        else
            autostart_next_step();
    }
}

int autostart_file_completely(const char* path) {
    const int ok = autostart_file(path);
    autostart_run_pending();
    return ok;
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
    const std::string speed = tape_get_speed_text();
    StatusBarText("Tape recording attached and playing: %s%s%s", path, speed.empty() ? "" : "; ",
                  speed.c_str());
    return 1;
}
