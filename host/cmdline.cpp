// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: the options (the actions here, the settings' switches from the settings
// table), a parser and the actions.
#include "host/cmdline.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cpu.h"
#include "firmware/firmware.h"
#include "host/avi.h"
#include "host/disk_tools.h"
#include "host/emu.h"
#include "host/host.h"
#include "host/settings.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "machine/autostart.h"
#include "media/disk_drives.h"
#include "media/tape.h"
#include "media/tape_decode.h"
#include "media/user_file.h"
#include "sound/sound.h"

namespace {
// Both pointers are borrowed: this code writes to them but does not close them, so a stream set
// here must stay open for as long as parsing, actions or usage text may use it.
std::FILE* help_out;  // --help and --version; stdout when null
std::FILE* error_out; // usage errors and warnings; stderr when null
std::FILE* to_out() { return help_out ? help_out : stdout; }
std::FILE* to_err() { return error_out ? error_out : stderr; }
} // namespace

// Passing null for either stream brings back stdout or stderr, because the choice is made at each
// write in to_out and to_err.
void cmdline_set_streams(std::FILE* out, std::FILE* err) {
    help_out = out;
    error_out = err;
}

namespace {
// ---------------------------------------------------------------------------------------------
// Actions. Each returns CMDLINE_CONTINUE or an exit status.

int opt_help(const char*);
// Declared ahead of the table that names them: opt_help prints the usage, which walks options(),
// which is built from that same table, so the definitions have to come after it.
int opt_version(const char*);

int opt_firmware(const char* dir) {
    firmware_set_override_dir(dir);
    return CMDLINE_CONTINUE;
}

// The options that reach the machine's modules.

// Applied after the file to start: typed after what its autostart types, so that it reaches
// the started program's first input.
int opt_type(const char* text) {
    // While the autostart, or an earlier --type, still has keys waiting, the new text is added
    // behind them; only an idle keyboard starts a fresh text. Several --type options are therefore
    // typed in the order of the line. Running out of memory costs the text but not the run.
    const std::string typed = keyboard_unescape_text(text ? text : "");
    const int ok = keyboard_is_typing() ? keyboard_type_more(typed) : keyboard_type_text(typed);
    if (!ok) std::fputs("prismora: not enough memory to type the --type text\n", stderr);
    return CMDLINE_CONTINUE;
}

int opt_wav(const char* path) {
    if (!sound_create_wav(path)) return EXIT_LOAD_FAILED; // it said why
    StatusBarText("Recording the sound output to %s", path);
    return CMDLINE_CONTINUE;
}

int opt_cas_out(const char* path) {
    // Refused now rather than when the machine saves: a FIFO or a device there could never
    // take the tape.
    std::string why;
    // A refusal ends the run with the status of a file that cannot be loaded, and the path is
    // handed to the autostart module only after the check has passed.
    if (!user_file_check_save(path, why)) {
        StatusBarText("Cannot save CAS files to %s: %s", path, why.c_str());
        return EXIT_LOAD_FAILED;
    }
    autostart_set_cas_out(path);
    return CMDLINE_CONTINUE;
}

int opt_tape_in(const char* path) {
    return autostart_attach_tape(path) ? CMDLINE_CONTINUE : EXIT_LOAD_FAILED;
}

int opt_tape_record(const char* path) {
    // The WAV file has to exist before the motor is switched on. The motor starts at the CPU's
    // present cycle count, so the recording does not wait for a program to start the cassette.
    if (!tape_create_wav(path, 44100)) return EXIT_LOAD_FAILED;
    tape_set_motor(1, z80_state.cycles);
    StatusBarText("Recording the tape output to %s", path);
    return CMDLINE_CONTINUE;
}

// The parser joins the two values of a Pair as IN, a zero, OUT. strlen stops at that zero, so for
// "a.wav\0b.cas" the second name starts at offset 5 + 1 = 6. Any other string passed here would
// make `out` point past its end. Success returns 0, which is an exit status and ends the run.
int opt_tape_to_cas(const char* in_and_out) {
    const char* in = in_and_out;
    const char* out = in + std::strlen(in) + 1;
    return tape_save_cas(in, out) ? 0 : EXIT_LOAD_FAILED;
}

// The disk tools: each ends the run with its status. --new-disk waits for the options that
// shape the disk, wherever they stand.
struct NewDisk {
    // Empty means that no --new-disk was given. The parser refuses an empty FILE, so the two cases
    // cannot be confused.
    std::string file;
    std::string label;
    // Empty for a formatted DOS disk; otherwise the TxS text, which the parser passes on
    // unchecked.
    std::string geometry;
};
// Filled by the three options below as cmdline_apply runs the Early phase, used once that loop is
// through, and cleared by each cmdline_parse. A repeated option overwrites the earlier value, and
// a name or geometry without --new-disk has no effect.
NewDisk new_disk;

int opt_new_disk(const char* path) {
    new_disk.file = path;
    return CMDLINE_CONTINUE;
}

int opt_disk_name(const char* label) {
    new_disk.label = label;
    return CMDLINE_CONTINUE;
}

int opt_disk_geometry(const char* geometry) {
    new_disk.geometry = geometry;
    return CMDLINE_CONTINUE;
}

int opt_disk_dir(const char* image) { return disk_tool_dir(image, to_out()); }

// Indexing up to v[2] without a check relies on cmdline_parse, which lets the option through only
// with three values, none of them empty.
int opt_disk_get(const char* joined) {
    std::vector<std::string> v = cmdline_list_values(joined);
    return disk_tool_get(v[0], v[1], v[2]);
}

// The third value is the optional [NAME]. When it was left out an empty string goes to the tool,
// which stands for the file's own name.
int opt_disk_put(const char* joined) {
    std::vector<std::string> v = cmdline_list_values(joined);
    return disk_tool_put(v[0], v[1], v.size() > 2 ? v[2] : std::string());
}

int opt_disk_del(const char* joined) {
    std::vector<std::string> v = cmdline_list_values(joined);
    return disk_tool_del(v[0], v[1]);
}

// /a: files loaded later on the line are loaded but not started.
int sw_a(const char*) {
    // Affects the /b switches that stand after it and the FILE argument wherever that stands,
    // since cmdline_apply starts FILE after all the switches. So "/b x /a /b y" starts x and only
    // loads y. cmdline_apply turns autostart on again at the end of the Late phase.
    emu_set_autostart(0);
    return CMDLINE_CONTINUE;
}

// /b: autostart a file at once.
int sw_b(const char* file) { return emu_autostart_file(file); }

// /i: a disk image into drive 0.
int sw_i(const char* file) { return emu_attach_disk(0, file); }

// /r 16: 16 KB of RAM; anything else: 32 KB.
int sw_r(const char* size) {
    // The text is compared whole: "16" selects setup 0, while "16K" or "016" selects setup 1 like
    // any other value.
    memory_set_active_setup(std::strcmp(size, "16") == 0 ? 0 : 1);
    return CMDLINE_CONTINUE;
}

// /s and /t count emulated seconds at the clock in force when the switch is read.
int sw_s(const char* seconds) {
    // The conversion needs no check of its own: as a Number option its value has passed is_number,
    // so it is all digits and fits in 64 bits.
    machine_arm_screenshot(std::strtoull(seconds, nullptr, 10));
    return CMDLINE_CONTINUE;
}

int sw_t(const char* seconds) {
    machine_arm_shutdown(std::strtoull(seconds, nullptr, 10));
    return CMDLINE_CONTINUE;
}

using enum CmdValue;
using enum CmdPhase;

// The options that do something rather than set a setting (the settings' own switches are
// on their rows in the settings table).
const std::vector<CmdOption> actions = {
    {'a', nullptr, None, nullptr, Late, sw_a,
     "load later files (/b, FILE) without starting them"},
    {'b', nullptr, Text, "FILE", Late, sw_b, "autostart FILE at once"},
    {'i', nullptr, Text, "FILE", Late, sw_i, "attach disk image FILE to drive 0"},
    {'r', nullptr, Text, "SIZE", Late, sw_r, "RAM size: 16 for 16 KB, anything else 32 KB"},
    {'s', nullptr, Number, "SECONDS", Late, sw_s,
     "save a screenshot after SECONDS emulated seconds"},
    {'t', nullptr, Number, "SECONDS", Late, sw_t, "end after SECONDS emulated seconds"},

    {0, "help", None, nullptr, Early, opt_help, "show this help and exit"},
    {0, "version", None, nullptr, Early, opt_version, "show the version and exit"},
    {0, "firmware", Text, "DIR", Early, opt_firmware, "look for firmware files in DIR first"},
    {0, "type", Text, "TEXT", Late, opt_type,
     "after start-up (with a FILE, after what its autostart types), type TEXT as a paste does "
     "(\\r, \\n and newlines press Return)"},
    {0, "wav", Text, "FILE", Late, opt_wav,
     "record the sound output to FILE (WAV, 16-bit mono, 48000 Hz) from start-up"},
    {0, "cas-out", Text, "FILE", Late, opt_cas_out,
     "save CAS files the machine writes (CSAVE) to FILE instead of asking"},
    {0, "tape-in", Text, "FILE", Late, opt_tape_in,
     "attach the tape FILE: a WAV tape plays (motor on), a CAS file waits for CLOAD"},
    {0, "tape-record", Text, "FILE", Late, opt_tape_record,
     "record the cassette output to the WAV file FILE (44100 Hz) from start-up"},
    {0, "tape-to-cas", Pair, "IN OUT", Early, opt_tape_to_cas,
     "decode the recording IN (WAV, TZX, FLAC, Ogg, MP3, ...) to the CAS file OUT and exit"},
    {0, "avi-codec", Text, "NAME", Late, avi_cmdline_encoder,
     "video encoder for AVI recordings (/v), asked no more (an unknown NAME lists them)"},
    {0, "new-disk", Text, "FILE", Early, opt_new_disk,
     "write a new disk image FILE formatted for the disk ROM's DOS (42 tracks of 18 sectors) and "
     "exit"},
    {0, "disk-name", Text, "NAME", Early, opt_disk_name,
     "--new-disk: the disk's name, or its name and date ('GAMES 1985'), 8 characters each"},
    {0, "disk-geometry", Text, "TxS", Early, opt_disk_geometry,
     "--new-disk: a plain unformatted image of T tracks of S sectors (10 or 18) instead"},
    {0, "disk-dir", Text, "IMAGE", Early, opt_disk_dir,
     "list the files on the DOS disk IMAGE with their sizes and the free space, and exit"},
    {0, "disk-get", List, "IMAGE NAME OUT", Early, opt_disk_get,
     "copy the file NAME (NAME/EXT) from the disk IMAGE to the file OUT, and exit"},
    {0, "disk-put", List, "IMAGE FILE [NAME]", Early, opt_disk_put,
     "copy FILE onto the disk IMAGE as NAME (by default its own name without the extension), "
     "and exit"},
    {0, "disk-del", List, "IMAGE NAME", Early, opt_disk_del,
     "delete the file NAME from the disk IMAGE, and exit"},
};

// The actions and the settings' switches: the switches by letter, then the long options by
// name.
const std::vector<CmdOption>& options() {
    // Built once, on the first call, and not changed afterwards. The parser stores pointers to its
    // elements in CmdLine::actions, so the vector must stay alive and must not grow or be sorted
    // again.
    static const std::vector<CmdOption> all = [] {
        std::vector<CmdOption> v = actions;
        for (const Setting& s : settings_table())
            v.insert(v.end(), s.switches.begin(), s.switches.end());
        // Switches come before long options, each group in its own order. An entry without a
        // letter must have a name, because strcmp reads it. Letters and names should be unique:
        // the lookups take the first match, and std::sort promises no order between equal entries.
        std::sort(v.begin(), v.end(), [](const CmdOption& a, const CmdOption& b) {
            if ((a.letter != 0) != (b.letter != 0)) return a.letter != 0;
            if (a.letter) return a.letter < b.letter;
            return std::strcmp(a.name, b.name) < 0;
        });
        return v;
    }();
    return all;
}

// A setting's switch without an action of its own sets the setting.
int set_setting(const CmdOption& o, const char* value) {
    // A switch without a value stores the constant from its own row, so several switches can set
    // one setting to different values. Text and Attached values both go in as text. An option with
    // no action must therefore have a setting, which is used here without a null test.
    if (o.value == None)
        setting_set_number(*o.setting, o.sets);
    else if (o.value == Number)
        setting_set_number(*o.setting, std::strtoull(value, nullptr, 10));
    else
        setting_set_text(*o.setting, value);
    return CMDLINE_CONTINUE;
}

// The option's own action wins; the setting is the fallback when there is none. The value must
// outlive the call, and for Pair and List options it holds zeros inside.
int apply(const CmdOption& o, const char* value) {
    return o.apply ? o.apply(value) : set_setting(o, value);
}

int opt_help(const char*) {
    cmdline_usage(to_out());
    return 0;
}

int opt_version(const char*) {
    std::fprintf(to_out(), "prismora %s\n", PRISMORA_VERSION);
    std::fprintf(to_out(), "Free software under the GNU GPL, version 3 or later "
                           "(GPL-3.0-or-later); it comes with no warranty.\n");
    return 0;
}

// The letter must not be 0, which would match the first long option. The parser calls this only
// after cmdline_is_switch has found a letter from a to z.
const CmdOption* find_letter(char letter) {
    for (const CmdOption& o : options())
        if (o.letter == letter) return &o;
    return nullptr;
}

// Matches the full name only; abbreviations are unknown options. Entries that have just a letter
// may carry a null name and are passed over.
const CmdOption* find_name(const std::string& name) {
    for (const CmdOption& o : options())
        if (o.name && name == o.name) return &o;
    return nullptr;
}

// The digits are checked first because strtoull alone would accept leading blanks and a sign,
// turning "-1" into a huge number. It sets errno only on failure, so errno is cleared before the
// call; 18446744073709551615 is accepted and one more is out of range.
bool is_number(const char* s) {
    if (!*s) return false;
    for (const char* p = s; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    errno = 0;
    std::strtoull(s, nullptr, 10);
    return errno != ERANGE;
}

// True for an empty string as well, so a caller that needs at least one digit has to make sure of
// it.
bool is_digits(const char* s) {
    for (const char* p = s; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// The message comes first and the whole usage text after it, both on the error stream. The
// returned status goes straight back through cmdline_parse, so parsing stops at the first mistake.
int usage_error(const std::string& text) {
    std::fprintf(to_err(), "prismora: %s\n", text.c_str());
    cmdline_usage(to_err());
    return EXIT_USAGE;
}

// A file name that is empty names no file: the run ends as for a file that cannot be loaded.
int empty_file_name(const std::string& what) {
    std::fprintf(to_err(), "prismora: %s: the file name is empty\n", what.c_str());
    return EXIT_LOAD_FAILED;
}

// One value of a List option with the zero that ends it.
std::string list_value(const std::string& text) {
    std::string v = text;
    // Added as a character, since appending the literal "\0" would add nothing. With the zero that
    // c_str() supplies, the joined text then ends in two zeros, and the second one stops
    // cmdline_list_values.
    v += '\0';
    return v;
}

// A switch is shown with the lead the user typed, "/t" or "-t"; a long option always gets "--".
std::string spelled(const CmdOption& o, char lead) {
    if (o.letter) return std::string(1, lead) + o.letter;
    return std::string("--") + o.name;
}
} // namespace

std::vector<std::string> cmdline_list_values(const char* joined) {
    std::vector<std::string> v;
    // Steps from one zero-ended value to the next and stops at an empty one: "a\0b\0" plus the
    // closing zero gives {"a", "b"}. An empty value in the middle would cut the list short, which
    // is why the parser refuses it. Null gives an empty list.
    for (const char* p = joined; p && *p; p += std::strlen(p) + 1) v.emplace_back(p);
    return v;
}

// Decides between a switch and a path by shape alone, without looking in the table. "/t" and "/m2"
// are switches; "/t10", "/m2x" and "/home" are not and count as paths. With "-" in front, the same
// non-switches go on to be reported by cmdline_parse as unknown options.
bool cmdline_is_switch(const char* arg) {
    if (!arg || (arg[0] != '/' && arg[0] != '-')) return false;
    char c = arg[1];
    if (c < 'a' || c > 'z') return false;
    if (arg[2] == '\0') return true;
    // arg[2] is not the end here, so is_digits sees at least one character and "/m" needs a real
    // digit to pass this way.
    return c == 'm' && is_digits(arg + 2);
}

const std::vector<CmdOption>& cmdline_table() { return options(); }

// Checks the whole line and collects the options in order without running them, except for help
// and version, so a usage error anywhere is found before any other action has had an effect.
// Anything but CMDLINE_CONTINUE is the status to end with.
int cmdline_parse(int argc, const char* const* argv, CmdLine& out) {
    out = CmdLine{};
    // Settings and the new-disk request live outside `out`, so they are reset here too; otherwise
    // a second parse in the same process would start from the first one's values.
    settings_reset_run();
    new_disk = NewDisk{};
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) continue;
        bool is_file = options_ended || !cmdline_is_switch(arg);
        if (!options_ended && std::strcmp(arg, "--") == 0) {
            options_ended = true;
            continue;
        }
        const CmdOption* opt = nullptr;
        std::string value;
        bool has_inline_value = false;
        char lead = arg[0];
        // Takes "--name", "--name=value" and malformed forms such as "-xy". A lone "-" is left out
        // and stays a file name. After "--" nothing gets here, so a file whose name begins with
        // "-" can still be given.
        if (!options_ended && !cmdline_is_switch(arg) && arg[0] == '-' && arg[1] != '\0') {
            if (arg[1] != '-') return usage_error(std::string("unknown option '") + arg + "'");
            std::string name = arg + 2;
            // Split at the first "=", so the value may contain more of them: "--type=A=1" types
            // "A=1".
            size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                has_inline_value = true;
            }
            opt = find_name(name);
            if (!opt) return usage_error(std::string("unknown option '") + arg + "'");
            if (opt->value == None && has_inline_value)
                return usage_error("option '--" + name + "' takes no value");
            is_file = false;
        } else if (!is_file) {
            opt = find_letter(arg[1]);
            if (!opt) return usage_error(std::string("unknown option '") + arg + "'");
            if (opt->value == Attached) {
                value = arg + 2;
                // Marks the value as present even when it is empty, as for a bare "/m", so the
                // next argument is not taken for it.
                has_inline_value = true;
            } else if (arg[2] != '\0') {
                return usage_error(std::string("unknown option '") + arg + "'");
            }
        }
        if (is_file) {
            if (!*arg) return empty_file_name("the file to start");
            // Only the last file is started; earlier ones are named and skipped.
            if (out.has_file)
                std::fprintf(to_err(), "prismora: ignoring '%s' (only the last file is started)\n",
                             out.file.c_str());
            out.file = arg;
            out.has_file = true;
            continue;
        }
        if ((opt->value == Text || opt->value == Number || opt->value == Pair ||
             opt->value == List) &&
            !has_inline_value) {
            if (i + 1 >= argc || !argv[i + 1])
                return usage_error("option '" + spelled(*opt, lead) + "' needs a value (" +
                                   opt->value_name + ")");
            // The next argument is taken whatever it looks like: "--type -w" types "-w" and does
            // not act as the switch.
            value = argv[++i];
        }
        if (opt->value == Pair) {
            if (i + 1 >= argc || !argv[i + 1])
                return usage_error("option '" + spelled(*opt, lead) + "' needs two values (" +
                                   opt->value_name + ")");
            // The zero is the separator opt_tape_to_cas looks for. The first value may also have
            // come after "=", as in "--tape-to-cas=in.wav out.cas".
            value += '\0';
            value += argv[++i];
        }
        if (opt->value == List) {
            // The words after the first, each a value; one in brackets only when an argument
            // that is no option is there for it.
            std::string names = opt->value_name;
            if (value.empty()) return empty_file_name("option '" + spelled(*opt, lead) + "'");
            value = list_value(value);
            // Each space in value_name stands for one more value. "IMAGE FILE [NAME]" has spaces
            // at 5 and 10: the first asks for FILE, the second finds "[" at 11 and takes NAME only
            // if a plain argument follows. A file to start placed right after such an option is
            // therefore taken as its NAME.
            for (size_t at = names.find(' '); at != std::string::npos; at = names.find(' ', at + 1)) {
                const bool optional = names[at + 1] == '[';
                const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
                if (optional && (!next || (next[0] == '-' && next[1]) || cmdline_is_switch(next)))
                    break;
                if (!next)
                    return usage_error("option '" + spelled(*opt, lead) + "' needs " +
                                       opt->value_name);
                if (!*next)
                    return empty_file_name("option '" + spelled(*opt, lead) + "'");
                value += list_value(argv[++i]);
            }
        }
        if (opt->value == Number && !is_number(value.c_str()))
            return usage_error("option '" + spelled(*opt, lead) + "' needs a whole number, not '" +
                               value + "'");
        // Every value named FILE names a file, and an empty name names none.
        if (opt->value == Text && value.empty() && std::strcmp(opt->value_name, "FILE") == 0)
            return empty_file_name("option '" + spelled(*opt, lead) + "'");
        if (opt->check) {
            std::string why = opt->check(value);
            if (!why.empty()) return usage_error(why);
        }
        // Help and version answer at once, whatever follows.
        if (opt->apply == opt_help || opt->apply == opt_version) return opt->apply(nullptr);
        // Stored with its zeros, since the string is copied by length. The option pointer leads
        // into the table that options() keeps.
        out.actions.push_back({opt, value});
    }
    return CMDLINE_CONTINUE;
}

