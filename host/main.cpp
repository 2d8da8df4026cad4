// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: the command line decides between the desktop and the headless front end.
#include <cstdio>

#include "host/cmdline.h"
#include "host/gtk/gui.h"
#include "host/headless/headless.h"

int main(int argc, char** argv) {
    CmdLine cl;
    int status = cmdline_parse(argc, argv, cl);
    if (status != CMDLINE_CONTINUE) return status;
    status = cmdline_apply(cl, CmdPhase::Early);
    if (status != CMDLINE_CONTINUE) return status;
    if (settings.headless) return headless_run(cl);
    return gui_run(cl);
}
