// SPDX-License-Identifier: GPL-3.0-or-later
// The video renderer: the port FFh latches, the glyph and pixel rules, the character
// generator, the line-based engine and the output stage.
#include "video/video_cgenie.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "firmware/firmware.h"
#include "host/host.h"
#include "machine/mem_cgenie.h"
#include "machine/state_io.h"
#include "media/user_file.h"
#include "video/crtc.h"
#include "video/palette.h"
#include "video/video_render.h"

uint8_t frame_buffer[FRAME_BUFFER_SIZE];
uint32_t screen_dirty;
uint32_t video_frame_serial;
uint8_t current_charset[2048];

uint32_t video_mode;
uint32_t video_charset_selected;
uint32_t video_graphic_background_selected;
uint8_t hires_palette[4] = {16, 11, 6, 13};

uint32_t video_cut;
uint32_t video_page;

namespace {

// One text or graphics line at the widest programming (255 columns), for clipping.
uint8_t line_buffer[8 * 256];
uint32_t rgb_line[VIDEO_WIDTH];

std::string custom_charset_path;

constexpr size_t picture_bytes = static_cast<size_t>(VIDEO_WIDTH) * VIDEO_HEIGHT;

// Where glyph rows of code c start, for the current charset latch: the character generator
// or, for codes 80h-FFh not taken from it, the character RAM.
void glyph_table(const uint8_t* table[256]) {
    const uint8_t* charram = memory_get_charram();
    for (uint32_t c = 0; c < 256; ++c) {
        bool from_ram = c >= 0x80 && (video_charset_selected & (c < 0xC0 ? 0x10u : 0x08u)) == 0;
        table[c] = from_ram ? charram + (c & 0x7F) * 8 : current_charset + c * 8;
    }
}

// Draws one scan line of a text row: `columns` cells from cell index n (colour RAM) and
// controller address n + start_address (video RAM), glyph row r; the cursor inverts cell
// index cursor_cell.
void draw_text_line(uint8_t* dest, const uint8_t* const glyphs[256], uint32_t n, uint32_t columns,
                    uint32_t r, uint32_t cursor_cell, bool cursor_line) {
    const uint8_t* video_ram = memory + 0x4000;
    const uint8_t* colour_ram = memory + 0xF000;
    const uint64_t bg = video_pixels8(video_graphic_background_selected);
    const uint32_t start = crtc.start_address;
    for (uint32_t x = 0; x < columns; ++x, ++n, dest += 8) {
        uint32_t code = video_ram[(n + start) & 0x3FFF];
        uint32_t glyph = r < 8 ? glyphs[code][r] : 0;
        if (cursor_line && n == cursor_cell) glyph ^= 0xFF;
        video_store8(dest, video_text_pixels(glyph, colour_ram[n & 0x3FF] & 0x0F, bg));
    }
}

void draw_graphics_line(uint8_t* dest, uint32_t i, uint32_t columns) {
    const uint8_t* video_ram = memory + 0x4000;
    for (uint32_t x = 0; x < columns; ++x, ++i, dest += 8)
        video_store8(dest, video_graphics_pixels(video_ram[(crtc.start_address + i) & 0x3FFF]));
}

// Copies the visible part of a line drawn in line_buffer to picture row `row`, whose first
// cell starts at column `left` (negative when the line is wider than the picture).
void clip_line(int32_t row, int32_t left, uint32_t width) {
    int32_t src = left < 0 ? -left : 0;
    int32_t dst = left < 0 ? 0 : left;
    int32_t count = static_cast<int32_t>(width) - src;
    if (count > VIDEO_WIDTH - dst) count = VIDEO_WIDTH - dst;
    if (count > 0)
        std::memcpy(frame_buffer + row * VIDEO_WIDTH + dst, line_buffer + src,
                    static_cast<size_t>(count));
}

// Where a line of the displayed area goes: straight into the picture when it fits,
// otherwise into line_buffer for clipping.
uint8_t* line_target(int32_t row, int32_t left, uint32_t width) {
    const bool fits = left >= 0 && left + static_cast<int32_t>(width) <= VIDEO_WIDTH;
    return fits ? frame_buffer + row * VIDEO_WIDTH + left : line_buffer;
}

// The parts of the picture the monitor shows dark, as the beam leaves them: the rows above a
// short frame moved down, and everything from the first line of the vertical sync on (its
// flyback, then nothing until the next frame begins), which a frame of fewer than 312 lines
// brings into the picture. Row `rows` of the picture starts with the retrace 15 clocks after
// a horizontal sync, so the sync's line begins that many cells into its row.
struct DarkBands {
    int32_t top_rows;    // rows 0 .. top_rows - 1
    int32_t bottom_from; // picture offset from which on everything is dark (or past the end)
};

DarkBands dark_bands() {
    const int32_t picture = static_cast<int32_t>(picture_bytes);
    const int32_t frame = static_cast<int32_t>(crtc_frame_lines());
    const int32_t line = static_cast<int32_t>(crtc.horizontal_total);
    // Without a sync within the frame, or a line for the retrace, the monitor runs free.
    if (crtc.vsync_line >= static_cast<uint32_t>(frame) || line == 0) return {0, picture};
    const int32_t centre = crtc_centring(289.0 - frame);
    const int32_t retrace = static_cast<int32_t>(crtc.hsync_position + CRTC_RETRACE_CLOCKS - 1);
    const int32_t cells_before = line - retrace % line; // of the row that holds the sync's start
    const int64_t row = frame - static_cast<int32_t>(CRTC_FLYBACK_LINES) + centre;
    const int64_t from = row * VIDEO_WIDTH + std::min(8 * cells_before, VIDEO_WIDTH);
    return {std::min(centre, static_cast<int32_t>(VIDEO_HEIGHT)),
            static_cast<int32_t>(std::clamp<int64_t>(from, 0, picture))};
}

// What the line-based engine reads for a frame, laid end to end: the controller's values and
// the latches it uses, the video RAM cells it shows (in the order shown, at most the 16 KB),
// and in text mode the colour RAM cells, the character RAM and the character generator.
// `drawn_inputs` holds them as they were for the picture now in frame_buffer.
struct FrameInputs {
    uint32_t size = 0;
    uint8_t bytes[64 + 0x4000 + 0x400 + 0x400 + sizeof current_charset];
    void add(const void* data, uint32_t n) {
        std::memcpy(bytes + size, data, n);
        size += n;
    }
};
FrameInputs drawn_inputs;
FrameInputs next_inputs;
bool drawn_valid; // frame_buffer is the line-based engine's picture of drawn_inputs

// The cells of video RAM a frame shows, as video_render_frame walks them.
uint32_t shown_cells() {
    const uint32_t lines_per_row = crtc.max_raster + 1;
    const int32_t top = crtc.top_border; // above the picture when negative
    const uint32_t room = top < VIDEO_HEIGHT ? static_cast<uint32_t>(VIDEO_HEIGHT - top) : 0;
    uint32_t rows;
    if (video_mode) {
        rows = (crtc.displayed_lines + lines_per_row - 1) / lines_per_row;
        rows = std::min(rows, (room + 1) / 2); // each row is two picture rows
    } else {
        const uint32_t lines = std::min(crtc.displayed_lines, room);
        rows = (lines + lines_per_row - 1) / lines_per_row;
    }
    return rows * crtc.horizontal_displayed;
}

void gather_inputs(FrameInputs& in) {
    in.size = 0;
    const DarkBands dark = dark_bands();
    const uint32_t header[] = {
        crtc.horizontal_displayed, static_cast<uint32_t>(video_left_border()),
        static_cast<uint32_t>(crtc.top_border), crtc.max_raster,
        crtc.displayed_lines, crtc.start_address, crtc.cursor_address, crtc.cursor_on,
        crtc.cursor_start, crtc.cursor_end, video_mode, video_graphic_background_selected,
        video_charset_selected, static_cast<uint32_t>(hires_palette[0] | hires_palette[1] << 8 |
                                                      hires_palette[2] << 16 | hires_palette[3] << 24),
        static_cast<uint32_t>(dark.top_rows), static_cast<uint32_t>(dark.bottom_from)};
    static_assert(sizeof header <= 64);
    in.add(header, sizeof header);
    const uint32_t cells = std::min<uint32_t>(shown_cells(), 0x4000);
    const uint32_t first = crtc.start_address & 0x3FFF;
    const uint32_t run = std::min(cells, 0x4000 - first);
    in.add(memory + 0x4000 + first, run);
    in.add(memory + 0x4000, cells - run);
    if (video_mode) return;
    in.add(memory + 0xF000, std::min<uint32_t>(cells, 0x400));
    if ((video_charset_selected & 0x18) != 0x18) in.add(memory_get_charram(), 0x400);
    in.add(current_charset, sizeof current_charset);
}

} // namespace

