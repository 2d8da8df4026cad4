// Physical keys to the emulator's key codes.
#include "input/vk.h"

#include <linux/input-event-codes.h>

namespace {

struct EvdevKey {
    int code;
    int vk;
};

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

int vk_from_evdev(int code) {
    for (const EvdevKey& k : evdev_keys)
        if (k.code == code) return k.vk;
    return 0;
}
