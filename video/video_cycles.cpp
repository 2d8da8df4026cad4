// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle-based video engine: the processor runs a frame's budget in one go and the beam
// follows it, one character clock per two processor cycles, counting as the MC6845 counts, in
// strides up to each write that changes what it shows and to the end (or one instruction at a
// time, video_cycles_exact); frames that would store what the last one stored are not drawn
// again.
#include "video/video_cycles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "machine/mem_cgenie.h"
#include "machine/state_io.h"
#include "video/crtc.h"
#include "video/video_render.h"

CycleEngine cycle_engine{frame_buffer, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0};

namespace {
CycleEngine& e = cycle_engine;
uint8_t* const picture_end = frame_buffer + VIDEO_WIDTH * VIDEO_HEIGHT;
uint8_t* const buffer_end = frame_buffer + FRAME_BUFFER_SIZE;

// Frames the beam need not draw. A frame (from one frame end to the next) whose beam starts
// as the last one's did, with the same memory, controller values and latches as the last
// frame had throughout, stores exactly what that frame stored: frame_buffer already holds it,
// and the beam only moves its counters. Each store of a frame lands where a later store of the
// same frame or the previous frame's would, so what the skipped cells would have left is the
// previous frame's picture everywhere but near the beam, where a line's cells run on into the
// next row before that row is drawn. That band is drawn whenever the engine hands the picture
// back (the end of a run, before a write that changes the picture), from the beam as it was
// at a retrace a few lines back, and put back as it was when the beam goes on skipping.

// The controller's values and the latches the beam reads.
constexpr size_t setting_count = 18;
using Settings = std::array<uint32_t, setting_count>;

// Where in Settings the cursor's blink phase is.
constexpr size_t blink_setting = 13;

// The settings but for the cursor's blink phase.
Settings without_blink(Settings s) {
    s[blink_setting] = 0;
    return s;
}

Settings current_settings() {
    return {crtc.horizontal_total, crtc.horizontal_displayed, crtc.hsync_position,
            crtc.sync_width,       crtc.vertical_displayed,   crtc.vsync_position,
            crtc.vertical_total,   crtc.vertical_adjust,      crtc.max_raster,
            crtc.cursor_start,     crtc.cursor_end,           crtc.start_address,
            crtc.cursor_address,   crtc.cursor_on,            video_mode,
            video_charset_selected, video_graphic_background_selected,
            static_cast<uint32_t>(hires_palette[0] | hires_palette[1] << 8 |
                                  hires_palette[2] << 16 | hires_palette[3] << 24)};
}

// The memory the beam reads: video RAM, colour and character RAM, the character generator.
struct PictureMemory {
    uint8_t video[0x4000];
    uint8_t colour_and_characters[0x800];
    uint8_t charset[sizeof current_charset];
};

void take_memory(PictureMemory& m) {
    std::memcpy(m.video, memory + 0x4000, sizeof m.video);
    std::memcpy(m.colour_and_characters, memory + 0xF000, sizeof m.colour_and_characters);
    std::memcpy(m.charset, current_charset, sizeof m.charset);
}

bool same_memory(const PictureMemory& m) {
    return std::memcmp(m.video, memory + 0x4000, sizeof m.video) == 0 &&
           std::memcmp(m.colour_and_characters, memory + 0xF000,
                       sizeof m.colour_and_characters) == 0 &&
           std::memcmp(m.charset, current_charset, sizeof m.charset) == 0;
}

// Every field of the beam, as numbers.
using BeamFields = std::array<uint64_t, 15>;
BeamFields beam_fields_of(const CycleEngine& b) {
    return {static_cast<uint64_t>(b.beam - frame_buffer), b.video_update_line, b.blanking_state,
            b.border_enable, b.character_column, b.character_line, b.additional_line_count,
            b.video_row_address, b.video_matrix_address, b.video_matrix_latch,
            b.video_vsync_count, b.video_hsync_count,
            static_cast<uint32_t>(b.vert_adj_average_lines), std::bit_cast<uint64_t>(b.lp_accu),
            b.leftover};
}

// What decides the stores of the frame that starts at a frame end: the beam (its processor
// cycle left over aside, and the centring by what the next frame end makes of it) and where in
// its clock the frame ended.
BeamFields frame_start_key(const CycleEngine& b, uint32_t site) {
    BeamFields k = beam_fields_of(b);
    k[13] = static_cast<uint32_t>(crtc_centring(b.lp_accu));
    k[14] = site;
    return k;
}

struct BeamMark {
    CycleEngine beam;
    uint64_t clocks; // since skipping began
};
// A store of the cursor's cell: in which clock of its frame, where, and what it showed (the
// cell's controller address and scan line).
struct CursorStore {
    uint64_t clock;
    uint8_t* at;
    uint32_t address, row;
    uint32_t line; // the frame's output row it is in
};
// A frame stores the cursor's cell at most this many times (its lines, and the cell again
// where the addresses repeat); one that stores it more often is not noted.
constexpr size_t cursor_store_limit = 64;
// A band drawn from this many retraces back covers every cell stored ahead of the beam: a
// line stores at most 256 cells, fewer pixels than six rows hold.
constexpr uint32_t band_retraces = 7;

struct Skipping {
    bool tracked = true;  // writes that change the picture are reported (not one at a time)
    bool outside = false; // a rare step called from outside the engine
    bool clean = false;   // nothing the beam reads changed since the frame began
    bool pending = false; // the frame is skipped from the end of the frame end's clock
    bool skipping = false;
    // A write reported that may change what the beam reads (a ROM trap, a port written with
    // the value it has, ...): whether it did is seen at the next report or the run's end.
    bool unsure = false;
    uint32_t unsure_count = 0; // this frame; past a few the frame is drawn
    Settings settings{};
    PictureMemory memory_seen; // the memory as the frame began
    BeamFields key{};
    // The store made in the frame end's clock before skipping began: undone while skipping.
    bool first_stored = false;
    uint8_t* first_at = nullptr;
    uint64_t first_pixels = 0, first_old = 0;
    CycleEngine from{}; // the beam where skipping began
    uint64_t clocks = 0; // clocks skipped since then
    // The beam at the end of each retrace's clock of a skipped frame. A later frame with the
    // same start and controller values takes the same course: its beam is moved from one
    // noted retrace to the next instead of clock by clock.
    std::vector<BeamMark> marks;
    uint64_t retraces = 0; // since skipping began
    bool noting = false;   // the marks are being noted (else followed)
    bool course_known = false;
    BeamFields course_key{};
    Settings course_settings{};
    // The cursor's blink changes only the cursor's cell: a frame that starts as the last one
    // did but for the blink phase is skipped too, its cursor stores made again as the beam
    // passes them. They are those of the last frame drawn from its start with the same start
    // and settings but for the blink.
    bool recording = false; // this frame is drawn from its start: its cursor stores noted
    bool recorded_whole = false;
    BeamFields recording_key{};
    Settings recording_settings{};
    bool cursor_known = false;
    BeamFields cursor_key{};
    Settings cursor_settings{};
    std::vector<CursorStore> cursor_stores;
    bool cursor_redrawing = false; // this skipped frame stores the cursor's cell again
    size_t cursor_next = 0;        // the next of them
    // The band drawn over the previous frame's picture, and what it covered.
    bool band_drawn = false;
    uint8_t* band_at = nullptr;
    std::vector<uint8_t> band_under;
    BeamFields left{}; // the beam as the engine last left it
};
Skipping sk;
} // namespace

