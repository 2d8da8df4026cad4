// SPDX-License-Identifier: GPL-3.0-or-later
// Physical keys to the emulator's key codes.
#include "input/vk.h"

#include <linux/input-event-codes.h>

namespace {

// One pairing of a physical key with a key code. Both look-up directions scan the same table of
// these pairs, so an entry added there serves both at once.
struct EvdevKey {
    int code;
    int vk;
};

// Each event code stands here once, but four key codes stand twice: VK_RETURN, VK_CONTROL,
// VK_SHIFT and VK_MENU. For those the order matters, because the reverse look-up stops at the
// first match: the main Enter key and the left-hand modifiers must stay ahead of keypad Enter and
// the right-hand ones.
constexpr EvdevKey evdev_keys[] = {
    {KEY_ESC, VK_ESCAPE},
    {KEY_1, '1'}, {KEY_2, '2'}, {KEY_3, '3'}, {KEY_4, '4'}, {KEY_5, '5'},
    {KEY_6, '6'}, {KEY_7, '7'}, {KEY_8, '8'}, {KEY_9, '9'}, {KEY_0, '0'},
    {KEY_MINUS, VK_OEM_MINUS}, {KEY_EQUAL, VK_OEM_PLUS}, {KEY_BACKSPACE, VK_BACK},
    {KEY_TAB, VK_TAB},
    {KEY_Q, 'Q'}, {KEY_W, 'W'}, {KEY_E, 'E'}, {KEY_R, 'R'}, {KEY_T, 'T'},
    {KEY_Y, 'Y'}, {KEY_U, 'U'}, {KEY_I, 'I'}, {KEY_O, 'O'}, {KEY_P, 'P'},
    {KEY_LEFTBRACE, VK_OEM_4}, {KEY_RIGHTBRACE, VK_OEM_6}, {KEY_ENTER, VK_RETURN},
    {KEY_LEFTCTRL, VK_CONTROL},
    {KEY_A, 'A'}, {KEY_S, 'S'}, {KEY_D, 'D'}, {KEY_F, 'F'}, {KEY_G, 'G'},
    {KEY_H, 'H'}, {KEY_J, 'J'}, {KEY_K, 'K'}, {KEY_L, 'L'},
    {KEY_SEMICOLON, VK_OEM_1}, {KEY_APOSTROPHE, VK_OEM_7}, {KEY_GRAVE, VK_OEM_3},
    {KEY_LEFTSHIFT, VK_SHIFT}, {KEY_BACKSLASH, VK_OEM_5},
    {KEY_Z, 'Z'}, {KEY_X, 'X'}, {KEY_C, 'C'}, {KEY_V, 'V'}, {KEY_B, 'B'},
    {KEY_N, 'N'}, {KEY_M, 'M'},
    {KEY_COMMA, VK_OEM_COMMA}, {KEY_DOT, VK_OEM_PERIOD}, {KEY_SLASH, VK_OEM_2},
    {KEY_RIGHTSHIFT, VK_SHIFT}, {KEY_KPASTERISK, VK_MULTIPLY}, {KEY_LEFTALT, VK_MENU},
    {KEY_SPACE, VK_SPACE}, {KEY_CAPSLOCK, VK_CAPITAL},
    {KEY_F1, VK_F1}, {KEY_F2, VK_F1 + 1}, {KEY_F3, VK_F1 + 2}, {KEY_F4, VK_F1 + 3},
    {KEY_F5, VK_F1 + 4}, {KEY_F6, VK_F1 + 5}, {KEY_F7, VK_F1 + 6}, {KEY_F8, VK_F1 + 7},
    {KEY_F9, VK_F1 + 8}, {KEY_F10, VK_F1 + 9}, {KEY_F11, VK_F1 + 10}, {KEY_F12, VK_F1 + 11},
    {KEY_NUMLOCK, VK_NUMLOCK}, {KEY_SCROLLLOCK, VK_SCROLL},
    {KEY_KP7, VK_NUMPAD0 + 7}, {KEY_KP8, VK_NUMPAD0 + 8}, {KEY_KP9, VK_NUMPAD0 + 9},
    {KEY_KPMINUS, VK_SUBTRACT},
    {KEY_KP4, VK_NUMPAD0 + 4}, {KEY_KP5, VK_NUMPAD0 + 5}, {KEY_KP6, VK_NUMPAD0 + 6},
    {KEY_KPPLUS, VK_ADD},
    {KEY_KP1, VK_NUMPAD0 + 1}, {KEY_KP2, VK_NUMPAD0 + 2}, {KEY_KP3, VK_NUMPAD0 + 3},
    {KEY_KP0, VK_NUMPAD0}, {KEY_KPDOT, VK_DECIMAL},
    {KEY_102ND, VK_OEM_102},
    {KEY_KPENTER, VK_RETURN}, {KEY_RIGHTCTRL, VK_CONTROL}, {KEY_KPSLASH, VK_DIVIDE},
    {KEY_SYSRQ, VK_SNAPSHOT}, {KEY_RIGHTALT, VK_MENU},
    {KEY_HOME, VK_HOME}, {KEY_UP, VK_UP}, {KEY_PAGEUP, VK_PRIOR}, {KEY_LEFT, VK_LEFT},
    {KEY_RIGHT, VK_RIGHT}, {KEY_END, VK_END}, {KEY_DOWN, VK_DOWN}, {KEY_PAGEDOWN, VK_NEXT},
    {KEY_INSERT, VK_INSERT}, {KEY_DELETE, VK_DELETE}, {KEY_PAUSE, VK_PAUSE},
};

} // namespace

