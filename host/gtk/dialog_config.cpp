// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/gtk/dialog_config.h"

#include <gtkmm.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "firmware/firmware.h"
#include "host/gtk/dialog_files.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "video/video_cgenie.h"

// Lets the user edit a working copy of the machine configuration and writes it to the emulator's
// globals only on OK. The constructor fills the widgets from the current settings and then
// connects the signals. While the dialog runs, the handlers keep the chosen model and ROM numbers
// up to date and refresh the notes about ROM files. The remaining settings are read from their
// widgets in apply(), which works out whether a restart is needed, hands the record to
// machine_change_cfg and finally calls this hook.
void (*ui_config_applied)() = nullptr;

namespace {

// The list entry of each ROM that selects its custom file.
constexpr int CUSTOM_BASIC = 3;
// The custom file is the last entry of each list, so these indices depend on the counts passed to
// fill_rom_row: 2 of 3 entries here, 3 of 4 for the other two.
constexpr int CUSTOM_EXPANSION = 2;
constexpr int CUSTOM_CHARSET = 3;

// The leading decimal number of `text` (0 when it starts with none), saturating.
uint32_t leading_number(const std::string& text) {
    // The sum is 64 bits wide and checked after each digit, so it cannot wrap: "2216750 Hz" gives
    // 2216750, "4294967296" gives 4294967295, and an empty text gives 0.
    uint64_t n = 0;
    for (char c : text) {
        // isdigit is undefined for negative values, which a plain char of a UTF-8 text can have;
        // hence the cast.
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = n * 10 + static_cast<uint64_t>(c - '0');
        if (n > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(n);
}

// One custom ROM row: label, list, "..." button and path, and beside them what is missing.
struct RomRow {
    Gtk::Label label;
    Gtk::ComboBoxText list;
    Gtk::Button browse{"..."};
    Gtk::Entry path;
    Gtk::Label note;
    // The list index at which update_rom_rows enables the button and path, and update_notes checks
    // the chosen file.
    int custom_entry = 0;
};

// What the dialog says of a built-in ROM: nothing when its file is installed, else that it
// is not, and the folder its file is looked for in first (all of them in the tooltip).
std::string rom_note(FirmwareRole role, std::string& folders) {
    const std::vector<std::string> dirs = firmware_search_dirs();
    folders.clear();
    for (const std::string& d : dirs) folders += (folders.empty() ? "" : "\n") + d;
    // Tested after `folders` is filled, so the tooltip lists the folders for an installed ROM too.
    if (!firmware_find(role).empty()) return {};
    const std::string name = firmware_file_names(role).front();
    // Only the first folder is named: with three search folders the text ends in "and 2 more
    // folders".
    return dirs.empty() ? "Not installed: " + name
                        : "Not installed: " + name + " is looked for in " + firmware_shown_path(dirs.front()) +
                              (dirs.size() > 1 ? " and " + std::to_string(dirs.size() - 1) + " more folders" : "");
}

// The same for a custom ROM file of `size` bytes.
std::string custom_rom_note(const std::string& path, size_t size) {
    if (path.empty()) return "No file chosen";
    // The error_code overloads report failure instead of throwing. If the size cannot be read, the
    // note says 0 bytes.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return "Not found: " + firmware_shown_path(path);
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (ec || bytes != size)
        return "Not used: " + std::to_string(ec ? 0 : bytes) + " bytes, " + std::to_string(size) + " expected";
    return {};
}

// The signal handlers capture `this` and the addresses of the RomRow members, so the object must
// stay in place while the dialog runs.
class ConfigDialog : public Gtk::Dialog {
public:
    ConfigDialog(Gtk::Window& parent);
    void apply();

private:
    void fill_rom_row(RomRow& row, const char* label, const char* name, const char (*texts)[100],
                      int count, uint32_t value, int custom_entry, const std::string& path);
    void add_row(Gtk::Widget& label, Gtk::Widget& control, int row);
    void set_custom_enabled(bool on);
    void update_rom_rows();
    void update_notes();
    void on_browse(RomRow& row);

    // Index into machine_cfg of the current choice: 0 to 2 for a standard model, or CUSTOM_CONFIG.
    uint32_t new_cfg = 0;
    // The standard model that returns when the user leaves the custom configuration.
    uint32_t new_cfg_backup = 0;
    // The ROM numbers here follow the lists at once; palette and RAM size are filled in by
    // apply().
    MachineConfig new_custom_cfg{};
    // Follows custom_radio, and lets its handler tell a real change from a repeated signal.
    bool custom_on = false;

    Gtk::RadioButton standard_radio, custom_radio;
    Gtk::ComboBoxText model_list;
    Gtk::Label model_note;   // the standard model: its ROM, RAM, clock and picture rate
    Gtk::Label clock_unit{"Hz"};
    Gtk::Frame custom_frame;
    Gtk::Grid grid;
    RomRow basic, expansion, charset;
    Gtk::Label palette_label, ram_label, pattern_label, clock_label;
    Gtk::Label pattern_hint{"a byte, 0 to 255, or Random"};
    Gtk::ComboBoxText palette_list, ram_list;
    // `true` gives these boxes a text entry for values not in the list, which is why they are read
    // through get_entry() and not by row number.
    Gtk::ComboBoxText pattern_box{true}, clock_box{true};
    Gtk::CheckButton cycle_check;
};

// The widgets get their first values before any signal is connected, so filling them runs no
// handler and cannot alter the working copy.
ConfigDialog::ConfigDialog(Gtk::Window& parent)
    : Gtk::Dialog("Machine configuration", parent, true),
      standard_radio("_Standard machine configuration", true),
      custom_radio("_Custom machine configuration", true),
      cycle_check("_Cycle based emulation", true) {
    set_name("machine-configuration");
    set_resizable(false);
    set_border_width(6);
    new_cfg = new_cfg_backup = active_machine_cfg;
    new_custom_cfg = machine_cfg[CUSTOM_CONFIG];

    Gtk::RadioButton::Group group = standard_radio.get_group();
    custom_radio.set_group(group);
    standard_radio.set_name("standard");
    custom_radio.set_name("custom");
    model_list.set_name("model");
    for (int i = 0; i < 3; ++i) model_list.append(models[i]);
    // With the custom configuration in use the list shows the first model, the one that
    // "Standard" then selects.
    model_list.set_active(new_cfg < 3 ? static_cast<int>(new_cfg) : 0);
    // The backup must be a standard model, or leaving the custom configuration would select it
    // again. 0 matches the row shown in the list.
    if (new_cfg >= 3) new_cfg_backup = 0;

    grid.set_row_spacing(6);
    grid.set_column_spacing(8);
    grid.set_border_width(8);
    fill_rom_row(basic, "_BASIC ROM set", "basic-rom", basic_roms, 4, new_custom_cfg.basic_rom,
                 CUSTOM_BASIC, memory_get_basic_rom_path());
    fill_rom_row(expansion, "_Expansion EPROM", "expansion-rom", exp_roms, 3,
                 new_custom_cfg.expansion_rom, CUSTOM_EXPANSION, memory_get_eprom_path());
    fill_rom_row(charset, "_Character ROM", "char-rom", char_roms, 4, new_custom_cfg.char_rom,
                 CUSTOM_CHARSET, video_get_custom_charset_path());
    // Shared by all rows of the grid: the ROMs take 0 to 2, then palette 3, RAM 4 and clock 5.
    // Columns are label, control, button or unit, path and note.
    int row = 0;
    for (RomRow* r : {&basic, &expansion, &charset}) {
        add_row(r->label, r->list, row);
        grid.attach(r->browse, 2, row);
        grid.attach(r->path, 3, row);
        grid.attach(r->note, 4, row);
        ++row;
    }

    palette_label.set_text_with_mnemonic("_Palette");
    palette_list.set_name("palette");
    for (const auto& text : palette_type) palette_list.append(text);
    // Only the lowest bit picks the entry, so the index is 0 or 1 whatever number is stored.
    palette_list.set_active(static_cast<int>(new_custom_cfg.palette & 1));
    add_row(palette_label, palette_list, row++);

    ram_label.set_text_with_mnemonic("_RAM size");
    ram_list.set_name("ram");
    for (const auto& text : ram_size) ram_list.append(text);
    // Any code but 0 is 32 KB (the standard records hold 2).
    ram_list.set_active(new_custom_cfg.ram ? 1 : 0);
    add_row(ram_label, ram_list, row++);

    clock_label.set_text_with_mnemonic("_CPU frequency");
    clock_box.set_name("clock");
    clock_box.append("2215200");
    clock_box.append("2216750");
    clock_box.get_entry()->set_text(std::to_string(new_custom_cfg.cpu_clock));
    clock_unit.set_name("clock-unit");
    clock_unit.set_xalign(0.0f);
    // Attached before the next line advances `row`, so the unit stands beside the clock box.
    grid.attach(clock_unit, 2, row);
    add_row(clock_label, clock_box, row++);
    custom_frame.add(grid);
    custom_frame.set_label_widget(custom_radio);

    pattern_label.set_text_with_mnemonic("S_tartup pattern");
    pattern_box.set_name("pattern");
    for (const char* text : {"Random", "0", "32", "255"}) pattern_box.append(text);
    uint32_t pattern = memory_get_startup_pattern();
    // Any value from 256 up counts as random, including the 0xFFFFFFFF that apply() sets.
    pattern_box.get_entry()->set_text(pattern >= 256 ? "Random" : std::to_string(pattern));
    pattern_label.set_mnemonic_widget(pattern_box);
    cycle_check.set_name("cycle-based");
    cycle_check.set_active(g_bCycleBasedEngine != 0);

    auto* bottom = Gtk::make_managed<Gtk::Grid>();
    bottom->set_column_spacing(8);
    bottom->set_row_spacing(6);
    pattern_label.set_xalign(0.0f);
    bottom->attach(pattern_label, 0, 0);
    bottom->attach(pattern_box, 1, 0);
    pattern_hint.set_name("pattern-hint");
    bottom->attach(pattern_hint, 2, 0);
    bottom->attach(cycle_check, 0, 1, 2, 1);

    auto* area = get_content_area();
    area->set_spacing(8);
    area->set_border_width(8);
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    top->pack_start(standard_radio, Gtk::PACK_SHRINK);
    top->pack_start(model_list, Gtk::PACK_SHRINK);
    model_note.set_name("model-note");
    model_note.set_xalign(0.0f);
    model_note.set_line_wrap(true);
    model_note.set_max_width_chars(70);
    top->pack_start(model_note, Gtk::PACK_SHRINK);
    area->pack_start(*top, Gtk::PACK_SHRINK);
    area->pack_start(custom_frame, Gtk::PACK_SHRINK);
    area->pack_start(*bottom, Gtk::PACK_SHRINK);

    add_button("_Cancel", Gtk::RESPONSE_CANCEL)->set_name("cancel");
    add_button("_OK", Gtk::RESPONSE_OK)->set_name("ok");
    set_default_response(Gtk::RESPONSE_OK);

    if (new_cfg == CUSTOM_CONFIG) custom_radio.set_active(true);
    else standard_radio.set_active(true);
    // Called directly because the toggle handler is not connected yet; it sets custom_on and the
    // first state of the controls.
    set_custom_enabled(new_cfg == CUSTOM_CONFIG);

    // The number is taken over only in standard mode, so new_cfg cannot lose CUSTOM_CONFIG to a
    // change in this list.
    model_list.signal_changed().connect([this] {
        int i = model_list.get_active_row_number();
        if (i >= 0 && !custom_on) new_cfg = static_cast<uint32_t>(i);
        update_notes();
    });
    // With model 1 chosen, switching to custom saves 1 in new_cfg_backup and sets CUSTOM_CONFIG;
    // switching back restores 1.
    custom_radio.signal_toggled().connect([this] {
        bool on = custom_radio.get_active();
        if (on == custom_on) return;
        if (on) {
            new_cfg_backup = new_cfg;
            new_cfg = CUSTOM_CONFIG;
        } else {
            new_cfg = new_cfg_backup;
        }
        set_custom_enabled(on);
    });
    // A row number of -1 means no selection and keeps the old ROM. The rows are updated because
    // moving to or from the custom entry enables or disables the path.
    basic.list.signal_changed().connect([this] {
        int i = basic.list.get_active_row_number();
        if (i >= 0) new_custom_cfg.basic_rom = static_cast<uint32_t>(i);
        update_rom_rows();
    });
    expansion.list.signal_changed().connect([this] {
        int i = expansion.list.get_active_row_number();
        if (i >= 0) new_custom_cfg.expansion_rom = static_cast<uint32_t>(i);
        update_rom_rows();
    });
    charset.list.signal_changed().connect([this] {
        int i = charset.list.get_active_row_number();
        if (i >= 0) new_custom_cfg.char_rom = static_cast<uint32_t>(i);
        update_rom_rows();
    });
    // `r` is captured by value: the pointer variable ends with the loop, but the member it points
    // to does not.
    for (RomRow* r : {&basic, &expansion, &charset}) {
        r->browse.signal_clicked().connect([this, r] { on_browse(*r); });
        r->path.signal_changed().connect([this] { update_notes(); });
    }
    show_all_children();
    update_notes();
}

void ConfigDialog::fill_rom_row(RomRow& row, const char* label, const char* name,
                                const char (*texts)[100], int count, uint32_t value,
                                int custom_entry, const std::string& path) {
    row.label.set_text_with_mnemonic(label);
    row.list.set_name(name);
    for (int i = 0; i < count; ++i) row.list.append(texts[i]);
    // A stored number beyond the list shows the first entry, for example 7 in a list of 4.
    row.list.set_active(value < static_cast<uint32_t>(count) ? static_cast<int>(value) : 0);
    row.browse.set_name(std::string(name) + "-browse");
    row.path.set_name(std::string(name) + "-path");
    row.path.set_width_chars(24);
    row.path.set_text(path);
    row.custom_entry = custom_entry;
    row.note.set_name(std::string(name) + "-note");
    row.note.set_xalign(0.0f);
    row.note.set_line_wrap(true);
    row.note.set_max_width_chars(34);
}

// Puts the pair in columns 0 and 1. Linking the mnemonic makes Alt and the underlined letter move
// the focus to the control.
void ConfigDialog::add_row(Gtk::Widget& label, Gtk::Widget& control, int row) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&label)) {
        l->set_xalign(0.0f);
        l->set_mnemonic_widget(control);
    }
    grid.attach(label, 0, row);
    grid.attach(control, 1, row);
}