void video_cycles_reset_centring() {
    e.vert_adj_average_lines = 0;
    e.lp_accu = 0.0;
}

namespace {

// The beam's hot state while clocks run, held in locals: the pixel stores go through a byte
// pointer, which could alias the records, so the records are brought up to date before any
// of the rarer steps (end of line, retrace, frame end) and read back after them.
struct Hot {
    uint8_t* beam;
    uint32_t column, address, hsync_count, blanking, border, row;
    // Constant between two instructions, unless a frame end changed the blink.
    uint32_t last_column;    // R0: the line ends after it
    uint32_t displayed;      // R1
    uint32_t hsync_position; // R2 + 1: the sync starts at column R2
    uint32_t hsync_width;    // clocks; 0 is no sync
    uint32_t cursor, cursor_on, cursor_start, cursor_end;
    uint32_t graphics;
    uint64_t background8;
};

// The controller's values and the latches, which an instruction may change.
inline void load_settings(Hot& h) {
    h.last_column = crtc.horizontal_total - 1;
    h.displayed = crtc.horizontal_displayed;
    h.hsync_position = crtc.hsync_position;
    h.hsync_width = crtc.sync_width & 0x0F;
    // The controller compares 14 bits of the cell's address with the cursor's.
    h.cursor = crtc.cursor_address & 0x3FFF;
    h.cursor_on = crtc.cursor_on;
    h.cursor_start = crtc.cursor_start;
    h.cursor_end = crtc.cursor_end;
    h.graphics = video_mode;
    h.background8 = video_pixels8(video_graphic_background_selected);
}

inline void load(Hot& h) {
    h.beam = e.beam;
    h.column = e.character_column;
    h.address = e.video_matrix_address;
    h.hsync_count = e.video_hsync_count;
    h.blanking = e.blanking_state;
    h.border = e.border_enable;
    h.row = e.video_row_address;
    load_settings(h);
}

inline void save(const Hot& h) {
    e.beam = h.beam;
    e.character_column = h.column;
    e.video_matrix_address = h.address;
    e.video_hsync_count = h.hsync_count;
    e.blanking_state = h.blanking;
    e.border_enable = h.border;
    e.video_row_address = h.row;
}

// Eight pixels stored at the beam by one clock taken the long way; a frame end's clock notes
// the store it makes before its frame is skipped.
void note_first_store(uint8_t* at, uint64_t pixels) {
    if (sk.first_stored) {
        sk.pending = false; // not a single store: the frame is drawn
        sk.cursor_redrawing = false;
        return;
    }
    sk.first_stored = true;
    sk.first_at = at;
    sk.first_pixels = pixels;
    std::memcpy(&sk.first_old, at, 8);
}

inline void put(Hot& h, uint64_t pixels) {
    if (sk.pending) [[unlikely]]
        note_first_store(h.beam, pixels);
    video_store8(h.beam, pixels);
    h.beam += 8;
}

// A store of the cursor's cell at `at` in clock `clock` of a frame drawn from its start. It
// can be made again over a later frame's picture when nothing stores there after it: it lies
// in the first 384 pixels of the beam's row (later rows start below it; the frame's last row
// is filled at its end, see frame_done), and not in the frame end's clock (which a skipped
// frame undoes).
void note_cursor_store(uint8_t* at, uint32_t address, uint32_t row, uint64_t clock) {
    const uint32_t line = e.video_update_line;
    const size_t row_start =
        (static_cast<size_t>(line) + static_cast<uint32_t>(e.vert_adj_average_lines)) * VIDEO_WIDTH;
    const size_t offset = static_cast<size_t>(at - frame_buffer);
    if (line == ~0u || clock == 0 || offset < row_start || offset + 8 > row_start + VIDEO_WIDTH ||
        sk.cursor_stores.size() >= cursor_store_limit) {
        sk.recorded_whole = false;
        return;
    }
    sk.cursor_stores.push_back({clock, at, address, row, line});
}

// The text cell of controller address `address` in scan line `row` at `at`, inverted when the
// cursor shows.
void store_cursor_cell(uint8_t* at, uint32_t address, uint32_t row, uint32_t cursor_on,
                       uint64_t background8) {
    uint32_t glyph = video_glyph_byte(memory[0x4000 + address], row);
    if (cursor_on == 1) glyph ^= 0xFF;
    video_store8(at, video_text_pixels(glyph, memory[0xF000 + (address & 0x3FF)] & 0x0F,
                                       background8));
}

// In a frame skipped but for the blink: the cursor's stores of the clocks passed, made again.
void redraw_cursor_cells() {
    const uint64_t background8 = video_pixels8(video_graphic_background_selected);
    while (sk.cursor_next < sk.cursor_stores.size() &&
           sk.cursor_stores[sk.cursor_next].clock <= sk.clocks) {
        const CursorStore& c = sk.cursor_stores[sk.cursor_next++];
        store_cursor_cell(c.at, c.address, c.row, crtc.cursor_on, background8);
    }
}

// Eight pixels of the displayed area at the beam (draw_display_area on the hot state).
inline void draw_cell(Hot& h) {
    if (sk.skipping) {
        h.beam += 8;
        return;
    }
    uint64_t pixels;
    if (h.border) {
        pixels = h.background8;
    } else {
        const uint32_t a = h.address & 0x3FFF;
        const uint32_t b = memory[0x4000 + a];
        if (h.graphics) {
            pixels = video_graphics_pixels(b);
        } else {
            uint32_t glyph = video_glyph_byte(b, h.row);
            if (h.cursor_start <= h.row && h.row <= h.cursor_end && a == h.cursor) [[unlikely]] {
                if (h.cursor_on == 1) glyph ^= 0xFF;
                if (sk.recording) note_cursor_store(h.beam, a, h.row, sk.clocks);
            }
            pixels = video_text_pixels(glyph, memory[0xF000 + (a & 0x3FF)] & 0x0F, h.background8);
        }
    }
    put(h, pixels);
}

} // namespace

