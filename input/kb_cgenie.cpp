// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard matrix, its two host mappings and the typing buffer.
#include "input/kb_cgenie.h"

#include "machine/state_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/cpu.h"
#include "host/host.h"
#include "input/joy_keys.h"
#include "input/vk.h"
#include "machine/trap_cgenie.h"
#include "media/user_file.h"

// Row 3 bit 3 and row 7 bits 2, 5-7 have no key.
const int32_t kb_matrix[64] = {
    VK_OEM_4,  'A',       'B',      'C',      'D',         'E',          'F',           'G',
    'H',       'I',       'J',      'K',      'L',         'M',          'N',           'O',
    'P',       'Q',       'R',      'S',      'T',         'U',          'V',           'W',
    'X',       'Y',       'Z',      0,        VK_F1,       VK_F1 + 1,    VK_F1 + 2,     VK_F1 + 3,
    '0',       '1',       '2',      '3',      '4',         '5',          '6',           '7',
    '8',       '9',       VK_OEM_7, VK_OEM_1, VK_OEM_COMMA, VK_OEM_MINUS, VK_OEM_PERIOD, VK_OEM_2,
    VK_RETURN, VK_HOME,   VK_END,   VK_UP,    VK_DOWN,     VK_LEFT,      VK_RIGHT,      VK_SPACE,
    VK_SHIFT,  VK_INSERT, 0,        VK_TAB,   VK_CONTROL,  0,            0,             0,
};

// What each Colour Genie key types, without and with its shift. The machine's ROM gives
// capitals without shift and small letters with it. The machine's left-arrow key (row 6 bit
// 5) deletes the last character, so the symbolic mapping gives it to Backspace; the host's
// Ctrl is not a key of the machine here, row 7 bit 4 is Delete.
const int32_t kb_symbolic[128] = {
    // without shift
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G',
    'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W',
    'X', 'Y', 'Z', 0, VK_F1, VK_F1 + 1, VK_F1 + 2, VK_F1 + 3,
    '0', '1', '2', '3', '4', '5', '6', '7',
    '8', '9', ':', ';', ',', '-', '.', '/',
    VK_RETURN, VK_HOME, VK_END, VK_UP, VK_DOWN, VK_BACK, VK_RIGHT, VK_SPACE,
    VK_SHIFT, VK_INSERT, 0, VK_TAB, VK_DELETE, 0, 0, 0,
    // with shift
    0, 'a', 'b', 'c', 'd', 'e', 'f', 'g',
    'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w',
    'x', 'y', 'z', 0, 0, 0, 0, 0,
    0, '!', '"', '#', '$', '%', '&', '\'',
    '(', ')', '*', '+', '<', '=', '>', '?',
    VK_RETURN, VK_HOME, VK_END, VK_UP, VK_DOWN, VK_BACK, VK_RIGHT, VK_SPACE,
    VK_SHIFT, VK_INSERT, 0, VK_TAB, VK_DELETE, 0, 0, 0,
};

int32_t symbolic_key_map[128];
int32_t next_shift_state;
uint32_t keyboard_mapping = 1;

