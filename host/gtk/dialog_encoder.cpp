// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder choice of AVI recordings.
#include "host/gtk/dialog_encoder.h"

#include <gtkmm.h>

// Shows the offered encoders in a modal list and turns the highlighted row into an index in the
// caller's vector. Each row stores its own index in a column that is not displayed, and that
// number is returned on OK. The hook declared here is called between showing the dialog and
// running its loop.
void (*ui_choose_encoder_shown)(Gtk::Dialog& dialog) = nullptr;

namespace {

// Adding the columns registers them with the record, which must happen before the list store is
// created from it.
class EncoderColumns : public Gtk::TreeModel::ColumnRecord {
public:
    Gtk::TreeModelColumn<int> index;
    Gtk::TreeModelColumn<Glib::ustring> name;
    Gtk::TreeModelColumn<Glib::ustring> kind;
    Gtk::TreeModelColumn<Glib::ustring> description;
    EncoderColumns() {
        add(index);
        add(name);
        add(kind);
        add(description);
    }
};

} // namespace

int ui_choose_encoder(Gtk::Window& parent, const std::vector<AviEncoder>& offered, int preselected) {
    if (offered.empty()) return -1;
    Gtk::Dialog dialog("Video encoder", parent, true);
    dialog.set_name("encoder-dialog");
    dialog.add_button("_Cancel", Gtk::RESPONSE_CANCEL);
    dialog.add_button("_OK", Gtk::RESPONSE_OK);
    dialog.set_default_response(Gtk::RESPONSE_OK);

    EncoderColumns columns;
    auto store = Gtk::ListStore::create(columns);
    for (size_t i = 0; i < offered.size(); ++i) {
        auto row = *store->append();
        row[columns.index] = static_cast<int>(i);
        row[columns.name] = offered[i].name;
        row[columns.kind] = offered[i].lossless ? "lossless" : "lossy";
        row[columns.description] = offered[i].description;
    }
    Gtk::TreeView view(store);
    view.set_name("encoder-list");
    view.append_column("Encoder", columns.name);
    view.append_column("Kind", columns.kind);
    view.append_column("Description", columns.description);
    // An index outside the list falls back to the first encoder: with 3 offered, both -1 and 3
    // become 0, so the path below names an existing row.
    if (preselected < 0 || preselected >= static_cast<int>(offered.size())) preselected = 0;
    Gtk::TreePath path;
    path.push_back(preselected);
    view.get_selection()->select(path);
    view.set_cursor(path);
    // Activating a row, as a double-click does, answers the dialog like the OK button.
    view.signal_row_activated().connect(
        [&dialog](const Gtk::TreePath&, Gtk::TreeViewColumn*) { dialog.response(Gtk::RESPONSE_OK); });

    Gtk::Label label("Encoder for the video stream of the recording:");
    label.set_xalign(0);
    Gtk::ScrolledWindow scroll;
    scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll.set_min_content_height(200);
    scroll.add(view);
    Gtk::Box* area = dialog.get_content_area();
    area->set_spacing(6);
    area->set_border_width(8);
    area->pack_start(label, Gtk::PACK_SHRINK);
    area->pack_start(scroll, Gtk::PACK_EXPAND_WIDGET);
    dialog.show_all();
    // Comes after show_all, so the hook finds the widgets built and visible.
    if (ui_choose_encoder_shown) ui_choose_encoder_shown(dialog);
    int response = dialog.run();
    if (response != Gtk::RESPONSE_OK) return -1;
    auto selected = view.get_selection()->get_selected();
    // OK can be pressed with no row selected, which counts as a cancel.
    if (!selected) return -1;
    return (*selected)[columns.index];
}
