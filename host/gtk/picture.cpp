// The picture area of the main window.
#include "host/gtk/picture.h"

#include <gtkmm.h>

#include <cstring>

#include "host/dib.h"
#include "host/display.h"
#include "host/preferences.h"
#include "monitor/monitor.h"
#include "monitor/ui-monitor.h"

void screen_rect_recalc(ScreenRect& r) {
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const int32_t w43 = (4 * h + 1) / 3, h43 = (3 * w + 2) / 4;
    if (w43 < w) {
        r.left += (w - w43 + 1) / 2;
        r.right = r.left + w43;
    } else if (h43 < h) {
        r.top += (h - h43 + 1) / 2;
        r.bottom = r.top + h43;
    }
}

namespace {

constexpr int MARGIN = 4;

class PictureArea : public Gtk::DrawingArea {
public:
    Cairo::RefPtr<Cairo::ImageSurface> image;
    bool fullscreen = false;
    ScreenRect screen{};
    Pango::FontDescription font{"Monospace 10"};
    int cell_w = 0, cell_h = 0;

    PictureArea() { add_events(Gdk::BUTTON_PRESS_MASK | Gdk::SCROLL_MASK); }

    void convert(const Dib* dib) {
        if (!dib || !dib->pixels) return;
        const int w = static_cast<int>(dib->width), h = static_cast<int>(dib->height);
        if (!image || image->get_width() != w || image->get_height() != h)
            image = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h);
        image->flush();
        uint8_t* out = image->get_data();
        const int stride = image->get_stride();
        const uint32_t bpp = dib_bits_per_pixel(dib);
        const uint32_t row_bytes = dib_row_bytes(dib);
        uint32_t lut[256] = {};
        if (bpp <= 8 && dib->colour_table) {
            const uint32_t entries = 1u << bpp;
            for (uint32_t i = 0; i < entries; ++i) {
                const uint8_t* e = dib->colour_table + 4 * i; // blue, green, red, 0
                lut[i] = (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
            }
        }
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = dib->pixels + static_cast<size_t>(y) * row_bytes;
            auto* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * stride);
            if (bpp == 8) {
                for (int x = 0; x < w; ++x) dst[x] = lut[src[x]];
            } else if (bpp == 1) {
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
        if (g_bDebug) {
            draw_monitor(cr, width, height);
            return true;
        }
        if (!image) return true;
        if (!fullscreen) {
            cr->set_source(image, MARGIN, MARGIN);
            cr->paint();
            return true;
        }
        screen = {0, 0, width, height};
        screen_rect_recalc(screen);
        const double sx = double(screen.right - screen.left) / image->get_width();
        const double sy = double(screen.bottom - screen.top) / image->get_height();
        cr->save();
        cr->translate(screen.left, screen.top);
        cr->scale(sx, sy);
        cr->set_source(image, 0, 0);
        auto pattern = cr->get_source();
        Cairo::RefPtr<Cairo::SurfacePattern>::cast_dynamic(pattern)->set_filter(
            g_SmoothScaling ? Cairo::FILTER_GOOD : Cairo::FILTER_NEAREST);
        cr->paint();
        cr->restore();
        return true;
    }

private:
    void draw_monitor(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        auto layout = create_pango_layout("M");
        layout->set_font_description(font);
        if (!cell_w) {
            Pango::Rectangle ink, logical;
            layout->get_pixel_extents(ink, logical);
            cell_w = logical.get_width() > 0 ? logical.get_width() : 8;
            cell_h = logical.get_height() > 0 ? logical.get_height() : 16;
        }
        const int rows = height / cell_h, cols = width / cell_w;
        if (rows != monitor_get_rows() || cols != monitor_get_cols()) {
            monitor_set_screen_params(rows, cols);
            monitor_update(); // formats the page for the new size and asks for a repaint
        }
        const MonitorGrid& grid = monitor_get_grid();
        cr->set_source_rgb(1, 1, 1);
        for (int r = 0; r < grid.rows; ++r) {
            std::string_view row = grid.row(r);
            std::string text(row);
            // The grid holds the machine's bytes; show what is not printable ASCII as a dot.
            for (char& c : text)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '.';
            layout->set_text(text);
            cr->move_to(0, r * cell_h);
            layout->show_in_cairo_context(cr);
        }
        if (grid.separator_row > 0) {
            cr->rectangle(0, grid.separator_row * cell_h - 1, width, 1);
            cr->fill();
        }
    }
};

PictureArea& area() {
    static PictureArea* a = new PictureArea();
    return *a;
}

} // namespace

Gtk::Widget& picture_widget() { return area(); }

void picture_set_canvas_size(uint32_t width, uint32_t height) {
    if (area().fullscreen)
        area().set_size_request(-1, -1);
    else
        area().set_size_request(static_cast<int>(width) + 2 * MARGIN,
                                static_cast<int>(height) + 2 * MARGIN);
}

void picture_set_fullscreen(bool on) {
    area().fullscreen = on;
    if (canvas) picture_set_canvas_size(canvas->width, canvas->height);
    area().queue_draw();
}

void dib_draw(const Dib* dib) { area().convert(dib); }

void picture_present() {
    if (g_bDebug)
        area().queue_draw();
    else
        dib_draw(canvas);
}

ScreenRect picture_screen_rect() { return area().screen; }