namespace {

constexpr int32_t no_key = -1;
constexpr int32_t mod_shift = 0x100;
constexpr int32_t mod_ctrl = 0x200;
constexpr int32_t mod_alt = 0x400;

// The typing buffer: the text and the index of the next byte to type.
struct TypingBuffer {
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t buffersize = 0;
    uint32_t bas_pointer = 0;
    // The keys of rows 0-6 (bit = matrix position, bit 56 Backspace) held since before the
    // text began and not let go since: the keys of the paste command itself.
    uint64_t held_before = 0;
};

constexpr int typing_keys = 57; // rows 0-6 and Backspace

// The key of matrix position i (0..55), or Backspace for 56; 0 for none.
int typing_key(int i) { return i < 56 ? kb_matrix[i] : VK_BACK; }

uint64_t keys_held() {
    uint64_t held = 0;
    for (int i = 0; i < typing_keys; ++i)
        if (typing_key(i) != 0 && host_key_down(typing_key(i))) held |= uint64_t{1} << i;
    return held;
}
TypingBuffer typing;

// Host key changes held for the machine. A front end that tells the keyboard of every change
// of its keys (keyboard_host_key) has them shown to the matrix one at a time, in the order
// they came, each until the program has read it: a key pressed and released between two
// looks at the keyboard (a short tap, or several keys handed over at once between frames)
// still reaches the machine, and in the order typed. A key none of whose changes waits reads
// as the host holds it now.
struct KeyChange {
    uint8_t vk;
    uint8_t down;
};
constexpr uint32_t change_capacity = 64;
// Seen: a press once the program has read its rows in two scans and it has been shown 40 ms;
// a release once its rows have been read in one scan. Reads of a row less than a millisecond
// apart are one scan (a program reading a row twice to compare). Rows the program has not
// read for half a second it has no use for: a change of those is seen after as many scans of
// the keyboard's other rows, and so is one whose rows the program stops reading.
constexpr uint32_t press_scans = 2;
constexpr uint32_t release_scans = 1;
constexpr uint64_t press_shown_ms = 40;
constexpr uint64_t rows_in_use_ms = 500;

struct KeyQueue {
    KeyChange changes[change_capacity];
    uint32_t first = 0, count = 0;
    bool shown_first = false; // the first change is shown to the matrix
    uint64_t shown_at = 0;    // the processor cycle it was shown at
    uint8_t rows = 0;         // the matrix rows it changes that the program reads
    uint32_t row_scans_then[8] = {};
    uint32_t scans_then = 0;
    uint8_t waiting[VK_COUNT] = {}; // changes of each key in the queue
    uint8_t shown[VK_COUNT] = {};   // while some wait: the key as the matrix reads it
    uint8_t last[VK_COUNT] = {};    // while some wait: the key after its last change
};
KeyQueue queue;

// The program's reads of each row: when it last read it, and while a change waits, its scans
// of each row and of the keyboard as a whole.
struct Scans {
    uint64_t read_at[8] = {};
    uint32_t row[8] = {};
    uint64_t row_at[8] = {};
    uint32_t all = 0;
    uint64_t all_at = 0;
    uint64_t gap = 0; // a millisecond, in processor cycles
};
Scans scans;

// The host key as the keyboard shows it to the matrix.
int key_state(int vk) { return queue.waiting[vk] ? queue.shown[vk] : host_key_down(vk); }

int control_down() {
    // While Ctrl's change waits and the host no longer holds it, it is held for the machine.
    if (queue.waiting[VK_CONTROL] && queue.shown[VK_CONTROL] && !host_key_down(VK_CONTROL))
        return 1;
    return key_state(VK_CONTROL) && joy_keys_control_down();
}

// A host key as the matrix sees it: keys a joystick group uses are not the matrix's.
int matrix_key_down(int vk) {
    if (vk == VK_CONTROL) return control_down();
    return key_state(vk) && !joy_keys_claims(vk); // the cheap question first
}

// The matrix rows a key changes in the current mapping (bit r for row r); 0 for a key that
// is none of the machine's. Shift, Ctrl and Alt change what every row reads.
uint8_t rows_of(int vk) {
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) return 0xFF;
    uint8_t rows = 0;
    if (keyboard_mapping == 1) {
        for (int i = 0; i < 56; ++i)
            for (int half = 0; half < 2; ++half) {
                const int32_t e = symbolic_key_map[half * 64 + i];
                if (e >= 0 && (e & 0xFF) == vk) rows |= static_cast<uint8_t>(1u << (i / 8));
            }
    } else {
        for (int i = 0; i < 64; ++i)
            if (kb_matrix[i] == vk) rows |= static_cast<uint8_t>(1u << (i / 8));
        if (vk == VK_BACK) rows |= 0x40;
    }
    return rows;
}

