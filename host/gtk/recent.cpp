// SPDX-License-Identifier: GPL-3.0-or-later
// The recent files of the File menu.
#include "host/gtk/recent.h"

#include <gtkmm.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "host/gtk/gui.h"

namespace {

struct RecentState {
    Gtk::Menu* menu = nullptr;
    // The order of this run's additions: the manager keeps times in whole seconds.
    std::map<std::string, uint64_t> added;
    uint64_t sequence = 0;
    bool unsaved = false; // an addition the manager has not written yet
    bool watching = false; // the manager's changes rebuild the menu
};

RecentState recent;

const char* mime_type_of(const std::string& path) {
    // A path without a dot gives an empty extension and so the general type at the end; "TAPE.CAS"
    // gives "cas" after the lowering below.
    std::string ext = path.substr(path.find_last_of('.') == std::string::npos ? path.size()
                                                                             : path.find_last_of('.') + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "cas" || ext == "cgt") return "application/x-colour-genie-tape";
    if (ext == "cmd") return "application/x-colour-genie-program";
    if (ext == "dsk" || ext == "cgd" || ext == "img") return "application/x-colour-genie-disk";
    if (ext == "vzs") return "application/x-prismora-snapshot";
    if (ext == "bas") return "text/x-colour-genie-basic";
    if (ext == "txt") return "text/plain";
    if (ext == "wav") return "audio/x-wav";
    if (ext == "flac") return "audio/flac";
    if (ext == "ogg" || ext == "oga") return "audio/ogg";
    if (ext == "mp3") return "audio/mpeg";
    if (ext == "aif" || ext == "aiff" || ext == "aifc") return "audio/x-aiff";
    return "application/octet-stream";
}

// The menu went with the window it was part of: the front end run again in one process (as
// the tests run it) makes a new one.
bool menu_gone() { return recent.menu && !recent.menu->gobj(); }

void rebuild() {
    if (!recent.menu || menu_gone()) return;
    for (Gtk::Widget* child : recent.menu->get_children()) recent.menu->remove(*child);
    std::vector<std::string> files = recent_files();
    int n = 0;
    for (const std::string& path : files) {
        ++n;
        std::string name = Glib::path_get_basename(path);
        // A literal "_" in the name is doubled, so that only the number is the mnemonic.
        std::string label;
        for (char c : name) label += c == '_' ? std::string("__") : std::string(1, c);
        auto* item = Gtk::make_managed<Gtk::MenuItem>(
            "_" + std::to_string(n % 10) + " " + label, true);
        item->set_tooltip_text(path);
        item->signal_activate().connect([path] { gui_start_file(path); });
        recent.menu->append(*item);
    }
    if (files.empty()) {
        auto* none = Gtk::make_managed<Gtk::MenuItem>("No recent files");
        none->set_sensitive(false);
        recent.menu->append(*none);
    }
    recent.menu->show_all();
}

} // namespace

void recent_add(const std::string& path) {
    if (path.empty()) return;
    // A file URI needs an absolute path, so a relative one is resolved against the current
    // directory.
    std::string absolute = Glib::path_is_absolute(path)
                               ? path
                               : Glib::build_filename(Glib::get_current_dir(), path);
    std::string uri;
    try {
        uri = Glib::filename_to_uri(absolute);
    } catch (const Glib::Error&) {
        // Leaves before any state changes: the order and the unsaved mark stay as they were.
        return;
    }
    Gtk::RecentManager::Data data;
    // recent_files picks out this program's entries by the same name, so the two must agree.
    data.app_name = Glib::get_application_name();
    data.app_exec = Glib::get_prgname() + " %f";
    data.mime_type = mime_type_of(absolute);
    // Adding the same path again overwrites its number with a higher one, which moves it to the
    // top.
    recent.added[absolute] = ++recent.sequence;
    // Set before add_item, so that the changed signal which follows can clear it.
    recent.unsaved = true;
    Gtk::RecentManager::get_default()->add_item(uri, data);
    rebuild();
}

std::vector<std::string> recent_files() {
    struct Entry {
        std::string path;
        time_t modified;
        uint64_t added;
        size_t position;
    };
    std::vector<Entry> entries;
    const std::string app = Glib::get_application_name();
    size_t position = 0;
    for (const auto& info : Gtk::RecentManager::get_default()->get_items()) {
        ++position;
        if (!info->has_application(app) || !info->is_local()) continue;
        std::string path;
        try {
            path = Glib::filename_from_uri(info->get_uri());
        } catch (const Glib::Error&) {
            continue;
        }
        // Files that have gone are left out of the list but stay in the manager.
        if (!Glib::file_test(path, Glib::FILE_TEST_EXISTS)) continue;
        auto it = recent.added.find(path);
        entries.push_back({path, info->get_modified(), it == recent.added.end() ? 0 : it->second,
                           position});
    }
    // Newest first: this run's additions in their order, then the manager's times (later in
    // its list when the times are equal).
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.added != b.added) return a.added > b.added;
        if (a.modified != b.modified) return a.modified > b.modified;
        return a.position > b.position;
    });
    std::vector<std::string> out;
    for (const Entry& e : entries) {
        // Cut after sorting, so that the newest entries are the ones kept.
        if (static_cast<int>(out.size()) == RECENT_FILES) break;
        out.push_back(e.path);
    }
    return out;
}

Gtk::Menu& recent_menu() {
    if (menu_gone()) {
        delete recent.menu;
        recent.menu = nullptr;
    }
    if (!recent.menu) {
        if (!recent.watching)
            Gtk::RecentManager::get_default()->signal_changed().connect([] {
                recent.unsaved = false;
                rebuild();
            });
        recent.watching = true;
        recent.menu = new Gtk::Menu();
        rebuild();
    }
    return *recent.menu;
}

void recent_flush() {
    if (!recent.unsaved) return;
    // Makes sure the changed handler is connected; without it nothing would clear the mark and the
    // loop would run to its time limit.
    recent_menu(); // its handler notes the write
    bool late = false;
    // The iteration below blocks until something happens, so this timer also guarantees a wake-up
    // when no change arrives. Returning false makes it fire once.
    sigc::connection limit = Glib::signal_timeout().connect_seconds(
        [&late] {
            late = true;
            return false;
        },
        1);
    while (recent.unsaved && !late) g_main_context_iteration(nullptr, TRUE);
    // The timer writes to a local variable, so it must not outlive this call when the change came
    // first.
    limit.disconnect();
}
