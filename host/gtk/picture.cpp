// SPDX-License-Identifier: GPL-3.0-or-later
// The picture area of the main window.
#include "host/gtk/picture.h"

#include <gtkmm.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "host/dib.h"
#include "host/display.h"
#include "monitor/monitor.h"
#include "monitor/ui-monitor.h"
#include "video/video_cgenie.h"

namespace {

class PictureArea : public Gtk::DrawingArea {
public:
    Cairo::RefPtr<Cairo::ImageSurface> image;
    bool fullscreen = false;
    // Written by on_draw in full screen and kept afterwards; all zero until the first such paint.
    ScreenRect screen{};

    // A GTK drawing area gets no button or scroll events unless it asks for them.
    PictureArea() { add_events(Gdk::BUTTON_PRESS_MASK | Gdk::SCROLL_MASK); }

    // A null bitmap, or one without pixels, leaves the previous image in place and asks for no
    // repaint.
    void convert(const Dib* dib) {
        if (!dib || !dib->pixels) return;
        const int w = static_cast<int>(dib->width), h = static_cast<int>(dib->height);
        if (!image || image->get_width() != w || image->get_height() != h)
            image = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h);
        // Cairo requires a flush before its pixels are touched directly, and mark_dirty afterwards
        // so that it drops any cached copy.
        image->flush();
        uint8_t* out = image->get_data();
        // Cairo may pad its rows, so the output steps by the stride and not by w * 4; the source
        // steps by its own row size.
        const int stride = image->get_stride();
        const uint32_t bpp = dib_bits_per_pixel(dib);
        const uint32_t row_bytes = dib_row_bytes(dib);
        uint32_t lut[256] = {};
        // One bit per pixel fills 2 entries, eight bits fill 256. Without a colour table the
        // entries stay 0, which is black.
        if (bpp <= 8 && dib->colour_table) {
            const uint32_t entries = 1u << bpp;
            for (uint32_t i = 0; i < entries; ++i) {
                const uint8_t* e = dib->colour_table + 4 * i; // blue, green, red, 0
                // RGB24 wants red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: the bytes
                // 10, 20, 30 (hex) become 0x302010.
                lut[i] = (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
            }
        }
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = dib->pixels + static_cast<size_t>(y) * row_bytes;
            auto* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * stride);
            if (bpp == 8) {
                for (int x = 0; x < w; ++x) dst[x] = lut[src[x]];
            } else if (bpp == 1) {
                // The leftmost pixel is the highest bit. For x = 10 this reads byte 1 and shifts
                // by 7 - 2 = 5, the third bit from the left.
                for (int x = 0; x < w; ++x) dst[x] = lut[(src[x >> 3] >> (7 - (x & 7))) & 1];
            } else if (bpp == 32) {
                std::memcpy(dst, src, static_cast<size_t>(w) * 4);
                for (int x = 0; x < w; ++x) dst[x] &= 0x00FFFFFFu;
            }
        }
        image->mark_dirty();
        queue_draw();
    }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        const int width = get_allocated_width(), height = get_allocated_height();
        cr->set_source_rgb(0, 0, 0);
        cr->paint();
        // The monitor replaces the picture, so drawn and screen keep the values of the last
        // picture paint.
        if (g_bDebug) {
            draw_monitor(cr, width, height);
            return true;
        }
        if (!image) return true;
        const int iw = image->get_width(), ih = image->get_height();
        drawn = view_place(width, height, iw, ih, fullscreen ? 0 : VIEW_MARGIN,
                           view.integer_scaling != 0);
        // Right and bottom are exclusive: x = 100 with a width of 800 gives a right edge of 900.
        if (fullscreen)
            screen = {drawn.x, drawn.y, drawn.x + drawn.width, drawn.y + drawn.height};
        // A zero scale factor would give a matrix that cannot be inverted and put the cairo
        // context into an error state.
        if (drawn.width <= 0 || drawn.height <= 0) return true;
        if (drawn.width == iw && drawn.height == ih) {
            cr->set_source(image, drawn.x, drawn.y);
            cr->paint();
            return true;
        }
        cr->save();
        // The clip is set in area coordinates, before the scaling. paint() fills the whole clip,
        // and with EXTEND_PAD it would otherwise smear the picture's edge pixels over the black
        // margins.
        cr->rectangle(drawn.x, drawn.y, drawn.width, drawn.height);
        cr->clip();
        cr->translate(drawn.x, drawn.y);
        cr->scale(double(drawn.width) / iw, double(drawn.height) / ih);
        cr->set_source(image, 0, 0);
        // Whole multiples stay sharp; a fitted picture is smooth when the user asks for it.
        const bool smooth = !view.integer_scaling && view.smooth_scaling;
        auto pattern = Cairo::RefPtr<Cairo::SurfacePattern>::cast_dynamic(cr->get_source());
        pattern->set_filter(smooth ? Cairo::FILTER_GOOD : Cairo::FILTER_NEAREST);
        // Smoothing at the border then mixes with the nearest edge pixel instead of with
        // transparency, which would darken the rim.
        pattern->set_extend(Cairo::EXTEND_PAD);
        cr->paint();
        cr->restore();
        return true;
    }

