// Placeholder headless runner.
#include "host/headless/headless.h"

int headless_main(int, char**) { return 0; }