// custom_on is set first because update_rom_rows and update_notes, run at the end, both read it.
void ConfigDialog::set_custom_enabled(bool on) {
    custom_on = on;
    model_list.set_sensitive(!on);
    // Disabling custom_frame as a whole would also disable custom_radio, its label widget, and the
    // custom configuration could no longer be chosen.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{
             &basic.label, &basic.list, &expansion.label, &expansion.list, &charset.label,
             &charset.list, &palette_label, &palette_list, &ram_label, &ram_list, &clock_label,
             &clock_box})
        w->set_sensitive(on);
    update_rom_rows();
}

// Button and path need both the custom configuration and the list's custom entry, such as row 3
// for BASIC.
void ConfigDialog::update_rom_rows() {
    for (RomRow* r : {&basic, &expansion, &charset}) {
        bool file = custom_on && r->list.get_active_row_number() == r->custom_entry;
        r->browse.set_sensitive(file);
        r->path.set_sensitive(file);
    }
    update_notes();
}

// Reads the widgets and not the stored settings, so the notes describe choices and paths that are
// not applied yet.
void ConfigDialog::update_notes() {
    // `roles` is indexed by list entry, but only below `built_in`; the expansion row repeats its
    // one role just to fill the array. `size` is the exact length a custom file must have.
    struct Choice {
        RomRow& row;
        FirmwareRole roles[3];
        int built_in; // entries with a file of their own
        size_t size;
    } const choices[] = {
        {basic, {FirmwareRole::BasicV1, FirmwareRole::BasicV2, FirmwareRole::BasicV2sn}, 3, 16384},
        {expansion, {FirmwareRole::DiskRom, FirmwareRole::DiskRom, FirmwareRole::DiskRom}, 1, 8192},
        {charset, {FirmwareRole::Charset, FirmwareRole::CharsetGerman, FirmwareRole::Charset2}, 3, 2048},
    };
    for (const Choice& c : choices) {
        // An entry that is neither built in nor custom leaves the note empty: for the expansion
        // list, 0 is checked as the disk ROM, 2 as a file, and 1 gets no note.
        const int entry = c.row.list.get_active_row_number();
        std::string folders, note;
        if (entry >= 0 && entry < c.built_in)
            note = rom_note(c.roles[entry], folders);
        else if (entry == c.row.custom_entry)
            note = custom_rom_note(c.row.path.get_text(), c.size);
        c.row.note.set_text(custom_on ? note : "");
        c.row.note.set_tooltip_text(folders.empty() ? "" : "Looked for in:\n" + folders);
    }
    // The standard model: what it is, and whether its ROM is there.
    const int model = model_list.get_active_row_number();
    if (model < 0 || model > 2) return;
    const MachineConfig& m = machine_cfg[model];
    std::string folders;
    const FirmwareRole role = m.basic_rom == 1   ? FirmwareRole::BasicV2
                              : m.basic_rom == 2 ? FirmwareRole::BasicV2sn
                                                 : FirmwareRole::BasicV1;
    // A ROM number above 2 falls back to the first name, in step with the BasicV1 role chosen
    // above.
    std::string text = std::string(basic_roms[m.basic_rom < 3 ? m.basic_rom : 0]) + ", " +
                       (m.ram ? "32" : "16") + " KB RAM, processor at " + std::to_string(m.cpu_clock) +
                       " Hz, " + std::to_string(m.screen_freq) + " Hz picture.";
    if (const std::string missing = rom_note(role, folders); !missing.empty())
        text += "\n" + missing + "; the Prismora open firmware runs instead.";
    model_note.set_text(custom_on ? "" : text);
    model_note.set_tooltip_text(folders.empty() ? "" : "Looked for in:\n" + folders);
}

