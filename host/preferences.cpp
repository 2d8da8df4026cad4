// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences store in a GLib key file.
#include "host/preferences.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/settings.h"
#include "media/user_file.h"

namespace {

struct Preferences {
    GKeyFile* file;     // null while closed
    std::string path;
    bool write_failure_reported;
};

Preferences prefs{};

// Far more than every value ever takes; a larger file is not a preferences file.
constexpr size_t max_prefs_bytes = 1 << 20;

// A whole decimal number 0..4294967295, spaces around it allowed.
bool parse_dword(const char* text, uint32_t& out) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

} // namespace

std::string prefs_default_path() {
    gchar* path = g_build_filename(g_get_user_config_dir(), "prismora", "prismora.ini", nullptr);
    std::string out = path;
    g_free(path);
    return out;
}

int prefs_init(const std::string& path) {
    prefs_done();
    prefs.path = path.empty() ? prefs_default_path() : path;
    prefs.write_failure_reported = false;
    GKeyFile* file = g_key_file_new();
    // Read as any file the user names: a regular file only, so that a FIFO cannot block.
    struct stat st {};
    const bool missing = ::stat(prefs.path.c_str(), &st) != 0 && errno == ENOENT;
    std::vector<uint8_t> bytes;
    std::string why;
    GError* error = nullptr;
    if (!missing && (!user_file_read_all(prefs.path.c_str(), max_prefs_bytes, bytes, why) ||
                     !g_key_file_load_from_data(file, reinterpret_cast<const gchar*>(bytes.data()),
                                                bytes.size(), G_KEY_FILE_KEEP_COMMENTS, &error))) {
        if (error) why = error->message;
        StatusBarText("Preferences file %s cannot be read (%s); using the defaults and "
                      "leaving the file as it is",
                      prefs.path.c_str(), why.c_str());
        if (error) g_error_free(error);
        g_key_file_free(file);
        return 0;
    }
    prefs.file = file;
    return 1;
}

int prefs_is_open() { return prefs.file != nullptr; }

const std::string& prefs_path() { return prefs.path; }

int GetValueDword(const char* name, uint32_t& variable) {
    if (!prefs.file) return 0;
    gchar* text = g_key_file_get_value(prefs.file, PREFS_GROUP, name, nullptr);
    uint32_t v = 0;
    bool ok = parse_dword(text, v);
    g_free(text);
    if (ok) {
        variable = v;
        return 1;
    }
    SetValueDword(name, variable);
    return 0;
}

int SetValueDword(const char* name, uint32_t value) {
    if (!prefs.file) return 0;
    gchar text[16];
    g_snprintf(text, sizeof text, "%u", value);
    g_key_file_set_value(prefs.file, PREFS_GROUP, name, text);
    return 1;
}

int GetValueStr(const char* name, std::string& buffer) {
    if (!prefs.file) return 0;
    gchar* text = g_key_file_get_string(prefs.file, PREFS_GROUP, name, nullptr);
    if (!text) return 0;
    buffer = text;
    g_free(text);
    return 1;
}

int SetValueStr(const char* name, const char* text) {
    if (!prefs.file) return 0;
    // The key file must stay valid UTF-8, or the next start could not read any of it.
    bool ok = text && g_utf8_validate(text, -1, nullptr);
    g_key_file_set_string(prefs.file, PREFS_GROUP, name, ok ? text : "");
    if (text && !ok)
        std::fprintf(stderr, "prismora: %s is not stored (the name is not UTF-8)\n", name);
    return ok ? 1 : 0;
}

int prefs_try_flush(std::string& why) {
    if (!prefs.file) return 1;
    gchar* folder = g_path_get_dirname(prefs.path.c_str());
    g_mkdir_with_parents(folder, 0700);
    g_free(folder);
    // Saved whole through a temporary file; a link is followed to the file it names.
    gsize size = 0;
    gchar* text = g_key_file_to_data(prefs.file, &size, nullptr);
    const int ok = user_file_save(prefs.path.c_str(), text, size, why);
    g_free(text);
    if (ok) prefs.write_failure_reported = false;
    return ok;
}