bool video_frame_changed() {
    if (!drawn_valid) return true;
    gather_inputs(next_inputs);
    return next_inputs.size != drawn_inputs.size ||
           std::memcmp(next_inputs.bytes, drawn_inputs.bytes, drawn_inputs.size) != 0;
}

void video_forget_drawn_frame() { drawn_valid = false; }

void video_graphic_background(uint32_t value) {
    static constexpr uint8_t backgrounds[4] = {10, 13, 6, 7};
    uint32_t colour = (value & 0x04) ? backgrounds[(value >> 6) & 3] : 16;
    video_graphic_background_selected = colour;
    hires_palette[0] = static_cast<uint8_t>(colour);
}

void video_charset_select(uint32_t value) {
    video_charset_selected = value & 0x18;
}

void video_mode_select(uint32_t value) {
    video_mode = value & 0x20;
}

void video_init() {
    calculate_palette(current_pal_index);
    video_reset();
}

void video_reset() {
    video_cycles_reset_centring();
    video_cycles_picture_replaced();
    std::memset(frame_buffer, 16, sizeof frame_buffer);
    drawn_valid = false;
}

void video_set_custom_charset_path(const char* path) {
    custom_charset_path = path ? path : "";
}

const std::string& video_get_custom_charset_path() { return custom_charset_path; }