namespace {

// Clocks from column `column` until the next one that is more than a step to the next cell:
// the end of the line (the clock after column R0), the right edge of the displayed columns
// and the horizontal sync's column R2 (the next column equal to them; the clock there is
// taken the long way also when the sync has no width); while the sync runs, also its count
// passing its width (the blanking ends) or reaching 16 (the retrace).
inline uint32_t plain_clocks(const Hot& h) {
    uint32_t k = (h.last_column - h.column) & 0xFF;
    k = std::min(k, (h.displayed - h.column - 1) & 0xFF);
    k = std::min(k, (h.hsync_position - 2 - h.column) & 0xFF);
    if (h.hsync_count != 0) {
        k = std::min(k, h.hsync_count < 16 ? 15 - h.hsync_count : 0);
        if (h.hsync_width >= h.hsync_count)
            k = std::min(k, h.hsync_width - h.hsync_count);
        else if (h.blanking & 2)
            k = 0; // a width made shorter while the sync ran: it ends at the next clock
    }
    return k;
}

// k clocks that only step to the next cell (and count the sync while it runs): the blanking
// and the border stay as they are.
inline void run_plain_clocks(Hot& h, uint32_t k) {
    if (h.hsync_count != 0) h.hsync_count += k;
    if (h.blanking || h.border) {
        // Dark pixels in the sync (none past the picture), the background in the border.
        uint8_t* beam = h.beam;
        uint32_t cells = k;
        if (h.blanking) cells = std::min<uint32_t>(k, beam < picture_end ? (picture_end - beam) / 8 : 0);
        const uint64_t pixels = h.blanking ? video_pixels8(16) : h.background8;
        if (sk.skipping)
            beam += 8 * static_cast<size_t>(cells);
        else
            for (uint32_t i = 0; i < cells; ++i, beam += 8) video_store8(beam, pixels);
        h.beam = beam;
    } else if (sk.skipping) {
        h.beam += 8 * static_cast<size_t>(k);
    } else {
        // draw_cell's cells, with the beam and the address in registers (the stores could
        // alias the record); each clock steps to the next cell before drawing it.
        uint8_t* beam = h.beam;
        uint32_t a = h.address;
        if (h.graphics) {
            for (uint32_t i = 0; i < k; ++i, beam += 8) {
                a = (a + 1) & 0x3FFF;
                video_store8(beam, video_graphics_pixels(memory[0x4000 + a]));
            }
        } else {
            const uint32_t row = h.row, first = a;
            const uint64_t background8 = h.background8;
            for (uint32_t i = 0; i < k; ++i, beam += 8) {
                a = (a + 1) & 0x3FFF;
                video_store8(beam, video_text_pixels(video_glyph_byte(memory[0x4000 + a], row),
                                                     memory[0xF000 + (a & 0x3FF)] & 0x0F,
                                                     background8));
            }
            // The cursor's cell, when the run passed it, stored again over its plain store
            // (the later cells lie after it).
            const uint32_t i = (h.cursor - first - 1) & 0x3FFF;
            if (i < k && h.cursor_start <= row && row <= h.cursor_end) [[unlikely]] {
                uint8_t* at = h.beam + 8 * static_cast<size_t>(i);
                if (h.cursor_on == 1) store_cursor_cell(at, h.cursor, row, 1, background8);
                if (sk.recording) note_cursor_store(at, h.cursor, row, sk.clocks + i + 1);
            }
        }
        h.beam = beam;
        h.address = a;
        h.column = (h.column + k) & 0xFF;
        return;
    }
    h.address = (h.address + k) & 0x3FFF;
    h.column = (h.column + k) & 0xFF;
}

// The rarer steps; a frame end is told where in its clock it comes (1: a line's end, 2: a
// retrace, 3: the beam at the end of the buffer, 0: a call from outside the engine).
void end_of_line();
void hretrace();
void frame_done(uint32_t site);

// At the first clock boundary of a frame to be skipped: the frame end's own store undone (the
// previous frame's picture is back), the beam kept to draw from.
void begin_skipping(Hot& h) {
    save(h);
    sk.pending = false;
    sk.skipping = true;
    sk.from = e;
    sk.clocks = 0;
    sk.retraces = 0;
    sk.noting = !(sk.course_known && sk.course_key == sk.key && sk.course_settings == sk.settings);
    if (sk.noting) {
        sk.marks.clear();
        sk.course_known = false;
        sk.course_key = sk.key;
        sk.course_settings = sk.settings;
    }
    if (sk.first_stored) std::memcpy(sk.first_at, &sk.first_old, 8);
}

// While skipping along a known course: the beam moved to the last noted retrace within n
// clocks (its centring and odd processor cycle are its own).
void follow_course(Hot& h, uint32_t& n) {
    auto past = std::upper_bound(sk.marks.begin(), sk.marks.end(), sk.clocks + n,
                                 [](uint64_t c, const BeamMark& m) { return c < m.clocks; });
    if (past == sk.marks.begin()) return;
    const BeamMark& m = *(past - 1);
    if (m.clocks <= sk.clocks) return;
    save(h);
    const double lp_accu = e.lp_accu;
    const uint32_t leftover = e.leftover;
    e = m.beam;
    e.lp_accu = lp_accu;
    e.leftover = leftover;
    n -= static_cast<uint32_t>(m.clocks - sk.clocks);
    sk.clocks = m.clocks;
    sk.retraces = static_cast<uint64_t>(past - sk.marks.begin());
    load(h);
}

// n character clocks on the hot state; the record is up to date only around the rarer steps.
inline void run_clocks(Hot& h, uint32_t n) {
    while (n) {
        if (sk.pending) [[unlikely]]
            begin_skipping(h);
        if (sk.cursor_redrawing && sk.skipping) [[unlikely]]
            redraw_cursor_cells();
        if (sk.skipping && !sk.noting) [[unlikely]] {
            follow_course(h, n);
            if (!n) break;
        }
        // A run of clocks that only step to the next cell, where the beam stays well inside
        // the buffer; then one clock the long way.
        uint32_t k = std::min(plain_clocks(h), n);
        if (!h.blanking) k = std::min(k, static_cast<uint32_t>((buffer_end - h.beam - 1) / 8));
        if (k) {
            run_plain_clocks(h, k);
            sk.clocks += k;
            n -= k;
            if (!n) break;
        }
        --n;
        ++sk.clocks;
        bool retraced = false;
        // Counters: the next cell, or the end of the scan line.
        if (h.column != h.last_column) {
            h.address = (h.address + 1) & 0x3FFF;
            h.column = (h.column + 1) & 0xFF;
        } else {
            save(h);
            end_of_line();
            load(h);
        }

        // Right edge of the displayed columns; the next row starts at the address reached.
        if (h.column == h.displayed) {
            if (h.row == crtc.max_raster) e.video_matrix_latch = h.address;
            h.border |= 2;
        }

        // Horizontal sync: dark for its width, and the beam moves to the next row 15 clocks
        // after it starts.
        if (h.column + 1 == h.hsync_position && h.hsync_width) {
            h.blanking |= 2;
            if (h.hsync_count == 0) h.hsync_count = 1;
        } else if (h.hsync_count != 0) {
            ++h.hsync_count;
            if (h.hsync_count > h.hsync_width) h.blanking &= ~2u;
            if (h.hsync_count == 16) {
                h.hsync_count = 0;
                save(h);
                hretrace();
                load(h);
                retraced = true;
            }
        }

        if (h.blanking) {
            if (h.beam < picture_end) {
                if (sk.skipping)
                    h.beam += 8;
                else
                    put(h, video_pixels8(16));
            }
        } else {
            draw_cell(h);
            if (h.beam >= buffer_end) {
                save(h);
                frame_done(3);
                load(h);
            }
        }
        // While skipping, the beam at the end of each retrace's clock, to draw the band from.
        if (retraced && sk.skipping) {
            if (sk.noting) {
                save(h);
                sk.marks.push_back({e, sk.clocks});
            }
            ++sk.retraces;
        }
    }
    if (sk.cursor_redrawing && sk.skipping) [[unlikely]]
        redraw_cursor_cells();
}

// The picture as the beam would have left it, drawn near the beam over the previous frame's
// (see Skipping); what it covers is kept to put back.
void draw_band() {
    if (!sk.skipping || sk.band_drawn) return;
    if (sk.cursor_redrawing) redraw_cursor_cells(); // under the band too
    const CycleEngine now = e;
    const uint64_t clocks = sk.clocks;
    const bool from_mark =
        sk.retraces >= band_retraces && sk.retraces - band_retraces < sk.marks.size();
    const BeamMark start = from_mark ? sk.marks[sk.retraces - band_retraces] : BeamMark{sk.from, 0};
    // Every store from there on lands at or after the start of the row it began in, and each
    // line's stores within 256 cells of its row's start, the last line's up to the beam.
    const size_t row = static_cast<size_t>(start.beam.beam - frame_buffer) / VIDEO_WIDTH;
    uint8_t* lo = frame_buffer + row * VIDEO_WIDTH;
    if (!from_mark && sk.first_stored) lo = std::min(lo, sk.first_at);
    const uint64_t rows = (from_mark ? band_retraces : sk.retraces) + 1;
    uint8_t* hi = lo + std::min<uint64_t>(rows * VIDEO_WIDTH + 8 * 257, buffer_end - lo);
    hi = std::min(buffer_end, std::max(hi, now.beam + 8));
    sk.band_at = lo;
    sk.band_under.assign(lo, hi);
    sk.band_drawn = true;
    if (!from_mark && sk.first_stored) std::memcpy(sk.first_at, &sk.first_pixels, 8);
    sk.skipping = false;
    e = start.beam;
    Hot h;
    load(h);
    run_clocks(h, static_cast<uint32_t>(clocks - start.clocks));
    sk.skipping = true;
    sk.clocks = clocks;
    e = now;
}

// The previous frame's picture back under the band, to go on skipping.
void undraw_band() {
    if (!sk.band_drawn) return;
    std::memcpy(sk.band_at, sk.band_under.data(), sk.band_under.size());
    sk.band_drawn = false;
}

// The frame is drawn from here on: the band makes the picture the beam's.
void stop_skipping() {
    draw_band();
    sk.band_drawn = false;
    sk.skipping = false;
    sk.pending = false;
    sk.cursor_redrawing = false;
}

// Something other than the beam changed what the beam reads, or the picture or the beam
// itself: the frame is drawn, and the next one too.
void forget_frame() {
    stop_skipping();
    sk.clean = false;
}

// The beam or the picture set from outside: nothing skipped stands.
void drop_skipping() {
    sk.course_known = false;
    sk.band_drawn = false;
    sk.skipping = false;
    sk.pending = false;
    sk.clean = false;
    sk.recording = false;
    sk.cursor_known = false;
    sk.cursor_redrawing = false;
}

// Into the engine from outside: the beam where the engine left it (else set from outside),
// what it reads as the frame began (else the frame is drawn from here).
void resume() {
    if (beam_fields_of(e) != sk.left) {
        drop_skipping();
        return;
    }
    if (!sk.clean) return;
    if (current_settings() != sk.settings || !same_memory(sk.memory_seen)) {
        forget_frame();
        return;
    }
    undraw_band();
}

// Out of the engine: the picture as the beam would have left it.
void hand_over() {
    draw_band();
    sk.left = beam_fields_of(e);
}

// A frame end: the frame that ends is in the picture, and the next one is skipped when it
// starts as this one did and nothing the beam reads changed during this one.
void start_frame(uint32_t site) {
    // The frame that ends was drawn from its start: its cursor stores stand for the frames
    // that start as it did, if nothing it read changed.
    if (sk.recording) {
        sk.recording = false;
        sk.cursor_known = sk.recorded_whole && sk.clean && sk.tracked && !sk.outside;
        sk.cursor_key = sk.recording_key;
        sk.cursor_settings = sk.recording_settings;
    }
    sk.cursor_redrawing = false;
    sk.clocks = 0;
    sk.first_stored = false;
    sk.unsure_count = 0;
    if (site == 0 || sk.outside || !sk.tracked) {
        sk.clean = false;
        return;
    }
    const BeamFields key = frame_start_key(e, site);
    const Settings settings = current_settings();
    const bool same_but_blink =
        sk.clean && key == sk.key && without_blink(settings) == without_blink(sk.settings);
    const bool same = same_but_blink && settings[blink_setting] == sk.settings[blink_setting];
    const bool redraw = same_but_blink && !same && sk.cursor_known && key == sk.cursor_key &&
                        without_blink(settings) == sk.cursor_settings;
    if (!sk.clean) take_memory(sk.memory_seen);
    sk.settings = settings;
    sk.key = key;
    sk.clean = true;
    sk.pending = same || redraw;
    sk.cursor_redrawing = redraw;
    sk.cursor_next = 0;
    if (!sk.pending) {
        sk.recording = true;
        sk.recorded_whole = true;
        sk.recording_key = key;
        sk.recording_settings = without_blink(settings);
        sk.cursor_stores.clear();
    }
}

} // namespace

