// SPDX-License-Identifier: GPL-3.0-or-later
// The "Where do ROM files go?" window.
#include "host/gtk/dialog_firmware.h"

#include <gtkmm.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "firmware/firmware.h"
#include "host/gtk/dialog_about.h"
#include "machine/machine.h"

// Runs a modal dialog that tells where the ROM files belong and which of them are there. A fixed
// table of roles drives a grid of labels; names, sizes, folders and problem reports are asked from
// the firmware code while the dialog is being built, so the text does not change while it is open.
// The open button makes the folder and hands its URI to the opener declared with the about dialog,
// after which the same dialog runs on.
const char* const FIRMWARE_HELP_TITLE = "Where do ROM files go?";

namespace {

struct RoleRow {
    FirmwareRole role;
    const char* what; // as the configuration dialog lists it
    int basic_rom;    // the models whose BASIC set this is, or -1
};

const RoleRow role_rows[] = {
    {FirmwareRole::BasicV1, basic_roms[0], 0},
    {FirmwareRole::BasicV2, basic_roms[1], 1},
    {FirmwareRole::BasicV2sn, basic_roms[2], 2},
    {FirmwareRole::DiskRom, exp_roms[0], -1},
    {FirmwareRole::Charset, char_roms[0], -1},
    {FirmwareRole::CharsetGerman, char_roms[1], -1},
    {FirmwareRole::Charset2, char_roms[2], -1},
};

// "BASIC v1 (CG NZ1)": the role and the standard models that use it.
std::string role_text(const RoleRow& r) {
    // With basic_rom at -1 the loop ends before its first step and the plain text is returned.
    // Otherwise the first three entries of machine_cfg are compared, and two matches give "what
    // (A, B)": the comma goes in front of a name unless it is the first.
    std::string models;
    for (uint32_t i = 0; i < 3 && r.basic_rom >= 0; ++i)
        if (machine_cfg[i].basic_rom == static_cast<uint32_t>(r.basic_rom))
            models += std::string(models.empty() ? "" : ", ") + machine_cfg[i].name;
    return models.empty() ? r.what : std::string(r.what) + " (" + models + ")";
}

// The label is managed, so the container it is packed into owns and frees it. Selectable text lets
// the user copy a path out of the window.
Gtk::Label* label(const std::string& text, const char* name = nullptr) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->set_xalign(0.0f);
    l->set_selectable(true);
    if (name) l->set_name(name);
    return l;
}

} // namespace

void ui_firmware_help(Gtk::Window& parent) {
    Gtk::Dialog dialog(FIRMWARE_HELP_TITLE, parent, true);
    dialog.set_name("firmware-help");
    dialog.set_resizable(false);
    dialog.set_border_width(6);
    auto* area = dialog.get_content_area();
    area->set_spacing(8);
    area->set_border_width(8);

    const std::string user_dir = firmware_user_dir();
    const std::vector<std::string> dirs = firmware_search_dirs();
    // Without a folder of the user's own the first search folder stands in; with neither, home_dir
    // stays empty and the open button does nothing.
    const std::string home_dir = user_dir.empty() && !dirs.empty() ? dirs.front() : user_dir;

    auto* intro = label("The Colour Genie's ROMs are not part of Prismora. Put your own files "
                        "in this folder:");
    intro->set_selectable(false);
    area->pack_start(*intro, Gtk::PACK_SHRINK);
    auto* folder = label(firmware_shown_path(home_dir), "firmware-folder");
    // set_markup parses its text, so an ampersand or angle bracket in a folder name has to be
    // escaped first.
    folder->set_markup("<b>" + Glib::Markup::escape_text(firmware_shown_path(home_dir)) + "</b>");
    folder->set_margin_start(12);
    area->pack_start(*folder, Gtk::PACK_SHRINK);

    // One row per role: the file, its size, what it is for, and what is there now.
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_name("firmware-files");
    grid->set_row_spacing(2);
    grid->set_column_spacing(16);
    int column = 0;
    for (const char* head : {"File", "Bytes", "For", "Now"}) {
        auto* h = label("");
        h->set_markup(std::string("<b>") + head + "</b>");
        grid->attach(*h, column++, 0);
    }
    int row = 1;
    for (const RoleRow& r : role_rows) {
        const std::vector<std::string> names = firmware_file_names(r.role);
        // Relies on at least one name per role; a second is shown as the alternative, further ones
        // are left out.
        std::string file = names.front();
        if (names.size() > 1) file += " (or " + names[1] + ")";
        const std::string found = firmware_find(r.role);
        grid->attach(*label(file), 0, row);
        grid->attach(*label(std::to_string(firmware_role_size(r.role))), 1, row);
        grid->attach(*label(role_text(r)), 2, row);
        const std::string where = std::filesystem::path(found).parent_path().string();
        grid->attach(*label(found.empty() ? "not installed" : "found in " + firmware_shown_path(where)),
                     3, row);
        ++row;
    }
    area->pack_start(*grid, Gtk::PACK_SHRINK);

    std::string searched = "They are looked for in these folders, in this order:";
    for (const std::string& d : dirs) searched += "\n  " + firmware_shown_path(d);
    area->pack_start(*label(searched, "firmware-searched"), Gtk::PACK_SHRINK);

    // Files found but not used (a wrong size, unreadable).
    std::string problems;
    // rfind from position 0 can match at the start alone, so this picks the reports with that
    // prefix and joins them by line breaks.
    for (const std::string& r : firmware_reports())
        if (r.rfind("Firmware file ", 0) == 0) problems += (problems.empty() ? "" : "\n") + r;
    if (!problems.empty()) {
        auto* p = label(problems, "firmware-problems");
        p->set_line_wrap(true);
        p->set_max_width_chars(80);
        area->pack_start(*p, Gtk::PACK_SHRINK);
    }
    auto* when = label("Prismora reads them when it starts; a model whose ROM is missing runs "
                       "the Prismora open firmware.");
    when->set_selectable(false);
    area->pack_start(*when, Gtk::PACK_SHRINK);

    dialog.add_button("_Open the folder", Gtk::RESPONSE_APPLY)->set_name("open-folder");
    dialog.add_button("_Close", Gtk::RESPONSE_CLOSE)->set_name("close");
    dialog.set_default_response(Gtk::RESPONSE_CLOSE);
    dialog.show_all_children();
    // Apply runs the dialog again; another response, such as Close or Escape, ends the loop.
    while (dialog.run() == Gtk::RESPONSE_APPLY) {
        if (home_dir.empty()) continue;
        std::error_code ec;
        // The error_code form does not throw, and a folder that exists already is no error.
        std::filesystem::create_directories(home_dir, ec);
        if (ui_about_open_uri) ui_about_open_uri(dialog, Glib::filename_to_uri(home_dir));
    }
    dialog.hide();
}