void video_set_charset(uint32_t index) {
    std::memset(current_charset, 0, sizeof current_charset);
    FirmwareRole role = FirmwareRole::Charset;
    if (index == 1) role = FirmwareRole::CharsetGerman;
    if (index == 2) role = FirmwareRole::Charset2;
    if (index > 2 && !custom_charset_path.empty()) {
        // A custom file: its first 2048 bytes; a shorter file leaves the rest of the glyphs
        // blank. One that cannot be read gives the original set, as an empty path does.
        const char* path = custom_charset_path.c_str();
        std::string why;
        if (FILE* f = user_file_open(path, why)) {
            size_t got = std::fread(current_charset, 1, sizeof current_charset, f);
            (void)got; // a shorter file: blank glyphs after it
            const bool failed = std::ferror(f);
            if (failed) why = std::strerror(errno);
            std::fclose(f);
            if (!failed) return;
            std::memset(current_charset, 0, sizeof current_charset);
        }
        StatusBarText("The custom character set %s cannot be read (%s); the original character "
                      "set is used instead.",
                      path, why.c_str());
    }
    firmware_get(role, current_charset, sizeof current_charset);
}

int32_t video_left_border() {
    const int32_t line = static_cast<int32_t>(crtc.horizontal_total);
    const int32_t retrace = static_cast<int32_t>(crtc.hsync_position + CRTC_RETRACE_CLOCKS - 1);
    if (retrace < line) return 8 * (line - retrace);
    // The row starts within the next line: its columns from there are at the row's start.
    return line ? -8 * (retrace % line) : 0;
}

