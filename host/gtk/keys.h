// SPDX-License-Identifier: GPL-3.0-or-later
// The host keyboard of the desktop front end: the key-down table the keyboard matrix reads,
// filled from the window's key events, and the character-to-key look-up of the current GDK
// keymap for the symbolic mapping.
//
// Keys are tracked per hardware keycode, so the two Shift keys (one code, VK_SHIFT) stay down
// until both are released; autorepeat presses count once. AltGr also reports VK_CONTROL down,
// as the symbolic mapping expects AltGr characters to need Ctrl and Alt.
//
// Every change of what the table answers is told to the keyboard matrix
// (keyboard_host_key), releases before presses, so that a key pressed and released between two
// frames still reaches the machine.
//
// The table stays true to the keyboard when key events go elsewhere:
// - a key that started a shortcut (an emulator command, a menu mnemonic) is taken from the
//   machine until it is released, in whatever order its keys come up;
// - Shift, Ctrl and Alt follow the modifier state every key event carries;
// - every key is released when the window loses the keys (focus out, a dialog or a menu
//   taking them), and the modifiers are read from the keyboard when it gets them back.
//
//     int vk = gtk_keys_event(event);               // every press and release
//     if (command) gtk_keys_take(event);            // the press was a shortcut's
//     gtk_keys_release_all(); ... gtk_keys_reread(); // around a dialog, on focus changes
#pragma once
#include <cstdint>

typedef struct _GdkEventKey GdkEventKey;

// Records a press or release; returns the key's code (input/vk.h), 0 for keys the machine
// has no use for.
int gtk_keys_event(const GdkEventKey* event);
// The pressed key of `event` was the emulator's: it does not reach the machine until it is
// released. Shift, Ctrl and Alt stay as they are.
void gtk_keys_take(const GdkEventKey* event);
void gtk_keys_release_all();
// All keys up, then Shift, Ctrl and Alt as the keyboard holds them now.
void gtk_keys_reread();
// While a dropped file is started: Shift, Ctrl and Alt held at the drop (a GdkModifierType),
// pressed over another window, count as held too; 0 ends it.
void gtk_keys_drop_modifiers(unsigned state);
// The host seam's key_down and char_to_key.
int gtk_key_down(int vk);
int gtk_char_to_key(int ch, int& vk, int& mods);
