// SPDX-License-Identifier: GPL-3.0-or-later
// The status bar of the main window.
#include "host/gtk/statusbar.h"

#include <gtkmm.h>

#include <algorithm>
#include <string>

namespace {

// Draws the four-part bar and keeps everything it shows: the texts, the selected LED and whether
// the bar is currently in use. The free functions below change that state through the one shared
// object from bar() and queue a repaint, and on_draw later paints from it. Drawing, tooltips and
// the cut-short test take their part edges from the same helpers, so they agree on where a part
// lies.
class StatusBarArea : public Gtk::DrawingArea {
public:
    StatusBarArea() {
        set_size_request(-1, STATUS_BAR_ROWS);
        // GTK emits the query-tooltip signal only for widgets that have this flag set.
        set_has_tooltip(true);
        signal_query_tooltip().connect(sigc::mem_fun(*this, &StatusBarArea::tooltip_for));
    }

    std::string part[4];
    int led_state = 0;
    bool exists = true;
    int counter_edge = 0; // measured at the first drawing

    // The right edges of the parts: the counter's part as wide as its widest text.
    int edge(int i) {
        // Only 0 to 2 are valid here; part 3 has no fixed edge, and part_span gives it the
        // widget's width.
        if (i != 2) return STATUS_PART_EDGES[i];
        if (counter_edge == 0) {
            int tw = 0, th = 0;
            create_pango_layout("0000 100%")->get_pixel_size(tw, th);
            // The 12 pixels cover the 8 that layout_of keeps free, plus 4 spare. A 70-pixel text
            // gives max(248, 176 + 70 + 12) = 258. The result is kept, so the edge is measured
            // once.
            counter_edge = std::max(STATUS_PART_EDGES[2], STATUS_PART_EDGES[1] + tw + 12);
        }
        return counter_edge;
    }
    // Left and right edge of part i for the current width.
    void part_span(int i, int& left, int& right) {
        const int width = get_allocated_width();
        left = i == 0 ? 0 : edge(i - 1);
        right = i < 3 ? edge(i) : width;
    }
    // The text of part i laid out in its part; null when the part is too narrow for any.
    Glib::RefPtr<Pango::Layout> layout_of(int i) {
        int left, right;
        part_span(i, left, right);
        // In a narrow window the last part can even have a negative width, which ends here too.
        if (right - left <= 8) return {};
        auto layout = create_pango_layout(part[i]);
        layout->set_width((right - left - 8) * Pango::SCALE);
        layout->set_ellipsize(Pango::ELLIPSIZE_END);
        layout->set_single_paragraph_mode(true);
        return layout;
    }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        const int width = get_allocated_width();
        const int height = get_allocated_height();
        auto style = get_style_context();
        style->render_background(cr, 0, 0, width, height);

        // Part borders: a shadow line before each edge, a highlight after it.
        for (int edge : {this->edge(0), this->edge(1), this->edge(2)}) {
            cr->set_source_rgb(0.55, 0.55, 0.55);
            cr->rectangle(edge - 1, 2, 1, height - 4);
            cr->fill();
            cr->set_source_rgb(1, 1, 1);
            cr->rectangle(edge, 2, 1, height - 4);
            cr->fill();
        }

        Gdk::RGBA fg = style->get_color(get_state_flags());
        // Part 1 is left out because draw_leds fills it.
        for (int i : {0, 2, 3}) {
            if (part[i].empty()) continue;
            int left, right;
            part_span(i, left, right);
            auto layout = layout_of(i);
            if (!layout) continue;
            int tw, th;
            layout->get_pixel_size(tw, th);
            // Without the restore the clips would intersect, and the parts after the first would
            // lose their text.
            cr->save();
            cr->rectangle(left, 0, right - left, height);
            cr->clip();
            Gdk::Cairo::set_source_rgba(cr, fg);
            cr->move_to(left + 4, (height - th) / 2);
            layout->show_in_cairo_context(cr);
            cr->restore();
        }
        draw_leds(cr, height);
        return true;
    }