uint64_t ms_cycles(uint64_t ms) { return z80_state.clock * ms / 1000; }

void show_first() {
    const KeyChange& c = queue.changes[queue.first];
    const uint64_t now = z80_state.cycles;
    queue.shown[c.vk] = c.down;
    queue.shown_first = true;
    queue.shown_at = now;
    queue.rows = 0;
    const uint8_t rows = rows_of(c.vk);
    const uint64_t lately = ms_cycles(rows_in_use_ms);
    for (int r = 0; r < 8; ++r)
        if ((rows & (1u << r)) && scans.read_at[r] && now - scans.read_at[r] <= lately)
            queue.rows |= static_cast<uint8_t>(1u << r);
    scans.gap = ms_cycles(1);
    std::memcpy(queue.row_scans_then, scans.row, sizeof scans.row);
    queue.scans_then = scans.all;
}

void drop_first() {
    --queue.waiting[queue.changes[queue.first].vk];
    queue.first = (queue.first + 1) % change_capacity;
    --queue.count;
    queue.shown_first = false;
}

bool first_seen() {
    const KeyChange& c = queue.changes[queue.first];
    const uint64_t shown_for = z80_state.cycles - queue.shown_at;
    if (c.down && shown_for < ms_cycles(press_shown_ms)) return false;
    const uint32_t scans_needed = c.down ? press_scans : release_scans;
    uint32_t read = 0;
    for (int r = 0; r < 8; ++r)
        if (queue.rows & (1u << r)) read = std::max(read, scans.row[r] - queue.row_scans_then[r]);
    if (read >= scans_needed) return true;
    const bool rows_unread = !queue.rows || shown_for >= ms_cycles(rows_in_use_ms);
    return rows_unread && scans.all - queue.scans_then >= scans_needed;
}

// The changes seen are dropped and the next one is shown.
void advance_queue() {
    while (queue.count) {
        if (!queue.shown_first) {
            show_first();
            return;
        }
        if (!first_seen()) return;
        drop_first();
    }
}

void count_scan(uint32_t row) {
    const uint64_t now = z80_state.cycles;
    const uint64_t gap = scans.gap;
    auto count = [now, gap](uint32_t& n, uint64_t& at) {
        if (now - at >= gap || now < at) {
            ++n;
            at = now;
        }
    };
    count(scans.row[row], scans.row_at[row]);
    count(scans.all, scans.all_at);
}

void clear_queue() { queue = KeyQueue{}; }

// Symbolic mapping: for each host key held, the host modifiers it was pressed with (bits
// 10-8 as in symbolic_key_map) + 1; 0 while it is not known to be down.
uint16_t symbolic_held[VK_COUNT];
bool symbolic_any_held; // some entry of symbolic_held was set since the last reset

// Whether entry `e` of symbolic_key_map is typed now. A host key keeps the modifiers it was
// pressed with until it is released, so it keeps its character whatever the modifiers do
// meanwhile: releasing Shift before the "8" of "*" gives no "8".
bool symbolic_typed(int32_t e, int32_t modifiers) {
    if (e == no_key) return false;
    const int vk = e & 0xFF;
    const int32_t wanted = e & 0x700;
    const uint16_t held = symbolic_held[vk];
    if ((held ? held - 1 : modifiers) != wanted) return false;
    if (!matrix_key_down(vk)) {
        symbolic_held[vk] = 0;
        return false;
    }
    symbolic_held[vk] = static_cast<uint16_t>(wanted + 1);
    symbolic_any_held = true;
    return true;
}

