// Placeholder display: nothing is drawn until the renderer and output bitmap are built.
#include "host/display.h"

uint32_t g_bDblScan = 1;
uint32_t g_CompositeBlur = 0;
uint32_t g_GiantScreen = 0;

void update_screen(uint32_t) {}
int recreate_bitmap(uint32_t, uint32_t) { return 1; }
