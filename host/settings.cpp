// The front end's own settings and their values at start.
#include "host/settings.h"

uint32_t g_bSound = 1;
uint32_t g_Timer = 1;
uint32_t g_KeyMapping = 0;
uint32_t g_bRunInBackground = 0;
