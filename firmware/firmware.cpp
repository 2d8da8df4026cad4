// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware look-up by role in the firmware folders.
#include "firmware/firmware.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "firmware/open/open_firmware.h"
#include "host/host.h"

namespace fs = std::filesystem;

namespace {
// Searched before every other folder; empty means none, because add_dir drops empty strings.
std::string override_dir;
// Roles whose fallback message has already gone out. The insert in firmware_get succeeds once per
// role, so repeated loads stay quiet until firmware_forget_reports clears the set.
std::set<int> reported_roles;
// Full paths already complained about, shared by usable and read_exact so that one bad file gives
// one message however often it is looked up.
std::set<std::string> reported_files;
// Every message reported, oldest first, in brief (without the folders searched).
std::vector<std::string> reports;

struct RoleInfo {
    FirmwareRole role;
    // The exact length a file must have. firmware_get also copies up to this many bytes from open,
    // so a built-in image must be at least this long.
    size_t size;
    const char* what;     // in messages
    const char* fallback; // what runs instead
    const uint8_t* open;  // the project's own image for the role, or null
    uint8_t fill;         // the fallback's bytes without one
    // Tried in this order within each folder; unused slots are null and skipped.
    const char* names[3];
};

const char* const open_rom_text = "the Prismora open firmware runs instead";
const char* const open_charset_text = "the Prismora character set is used instead";

// Rows are found by their role field, not by index, so their order is free except for the first,
// which info returns for a role that has no row.
const RoleInfo roles[] = {
    {FirmwareRole::BasicV1, 16384, "the first BASIC ROM", open_rom_text, open_firmware_rom, 0xFF,
     {"cgromv1.rom", "cgenie.rom", nullptr}},
    {FirmwareRole::BasicV2, 16384, "the second BASIC ROM", open_rom_text, open_firmware_rom, 0xFF,
     {"cgromv2.rom", nullptr, nullptr}},
    {FirmwareRole::BasicV2sn, 16384, "the BASIC ROM v2.0 s/n", open_rom_text, open_firmware_rom,
     0xFF, {"cgromv2sn.rom", nullptr, nullptr}},
    {FirmwareRole::DiskRom, 8192, "the disk ROM",
     "the machine runs without a disk ROM (C000h-DFFFh reads FFh)", nullptr, 0xFF,
     {"cgdos.rom", nullptr, nullptr}},
    {FirmwareRole::Charset, 2048, "the character generator", open_charset_text,
     open_firmware_charset, 0x00, {"cgcharset.fnt", "cgenie1.fnt", nullptr}},
    {FirmwareRole::CharsetGerman, 2048, "the German character generator", open_charset_text,
     open_firmware_charset, 0x00, {"cgcharset_de.fnt", nullptr, nullptr}},
    {FirmwareRole::Charset2, 2048, "the emulator character set", open_charset_text,
     open_firmware_charset, 0x00, {"cgcharset2.fnt", nullptr, nullptr}},
};

const RoleInfo& info(FirmwareRole role) {
    for (const RoleInfo& r : roles)
        if (r.role == role) return r;
    return roles[0];
}

// Messages go to standard error, and to the status bar when a front end shows one.
void report(const std::string& text, const std::string& brief = {}) {
    reports.push_back(brief.empty() ? text : brief);
    std::fprintf(stderr, "%s\n", text.c_str());
    if (host.status_text) StatusBarText("%s", text.c_str());
}

// Keeps the first occurrence of a folder, and with it the higher precedence. The comparison is by
// text, so "/a" and "/a/" count as two folders.
void add_dir(std::vector<std::string>& dirs, const std::string& dir) {
    if (dir.empty()) return;
    for (const std::string& d : dirs)
        if (d == dir) return;
    dirs.push_back(dir);
}

std::string exe_dir() {
    char buf[4096];
    // readlink does not terminate its result, so one byte of the buffer is held back for the null
    // written below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return fs::path(buf).parent_path().string();
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// Checks one candidate; refused files are reported. Returns true when it is usable.
bool usable(const RoleInfo& r, const fs::path& path) {
    std::error_code ec;
    // A missing file is the normal case while searching and gives no message; the error_code
    // overloads keep file system errors from throwing.
    if (!fs::exists(path, ec)) return false;
    std::string name = path.string();
    auto refuse = [&](const std::string& why) {
        if (reported_files.insert(name).second) report("Firmware file " + name + " " + why);
        return false;
    };
    if (!fs::is_regular_file(path, ec)) return refuse("is not a regular file; not used");
    uintmax_t size = fs::file_size(path, ec);
    // Must come before the size comparison, as the value of size means nothing when the call
    // failed.
    if (ec) return refuse("cannot be read (" + ec.message() + "); not used");
    if (size != r.size)
        return refuse("has " + std::to_string(size) + " bytes, " + std::to_string(r.size) +
                      " expected; not used");
    return true;
}

// The open boot ROM's text of the folder the BASIC ROM goes in: the user's own firmware
// folder as a person reads it, in the machine's printable characters; a folder too long for
// the text's room is named by its rule.
void name_user_folder(uint8_t* text) {
    std::string folder = firmware_shown_path(firmware_user_dir());
    // The >= leaves room for at least one zero byte after the text, so a folder of exactly
    // OPEN_FIRMWARE_FOLDER_SIZE characters is already too long.
    if (folder.empty() || folder.size() >= OPEN_FIRMWARE_FOLDER_SIZE)
        folder = "$XDG_DATA_HOME/prismora/firmware";
    // Works byte by byte, so a two-byte UTF-8 letter becomes two question marks.
    for (char& c : folder)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    std::memset(text, 0, OPEN_FIRMWARE_FOLDER_SIZE);
    std::memcpy(text, folder.data(), folder.size());
}

// Opening can still fail after usable has accepted the file, since that checks only type and size.
// A short read returns false with dest partly written, which is why firmware_get passes a scratch
// buffer.
bool read_exact(const fs::path& path, uint8_t* dest, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (reported_files.insert(path.string()).second)
            report("Firmware file " + path.string() + " cannot be read (" +
                   std::strerror(errno) + "); not used");
        return false;
    }
    size_t got = std::fread(dest, 1, size, f);
    std::fclose(f);
    return got == size;
}
} // namespace