namespace {
// While video_run_cycles runs the processor in one go: the processor cycle count up to which
// the beam has drawn. Nothing is left behind between runs.
bool striding;
uint64_t drawn_to;

// The beam up to processor cycle `target`: the clocks of the instructions that ended there,
// drawn with the memory, controller and latches as those instructions left them.
void catch_up(uint64_t target) {
    const uint64_t clocks = target - drawn_to + e.leftover;
    drawn_to = target;
    e.leftover = static_cast<uint32_t>(clocks & 1);
    if (crtc.horizontal_total == 0) return; // the beam stands still meanwhile
    Hot h;
    load(h);
    run_clocks(h, static_cast<uint32_t>(clocks >> 1));
    save(h);
}

// One instruction at a time, the beam following each.
int32_t run_instruction_by_instruction(int32_t budget_cycles) {
    // The beam's counters stay in locals from one instruction to the next; the controller's
    // values and the latches are read again after each instruction, which may have written
    // them.
    Hot h;
    load(h);
    do {
        int32_t c = -z80_run(0);
        // A core stopped at its breakpoint has run nothing: the frame ends there. The ROM
        // traps take no time either, but the frame goes on past them (the processor itself
        // charges time to a long run of such instructions, so the budget is always used up).
        if (z80_state.breakpoint_hit) break;
        uint32_t clocks = static_cast<uint32_t>(c) + e.leftover;
        e.leftover = clocks & 1;
        budget_cycles -= c;
        if (crtc.horizontal_total == 0) continue;
        load_settings(h);
        run_clocks(h, clocks >> 1);
    } while (budget_cycles > 0);
    save(h);
    return budget_cycles;
}

// Whether the last write reported changed what the beam reads; from there on the beam draws
// if it did.
void settle_unsure() {
    if (!sk.unsure) return;
    sk.unsure = false;
    if (current_settings() == sk.settings && same_memory(sk.memory_seen))
        undraw_band();
    else
        forget_frame();
}

// A write may change what the beam reads now: the picture as the beam left it, until it is
// known whether it did. A frame with more such writes than a few is drawn.
constexpr uint32_t unsure_per_frame = 8;
void before_write() {
    if (!sk.clean) return;
    if (++sk.unsure_count > unsure_per_frame) {
        forget_frame();
        return;
    }
    draw_band();
    sk.unsure = true;
}
} // namespace

