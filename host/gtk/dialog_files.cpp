// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/gtk/dialog_files.h"

#include <gtkmm.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "host/preferences.h"
#include "machine/mem_cgenie.h"

namespace {

// Runs the file choosers from a table with one row for each kind of dialog, and keeps what they
// remember between uses. A kind picks its row in `kinds`, its last filter in `filter_index` and,
// through folder_of_kind, a folder shared with related kinds. ui_select_file_kind reads these to
// set up the chooser, and writes filter and folder back only after a name is accepted. Files
// started without a dialog update the folders too. The address texts of the memory dump live in a
// static block that outlasts the dialog, so they can be fetched afterwards.
constexpr FileFilterSpec ALL{"All (*.*)", "*.*"};
constexpr FileFilterSpec ALL_FILES{"All Files (*.*)", "*.*"};
constexpr FileFilterSpec CAS_SAVE{"CAS files (*.cas)", "*.cas"};
constexpr FileFilterSpec TAPE_RECORDINGS{
    "Tape recordings (*.wav, *.tzx, *.cdt, *.flac, *.ogg, *.mp3, *.aif)",
    "*.wav;*.tzx;*.cdt;*.flac;*.ogg;*.oga;*.mp3;*.aif;*.aiff;*.aifc"};

// In the order of FileDialogKind.
constexpr FileKindSpec kinds[] = {
    {"Load CMD image", {{"CMD files (*.cmd)", "*.cmd"}, ALL}, 2, nullptr, nullptr, false},
    {"Load or type BAS/TXT", {{"BAS files (*.bas;*.txt)", "*.bas;*.txt"}, ALL}, 2, nullptr, nullptr,
     false},
    {"Attach recording", {TAPE_RECORDINGS, {"44.1 kHz, 8 bit mono WAV (*.wav)", "*.wav"}, ALL},
     3, nullptr, nullptr, false},
    {"Attach CAS file", {{"CAS files (*.cas; *.cgt)", "*.cas;*.cgt"}, ALL}, 2, nullptr, nullptr,
     false},
    {"Autostart file",
     {{"DAZU Genie files (*.bas,*.cas,*.cgt,*.cmd,*.dsk,*.cgd,*.vzs,*.txt,*.wav,*.tzx,*.cdt,*.flac,"
       "*.ogg,*.mp3,*.aif)",
       "*.bas;*.cas;*.cgt;*.cmd;*.dsk;*.cgd;*.vzs;*.txt;*.wav;*.tzx;*.cdt;*.flac;*.ogg;*.oga;*.mp3;"
       "*.aif;*.aiff;*.aifc"},
      TAPE_RECORDINGS, ALL},
     3, nullptr, nullptr, false},
    {"Attach disk image", {{"Disk images (*.cgd,*.dsk;*.img)", "*.cgd;*.dsk;*.img"}, ALL}, 2,
     nullptr, nullptr, false},
    {"Select ROM image", {{"ROM images (*.rom)", "*.rom"}, ALL}, 2, nullptr, nullptr, false},
    {"Load snapshot", {{"VZS files (*.vzs)", "*.vzs"}, ALL}, 2, nullptr, nullptr,
     false},
    {"Create WAV file", {{"WAV files (*.wav)", "*.wav"}, ALL}, 2, "wav", nullptr, true},
    {"Save memory as CAS file", {CAS_SAVE, ALL_FILES}, 2, "cas", nullptr, true},
    {"Save screenshot as", {{"GIF files (*.gif)", "*.gif"}, {"BMP files (*.bmp)", "*.bmp"}, ALL}, 3,
     "gif", "bmp", true},
    {"Save CAS tape file under name...", {CAS_SAVE, ALL_FILES}, 2, "cas", nullptr, true},
    {"Save snapshot as", {{"VZS files (*.vzs)", "*.vzs"}, ALL_FILES}, 2, "vzs",
     nullptr, true},
    {"Save to video", {{"AVI files (*.avi)", "*.avi"}, ALL_FILES}, 2, "avi", nullptr, true},
    {"Save to WAV", {{"16 bit; mono; 44,100 kHz PCM (*.wav)", "*.wav"}, ALL}, 2, "wav", nullptr,
     true},
    {"Save tape as CAS file", {CAS_SAVE, ALL_FILES}, 2, "cas", nullptr, true},
    {"Save the new disk image as...", {{"Disk images (*.dsk)", "*.dsk"}, ALL_FILES}, 2, "dsk", nullptr,
     true},
    {"Save the disk's file as...", {{"BASIC programs (*.bas)", "*.bas"}, ALL_FILES}, 2, "bas",
     nullptr, true},
    {"Put a file on the disk", {{"Programs (*.bas;*.cmd)", "*.bas;*.cmd"}, ALL}, 2, nullptr,
     nullptr, false},
};

// Guards the count only: the rows are found by position, so a new kind must also get its row at
// the same place as in the enum.
static_assert(std::size(kinds) == FILE_DIALOG_KINDS, "one row for each FileDialogKind");

// Static storage starts at zero, so each kind begins with its first filter.
int filter_index[FILE_DIALOG_KINDS];
// Three text slots of 6 bytes at offsets 0, 6 and 12, so the fields take the first 18 bytes.
char sMyData[CAS_DATA_SIZE];
Gtk::Window* dialogs_parent = nullptr;
// The kinds of file whose dialogs share a folder: each dialog opens in the folder of the last
// file of its kind (at first in the current directory), kept in the preferences.
struct FolderKind {
    const char* preference;
    std::string folder;
};
// The order must match FolderIndex below, which is used as the index into this array.
FolderKind folders[] = {
    {"FolderPrograms", {}}, {"FolderTapes", {}},  {"FolderDisks", {}},  {"FolderSnapshots", {}},
    {"FolderRoms", {}},     {"FolderPictures", {}}, {"FolderVideos", {}}, {"FolderSound", {}},
};
enum FolderIndex { PROGRAMS, TAPES, DISKS, SNAPSHOTS, ROMS, PICTURES, VIDEOS, SOUND };

// Kinds that share an index share a folder: after a disk is attached, the dialog for a new disk
// image opens in the same place. Kinds not named here, among them the two that copy files to and
// from a disk, use the programs folder.
FolderIndex folder_of_kind(FileDialogKind kind) {
    switch (kind) {
    case FileDialogKind::AttachRecording:
    case FileDialogKind::AttachCas:
    case FileDialogKind::CreateTapeWav:
    case FileDialogKind::SaveMemoryCas:
    case FileDialogKind::SaveCas:
    case FileDialogKind::SaveTapeCas: return TAPES;
    case FileDialogKind::AttachDisk:
    case FileDialogKind::NewDisk: return DISKS;
    case FileDialogKind::SelectRom: return ROMS;
    case FileDialogKind::LoadSnapshot:
    case FileDialogKind::SaveSnapshot: return SNAPSHOTS;
    case FileDialogKind::SaveScreenshot: return PICTURES;
    case FileDialogKind::SaveAvi: return VIDEOS;
    case FileDialogKind::SaveSoundWav: return SOUND;
    default: return PROGRAMS; // CMD, BAS and any file to autostart
    }
}

int index_of(FileDialogKind kind) { return static_cast<int>(kind); }

// File names on this system are case-sensitive and Colour Genie files often come in capitals,
// so "*.cas" matches GAME.CAS too; "*.*" stands for every file, with or without a dot.
std::string glob_any_case(const std::string& pattern) {
    if (pattern == "*.*") return "*";
    std::string out;
    for (char c : pattern) {
        // Each letter becomes a two-character set, so "*.cas" turns into "*.[cC][aA][sS]"; stars,
        // dots and digits pass through. The cast to unsigned char is needed because isalpha is
        // undefined for negative values.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            out += '[';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

Glib::RefPtr<Gtk::FileFilter> make_filter(const FileFilterSpec& spec) {
    auto filter = Gtk::FileFilter::create();
    filter->set_name(spec.name);
    std::string patterns = spec.patterns;
    size_t start = 0;
    // For "*.bas;*.txt" the first pass takes positions 0 to 4 and moves `start` to 6; the second
    // takes the rest and sets it to 12, past the size of 11, which ends the loop. Empty pieces, as
    // after a trailing ";", are skipped.
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string one = patterns.substr(start, end - start);
        if (!one.empty()) filter->add_pattern(glob_any_case(one));
        start = end + 1;
    }
    return filter;
}

// Four hex digits and the NUL take 5 of the slot's 6 bytes. The mask keeps the number to 16 bits,
// so it cannot need a fifth digit.
void set_field(int field, uint32_t value) {
    std::snprintf(sMyData + field * 6, 6, "%04X", static_cast<unsigned>(value & 0xFFFF));
}

// The address fields under the file list of "Save memory as CAS file".
struct CasFields {
    Gtk::Grid grid;
    Gtk::Label labels[3];
    Gtk::Entry entries[3];

    // The entries start from the texts in `sMyData`, so the defaults must be set before this
    // object is built.
    CasFields() {
        static const char* const texts[3] = {"From address:", "End address:", "Start address:"};
        static const char* const names[3] = {"cas-from", "cas-end", "cas-start"};
        grid.set_column_spacing(6);
        grid.set_row_spacing(4);
        for (int i = 0; i < 3; ++i) {
            labels[i].set_text(texts[i]);
            labels[i].set_xalign(0.0f);
            labels[i].set_mnemonic_widget(entries[i]);
            entries[i].set_name(names[i]);
            entries[i].set_max_length(5);
            entries[i].set_width_chars(6);
            entries[i].set_text(sMyData + i * 6);
            grid.attach(labels[i], 0, i);
            grid.attach(entries[i], 1, i);
        }
        grid.show_all();
    }

    // Stores the texts as typed, without checking that they are hexadecimal numbers.
    void copy_back() {
        for (int i = 0; i < 3; ++i) {
            std::string text = entries[i].get_text();
            // Clearing all 6 bytes and copying at most 5 keeps the slot NUL-terminated and leaves
            // nothing of a longer earlier text.
            std::memset(sMyData + i * 6, 0, 6);
            std::memcpy(sMyData + i * 6, text.data(), std::min<size_t>(text.size(), 5));
        }
    }
};

// Any answer but Yes counts as no, including closing the question. It is placed over the chooser,
// which stays open beneath it.
bool ask_replace(Gtk::Window& over, const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    // The first `false` turns markup off, so a file name with "&" or "<" is shown as it is.
    Gtk::MessageDialog question(over, "A file named \"" + name + "\" already exists.", false,
                                Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_YES_NO, true);
    question.set_title("Replace file?");
    question.set_secondary_text("Do you want to replace it?");
    return question.run() == Gtk::RESPONSE_YES;
}

} // namespace

// The range check covers values cast from outside the enum; ui_select_file_kind relies on the null
// to return before it indexes any table.
const FileKindSpec* file_kind_spec(FileDialogKind kind) {
    const int i = index_of(kind);
    return i >= 0 && i < FILE_DIALOG_KINDS ? &kinds[i] : nullptr;
}

int file_dialog_filter_index(FileDialogKind kind) {
    const int i = index_of(kind);
    return i >= 0 && i < FILE_DIALOG_KINDS ? filter_index[i] : 0;
}

std::string file_name_with_extension(const std::string& name, const char* ext) {
    if (!ext) return name;
    size_t slash = name.find_last_of('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // Looking at the base name alone keeps dots in folders from counting: "/tapes.old/GAME" with
    // "cas" becomes "/tapes.old/GAME.cas". "GAME.1" stays as it is, and so does a path ending in
    // "/".
    if (base.empty() || base.find('.') != std::string::npos) return name;
    return name + "." + ext;
}

// The words are stored low byte first: 01h at 40A4h and 58h at 40A5h give the text "5801".
void cas_data_set_defaults() {
    // Plain RAM: read without the wait state a processor access would count.
    set_field(0, memory[0x40A4] | memory[0x40A5] << 8); // start of the BASIC program
    set_field(1, memory[0x40F9] | memory[0x40FA] << 8); // its end
    set_field(2, 0x0066);
}

// `dst` must have room for CAS_DATA_SIZE bytes, as the whole block is copied whatever the length
// of the texts.
void ui_get_casdata(char* dst) { std::memcpy(dst, sMyData, CAS_DATA_SIZE); }

void ui_get_casdata(TapeDumpAddresses* dst) {
    std::memcpy(dst->from, sMyData + 0, sizeof dst->from);
    std::memcpy(dst->end, sMyData + 6, sizeof dst->end);
    std::memcpy(dst->start, sMyData + 12, sizeof dst->start);
}

// Opens in the folder kept for the kind and loops until a name is accepted or the dialog is
// cancelled. The caller's `path` is left alone unless the result is 1.
int ui_select_file_kind(Gtk::Window* parent, FileDialogKind kind, std::string& path) {
    const FileKindSpec* spec = file_kind_spec(kind);
    if (!spec) return 0;
    const bool save = spec->save;
    Gtk::FileChooserDialog dialog(spec->title,
                                  save ? Gtk::FILE_CHOOSER_ACTION_SAVE : Gtk::FILE_CHOOSER_ACTION_OPEN);
    if (parent) dialog.set_transient_for(*parent);
    dialog.set_modal(true);
    dialog.add_button("_Cancel", Gtk::RESPONSE_CANCEL);
    dialog.add_button(save ? "_Save" : "_Open", Gtk::RESPONSE_ACCEPT);
    dialog.set_default_response(Gtk::RESPONSE_ACCEPT);
    dialog.set_local_only(true);

    std::error_code ec;
    std::string folder = folders[folder_of_kind(kind)].folder;
    // A folder that was removed since, or none yet, gives way to the current directory. The
    // error_code forms are used so that a failing lookup does not throw.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        folder = std::filesystem::current_path(ec).string();
    if (!folder.empty()) dialog.set_current_folder(folder);

    std::vector<Glib::RefPtr<Gtk::FileFilter>> filters;
    for (int i = 0; i < spec->filter_count; ++i) {
        filters.push_back(make_filter(spec->filters[i]));
        dialog.add_filter(filters.back());
    }
    int remembered = filter_index[index_of(kind)];
    if (remembered < 0 || remembered >= spec->filter_count) remembered = 0;
    dialog.set_filter(filters[static_cast<size_t>(remembered)]);

    std::unique_ptr<CasFields> fields;
    if (kind == FileDialogKind::SaveMemoryCas) {
        // Has to come before the fields are built, since they copy their texts from the block.
        // Edits from an earlier dump are therefore replaced by fresh defaults each time.
        cas_data_set_defaults();
        fields = std::make_unique<CasFields>();
        dialog.set_extra_widget(fields->grid);
    }

    std::string chosen;
    int chosen_filter = remembered;
    // A further round happens only when replacing a file is refused: the chooser comes back and
    // another name can be given.
    for (;;) {
        int response = dialog.run();
        if (response != Gtk::RESPONSE_ACCEPT) break;
        std::string name = dialog.get_filename();
        if (name.empty()) break;
        // Reset on each round, so an earlier round's filter does not linger if the current one is
        // not found in the list.
        chosen_filter = remembered;
        auto current = dialog.get_filter();
        for (size_t i = 0; i < filters.size(); ++i)
            if (filters[i] == current) chosen_filter = static_cast<int>(i);
        if (save) {
            // For screenshots the first filter gives "gif" and either of the others "bmp". Kinds
            // without a second extension use the default one for every filter.
            const char* ext = spec->second_ext && chosen_filter != 0 ? spec->second_ext
                                                                    : spec->default_ext;
            name = file_name_with_extension(name, ext);
            // Asked here rather than by the chooser, so that a name typed whole, one the
            // chooser completed and one the default extension completed get the same one
            // question.
            if (std::filesystem::exists(name, ec) &&
                !ask_replace(dialog, name))
                continue;
        }
        chosen = name;
        break;
    }
    // Happens however the dialog ended, so the texts are kept after a cancel too. It must come
    // before the return below.
    if (fields) fields->copy_back();
    dialog.hide();
    if (chosen.empty()) return 0;
    path = chosen;
    filter_index[index_of(kind)] = chosen_filter;
    // Stores the folder without the file name; the other kinds that share this entry will open
    // there as well.
    folders[folder_of_kind(kind)].folder = std::filesystem::path(chosen).parent_path().string();
    // Only the dialogs that attach an image say so; the loads and saves report what they did.
    if (kind == FileDialogKind::AttachRecording || kind == FileDialogKind::AttachCas ||
        kind == FileDialogKind::AttachDisk)
        StatusBarText("Image attached: %s.", path.c_str());
    return 1;
}

// Sorts the file by its extension alone. A ".wav" counts as a tape here, and an extension not
// listed goes to the programs folder.
void file_dialogs_note_file(const std::string& path) {
    std::error_code ec;
    // A bare name such as "game.cas" has no parent path; made absolute, it yields the current
    // directory. If that fails, the folders stay as they were.
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return;
    std::string ext = p.extension().string();
    // Lower-casing lets "GAME.CAS" match the lists below, which hold lower-case extensions.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FolderIndex index = PROGRAMS;
    static const char* const tapes[] = {".cas", ".cgt", ".wav", ".tzx", ".cdt", ".flac", ".ogg",
                                         ".oga", ".mp3", ".aif", ".aiff", ".aifc"};
    if (std::find(std::begin(tapes), std::end(tapes), ext) != std::end(tapes))
        index = TAPES;
    else if (ext == ".dsk" || ext == ".cgd" || ext == ".img")
        index = DISKS;
    else if (ext == ".vzs")
        index = SNAPSHOTS;
    folders[index].folder = p.parent_path().string();
    // A tape, disk or snapshot started from the autostart dialog or dropped: that dialog
    // opens there too.
    folders[PROGRAMS].folder = folders[index].folder;
}

void file_dialogs_keep_folders() {
    // The preferences get pointers to the strings, not copies; the array is static and fixed in
    // size, so the addresses stay valid for the whole run.
    for (FolderKind& f : folders) prefs_register_string(f.preference, &f.folder);
}

std::string file_dialog_folder(FileDialogKind kind) { return folders[folder_of_kind(kind)].folder; }

void gtk_dialogs_set_parent(Gtk::Window* parent) { dialogs_parent = parent; }
Gtk::Window* gtk_dialogs_parent() { return dialogs_parent; }

// The parent is null until gtk_dialogs_set_parent is called, which ui_select_file_kind accepts:
// the dialog then has no window to be placed over.
int gtk_select_file(FileDialogKind kind, std::string& path) {
    return ui_select_file_kind(dialogs_parent, kind, path);
}
