// Placeholder joysticks: nothing pressed.
#include "input/joy_cgenie.h"

uint8_t joystick_get_state() { return 0xFF; }