void video_render_frame() {
    video_cycles_picture_replaced();
    gather_inputs(drawn_inputs);
    drawn_valid = true;
    ++video_frame_serial;
    const uint32_t columns = crtc.horizontal_displayed;
    const int32_t left = video_left_border();
    const int32_t top = crtc.top_border;
    const uint32_t lines_per_row = crtc.max_raster + 1;
    const uint32_t width = 8 * columns;

    // The picture and the first row of slack, which the composite filter reads.
    std::memset(frame_buffer, static_cast<int>(video_graphic_background_selected),
                picture_bytes + VIDEO_WIDTH);

    if (video_mode) {
        // Each byte is four double-width pixels, two rows high whatever the row height.
        uint32_t i = 0;
        int32_t row = top;
        for (uint32_t line = 0; line < crtc.displayed_lines; line += lines_per_row, row += 2) {
            if (row >= VIDEO_HEIGHT) break;
            if (row >= 0) {
                uint8_t* dest = line_target(row, left, width);
                draw_graphics_line(dest, i, columns);
                if (dest == line_buffer) clip_line(row, left, width);
                if (row + 1 < VIDEO_HEIGHT)
                    std::memcpy(frame_buffer + (row + 1) * VIDEO_WIDTH,
                                frame_buffer + row * VIDEO_WIDTH, VIDEO_WIDTH);
            }
            i += columns;
        }
    } else {
        const uint8_t* glyphs[256];
        glyph_table(glyphs);
        // The controller compares 14 bits of the cell's address with the cursor's.
        const uint32_t cursor_cell = (crtc.cursor_address - crtc.start_address) & 0x3FFF;
        for (uint32_t l = 0; l < crtc.displayed_lines; ++l) {
            int32_t row = top + static_cast<int32_t>(l);
            if (row >= VIDEO_HEIGHT) break;
            if (row < 0) continue;
            uint32_t r = l % lines_per_row;
            uint32_t n = (l / lines_per_row) * columns;
            bool cursor_line =
                crtc.cursor_on == 1 && crtc.cursor_start <= r && r <= crtc.cursor_end;
            // The cursor's cell in this line, if any: the one whose address has the cursor's
            // 14 bits (the addresses repeat every 4000h cells).
            const uint32_t cursor_in_line = n + ((cursor_cell - n) & 0x3FFF);
            uint8_t* dest = line_target(row, left, width);
            draw_text_line(dest, glyphs, n, columns, r, cursor_in_line, cursor_line);
            if (dest == line_buffer) clip_line(row, left, width);
        }
    }

    const DarkBands dark = dark_bands();
    std::memset(frame_buffer, 16, static_cast<size_t>(dark.top_rows) * VIDEO_WIDTH);
    std::memset(frame_buffer + dark.bottom_from, 16, picture_bytes - dark.bottom_from);
}

const uint8_t* video_picture_source = frame_buffer;

void video_resize_frame(uint8_t* dest, uint32_t, uint32_t width, uint32_t blur,
                        uint32_t scanlines) {
    const uint8_t* const frame_buffer = video_picture_source;
    const bool giant = width == 2 * VIDEO_WIDTH;
    if (!blur) {
        if (!giant) {
            std::memcpy(dest, frame_buffer, picture_bytes);
            return;
        }
        for (int r = 0; r < VIDEO_HEIGHT; ++r) {
            const uint8_t* src = frame_buffer + r * VIDEO_WIDTH;
            uint8_t* even = dest + static_cast<size_t>(2 * r) * 2 * VIDEO_WIDTH;
            uint8_t* odd = even + 2 * VIDEO_WIDTH;
            for (int x = 0; x < VIDEO_WIDTH; ++x)
                even[2 * x] = even[2 * x + 1] = src[x];
            if (scanlines)
                std::memset(odd, 16, 2 * VIDEO_WIDTH);
            else
                std::memcpy(odd, even, 2 * VIDEO_WIDTH);
        }
        return;
    }
    // The filter and the conversion in one pass (the same pixels as video_yuv_filter into
    // Y/U/V and yuv_to_rgb of those).
    uint32_t* out = reinterpret_cast<uint32_t*>(dest);
    if (!giant) {
        video_filter_to_rgb(frame_buffer, out, VIDEO_WIDTH, VIDEO_HEIGHT, VIDEO_WIDTH);
        return;
    }
    for (int r = 0; r < VIDEO_HEIGHT; ++r) {
        video_filter_to_rgb(frame_buffer + r * VIDEO_WIDTH, rgb_line, VIDEO_WIDTH, 1, VIDEO_WIDTH);
        uint32_t* even = out + static_cast<size_t>(2 * r) * 2 * VIDEO_WIDTH;
        uint32_t* odd = even + 2 * VIDEO_WIDTH;
        for (int x = 0; x < VIDEO_WIDTH; ++x)
            even[2 * x] = even[2 * x + 1] = rgb_line[x];
        if (scanlines)
            std::memset(odd, 0, 2 * VIDEO_WIDTH * sizeof(uint32_t));
        else
            std::memcpy(odd, even, 2 * VIDEO_WIDTH * sizeof(uint32_t));
    }
}

void video_render_1bit(uint8_t*, uint32_t, uint32_t) {
    if (!g_bCycleBasedEngine) video_render_frame();
}