// Scans the table from the top; as event codes are not repeated, at most one entry can match.
int vk_from_evdev(int code) {
    for (const EvdevKey& k : evdev_keys)
        if (k.code == code) return k.vk;
    // No entry carries key code 0, so this result can't be confused with a real key.
    return 0;
}

// Not an exact inverse of vk_from_evdev: KEY_RIGHTCTRL becomes VK_CONTROL there, and VK_CONTROL
// comes back from here as KEY_LEFTCTRL.
int vk_to_evdev(int vk) {
    // The one-sided Ctrl codes are not in the table, which knows only VK_CONTROL; without these
    // two tests they would end at -1.
    if (vk == VK_LCONTROL) return KEY_LEFTCTRL;
    if (vk == VK_RCONTROL) return KEY_RIGHTCTRL;
    for (const EvdevKey& k : evdev_keys)
        if (k.vk == vk) return k.code;
    return -1;
}

// Tries the four runs of consecutive codes by arithmetic, then searches the list for the rest. The
// result is never null and points to a string constant, so it stays valid and must not be freed.
const char* vk_name(int vk) {
    struct Name {
        int vk;
        const char* name;
    };
    // Holds the codes outside the four runs. A key code newly added to evdev_keys needs an entry
    // here too, or its name comes out empty.
    static constexpr Name names[] = {
        {VK_BACK, "Backspace"},  {VK_TAB, "Tab"},          {VK_RETURN, "Return"},
        {VK_SHIFT, "Shift"},     {VK_CONTROL, "Ctrl"},     {VK_MENU, "Alt"},
        {VK_LCONTROL, "Left Ctrl"}, {VK_RCONTROL, "Right Ctrl"},
        {VK_PAUSE, "Pause"},     {VK_CAPITAL, "Caps Lock"}, {VK_ESCAPE, "Escape"},
        {VK_SPACE, "Space"},     {VK_PRIOR, "Page Up"},    {VK_NEXT, "Page Down"},
        {VK_END, "End"},         {VK_HOME, "Home"},        {VK_LEFT, "Left"},
        {VK_UP, "Up"},           {VK_RIGHT, "Right"},      {VK_DOWN, "Down"},
        {VK_SNAPSHOT, "Print"},  {VK_INSERT, "Insert"},    {VK_DELETE, "Delete"},
        {VK_MULTIPLY, "Keypad *"}, {VK_ADD, "Keypad +"},   {VK_SUBTRACT, "Keypad -"},
        {VK_DECIMAL, "Keypad ."}, {VK_DIVIDE, "Keypad /"}, {VK_NUMLOCK, "Num Lock"},
        {VK_SCROLL, "Scroll Lock"}, {VK_OEM_1, ";"},       {VK_OEM_PLUS, "="},
        {VK_OEM_COMMA, ","},     {VK_OEM_MINUS, "-"},      {VK_OEM_PERIOD, "."},
        {VK_OEM_2, "/"},         {VK_OEM_3, "`"},          {VK_OEM_4, "["},
        {VK_OEM_5, "\\"},        {VK_OEM_6, "]"},          {VK_OEM_7, "'"},
        {VK_OEM_102, "<>"},
    };
    // The four arrays below are indexed by the distance from the first code of their run, so their
    // order and length must match the range tests that guard them.
    static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static const char* const letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                          "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                          "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* const keypad[] = {"Keypad 0", "Keypad 1", "Keypad 2", "Keypad 3",
                                         "Keypad 4", "Keypad 5", "Keypad 6", "Keypad 7",
                                         "Keypad 8", "Keypad 9"};
    static const char* const function[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                           "F7", "F8", "F9", "F10", "F11", "F12"};
    if (vk >= VK_0 && vk <= VK_0 + 9) return digits[vk - VK_0];
    if (vk >= VK_A && vk <= VK_A + 25) return letters[vk - VK_A];
    // For example 64h lies in 60h-69h, and 64h - 60h = 4 picks "Keypad 4".
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return keypad[vk - VK_NUMPAD0];
    // The run ends at 7Bh: 7Bh - 70h = 11 is the last entry, "F12".
    if (vk >= VK_F1 && vk <= VK_F1 + 11) return function[vk - VK_F1];
    for (const Name& n : names)
        if (n.vk == vk) return n.name;
    return "";
}
