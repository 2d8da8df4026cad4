// SPDX-License-Identifier: GPL-3.0-or-later
// The Colour Genie keyboard: an 8 x 8 matrix that the processor reads at F800h-FBFFh. Each
// set bit of the address's low byte selects a row (bit 0 row 0 ... bit 7 row 7; the lowest set
// bit wins here), the data bits are the columns, and a pressed key reads as a 1 bit.
//
// The rows are answered from the host keyboard at the moment of the read (the host seam's
// key-down query, in the codes of input/vk.h), in one of two mappings:
// - positional: each matrix position is one fixed host key; the machine's shift is host Shift;
// - symbolic (the default): a host key combination that types a character presses the Colour
//   Genie key that types the same character, with the machine's shift pressed or released to
//   match. The map is built from the host layout's char-to-key look-up by keyboard_init. A
//   host key held keeps the character it was pressed for until it is released, whatever the
//   modifiers do meanwhile (Shift released before the "8" of "*" types no "8").
//
// A front end that hands its key events over between frames tells the keyboard of every
// change of its keys, in order (keyboard_host_key). The changes are then shown to the matrix
// one at a time, each until the program has read it (a press in two scans of its rows and for
// at least 40 ms, a release in one scan), so that no press is lost however short, and presses
// reach the machine in the order typed even while its ROM waits out its debounce delay; keys
// held stay held. A key none of whose changes waits reads as the host holds it.
//
// The typing buffer feeds a text to the ROM's keyboard entry, one character for each call of
// keyboard_type_bas_file (made by the ROM trap at 002Bh). Line ends are typed as one carriage
// return each, whether the text uses CR LF, CR or LF.
//
//   keyboard_init();                        // at machine start, and when the layout changes
//   keyboard_open_from_buffer("RUN\r");     // with the ROM trap placed
//   c = keyboard_type_bas_file(&done);      // from the trap, once per keyboard poll
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Positional mapping: the host key of each matrix position, row-major (row * 8 + bit); 0 none.
extern const int32_t kb_matrix[64];
// Symbolic mapping source: per position the character the Colour Genie key types, without
// (0..63) and with (64..127) the machine's shift; rows 6 and 7 and row 3 bits 4-7 of the first
// half hold host key codes instead.
extern const int32_t kb_symbolic[128];
// Built by keyboard_init: bits 7-0 host key code, bits 10-8 host modifiers needed (100h
// Shift, 200h Ctrl, 400h Alt); -1 where the host cannot type the character.
extern int32_t symbolic_key_map[128];
// How many more reads of row 7 report the machine's shift key pressed.
extern int32_t next_shift_state;
// 1 = symbolic, any other value = positional.
extern uint32_t keyboard_mapping;

struct StatePart;
// The emulated shift, the held characters and the typing buffer as a part of the machine
// state (machine/machine_state.h).
extern const StatePart keyboard_state_part;

// The byte for a read of F800h-FBFFh, given the address's low byte.
uint8_t keyboard_read(uint32_t low_address);
// The host's key `vk` (input/vk.h) went down (1) or up (0). Changes of keys that are none of
// the machine's are not kept.
void keyboard_host_key(int vk, int down);
// The state of one row 0..7 in the current mapping.
uint8_t keyboard_row_select(uint32_t row);
void keyboard_init();
void keyboard_change_mapping(uint32_t mapping);
// 1 when, while a text is being typed, the host holds a key of the machine's rows 0-6
// (letters, digits, signs, Return, the arrows, space; not the shift keys) that was not
// already held when the text began (the keys of the paste command itself do not count), and
// Alt is not held. Reads nothing the mappings keep.
int keyboard_key_pressed_while_typing();
// Forgets the emulated shift, the held characters of the symbolic mapping and the key
// changes waiting to be seen. The front end releases its own key-down table (all keys up)
// when it calls this after a menu.
void keyboard_reset();

// Starts typing a copy of `text` (up to its terminating zero); replaces any text being typed.
// 1, or 0 when no memory could be had.
int keyboard_open_from_buffer(const char* text);
// The same for `length` bytes that may contain zeros.
int keyboard_open_from_bytes(const uint8_t* bytes, size_t length);
// Starts typing the whole content of a file. 1, or 0 when it cannot be read (or is larger
// than keyboard_max_file_bytes); the text being typed is then left as it was.
int keyboard_open_bas_file(const char* path);
constexpr size_t keyboard_max_file_bytes = 16u << 20;
// The next character to type; sets *done (and returns 0) when the text is used up or none
// is open, else clears it.
uint8_t keyboard_type_bas_file(uint32_t* done);
// Releases the text; nothing more is typed.
void keyboard_type_reset();
// 1 while a text is open (typed or waiting to be typed).
int keyboard_is_typing();
// The machine's spelling of a host character: "^" is "[" and "`" the apostrophe.
void convert_to_htascii(uint8_t* ch);
// When the host clipboard holds text, starts typing it (1); else 0. The caller places the
// ROM's typing trap first.
int gui_paste_from_clipboard();

// The text of a --type argument: the backslash sequences \r, \n, \t and \\ become CR, LF, tab
// and a backslash; any other backslash stays as it is. Typed, each line end (CR, LF or CR LF,
// real newlines included) presses Return once.
std::string keyboard_unescape_text(const std::string& text);
// What --type does: places the ROM's typing trap and starts typing `text` (already
// unescaped). 1 on success.
int keyboard_type_text(const std::string& text);
// Types `text` after the text being typed (or starts typing it as keyboard_type_text does when
// none is). 1 on success; 0 when no memory could be had, the text being typed left as it was.
int keyboard_type_more(const std::string& text);
