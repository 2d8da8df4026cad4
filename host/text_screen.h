// SPDX-License-Identifier: GPL-3.0-or-later
// The text screen as text: video_get_rows() rows of video_get_columns() bytes from the
// display start address, each byte converted as the clipboard copy converts it (codes 0-31
// become 64-95, codes 128 and above lose 32, then "^" reads "[" and "`" an apostrophe).
#pragma once
#include <cstdint>
#include <string>

uint8_t text_screen_convert(uint8_t code);
// The converted bytes, each row followed by line_end.
std::string text_screen_bytes(const char* line_end);
// The same with each byte above 7Fh as the character of that code point (Latin-1) in UTF-8,
// as text is handed to the desktop.
std::string text_screen_utf8(const char* line_end);
// The screen as Edit > Copy screen text hands it to the desktop: UTF-8, each row without its
// trailing spaces and ended by a line feed, the blank rows at the bottom left out.
std::string text_screen_copy();
