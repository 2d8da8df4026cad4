// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator's own key codes: the classic virtual-key numbering, independent of any host
// toolkit. The front end translates its key events into these codes and answers "is key vk
// down" through the host seam; the keyboard matrix and the joystick keypads ask in these
// codes. Letters and digits are their upper-case ASCII codes ('A' = 41h, '0' = 30h).
//
// The punctuation keys carry the codes of their place on a US keyboard (VK_OEM_1 is the
// ";" key, VK_OEM_7 the quote key, ...); on other layouts the front end maps the key in the
// same physical place to the same code.
#pragma once

constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;   // either Shift key
constexpr int VK_CONTROL = 0x11; // either Ctrl key
constexpr int VK_MENU = 0x12;    // either Alt key (AltGr reports Ctrl and Alt)
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14; // Caps Lock
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21; // Page Up
constexpr int VK_NEXT = 0x22;  // Page Down
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_SNAPSHOT = 0x2C; // Print Screen
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_0 = 0x30; // ... VK_0 + 9 is "9"
constexpr int VK_A = 0x41; // ... VK_A + 25 is "Z"
constexpr int VK_NUMPAD0 = 0x60; // ... VK_NUMPAD0 + 9 is keypad 9, whatever Num Lock says
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70; // ... VK_F1 + 11 is F12
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
constexpr int VK_LCONTROL = 0xA2; // the left Ctrl key alone (it also reports VK_CONTROL)
constexpr int VK_RCONTROL = 0xA3; // the right Ctrl key alone
constexpr int VK_OEM_1 = 0xBA;      // ";:" on a US layout
constexpr int VK_OEM_PLUS = 0xBB;   // "=+"
constexpr int VK_OEM_COMMA = 0xBC;  // ",<"
constexpr int VK_OEM_MINUS = 0xBD;  // "-_"
constexpr int VK_OEM_PERIOD = 0xBE; // ".>"
constexpr int VK_OEM_2 = 0xBF;      // "/?"
constexpr int VK_OEM_3 = 0xC0;      // "`~"
constexpr int VK_OEM_4 = 0xDB;      // "[{"
constexpr int VK_OEM_5 = 0xDC;      // "\|"
constexpr int VK_OEM_6 = 0xDD;      // "]}"
constexpr int VK_OEM_7 = 0xDE;      // "'\""
constexpr int VK_OEM_102 = 0xE2;    // the extra key beside left Shift on ISO keyboards

// Number of distinct codes; a key-down table indexed by code has this many entries.
constexpr int VK_COUNT = 256;

// Modifier flags of the host seam's char-to-key look-up.
constexpr int KEYMOD_SHIFT = 1;
constexpr int KEYMOD_CTRL = 2;
constexpr int KEYMOD_ALT = 4;

// The key code of a physical key, from its Linux input event code (on X11 and Wayland a GDK
// hardware keycode is the event code + 8); 0 for keys the machine has no use for. Both Shift,
// Ctrl and Alt keys give the one code of each; keypad keys give their VK_NUMPAD codes
// whatever Num Lock says, and keypad Enter is Return. Right Alt gives VK_MENU; on a layout
// where it is AltGr the front end reports VK_CONTROL down with it, as the symbolic mapping
// expects AltGr characters to need Ctrl and Alt.
int vk_from_evdev(int code);

// The physical key of a code: the first Linux input event code that gives it (for VK_LCONTROL
// and VK_RCONTROL, that Ctrl key); -1 for none.
int vk_to_evdev(int vk);
// A key's name as a US keyboard prints it: "A", "1", ";", "F1", "Home", "Keypad 4", ...;
// "" for codes without a key.
const char* vk_name(int vk);
