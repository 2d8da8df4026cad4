// SPDX-License-Identifier: GPL-3.0-or-later
// The SDL2 joystick back end: without a device the machine sees centred sticks; with SDL's
// virtual joystick the axes and buttons arrive in the seam's units.
#include <gtest/gtest.h>

#include <SDL.h>

#include "host/host.h"
#include "host/sdl/joystick.h"
#include "input/joystick.h"

namespace {

// Each test starts and ends with an empty host seam, so the joystick_read that initJoyInput
// installs does not carry over into the next test.
class SdlJoystick : public ::testing::Test {
protected:
    void SetUp() override {
        host = HostSeam{};
        // SDL counts subsystem references; this one keeps joysticks available before initJoyInput
        // runs and after joystick_sdl_done.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The back end lets go first, while the fixture's reference still keeps the subsystem up.
        joystick_sdl_done();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        host = HostSeam{};
    }
};

TEST_F(SdlJoystick, NoJoystickReadsCentred) {
    if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a joystick is plugged into this machine";
    testing::internal::CaptureStderr();
    EXPECT_EQ(initJoyInput(), 0);
    std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines, "Number of joysticks found: 0\nNo joysticks are plugged.\n");
    uint32_t x = 1, y = 1, b = 1;
    EXPECT_EQ(host.joystick_read(0, x, y, b), 0);
    // With no stick to read, both axes give 32767, one below the 32768 that a connected stick at
    // rest gives in the next test.
    EXPECT_EQ(input_getJoyCords(0, 0), 32767u);
    EXPECT_EQ(input_getJoyCords(1, 1), 32767u);
    EXPECT_EQ(input_getJoyCords(0, 2), 0u);
    joystick_sdl_done();
    EXPECT_EQ(host.joystick_read, nullptr);
}

TEST_F(SdlJoystick, VirtualJoystickAxesAndButtons) {
    if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a joystick is plugged into this machine";
    // Two axes, three buttons and no hat, attached before initJoyInput so that its count finds the
    // device.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 3, 0);
    ASSERT_GE(index, 0) << SDL_GetError();

    testing::internal::CaptureStderr();
    EXPECT_EQ(initJoyInput(), 1);
    std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find("Number of joysticks found: 1\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Controller 1: "), std::string::npos) << lines;

    SDL_Joystick* j = SDL_JoystickOpen(index); // the same device, shared with the back end
    ASSERT_NE(j, nullptr);
    struct Case {
        Sint16 ax, ay;
        Uint8 b0, b1;
        uint32_t x, y, buttons;
    };
    // Axes are shifted by 32768 into 0..65535: -32768 gives 0, -1 gives 32767 and 32767 gives
    // 65535. Button 0 is bit 0 and button 1 is bit 1, so both together give 3.
    const Case cases[] = {
        {0, 0, 0, 0, 32768, 32768, 0},
        {-32768, 32767, 1, 0, 0, 65535, 1},
        {32767, -32768, 0, 1, 65535, 0, 2},
        {-1, 1, 1, 1, 32767, 32769, 3},
    };
    for (const auto& c : cases) {
        // SDL passes virtual values on at its next joystick update, and the test requests none
        // itself, so joystick_read has to see to that.
        SDL_JoystickSetVirtualAxis(j, 0, c.ax);
        SDL_JoystickSetVirtualAxis(j, 1, c.ay);
        SDL_JoystickSetVirtualButton(j, 0, c.b0);
        SDL_JoystickSetVirtualButton(j, 1, c.b1);
        SDL_JoystickSetVirtualButton(j, 2, 1); // a third button is not wired
        uint32_t x = 0, y = 0, b = 0;
        ASSERT_EQ(host.joystick_read(0, x, y, b), 1);
        EXPECT_EQ(x, c.x) << "axis " << c.ax;
        EXPECT_EQ(y, c.y) << "axis " << c.ay;
        EXPECT_EQ(b, c.buttons);
    }
    uint32_t x, y, b;
    EXPECT_EQ(host.joystick_read(1, x, y, b), 0) << "only one stick";
    // Stick fully up reads high once inverted.
    SDL_JoystickSetVirtualAxis(j, 1, -32768);
    // The raw y is now 0, which the inverted scale turns into 63.
    JoyInfo info;
    ASSERT_EQ(GetJoyCoords(info, 0), 1);
    EXPECT_EQ(joystick_stick_y(info), 63u);

    // This drops only the test's own reference; the device is detached once the back end has
    // released its own too.
    SDL_JoystickClose(j);
    joystick_sdl_done();
    SDL_JoystickDetachVirtual(index);
}

} // namespace