uint8_t positional_row(uint32_t row) {
    if (key_state(VK_MENU)) return 0; // Alt combinations are the emulator's commands
    const int32_t* keys = &kb_matrix[row * 8];
    uint8_t bits = 0;
    for (int b = 0; b < 8; ++b)
        if (keys[b] != 0 && matrix_key_down(keys[b])) bits |= static_cast<uint8_t>(1u << b);
    if (row == 6 && matrix_key_down(VK_BACK)) bits |= 0x20;
    return bits;
}

uint8_t symbolic_row(uint32_t row) {
    if (row == 7) {
        // Only the machine's shift key, held for a few reads after a shifted character.
        if (next_shift_state > 0) {
            --next_shift_state;
            return 1;
        }
        return 0;
    }
    int32_t modifiers = 0;
    if (key_state(VK_SHIFT)) modifiers |= mod_shift;
    if (matrix_key_down(VK_CONTROL)) modifiers |= mod_ctrl;
    if (key_state(VK_MENU)) modifiers |= mod_alt;
    if (modifiers == mod_ctrl) modifiers = 0; // Ctrl alone types the plain character

    uint8_t bits = 0;
    for (uint32_t b = 0; b < 8; ++b) {
        // Both halves are looked at, so that a held key's release is always seen.
        const bool plain = symbolic_typed(symbolic_key_map[row * 8 + b], modifiers);
        const bool shifted = symbolic_typed(symbolic_key_map[64 + row * 8 + b], modifiers);
        if (plain) {
            bits |= static_cast<uint8_t>(1u << b);
            next_shift_state = 0; // wanted unshifted
        } else if (shifted) {
            bits |= static_cast<uint8_t>(1u << b);
            next_shift_state = 3; // wanted shifted
        }
    }
    return bits;
}

void open_buffer(std::unique_ptr<uint8_t[]> block, uint32_t size) {
    typing.buffer = std::move(block);
    typing.buffersize = size;
    typing.bas_pointer = 0;
    typing.held_before = typing.buffer ? keys_held() : 0;
}

// UTF-8 to the machine's single bytes: code points up to FFh become that byte (the clipboard
// copy makes bytes above 7Fh the Latin-1 characters), others are left out. Bytes that are not
// valid UTF-8 pass unchanged.
std::string utf8_to_bytes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                                  : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = len > 0 && i + len <= text.size();
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (size_t k = 1; valid && k < len; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if (!valid || (len == 2 && cp < 0x80)) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (cp <= 0xFF) out.push_back(static_cast<char>(cp));
        i += len;
    }
    return out;
}

} // namespace

int keyboard_key_pressed_while_typing() {
    if (!typing.buffer || host_key_down(VK_MENU)) return 0; // Alt: the emulator's commands
    const uint64_t held = keys_held();
    typing.held_before &= held; // a key let go and pressed again is pressed anew
    return (held & ~typing.held_before) != 0 ? 1 : 0;
}

uint8_t keyboard_row_select(uint32_t row) {
    row &= 7;
    // A host without a keyboard (headless) holds no key: the row reads none, and no held
    // key's release is left to notice. (The firmware scans the rows all the time it waits.)
    if (!host.key_down && !queue.count &&
        !(keyboard_mapping == 1 && (row == 7 || symbolic_any_held)))
        return 0;
    scans.read_at[row] = z80_state.cycles; // the rows the program reads, for the key changes
    return keyboard_mapping == 1 ? symbolic_row(row) : positional_row(row);
}

uint8_t keyboard_read(uint32_t low_address) {
    low_address &= 0xFF;
    if (low_address == 0) return 0;
    const uint32_t row = static_cast<uint32_t>(__builtin_ctz(low_address));
    if (!queue.count) [[likely]]
        return keyboard_row_select(row);
    count_scan(row);
    const uint8_t bits = keyboard_row_select(row);
    // The read showed the change that waits: it may have been seen now.
    advance_queue();
    return bits;
}

