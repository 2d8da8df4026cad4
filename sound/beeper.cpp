// Placeholder beeper.
#include "sound/beeper.h"

void beeper_init() {}
void beeper_set_level(uint32_t) {}
