// SPDX-License-Identifier: GPL-3.0-or-later
// One-pole recursive filter (low-pass or high-pass).
#include "sound/filter.h"

#include <cmath>
#include <new>

Filter* filter_iir_create(uint32_t kind, uint32_t cutoff_hz) {
    Filter* f = new (std::nothrow) Filter;
    if (f == nullptr) return nullptr;
    f->rate = 0;
    f->gain = 0.0;
    f->decay = 0.0;
    f->cutoff = cutoff_hz;
    f->state = 0.0;
    f->kind = kind;
    return f;
}

void filter_destroy(Filter** filter) {
    if (filter == nullptr || *filter == nullptr) return;
    delete *filter;
    *filter = nullptr;
}

static void filter_set_rate(Filter* f, uint32_t rate) {
    f->rate = rate;
    // A rate of 0 would make 0/0 for a zero cutoff; treat it as an infinitely slow stream
    // (no smoothing at all) rather than letting a NaN into the state.
    f->decay = rate == 0 ? 0.0
                         : std::exp(-6.283185307179586 * static_cast<double>(f->cutoff) /
                                    static_cast<double>(rate));
    f->gain = 1.0 - f->decay;
}

int32_t filter_output(Filter* filter, int32_t x, uint32_t rate) {
    if (filter == nullptr) return x;
    if (rate != filter->rate) filter_set_rate(filter, rate);
    filter->state = filter->state * filter->decay + static_cast<double>(x) * filter->gain;
    // Truncation toward zero (the conversion itself) after adding one half: rounds to nearest
    // for positive values only. The state stays within the range of the samples.
    const int32_t smooth = static_cast<int32_t>(filter->state + 0.5);
    if (filter->kind == FILTER_LOW_PASS) return smooth;
    return x - smooth;
}

void filter_buffer_output(Filter* filter, uint32_t count, int16_t* samples, uint32_t rate) {
    if (filter == nullptr) return;
    if (rate != filter->rate) filter_set_rate(filter, rate);
    // filter_output's steps, the state held in a register for the loop.
    const double decay = filter->decay, gain = filter->gain;
    const bool low_pass = filter->kind == FILTER_LOW_PASS;
    double state = filter->state;
    for (uint32_t i = 0; i < count; i++) {
        const int32_t x = samples[i];
        state = state * decay + static_cast<double>(x) * gain;
        const int32_t smooth = static_cast<int32_t>(state + 0.5);
        samples[i] = static_cast<int16_t>(low_pass ? smooth : x - smooth);
    }
    filter->state = state;
}