uint32_t video_cycles_exact;

int32_t video_run_cycles(int32_t budget_cycles) {
    video_forget_drawn_frame(); // the beam draws over the line-based engine's picture
    resume();
    if (video_cycles_exact) {
        // The writes are not reported one by one: every frame is drawn.
        forget_frame();
        sk.tracked = false;
        const int32_t left = run_instruction_by_instruction(budget_cycles);
        sk.tracked = true;
        hand_over();
        return left;
    }
    // The processor runs the whole budget in one go and the beam follows in strides: up to
    // the start of an instruction that changes what the beam shows (a write to video, colour
    // or character RAM, to the controller or the latch, a ROM trap), and at the end. The
    // memory map reports those through video_cycles_catch_up.
    const uint64_t start = z80_state.cycles;
    drawn_to = start;
    striding = true;
    z80_state.track_instruction_start = 1;
    memory_watch_picture_writes(1);
    int32_t left = z80_run(budget_cycles);
    memory_watch_picture_writes(0);
    z80_state.track_instruction_start = 0;
    striding = false;
    settle_unsure();
    catch_up(z80_state.cycles);
    hand_over();
    // As one instruction at a time: the whole budget is used, unless the breakpoint stopped
    // the processor.
    return left;
}

void video_cycles_catch_up() {
    if (!striding) return;
    settle_unsure();
    catch_up(z80_state.instruction_start);
    before_write();
}