private:
    // The font's cell at a given pixel size, measured once per size.
    std::pair<int, int> cell_of(int px) {
        auto it = cells.find(px);
        if (it != cells.end()) return it->second;
        Pango::FontDescription font("Monospace");
        font.set_absolute_size(px * PANGO_SCALE);
        auto layout = create_pango_layout("M");
        layout->set_font_description(font);
        Pango::Rectangle ink, logical;
        layout->get_pixel_extents(ink, logical);
        // The fallback keeps both sizes above zero, since callers divide by them: 13 pixels gives
        // a cell of 7 by 15.
        std::pair<int, int> cell{logical.get_width() > 0 ? logical.get_width() : px / 2 + 1,
                                 logical.get_height() > 0 ? logical.get_height() : px + 2};
        cells[px] = cell;
        return cell;
    }

    // The largest font that still gives 80 columns (and the whole key line) and 26 rows plus
    // the key line, but never smaller than a 10-point font (13 pixels) nor larger than 64
    // pixels.
    int font_px_for(int width, int height) {
        constexpr int reference = 100;
        const auto [rw, rh] = cell_of(reference);
        const int columns = std::max(80, static_cast<int>(keys_line(1000).size()));
        const int by_width = width * reference / (columns * rw);
        const int by_height = height * reference / (27 * rh);
        return std::clamp(std::min(by_width, by_height), 13, 64);
    }

    void draw_monitor(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        const int px = font_px_for(width, height);
        const auto [cw, ch] = cell_of(px);
        Pango::FontDescription font("Monospace");
        font.set_absolute_size(px * PANGO_SCALE);
        auto layout = create_pango_layout("");
        layout->set_font_description(font);
        const int cols = width / cw;
        const int rows = std::max(height / ch - 1, 0); // the bottom row is the key line
        monitor_layout.font_px = px;
        monitor_layout.cell_w = cw;
        monitor_layout.cell_h = ch;
        monitor_layout.rows = rows;
        monitor_layout.cols = cols;
        // Done just on a change of size: the update asks for a repaint, so doing it on each paint
        // would keep the area repainting.
        if (rows != monitor_get_rows() || cols != monitor_get_cols()) {
            monitor_set_screen_params(rows, cols);
            monitor_update(); // formats the page for the new size and asks for a repaint
        }
        // Read after the update above, so that the rows drawn are those of the new size.
        const MonitorGrid& grid = monitor_get_grid();
        cr->set_source_rgb(1, 1, 1);
        for (int r = 0; r < grid.rows; ++r) {
            // A copy, so that the dots put in below do not alter the monitor's grid.
            std::string text(grid.row(r));
            // The grid holds the machine's bytes; show what is not printable ASCII as a dot.
            for (char& c : text)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '.';
            layout->set_text(text);
            cr->move_to(0, r * ch);
            layout->show_in_cairo_context(cr);
        }
        // The line takes the last pixel row above the separator's text row; row 0 has no space
        // above it and gets none.
        if (grid.separator_row > 0) {
            cr->rectangle(0, grid.separator_row * ch - 1, width, 1);
            cr->fill();
        }
        // The key line: as many of the keys as the width holds, dark on light grey.
        monitor_layout.key_line = key_line(cols);
        // Measured from the bottom edge, so spare pixels fall between text and key line. With a
        // height of 610 and cells of 20, the 29 rows end at 580 and the key line starts at 590.
        const int top = height - ch;
        cr->set_source_rgb(0.75, 0.75, 0.75);
        cr->rectangle(0, top, width, ch);
        cr->fill();
        cr->set_source_rgb(0, 0, 0);
        layout->set_text(monitor_layout.key_line);
        cr->move_to(0, top);
        layout->show_in_cairo_context(cr);
    }

    // While an address is typed, the address and its keys; else the monitor's keys.
    static std::string key_line(int cols) {
        if (!monitor.entering_address) return keys_line(cols);
        static const char* const address_keys[] = {"Enter view", "F4 break there", "Esc cancel"};
        std::string line = " Go to address: " + monitor.address + "_";
        for (const char* k : address_keys) {
            std::string next = line + "  " + k;
            if (static_cast<int>(next.size()) > cols) break;
            line = next;
        }
        return line.substr(0, static_cast<size_t>(std::max(cols, 0)));
    }

    // The way out first; in the columns the font is chosen for every key fits.
    static std::string keys_line(int cols) {
        static const char* const keys[] = {
            "Esc leave", "Enter step", "F7 to RET", "F4 break", "G go to",
            "F1 regs",   "F2 mem",     "F8 dump",   "F9 disasm",
        };
        std::string line;
        for (const char* k : keys) {
            std::string next = line.empty() ? std::string(" ") + k : line + "  " + k;
            if (static_cast<int>(next.size()) > cols) break;
            line = next;
        }
        return line;
    }

    std::map<int, std::pair<int, int>> cells; // font pixel size -> cell width, height

