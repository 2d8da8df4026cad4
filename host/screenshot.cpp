// Placeholder screenshots.
#include "host/screenshot.h"

int screenshot_save_as(const char*) { return 0; }