int prefs_flush() {
    if (!prefs.file) return 0;
    std::string why;
    if (!prefs_try_flush(why)) {
        if (!prefs.write_failure_reported)
            StatusBarFailure("Preferences cannot be saved to %s: %s", prefs.path.c_str(),
                             why.c_str());
        prefs.write_failure_reported = true;
        return 0;
    }
    return 1;
}

void prefs_done() {
    if (!prefs.file) return;
    prefs_flush();
    g_key_file_free(prefs.file);
    prefs.file = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The program's values: the kept rows of the settings table.

#include "host/display.h"
#include "input/kb_cgenie.h"

uint32_t prefs_desktop_store = 0;
std::string prefs_printer_file;

namespace {

bool in_file(const Setting& s) { return (s.flags & kept) && setting_is_bound(s); }

// For each row the command line may set for the run: its value when the run last looked (after
// the command line, after each command of the window). A value that differs from it was changed
// in the window, and the file gets it; otherwise the file keeps what it has.
std::vector<uint64_t> seen;

uint64_t& seen_of(const Setting& s) {
    if (seen.size() != settings_table().size()) seen.resize(settings_table().size());
    return seen[static_cast<size_t>(&s - settings_table().data())];
}

void read(const Setting& s) {
    if (s.type == SettingType::Text) {
        std::string v;
        if (!GetValueStr(s.name, v)) SetValueStr(s.name, "");
        setting_set_text(s, v);
        return;
    }
    const uint32_t fallback = static_cast<uint32_t>(s.default_value);
    const bool kept_only = (s.flags & desktop_only) && !prefs_desktop_store;
    uint32_t v = kept_only ? fallback : static_cast<uint32_t>(setting_number(s));
    GetValueDword(s.name, v);
    if (s.check && !s.check(v)) {
        v = fallback;
        SetValueDword(s.name, v);
    }
    if (!kept_only) setting_set_number(s, v);
    seen_of(s) = setting_number(s);
}

void read_phase(SettingRead phase) {
    for (const Setting& s : settings_table())
        if (in_file(s) && s.read == phase) read(s);
}

// Into the file as the value is now.
void store(const Setting& s) {
    if (s.type == SettingType::Text) {
        SetValueStr(s.name, setting_text(s).c_str());
        return;
    }
    seen_of(s) = setting_number(s);
    SetValueDword(s.name, static_cast<uint32_t>(seen_of(s)));
}

// A setting for the run the window has not changed keeps the file's value (written again as
// a plain number).
void write(const Setting& s) {
    if ((s.flags & one_run) && s.type != SettingType::Text && setting_number(s) == seen_of(s)) {
        uint32_t stored = static_cast<uint32_t>(s.default_value);
        GetValueDword(s.name, stored);
        SetValueDword(s.name, stored);
        return;
    }
    store(s);
}

} // namespace

void prefs_register_string(const char* name, std::string* value) {
    settings_bind_text(name, value);
}

void prefs_open_for_run() {
    g_1bitDisplay = 0; // "BitDepth" 8 unless the store says 1
    if (!prefs_desktop_store && settings.config_file.empty()) return;
    prefs_init(settings.config_file);
}

void prefs_read_sound() { read_phase(SettingRead::Sound); }

void prefs_read_settings() { read_phase(SettingRead::Settings); }

void prefs_read_late() {
    read_phase(SettingRead::Late);
    keyboard_change_mapping(g_KeyMapping);
}

void prefs_note_command_line() {
    for (const Setting& s : settings_table())
        if (in_file(s) && (s.flags & one_run)) seen_of(s) = setting_number(s);
}

void prefs_note_user_changes() {
    for (const Setting& s : settings_table())
        if (in_file(s) && (s.flags & one_run)) write(s);
}

void prefs_save_configuration() {
    // OK in the dialog is the user's choice, whatever the command line said.
    for (const Setting& s : settings_table())
        if (in_file(s) && (s.flags & configuration)) store(s);
    prefs_flush();
}

void prefs_write_settings() {
    for (const Setting& s : settings_table())
        if (in_file(s) && !(s.flags & with_tape)) write(s);
}

void prefs_write_tape() {
    for (const Setting& s : settings_table())
        if (in_file(s) && (s.flags & with_tape)) write(s);
}