void video_do_cycles(uint32_t n) {
    if (crtc.horizontal_total == 0) return;
    video_forget_drawn_frame();
    resume();
    Hot h;
    load(h);
    run_clocks(h, n);
    save(h);
    hand_over();
}

void video_cycles_picture_replaced() { drop_skipping(); }

namespace {
// A rare step called from outside the engine: nothing skipped, and the frame drawn.
template <typename Step> void from_outside(Step step) {
    video_forget_drawn_frame();
    resume();
    forget_frame();
    sk.outside = true;
    step();
    sk.outside = false;
    hand_over();
}
} // namespace

void video_end_of_line() { from_outside(end_of_line); }
void video_do_hretrace() { from_outside(hretrace); }
void video_frame_done() { from_outside([] { frame_done(0); }); }

void draw_display_area() {
    from_outside([] {
        Hot h;
        load(h);
        draw_cell(h);
        save(h);
        if (e.beam >= buffer_end) frame_done(0);
    });
}

namespace {
// The controller's vertical sync, in lines.
constexpr uint32_t vsync_lines = 16;
// The monitor takes a vertical sync that starts this many rows or more into its picture:
// with its flyback, frames of 246 lines or more.
constexpr uint32_t rows_before_sync = 222;
// With no sync taken, the monitor starts a frame itself after this many rows.
constexpr uint32_t free_running_rows = 380;

// The column counter past R0: the next scan line's counters, as the controller counts them,
// then its vertical sync and the monitor's flyback.
void end_of_line() {
    e.character_column = 0;
    e.border_enable &= ~2u;
    bool new_row = false;
    bool new_frame = false;
    if (e.additional_line_count != 0) {
        // The vertical adjust: R5 lines after the last row, counted on the scan line counter.
        e.video_row_address = (e.video_row_address + 1) & 0x1F;
        new_frame = e.video_row_address == crtc.vertical_adjust;
    } else if (e.video_row_address != crtc.max_raster) {
        e.video_row_address = (e.video_row_address + 1) & 0x1F;
    } else {
        e.video_row_address = 0;
        if (e.character_line == crtc.vertical_total && crtc.vertical_adjust == 0) {
            new_frame = true;
        } else {
            if (e.character_line == crtc.vertical_total) e.additional_line_count = 1;
            e.character_line = (e.character_line + 1) & 0x7F;
            new_row = true;
        }
    }
    if (new_frame) {
        // The frame's first line: row 0 from the start address as it is now.
        e.additional_line_count = 0;
        e.character_line = 0;
        e.video_row_address = 0;
        e.border_enable &= ~1u;
        e.video_matrix_latch = crtc.start_address;
        new_row = true;
    }
    if (new_row && e.character_line == crtc.vertical_displayed) e.border_enable |= 1;
    // Every line of a row starts at the row's address (the next row's once the last line of
    // a row has passed the displayed columns).
    e.video_matrix_address = e.video_matrix_latch;

    if (e.video_vsync_count != 0) {
        ++e.video_vsync_count;
        if (e.video_vsync_count > vsync_lines) {
            e.blanking_state &= ~1u;
            if (!(e.blanking_state & 4)) {
                e.video_vsync_count = 0;
            } else if (e.video_vsync_count >= CRTC_FLYBACK_LINES) {
                // The flyback's last line has passed: the next retrace starts the picture.
                e.blanking_state &= ~4u;
                e.video_vsync_count = 0;
                frame_done(1);
            }
        }
    }
    if (new_row && e.character_line == crtc.vsync_position - 1 && e.video_vsync_count == 0) {
        e.blanking_state |= 1;
        e.video_vsync_count = 1;
        if (e.video_update_line >= rows_before_sync) e.blanking_state |= 4;
    }
}

void hretrace() {
    ++e.video_update_line;
    if (e.video_update_line >= free_running_rows && !(e.blanking_state & 4)) {
        frame_done(2);
        return;
    }
    e.beam = frame_buffer +
             (e.video_update_line + static_cast<uint32_t>(e.vert_adj_average_lines)) * VIDEO_WIDTH;
}

void frame_done(uint32_t site) {
    // A skipped frame leaves the previous frame's picture, which is this one's (with the
    // cursor's cell made again for the blink).
    if (sk.skipping && sk.cursor_redrawing) redraw_cursor_cells();
    if (sk.recording)
        for (const CursorStore& c : sk.cursor_stores)
            if (c.line >= e.video_update_line) sk.recorded_whole = false; // the row filled below
    if (sk.skipping && sk.noting) sk.course_known = true;
    sk.skipping = false;
    sk.pending = false;
    // A frame the monitor starts itself ends any flyback in progress.
    if (e.blanking_state & 4) {
        e.blanking_state &= ~4u;
        if (e.video_vsync_count > vsync_lines) e.video_vsync_count = 0;
    }
    crtc_vblank();
    const uint32_t lines = e.video_update_line;
    e.vert_adj_average_lines = crtc_centring(e.lp_accu);
    e.lp_accu += (static_cast<int32_t>(288u - lines) - e.lp_accu) * 0.2;

    if (e.vert_adj_average_lines >= 1) {
        uint32_t top = static_cast<uint32_t>(e.vert_adj_average_lines);
        if (top > VIDEO_HEIGHT) top = VIDEO_HEIGHT;
        std::memset(frame_buffer, 16, static_cast<size_t>(top) * VIDEO_WIDTH);
        // Below the frame's last line (which wraps to one line above when no line was drawn).
        uint32_t from = e.video_update_line + static_cast<uint32_t>(e.vert_adj_average_lines);
        if (from < VIDEO_HEIGHT)
            std::memset(frame_buffer + static_cast<size_t>(from) * VIDEO_WIDTH, 16,
                        static_cast<size_t>(VIDEO_HEIGHT - from) * VIDEO_WIDTH);
        e.beam = frame_buffer + static_cast<size_t>(top) * VIDEO_WIDTH;
    } else {
        e.beam = frame_buffer;
    }
    video_update_frame();
    e.video_update_line = ~0u;
    start_frame(site);
}
} // namespace