void keyboard_host_key(int vk, int down) {
    if (vk <= 0 || vk >= VK_COUNT) return;
    const uint8_t now = down ? 1 : 0;
    if (queue.waiting[vk] ? queue.last[vk] == now : rows_of(vk) == 0) return;
    if (queue.count == change_capacity) {
        // Far behind: the oldest change counts as seen.
        if (!queue.shown_first) show_first();
        drop_first();
    }
    if (!queue.waiting[vk]) queue.shown[vk] = now ? 0 : 1;
    ++queue.waiting[vk];
    queue.last[vk] = now;
    queue.changes[(queue.first + queue.count) % change_capacity] = {static_cast<uint8_t>(vk), now};
    ++queue.count;
    advance_queue();
}

void keyboard_init() {
    for (auto& e : symbolic_key_map) e = no_key;
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 48; ++i) {
            int ch = kb_symbolic[half * 64 + i];
            // Character 0 marks a position without a character; it gets no host key.
            if (ch == 0) continue;
            int vk = 0, mods = 0;
            if (!host_char_to_key(ch, vk, mods) || vk <= 0 || vk > 0xFF) continue;
            symbolic_key_map[half * 64 + i] = (vk & 0xFF) | ((mods & 7) << 8);
        }
    }
    // F1-F4 on row 3 are keys, not characters, and need no modifier.
    for (int i = 28; i < 32; ++i) symbolic_key_map[i] = kb_symbolic[i];
    // Row 6 and the shift key: the same host key with and without host Shift.
    for (int i = 48; i <= 56; ++i) {
        symbolic_key_map[i] = kb_symbolic[i];
        symbolic_key_map[64 + i] = kb_symbolic[64 + i] | mod_shift;
    }
    next_shift_state = 0;
    keyboard_mapping = 1;
    keyboard_reset();
}

void keyboard_change_mapping(uint32_t mapping) { keyboard_mapping = mapping; }

void keyboard_reset() {
    clear_queue();
    next_shift_state = 0;
    std::memset(symbolic_held, 0, sizeof symbolic_held);
    symbolic_any_held = false;
}

int keyboard_open_from_bytes(const uint8_t* bytes, size_t length) {
    if (length > 0xFFFFFFF0u) return 0;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[length + 2]);
    if (!block) return 0;
    if (length) std::memcpy(block.get(), bytes, length);
    block[length] = 0;
    block[length + 1] = 0;
    open_buffer(std::move(block), static_cast<uint32_t>(length));
    return 1;
}