void video_resize_frame_1bit(uint8_t* dest, uint32_t width) {
    const uint8_t* const frame_buffer = video_picture_source;
    const bool giant = width == 2 * VIDEO_WIDTH;
    const uint32_t row_bytes = giant ? 2 * VIDEO_WIDTH / 8 : VIDEO_WIDTH / 8;
    const uint8_t background = static_cast<uint8_t>(video_graphic_background_selected);
    for (int r = 0; r < VIDEO_HEIGHT; ++r) {
        const uint8_t* src = frame_buffer + r * VIDEO_WIDTH;
        uint8_t* out = dest + static_cast<size_t>(giant ? 2 * r : r) * row_bytes;
        uint32_t bits = 0, count = 0, at = 0;
        for (int x = 0; x < VIDEO_WIDTH; ++x) {
            const uint32_t lit = src[x] != background && src[x] != 16;
            for (int k = 0; k < (giant ? 2 : 1); ++k) {
                bits = bits << 1 | lit;
                if (++count == 8) {
                    out[at++] = static_cast<uint8_t>(bits);
                    bits = count = 0;
                }
            }
        }
        if (giant) std::memcpy(out + row_bytes, out, row_bytes);
    }
}

void video_draw_interlaced() {}

uint32_t video_screenx() {
    return VIDEO_WIDTH;
}
uint32_t video_screeny() {
    return VIDEO_HEIGHT;
}
uint32_t video_get_windowx(uint32_t giant) {
    return giant ? 2 * VIDEO_WIDTH : VIDEO_WIDTH;
}
uint32_t video_get_windowy(uint32_t giant) {
    return giant ? 2 * VIDEO_HEIGHT : VIDEO_HEIGHT;
}
uint32_t video_get_rows() {
    return crtc.vertical_displayed;
}
uint32_t video_get_columns() {
    return crtc.horizontal_displayed;
}
uint8_t* video_get_screen_ram() {
    return memory + 0x4000 + (crtc.start_address & 0x3FFF);
}
uint8_t* memory_get_charram() {
    return memory + 0xF400;
}

// ---------------------------------------------------------------------------------------------
// Its part of the machine state: the port FFh latches and the picture as last drawn with the
// first row of slack (the cycle-based engine draws a frame across two of the processor's,
// and the composite filter reads that row).

namespace {
constexpr size_t stored_picture_bytes = picture_bytes + VIDEO_WIDTH;

struct VideoState {
    uint32_t mode, charset, background;
    uint8_t palette[4];
    uint8_t picture[stored_picture_bytes];
};
VideoState loaded_video;

void video_fields(StateIo& io, VideoState& v) {
    io.num(v.mode), io.num(v.charset), io.num(v.background);
    io.bytes(v.palette, sizeof v.palette);
}

void video_state_save(StateIo& io) {
    VideoState& v = loaded_video; // scratch for the latches only
    v.mode = video_mode;
    v.charset = video_charset_selected;
    v.background = video_graphic_background_selected;
    std::memcpy(v.palette, hires_palette, sizeof v.palette);
    video_fields(io, v);
    io.bytes(frame_buffer, stored_picture_bytes);
}

bool video_state_load(StateIo& io) {
    VideoState& v = loaded_video;
    video_fields(io, v);
    io.bytes(v.picture, sizeof v.picture);
    bool colours = v.background <= 16;
    for (uint8_t c : v.palette) colours = colours && c <= 16;
    return colours && (v.mode & ~0x20u) == 0 && (v.charset & ~0x18u) == 0;
}

void video_state_apply() {
    const VideoState& v = loaded_video;
    video_mode = v.mode;
    video_charset_selected = v.charset;
    video_graphic_background_selected = v.background;
    std::memcpy(hires_palette, v.palette, sizeof hires_palette);
    std::memcpy(frame_buffer, v.picture, sizeof v.picture);
    // The picture is the state's; what was last drawn no longer stands for it.
    video_forget_drawn_frame();
    video_cycles_picture_replaced();
    screen_dirty = 1;
}
} // namespace

const StatePart video_state_part = {{'V', 'I', 'D', ' '}, video_state_save, video_state_load,
                                    video_state_apply, nullptr};

int video_state_picture(const uint8_t* part, size_t size, uint8_t* picture) {
    StateIo io(part, size);
    VideoState v{};
    video_fields(io, v);
    io.bytes(picture, picture_bytes);
    return io.ok();
}
