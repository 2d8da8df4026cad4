// SPDX-License-Identifier: GPL-3.0-or-later
// SDL2 joystick back end of the host seam.
#include "host/sdl/joystick.h"

#include <SDL.h>

#include <cstdio>

#include "host/host.h"

namespace {

struct SdlJoysticks {
    bool subsystem = false;
    SDL_Joystick* stick[2] = {nullptr, nullptr};
};
SdlJoysticks sdl_joy;

uint32_t axis_to_raw(Sint16 v) { return static_cast<uint32_t>(static_cast<int32_t>(v) + 32768); }

} // namespace

int joystick_sdl_read(int n, uint32_t& x, uint32_t& y, uint32_t& buttons) {
    if (n < 0 || n > 1 || !sdl_joy.subsystem) return 0;
    SDL_Joystick* j = sdl_joy.stick[n];
    if (!j) return 0;
    // The machine asks at each port read, so the state is fetched from the device now; the
    // front end does not have to pump SDL's events.
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(j) || SDL_JoystickNumAxes(j) < 1) return 0;
    x = axis_to_raw(SDL_JoystickGetAxis(j, 0));
    y = SDL_JoystickNumAxes(j) > 1 ? axis_to_raw(SDL_JoystickGetAxis(j, 1)) : 32767;
    int count = SDL_JoystickNumButtons(j);
    buttons = 0;
    if (count > 0 && SDL_JoystickGetButton(j, 0)) buttons |= 1;
    if (count > 1 && SDL_JoystickGetButton(j, 1)) buttons |= 2;
    return 1;
}

void GetJoyCaps(int joystick) {
    if (joystick < 0 || joystick > 1 || !sdl_joy.subsystem) return;
    const char* name = SDL_JoystickNameForIndex(joystick);
    std::fprintf(stderr, "Controller %i: %s\n", joystick + 1, name ? name : "(unnamed)");
}

int initJoyInput() {
    joystick_sdl_done();
    // Joystick state is wanted whichever window has the focus (the window is not SDL's), and
    // it is read directly, so SDL need not queue events for it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        std::fputs("No joystick driver found.\n", stderr);
        return 0;
    }
    sdl_joy.subsystem = true;
    SDL_JoystickEventState(SDL_IGNORE);
    host.joystick_read = joystick_sdl_read;

    int devices = SDL_NumJoysticks();
    int found = devices < 0 ? 0 : devices > 2 ? 2 : devices;
    std::fprintf(stderr, "Number of joysticks found: %i\n", found);
    if (found == 0) {
        std::fputs("No joysticks are plugged.\n", stderr);
        return 0;
    }
    for (int i = 0; i < found; ++i) GetJoyCaps(i);
    int opened = 0;
    for (int i = 0; i < found; ++i) {
        sdl_joy.stick[i] = SDL_JoystickOpen(i);
        if (sdl_joy.stick[i])
            ++opened;
        else
            std::fprintf(stderr, "Couldn't capture joystick #%i.\n", i + 1);
    }
    return opened;
}

void joystick_sdl_done() {
    if (host.joystick_read == joystick_sdl_read) host.joystick_read = nullptr;
    for (auto& j : sdl_joy.stick) {
        if (j) SDL_JoystickClose(j);
        j = nullptr;
    }
    if (sdl_joy.subsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    sdl_joy.subsystem = false;
}
