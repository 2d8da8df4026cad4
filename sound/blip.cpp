// SPDX-License-Identifier: GPL-3.0-or-later
// Band-limited steps.
#include "sound/blip.h"

#include "machine/state_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t PHASES = 64; // tabulated step positions per sample
// The low-pass: a sinc cut off at 0.45 of the sample rate (21.6 kHz), under a Kaiser window
// of beta 8.5 that spans BLIP_DELAY samples each side.
constexpr double CUTOFF = 0.45;
constexpr double KAISER_BETA = 8.5;

// value[p][j]: what sample j of a unit step placed p / PHASES of a sample after sample 0
// adds (the difference of the filter's step response between samples j - 1 and j); every
// phase adds up to exactly 1. slope[p][j] leads linearly to phase p + 1.
struct Kernel {
    float value[PHASES + 1][BLIP_TAPS];
    float slope[PHASES][BLIP_TAPS];
};

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 60; k++) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

Kernel make_kernel() {
    Kernel k{};
    constexpr double half = BLIP_DELAY;
    constexpr double pi = 3.14159265358979323846;
    auto impulse = [&](double x) {
        const double r = x / half;
        const double window = bessel_i0(KAISER_BETA * std::sqrt(std::max(0.0, 1 - r * r))) /
                              bessel_i0(KAISER_BETA);
        const double a = 2 * pi * CUTOFF * x;
        return 2 * CUTOFF * (x == 0 ? 1.0 : std::sin(a) / a) * window;
    };
    // The step response on a grid of 1 / (16 * PHASES) of a sample, integrated by the
    // midpoint rule, from 0 at -half to 1 at +half.
    constexpr int per_sample = 16 * PHASES;
    constexpr int points = static_cast<int>(2 * half) * per_sample;
    std::vector<double> step(points + 1, 0.0);
    for (int i = 0; i < points; i++)
        step[i + 1] = step[i] + impulse(-half + (i + 0.5) / per_sample) / per_sample;
    const double total = step[points];
    auto response = [&](int grid) { // grid: position (x + half) * per_sample
        if (grid <= 0) return 0.0;
        if (grid >= points) return 1.0;
        return step[grid] / total;
    };
    for (uint32_t p = 0; p <= PHASES; p++) {
        double taps[BLIP_TAPS];
        double sum = 0;
        uint32_t largest = 0;
        for (uint32_t j = 0; j < BLIP_TAPS; j++) {
            // sample j shows the response at j - half - p / PHASES
            const int grid = static_cast<int>(j * per_sample) - static_cast<int>(p * 16);
            taps[j] = response(grid) - response(grid - per_sample);
            sum += taps[j];
            if (std::fabs(taps[j]) > std::fabs(taps[largest])) largest = j;
        }
        taps[largest] += 1.0 - sum;
        for (uint32_t j = 0; j < BLIP_TAPS; j++)
            k.value[p][j] = static_cast<float>(taps[j]);
    }
    for (uint32_t p = 0; p < PHASES; p++)
        for (uint32_t j = 0; j < BLIP_TAPS; j++)
            k.slope[p][j] = k.value[p + 1][j] - k.value[p][j];
    return k;
}

const Kernel kernel = make_kernel();

// To the nearest 16-bit value (the offset keeps the value positive, where the conversion's
// truncation rounds down).
inline uint16_t to_sample(double v) {
    constexpr double offset = 65536.0;
    const double clamped = std::clamp(v, -32768.0, 32767.0);
    return static_cast<uint16_t>(static_cast<int32_t>(clamped + offset + 0.5) - 65536);
}

} // namespace

void blip_clear(BlipBuffer& b) {
    std::memset(b.pending, 0, sizeof b.pending);
    b.read = 0;
    b.touched = 0;
    b.sum = 0;
    b.level = 0;
    b.last_position = 0;
}

void blip_add_step(BlipBuffer& b, double position, int32_t height) {
    constexpr double limit = BLIP_MAX_READ + 1;
    // Also what is no number at all (NaN) goes to the last step's position.
    if (!(position >= b.last_position)) position = b.last_position;
    if (position > limit) position = limit;
    b.last_position = position;
    if (height == 0) return;
    uint32_t i = static_cast<uint32_t>(position);
    if (i > BLIP_MAX_READ) i = BLIP_MAX_READ; // exactly at the limit: the last phase
    const double phase = (position - i) * PHASES;
    uint32_t p = static_cast<uint32_t>(phase);
    if (p >= PHASES) p = PHASES - 1;
    const float a = static_cast<float>(phase - p);
    const float h = static_cast<float>(height);
    const float* value = kernel.value[p];
    const float* slope = kernel.slope[p];
    float* out = b.pending + b.read + i;
    for (uint32_t j = 0; j < BLIP_TAPS; j++)
        out[j] += h * (value[j] + a * slope[j]);
    b.level += height;
    b.touched = std::max(b.touched, b.read + i + BLIP_TAPS);
}

void blip_read(BlipBuffer& b, uint16_t* out, uint32_t count) {
    float* p = b.pending + b.read;
    const uint32_t live = std::min(count, b.touched - b.read);
    double sum = b.sum;
    for (uint32_t k = 0; k < live; k++) {
        sum += p[k];
        p[k] = 0;
        out[k] = to_sample(sum);
    }
    b.read += count;
    if (b.touched <= b.read) {
        // Every step has played out: the level is known exactly, and so are the rest.
        b.read = b.touched = 0;
        sum = static_cast<double>(b.level);
        const uint16_t settled = to_sample(sum);
        for (uint32_t k = live; k < count; k++)
            out[k] = settled;
    } else if (b.read >= BLIP_MOVE_AT) {
        // What is still pending (a step's length at most) to the front; behind it all is 0.
        const uint32_t rest = b.touched - b.read;
        std::memcpy(b.pending, b.pending + b.read, rest * sizeof(float));
        std::memset(b.pending + b.read, 0, rest * sizeof(float));
        b.read = 0;
        b.touched = rest;
    }
    b.sum = sum;
    b.last_position = std::max(0.0, b.last_position - count);
}

bool blip_state(StateIo& io, BlipBuffer& b) {
    io.num(b.read), io.num(b.touched), io.num(b.sum), io.num(b.level), io.num(b.last_position);
    // Only the entries from the read position to the last one a step reached are live.
    const bool placed = b.read < BLIP_MOVE_AT && b.touched >= b.read &&
                        b.touched <= b.read + BLIP_MAX_READ + 1 + BLIP_TAPS;
    if (!placed) {
        io.fail();
        return false;
    }
    if (io.loading()) std::memset(b.pending, 0, sizeof b.pending);
    io.bytes(b.pending + b.read, (b.touched - b.read) * sizeof(float));
    bool finite = std::isfinite(b.sum) && b.last_position >= 0 &&
                  b.last_position <= BLIP_MAX_READ + 1;
    for (uint32_t i = b.read; i < b.touched; ++i) finite = finite && std::isfinite(b.pending[i]);
    return io.ok() && finite;
}