int keyboard_open_from_buffer(const char* text) {
    if (!text) return 0;
    return keyboard_open_from_bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

int keyboard_open_bas_file(const char* path) {
    if (!path) return 0;
    std::string why;
    std::FILE* f = user_file_open(path, why);
    if (!f) return 0;
    // Read in pieces rather than trusting a size from seeking: a file that changes while
    // being read is taken as far as it goes.
    std::string content;
    char piece[16384];
    bool ok = true;
    for (;;) {
        size_t n = std::fread(piece, 1, sizeof piece, f);
        content.append(piece, n);
        if (content.size() > keyboard_max_file_bytes) {
            ok = false;
            break;
        }
        if (n < sizeof piece) {
            if (std::ferror(f)) ok = false;
            break;
        }
    }
    std::fclose(f);
    if (!ok) return 0;
    return keyboard_open_from_bytes(reinterpret_cast<const uint8_t*>(content.data()),
                                    content.size());
}

uint8_t keyboard_type_bas_file(uint32_t* done) {
    if (!typing.buffer || typing.bas_pointer >= typing.buffersize) {
        *done = 1;
        return 0;
    }
    uint8_t c = typing.buffer[typing.bas_pointer++];
    // CR LF, a lone CR and a lone LF each press Return once.
    if (c == '\r') {
        if (typing.bas_pointer < typing.buffersize && typing.buffer[typing.bas_pointer] == '\n')
            ++typing.bas_pointer;
    } else if (c == '\n') {
        c = '\r';
    }
    convert_to_htascii(&c);
    *done = 0;
    return c;
}

void keyboard_type_reset() { open_buffer(nullptr, 0); }

int keyboard_is_typing() { return typing.buffer != nullptr; }

void convert_to_htascii(uint8_t* ch) {
    if (*ch == '^')
        *ch = '[';
    else if (*ch == '`')
        *ch = '\'';
}

int gui_paste_from_clipboard() {
    if (!host.clipboard_get) return 0;
    std::string text;
    if (!host.clipboard_get(text) || text.empty()) return 0;
    std::string bytes = utf8_to_bytes(text);
    if (bytes.empty()) return 0;
    return keyboard_open_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string keyboard_unescape_text(const std::string& text) {
    // \r and \n become the control characters themselves, so that "\r\n" is one line end
    // as in a pasted text; the typing buffer presses Return once for each line end.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        char n = i + 1 < text.size() ? text[i + 1] : 0;
        if (c != '\\' || (n != 'r' && n != 'n' && n != 't' && n != '\\')) {
            out.push_back(c);
            continue;
        }
        out.push_back(n == 'r' ? '\r' : n == 'n' ? '\n' : n == 't' ? '\t' : '\\');
        ++i;
    }
    return out;
}

int keyboard_type_text(const std::string& text) {
    memory_place_bas_trap();
    return keyboard_open_from_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int keyboard_type_more(const std::string& text) {
    if (!typing.buffer) return keyboard_type_text(text);
    const uint32_t from = std::min(typing.bas_pointer, typing.buffersize);
    std::string rest(reinterpret_cast<const char*>(typing.buffer.get()) + from,
                     typing.buffersize - from);
    rest += text;
    const uint64_t held = typing.held_before;
    if (!keyboard_open_from_bytes(reinterpret_cast<const uint8_t*>(rest.data()), rest.size()))
        return 0;
    typing.held_before = held; // the keys of the text's own command still are its
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Its part of the machine state: the machine's shift as the symbolic mapping holds it, the
// characters of host keys held, and the text still to be typed (from its next character on).

namespace {
struct KeyboardState {
    int32_t shift = 0;
    uint16_t held[VK_COUNT] = {};
    bool typing = false;
    std::vector<uint8_t> rest;
};
KeyboardState loaded_keyboard;

void keyboard_state_save(StateIo& io) {
    io.num(next_shift_state);
    io.nums(symbolic_held);
    bool open = typing.buffer != nullptr;
    io.num(open);
    if (!open) return;
    const uint32_t from = std::min(typing.bas_pointer, typing.buffersize);
    uint32_t n = typing.buffersize - from;
    io.length(n, static_cast<uint32_t>(keyboard_max_file_bytes));
    io.bytes(typing.buffer.get() + from, n);
}

bool keyboard_state_load(StateIo& io) {
    KeyboardState& k = loaded_keyboard;
    io.num(k.shift);
    io.nums(k.held);
    io.num(k.typing);
    k.rest.clear();
    if (k.typing) io.blob(k.rest, static_cast<uint32_t>(keyboard_max_file_bytes));
    bool held = true;
    for (uint16_t h : k.held) held = held && h <= 0x701;
    return io.ok() && held && k.shift >= 0 && k.shift <= 1000;
}

void keyboard_state_apply() {
    KeyboardState& k = loaded_keyboard;
    clear_queue(); // the keys as the host holds them now
    next_shift_state = k.shift;
    std::memcpy(symbolic_held, k.held, sizeof symbolic_held);
    if (!k.typing || !keyboard_open_from_bytes(k.rest.data(), k.rest.size()))
        keyboard_type_reset();
    k.rest.clear();
    k.rest.shrink_to_fit();
}
} // namespace

const StatePart keyboard_state_part = {{'K', 'E', 'Y', 'B'}, keyboard_state_save,
                                       keyboard_state_load, keyboard_state_apply, nullptr};
