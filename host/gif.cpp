// Placeholder GIF writer.
#include "host/gif.h"

int gif_write(const Dib*, const char*) { return 0; }