public:
    PictureRect drawn{};
    MonitorLayout monitor_layout;
};

PictureArea& area() {
    // Made at the first call, which must come after GTK is initialised. The static holds a
    // pointer, so no destructor runs at program exit.
    static PictureArea* a = new PictureArea();
    return *a;
}

} // namespace

Gtk::Widget& picture_widget() { return area(); }

void picture_set_canvas_size(uint32_t width, uint32_t height) {
    if (area().fullscreen)
        area().set_size_request(-1, -1);
    else
        area().set_size_request(static_cast<int>(width) + 2 * VIEW_MARGIN,
                                static_cast<int>(height) + 2 * VIEW_MARGIN);
}

void picture_set_fullscreen(bool on) {
    // Set before the size is requested, because picture_set_canvas_size reads the flag.
    area().fullscreen = on;
    if (canvas) picture_set_canvas_size(canvas->width, canvas->height);
    area().queue_draw();
}

void dib_draw(const Dib* dib) { area().convert(dib); }

// A canvas made from the same picture as the one shown (the same bitmap, nothing marked
// dirty) is not converted and drawn again.
void picture_present() {
    static const Dib* shown_canvas = nullptr;
    static uint32_t shown_serial = 0;
    if (g_bDebug) {
        area().queue_draw();
        shown_canvas = nullptr;
        return;
    }
    if (!screen_dirty && canvas == shown_canvas && canvas_serial == shown_serial) return;
    dib_draw(canvas);
    shown_canvas = canvas;
    shown_serial = canvas_serial;
}

PictureRect picture_drawn_rect() { return area().drawn; }

ScreenRect picture_screen_rect() { return area().screen; }

const MonitorLayout& picture_monitor_layout() { return area().monitor_layout; }
