// SPDX-License-Identifier: GPL-3.0-or-later
// The "Video encoder" dialog shown when an AVI recording starts: the encoders this FFmpeg
// can put into an AVI file, lossless ones first (as the recorder lists them), the
// preselected one highlighted. OK (or a double-click) takes the highlighted encoder; Cancel
// or closing starts nothing.
//
//     avi_choose_encoder = [](const auto& offered, int pre) {
//         return ui_choose_encoder(window, offered, pre); };
#pragma once
#include <vector>

#include "host/avi.h"

namespace Gtk {
class Window;
class Dialog;
}

// Runs the dialog modally over `parent`; the index in `offered` of the chosen encoder, or -1
// when cancelled (or nothing is offered).
int ui_choose_encoder(Gtk::Window& parent, const std::vector<AviEncoder>& offered, int preselected);
// Called with the dialog once it is shown, before its loop runs (tests answer it from there).
// May be null.
extern void (*ui_choose_encoder_shown)(Gtk::Dialog& dialog);