    bool tooltip_for(int x, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        for (int i : {0, 2, 3}) {
            int left, right;
            part_span(i, left, right);
            // The right edge belongs to the next part, so x = 80 is already in the LED part and
            // gives no tooltip.
            if (x >= left && x < right && !part[i].empty()) {
                tooltip->set_text(part[i]);
                return true;
            }
        }
        return false;
    }

private:
    void draw_leds(const Cairo::RefPtr<Cairo::Context>& cr, int height) {
        // LEDs are placed from the bottom edge, so extra height goes above them. At height 24 the
        // first one spans x 90 to 103 and y 10 to 18.
        const int top = height - STATUS_BAR_ROWS;
        for (int i = 0; i < 4; ++i) {
            const int x0 = LED_PART_OFFSET + 10 + 20 * i, x1 = LED_PART_OFFSET + 23 + 20 * i;
            const int y0 = top + 2 + STATUS_BAR_ROWS / 3, y1 = top + 2 + 2 * STATUS_BAR_ROWS / 3;
            // Sunken frame: shadow up the left side and along the top, highlight down the
            // right side and along the bottom.
            cr->set_source_rgb(0.55, 0.55, 0.55);
            cr->rectangle(x0 - 1, y0 - 1, 1, y1 - y0 + 1);
            cr->rectangle(x0 - 1, y0 - 1, x1 - x0 + 1, 1);
            cr->fill();
            cr->set_source_rgb(1, 1, 1);
            cr->rectangle(x1, y0 - 1, 1, y1 - y0 + 2);
            cr->rectangle(x0 - 1, y1, x1 - x0 + 2, 1);
            cr->fill();
            // A state outside 0 to 3 matches no LED and leaves all four black.
            if (i == led_state)
                cr->set_source_rgb(1, 0, 0);
            else
                cr->set_source_rgb(0, 0, 0);
            cr->rectangle(x0, y0, x1 - x0, y1 - y0);
            cr->fill();
        }
    }
};

// Made on the first call, which must come after GTK is initialised, and never deleted here.
StatusBarArea& bar() {
    static StatusBarArea* area = new StatusBarArea();
    return *area;
}

} // namespace

Gtk::Widget& statusbar_widget() { return bar(); }

void CreateStatusBar() {
    StatusBarArea& b = bar();
    // The bar starts out existing, so this acts only after DestroyStatusBar. Texts and LED start
    // afresh, and callers must send them again.
    if (b.exists) return;
    b.exists = true;
    for (std::string& p : b.part) p.clear();
    b.led_state = 0;
    b.show();
}

void DestroyStatusBar() {
    StatusBarArea& b = bar();
    b.exists = false;
    b.hide();
}

int StatusBarHeight() { return bar().exists ? STATUS_BAR_ROWS : 0; }

void StatusBarRedraw() {
    if (bar().exists) bar().queue_draw();
}

void led_redraw(uint32_t update) {
    if (!bar().exists) return;
    if (update) statusbar_led_update(bar().led_state);
    bar().queue_draw();
}

void statusbar_text(const char* text) { statusbar_part_text(3, text); }

void statusbar_part_text(int part, const char* text) {
    StatusBarArea& b = bar();
    // Part 1 takes no text, and texts sent while the bar is away are dropped.
    if (!b.exists || part < 0 || part > 3 || part == 1) return;
    // Unchanged text costs no repaint. The comparison needs a non-null pointer.
    if (b.part[part] == text) return;
    b.part[part] = text;
    b.queue_draw();
}

void statusbar_led_update(int drive) {
    StatusBarArea& b = bar();
    bool changed = b.led_state != drive;
    // Stored even while the bar is hidden, though CreateStatusBar then resets it to 0.
    b.led_state = drive;
    if (b.exists && changed) b.queue_draw();
}

bool statusbar_part_shown_whole(int part) {
    if (part < 0 || part > 3) return false;
    // Uses the layout that drawing uses; a part too narrow for one counts as not whole.
    auto layout = bar().layout_of(part);
    return layout && !layout->is_ellipsized();
}

const char* statusbar_get_part_text(int part) {
    // The pointer refers to the stored string, so it holds only until that part's text changes.
    return part >= 0 && part < 4 ? bar().part[part].c_str() : "";
}

int statusbar_led_state() {
    int s = bar().led_state;
    return s >= 0 && s <= 3 ? s : -1;
}