// Runs the options of one phase in the order of the line and stops at the first that returns a
// status, 0 included: that is how the disk tools and --tape-to-cas end the run after success. Of
// two options that set the same thing, the later one wins.
int cmdline_apply(const CmdLine& cl, CmdPhase phase) {
    for (const CmdAction& a : cl.actions) {
        if (a.option->phase != phase || a.option->apply == opt_type) continue;
        int status = apply(*a.option, a.value.c_str());
        if (status != CMDLINE_CONTINUE) return status;
    }
    // Done after the loop so that --disk-name and --disk-geometry count even when they stand
    // behind --new-disk. An Early option that ends the run, such as --disk-dir, returns before
    // this and no disk is made.
    if (phase == CmdPhase::Early && !new_disk.file.empty())
        return disk_tool_new(new_disk.file, new_disk.label, new_disk.geometry);
    if (phase == CmdPhase::Late) {
        // The file's status is kept and returned last, so autostart is switched back on and the
        // --type texts are typed even when the file could not be loaded.
        int status = CMDLINE_CONTINUE;
        if (cl.has_file) status = emu_autostart_file(cl.file.c_str());
        emu_set_autostart(1);
        for (const CmdAction& a : cl.actions)
            if (a.option->apply == opt_type) opt_type(a.value.c_str());
        return status;
    }
    return CMDLINE_CONTINUE;
}