void firmware_set_override_dir(const std::string& dir) { override_dir = dir; }

size_t firmware_role_size(FirmwareRole role) { return info(role).size; }

std::vector<std::string> firmware_file_names(FirmwareRole role) {
    std::vector<std::string> names;
    for (const char* n : info(role).names)
        if (n) names.emplace_back(n);
    return names;
}

std::string firmware_user_dir() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead; with neither, the result is
    // empty and the folder drops out of the search.
    if (data_home && data_home[0] == '/') return std::string(data_home) + "/prismora/firmware";
    if (const char* home = std::getenv("HOME"); home && home[0])
        return std::string(home) + "/.local/share/prismora/firmware";
    return {};
}

std::string firmware_shown_path(const std::string& path) {
    const char* home = std::getenv("HOME");
    std::string h = home ? home : "";
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    // Matching with the slash added keeps to whole folder names: with HOME=/home/u, /home/u/x
    // becomes ~/x but /home/user/x is unchanged. A HOME of "/" is never shortened.
    if (h.size() > 1 && path.rfind(h + "/", 0) == 0) return "~" + path.substr(h.size());
    return path;
}

// Builds the list afresh on each call, highest precedence first, so a changed override or
// environment takes effect at the next look-up.
std::vector<std::string> firmware_search_dirs() {
    std::vector<std::string> dirs;
    add_dir(dirs, override_dir);
    if (const char* env = std::getenv("PRISMORA_FIRMWARE")) add_dir(dirs, env);
    add_dir(dirs, firmware_user_dir());
    const char* data_dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = (data_dirs && data_dirs[0]) ? data_dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    // For "/a:/b" start goes 0, 3, 6 and the loop ends past length 5. A trailing colon gives one
    // last empty entry, which the check below skips.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        if (!entry.empty() && entry[0] == '/') add_dir(dirs, entry + "/prismora/firmware");
        start = end + 1;
    }
    std::string beside = exe_dir();
    if (!beside.empty()) add_dir(dirs, beside + "/firmware");
    return dirs;
}

// Folder order outranks name order: a second-choice name in an earlier folder beats the first
// choice in a later one. The file is not opened here.
std::string firmware_find(FirmwareRole role) {
    const RoleInfo& r = info(role);
    for (const std::string& dir : firmware_search_dirs())
        for (const char* name : r.names)
            if (name && usable(r, fs::path(dir) / name)) return (fs::path(dir) / name).string();
    return {};
}

// Returns 1 when a file was loaded and 0 when the fallback was used or there was nothing to fill.
// Except in that last case, all size bytes of dest are written.
int firmware_get(FirmwareRole role, uint8_t* dest, size_t size) {
    if (!dest || size == 0) return 0;
    const RoleInfo& r = info(role);
    // A 20480-byte buffer for a 16384-byte role gets 16384 image bytes and 4096 fill bytes; a
    // smaller buffer gets only the start of the image.
    size_t n = size < r.size ? size : r.size;
    std::vector<std::string> dirs = firmware_search_dirs();
    for (const std::string& dir : dirs) {
        for (const char* name : r.names) {
            if (!name) continue;
            fs::path path = fs::path(dir) / name;
            if (!usable(r, path)) continue;
            std::vector<uint8_t> image(r.size);
            if (!read_exact(path, image.data(), r.size)) continue;
            std::memcpy(dest, image.data(), n);
            if (size > n) std::memset(dest + n, r.fill, size - n);
            return 1;
        }
    }
    // Filling first covers both a role without a built-in image and the tail beyond n.
    std::memset(dest, r.fill, size);
    if (r.open) std::memcpy(dest, r.open, n);
    // The folder text is written only if the whole field lies within the n copied bytes, so a
    // short buffer is not overrun.
    if (r.open == open_firmware_rom && n >= OPEN_FIRMWARE_FOLDER_TEXT + OPEN_FIRMWARE_FOLDER_SIZE)
        name_user_folder(dest + OPEN_FIRMWARE_FOLDER_TEXT);
    if (reported_roles.insert(static_cast<int>(role)).second) {
        std::string names = join(firmware_file_names(role), " or ");
        std::string where = dirs.empty() ? "no firmware folder" : join(dirs, ", ");
        const std::string missing = "no usable file for " + std::string(r.what) + " (" + names + ")";
        report("Firmware: " + missing + " in " + where + "; " + r.fallback + ".",
               "Firmware: " + missing + "; " + r.fallback + ".");
    }
    return 0;
}

// Lets the same problems be reported again at the next look-up; the override folder stays set.
void firmware_forget_reports() {
    reported_roles.clear();
    reported_files.clear();
    reports.clear();
}

// Refers to the live list, which later reports extend and firmware_forget_reports empties; copy it
// to keep a snapshot.
const std::vector<std::string>& firmware_reports() { return reports; }
