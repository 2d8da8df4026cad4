// SPDX-License-Identifier: GPL-3.0-or-later
// One-pole recursive audio filter.
//
// A single smoothing pole: state = state * decay + x * (1 - decay), with
// decay = exp(-2 pi * cutoff / rate). The low-pass output is the smoothed state, the high-pass
// output the input minus it. The mixer uses a 50 Hz high-pass on its 48000 Hz stream to remove
// the constant offset of the sources; the tape deck uses a 100 Hz high-pass on recorded
// cassette samples.
//
// Samples are signed integers; the cutoff is in Hz; the rate in samples per second is given
// with every call, and a new rate recomputes the coefficients and keeps the state.
//
//     Filter* f = filter_iir_create(FILTER_HIGH_PASS, 50);
//     filter_buffer_output(f, 960, samples, 48000);   // in place, each read as int16
//     filter_destroy(&f);                              // f is null afterwards
//
// A null filter passes samples unchanged, so a failed creation only loses the filtering.
#pragma once
#include <cstdint>

enum : uint32_t {
    FILTER_HIGH_PASS = 0, // any kind other than 1 is a high-pass
    FILTER_LOW_PASS = 1,
};

struct Filter {
    uint32_t rate;   // samples per second the coefficients were computed for; 0 when new
    double gain;     // 1 - decay
    double decay;    // exp(-2 pi * cutoff / rate)
    uint32_t cutoff; // Hz
    double state;    // the smoothed signal (the low-pass output)
    uint32_t kind;   // FILTER_LOW_PASS, otherwise high-pass
};

// A new filter on the heap, or null when no memory can be had.
Filter* filter_iir_create(uint32_t kind, uint32_t cutoff_hz);
// Releases *filter and sets it to null; a null handle is left alone.
void filter_destroy(Filter** filter);
// Filters one sample at the given rate. With no filter, returns x.
int32_t filter_output(Filter* filter, int32_t x, uint32_t rate);
// Filters count 16-bit samples in place, each read as signed. count must be at least 1.
void filter_buffer_output(Filter* filter, uint32_t count, int16_t* samples, uint32_t rate);
