// The two joysticks and their keypads, as the sound generator's port B reads them.
#pragma once
#include <cstdint>

uint8_t joystick_get_state();