// A cancelled file dialog leaves the path alone. Setting the text fires the path's changed signal,
// which refreshes the notes.
void ConfigDialog::on_browse(RomRow& row) {
    std::string path;
    if (ui_select_file_kind(this, FileDialogKind::SelectRom, path)) row.path.set_text(path);
}

void ConfigDialog::apply() {
    // The old record and paths are copied before anything is overwritten, as the restart test
    // below compares against them.
    MachineConfig old_custom = machine_cfg[CUSTOM_CONFIG];
    std::string old_basic_path = memory_get_basic_rom_path();
    std::string old_eprom_path = memory_get_eprom_path();

    uint32_t restart_reqd = 0;
    if (new_cfg != active_machine_cfg) {
        restart_reqd = 1;
        active_machine_cfg = new_cfg;
    }
    // No selection is -1, which would become a huge unsigned number without the max; it counts as
    // entry 0.
    new_custom_cfg.palette = static_cast<uint32_t>(std::max(palette_list.get_active_row_number(), 0));
    // The list yields 0 or 1, so a stored code of 2 comes back as 1. The restart test compares
    // only zero with non-zero and sees no change in that.
    new_custom_cfg.ram = static_cast<uint32_t>(std::max(ram_list.get_active_row_number(), 0));
    // Stored even when a standard model is active, so the custom choices are kept for later. The
    // clock in it is still the old one.
    machine_cfg[CUSTOM_CONFIG] = new_custom_cfg;

    memory_set_basic_rom_path(basic.path.get_text());
    memory_set_eprom_path(expansion.path.get_text());
    video_set_custom_charset_path(charset.path.get_text().c_str());

    // A reference to the live record, so a new clock reaches the record passed to
    // machine_change_cfg.
    MachineConfig& custom = machine_cfg[CUSTOM_CONFIG];
    if (active_machine_cfg == CUSTOM_CONFIG) {
        uint32_t hz = leading_number(clock_box.get_entry()->get_text());
        // An empty or non-numeric text reads as 0, falls below the minimum and leaves the stored
        // clock as it was.
        if (hz >= CONFIG_MIN_CLOCK_HZ && hz <= CONFIG_MAX_CLOCK_HZ && hz != custom.cpu_clock) {
            machine_set_main_clock(hz);
            custom.cpu_clock = hz;
        }
        // Only what the machine's memory holds needs a restart; a ROM file counts when its
        // custom entry is in use.
        if (custom.basic_rom != old_custom.basic_rom ||
            custom.expansion_rom != old_custom.expansion_rom ||
            (custom.ram != 0) != (old_custom.ram != 0) ||
            (custom.basic_rom == CUSTOM_BASIC && memory_get_basic_rom_path() != old_basic_path) ||
            (custom.expansion_rom == CUSTOM_EXPANSION &&
             memory_get_eprom_path() != old_eprom_path))
            restart_reqd = 1;
    } else {
        // A standard model runs at its own clock; the text in the clock box is not read.
        machine_set_main_clock(machine_cfg[active_machine_cfg].cpu_clock);
    }

    g_bCycleBasedEngine = cycle_check.get_active() ? 1 : 0;
    std::string pattern = pattern_box.get_entry()->get_text();
    memory_set_startup_pattern(pattern == "Random" ? 0xFFFFFFFFu : leading_number(pattern));

    // Comes after all settings are written, because a restart refills the RAM and must find the
    // new start-up pattern and ROM paths in place.
    machine_change_cfg(&machine_cfg[active_machine_cfg], restart_reqd);
    if (ui_config_applied) ui_config_applied();
}

} // namespace

// Any response but OK, closing the window included, drops the working copy. After OK the hidden
// dialog must still exist, since apply() reads its widgets.
int ui_machine_config(Gtk::Window& parent) {
    ConfigDialog dialog(parent);
    int response = dialog.run();
    dialog.hide();
    if (response != Gtk::RESPONSE_OK) return 0;
    dialog.apply();
    return 1;
}