uint32_t video_keep_pictures;
uint32_t video_pictures_finished;
uint8_t video_finished_picture[VIDEO_WIDTH * VIDEO_HEIGHT];

void video_update_frame() {
    ++video_pictures_finished;
    if (video_keep_pictures) std::memcpy(video_finished_picture, frame_buffer, sizeof video_finished_picture);
}

// Its part of the machine state: the beam's counters, its place in the picture and the
// vertical centring.
namespace {
CycleEngine loaded_beam;
uint32_t loaded_beam_offset;

void beam_fields(StateIo& io, CycleEngine& b, uint32_t& beam_offset) {
    io.num(beam_offset);
    io.num(b.video_update_line), io.num(b.blanking_state), io.num(b.border_enable);
    io.num(b.character_column), io.num(b.character_line), io.num(b.additional_line_count);
    io.num(b.video_row_address), io.num(b.video_matrix_address), io.num(b.video_matrix_latch);
    io.num(b.video_vsync_count), io.num(b.video_hsync_count), io.num(b.vert_adj_average_lines);
    io.num(b.lp_accu), io.num(b.leftover);
}

void beam_save(StateIo& io) {
    uint32_t offset = static_cast<uint32_t>(e.beam - frame_buffer);
    beam_fields(io, e, offset);
}

bool beam_load(StateIo& io) {
    CycleEngine& b = loaded_beam;
    beam_fields(io, b, loaded_beam_offset);
    // What places the beam stays inside the picture and its slack.
    return loaded_beam_offset % 8 == 0 && loaded_beam_offset < FRAME_BUFFER_SIZE &&
           (b.video_update_line <= free_running_rows + CRTC_FLYBACK_LINES ||
            b.video_update_line == ~0u) &&
           b.video_hsync_count <= 16 && b.video_vsync_count <= CRTC_FLYBACK_LINES &&
           b.vert_adj_average_lines >= 0 && b.vert_adj_average_lines <= 2 * VIDEO_HEIGHT &&
           b.lp_accu >= -4.0 * VIDEO_HEIGHT && b.lp_accu <= 4.0 * VIDEO_HEIGHT && b.leftover <= 1;
}

void beam_apply() {
    drop_skipping();
    e = loaded_beam;
    e.beam = frame_buffer + loaded_beam_offset;
}
} // namespace

const StatePart video_cycles_state_part = {{'B', 'E', 'A', 'M'}, beam_save, beam_load, beam_apply,
                                           nullptr};
