// The host keyboard of the desktop front end: the key-down table the keyboard matrix reads,
// filled from the window's key events, and the character-to-key look-up of the current GDK
// keymap for the symbolic mapping.
//
// Keys are tracked per hardware keycode, so the two Shift keys (one code, VK_SHIFT) stay down
// until both are released; autorepeat presses count once. AltGr also reports VK_CONTROL down,
// as the symbolic mapping expects AltGr characters to need Ctrl and Alt. Every key is
// released when the window loses the focus.
#pragma once
#include <cstdint>

typedef struct _GdkEventKey GdkEventKey;

// Records a press or release; returns the key's code (input/vk.h), 0 for keys the machine
// has no use for.
int gtk_keys_event(const GdkEventKey* event);
void gtk_keys_release_all();
// The host seam's key_down and char_to_key.
int gtk_key_down(int vk);
int gtk_char_to_key(int ch, int& vk, int& mods);
