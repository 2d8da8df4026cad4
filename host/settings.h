// The front end's own settings, shared by the command line (which sets them for one run), the
// preferences (which read and write them) and start-up. Flags are 0 or 1.
#pragma once
#include <cstdint>

extern uint32_t g_bSound;           // sound output on (1 at start; /h turns it off)
extern uint32_t g_Timer;            // pace frames to real time (1 at start; /w turns it off)
extern uint32_t g_KeyMapping;       // 1: symbolic key mapping ("KeyMapping")
extern uint32_t g_bRunInBackground; // keep running while another window is active