void cmdline_usage(std::FILE* out) {
    std::fputs("Usage: prismora [OPTION]... [FILE]\n"
               "Emulator of the DAZU EG2000 Colour Genie. FILE (a program, tape, disk image or\n"
               "snapshot) is loaded and started.\n"
               "\n"
               "Switches (also written with \"-\": -w, -t 10, -m2):\n",
               out);
    // "  OPTION" in 24 columns, the help wrapped at word ends to 80 columns.
    auto line = [&](const std::string& left, const char* help) {
        std::string text = "  " + left;
        // An option text that reaches the help column gets a line of its own. "  --disk-put IMAGE
        // FILE [NAME]" is 30 characters, so its help begins on the next line; "  --disk-name NAME"
        // is 18 and is padded with 6 blanks.
        if (text.size() >= 24) text += "\n";
        // Zero after that line break, otherwise the length of the option text.
        size_t column = text.size() - (text.back() == '\n' ? text.size() : 0);
        std::string word;
        auto flush_word = [&] {
            if (word.empty()) return;
            // A word may end exactly in column 80: from column 74, five letters fit (74 + 1 + 5)
            // and six wrap. The test for column > 24 keeps a word too long for any line from
            // leaving an empty line before it.
            if (column > 24 && column + 1 + word.size() > 80) {
                text += "\n";
                column = 0;
            }
            if (column < 24) {
                text.append(24 - column, ' ');
                column = 24;
            } else {
                text += ' ';
                ++column;
            }
            text += word;
            column += word.size();
            word.clear();
        };
        for (const char* p = help; *p; ++p) {
            if (*p == ' ')
                flush_word();
            else
                word += *p;
        }
        // The help text does not end in a space, so its last word is still waiting here and would
        // be lost without this call.
        flush_word();
        std::fprintf(out, "%s\n", text.c_str());
    };
    for (const CmdOption& o : options()) {
        if (!o.letter) continue;
        std::string left = std::string("/") + o.letter;
        // An Attached value is shown joined to its letter, the way it has to be typed; its
        // value_name must not be null, while other options may have none.
        if (o.value == Attached)
            left += o.value_name;
        else if (o.value_name)
            left += std::string(" ") + o.value_name;
        line(left, o.help);
    }
    std::fputs("\nOptions:\n", out);
    for (const CmdOption& o : options()) {
        if (o.letter) continue;
        std::string left = std::string("--") + o.name;
        if (o.value_name) left += std::string(" ") + o.value_name;
        line(left, o.help);
    }
    std::fputs("\nAn argument beginning with \"/\" is a switch only when it is \"/\" and one\n"
               "lower-case letter (or /m and digits); any other is a path.\n"
               "Exit status: 0 after a normal end, 1 when a file named on the command line\n"
               "could not be loaded or (--headless) an output it asked for could not be\n"
               "written, 2 for a usage error, 128 + the signal number after Ctrl+C, SIGTERM or\n"
               "SIGHUP in --headless.\n",
               out);
}
