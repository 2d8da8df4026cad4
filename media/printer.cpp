// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/printer.h"

#include "host/host.h"
#include "machine/state_io.h"
#include "media/user_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

// Prints characters into a text file through a one-character latch. print_byte fills the latch and
// raises busy, and update_state writes the character and lowers busy if the file is open. The
// ready and busy queries and printer_close run update_state too, so a character restored with the
// machine state is written at the next of these calls.
uint32_t printer_enabled = 0;

namespace {

constexpr uint32_t maxwidth = 64; // characters per output line

struct Printer {
    std::string printout_path = printer_default_path();
    FILE* print = nullptr;
    uint32_t busy = 0;
    uint8_t data_in = 0;
    uint32_t char_count = 0;
    bool write_error = false;
};

Printer printer;

void put(int c) {
    // Flushed after every character, so the text is in the file at once and a full disk shows up
    // at the character that hit it.
    if (std::fputc(c, printer.print) == EOF || std::fflush(printer.print) != 0) {
        // Reported once per opened file; the flag stays set so that printer_close can still answer
        // 0.
        if (!printer.write_error)
            StatusBarFailure("Error writing printer file %s: %s", printer.printout_path.c_str(),
                             std::strerror(errno));
        printer.write_error = true;
    }
}

// Writes the pending character, if any.
void update_state() {
    if (!printer.busy || !printer.print) return;
    uint8_t c = printer.data_in;
    if (c == 0x0D || c == 0x0C) {
        put('\n');
        printer.char_count = 0;
    } else {
        // The break comes before the 65th character, not after the 64th, so a line of exactly 64
        // characters followed by a carriage return gets one newline and no blank line.
        if (printer.char_count >= maxwidth) {
            put('\n');
            printer.char_count = 0;
        }
        put(c);
        ++printer.char_count;
    }
    printer.busy = 0;
}

} // namespace

std::string printer_default_path() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A variable that is set but empty counts as unset.
    if (xdg && *xdg)
        base = xdg;
    else if (home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = ".";
    return (base / "prismora" / "printer.txt").string();
}

void printer_set_filename(const char* directory) {
    printer.printout_path = (std::filesystem::path(directory ? directory : ".") / "printer.txt").string();
}

// Only the name changes: a file already open keeps receiving the output until it is closed and
// printer_init runs again.
void printer_set_path(const char* path) {
    printer.printout_path = (path && *path) ? path : printer_default_path();
}

const char* printer_get_path() { return printer.printout_path.c_str(); }

int printer_init() {
    if (!printer.print) {
        std::filesystem::path p(printer.printout_path);
        std::error_code ec;
        // The error code is not looked at, because a folder that could not be made shows itself
        // when the open below fails.
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
        // Appended to across runs; never a FIFO or a device, which could hold the program up.
        std::string why;
        printer.print = user_file_open_append(printer.printout_path.c_str(), why);
        if (!printer.print)
            StatusBarFailure("Cannot open the printer file %s: %s", printer.printout_path.c_str(),
                             why.c_str());
        printer.write_error = false;
    }
    printer_reset();
    return printer.print ? 1 : 0;
}

// Drops a waiting character unwritten and restarts the column count; the file is not touched.
void printer_reset() {
    printer.busy = 0;
    printer.char_count = 0;
}

void print_byte(uint8_t value) {
    printer.busy = 1;
    printer.data_in = value;
    update_state();
}

uint32_t printer_is_ready() {
    update_state();
    return printer.print ? 1 : 0;
}

uint32_t printer_is_busy() {
    update_state();
    return printer.busy;
}

int printer_close() {
    update_state();
    if (!printer.print) return 1;
    // fclose stands first so that it runs even after an earlier write error; the other way round
    // the file would stay open.
    int ok = std::fclose(printer.print) == 0 && !printer.write_error;
    if (!ok) StatusBarFailure("Error writing printer file %s.", printer.printout_path.c_str());
    printer.print = nullptr;
    printer.write_error = false;
    return ok;
}

// Its part of the machine state: the character handed over and the busy line, and where the
// line stands. What has been printed stays printed.
namespace {
// Loading fills these and only printer_state_apply copies them over, so a state that is refused
// leaves the printer as it was.
uint32_t loaded_busy, loaded_count;
uint8_t loaded_data;

// Used for both saving and loading, which keeps the field order the same in both.
void printer_fields(StateIo& io, uint32_t& busy, uint8_t& data, uint32_t& count) {
    io.num(busy), io.num(data), io.num(count);
}
void printer_state_save(StateIo& io) { printer_fields(io, printer.busy, printer.data_in, printer.char_count); }
bool printer_state_load(StateIo& io) {
    printer_fields(io, loaded_busy, loaded_data, loaded_count);
    // A count of 64 is valid: the line is full and its newline waits for the next character.
    return loaded_busy <= 1 && loaded_count <= maxwidth;
}
void printer_state_apply() {
    printer.busy = loaded_busy;
    printer.data_in = loaded_data;
    printer.char_count = loaded_count;
}
} // namespace

const StatePart printer_state_part = {{'P', 'R', 'N', ' '}, printer_state_save, printer_state_load,
                                      printer_state_apply, nullptr};
