// SPDX-License-Identifier: GPL-3.0-or-later
// Measuring recorded sound: the samples of a 16-bit mono WAV file, the pitch from zero
// crossings, the amplitude of one frequency, and the strongest component that is neither a
// harmonic of a tone nor DC, from a windowed FFT.
#pragma once
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"

namespace sound_analysis {

constexpr double RATE = 48000.0;

// The samples of a 16-bit mono WAV file as written by the mixer (data from byte 44).
inline std::vector<double> wav_samples(const std::string& path) {
    const auto b = read_file(path);
    std::vector<double> s;
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        s.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    return s;
}

// The frequency of a steady tone from its rising crossings of its mean, in Hz.
inline double crossing_frequency(const std::vector<double>& s) {
    double mean = 0;
    for (double v : s) mean += v;
    mean /= static_cast<double>(s.size());
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < s.size(); i++) {
        if (s[i - 1] < mean && s[i] >= mean) {
            // between the samples, linearly
            const double at = static_cast<double>(i - 1) + (mean - s[i - 1]) / (s[i] - s[i - 1]);
            if (count++ == 0) first = at;
            last = at;
        }
    }
    return count < 2 ? 0 : (count - 1) * RATE / (last - first);
}

// The four-term Blackman-Harris window: side lobes below -92 dB, main lobe 4 bins each side.
inline double window(size_t i, size_t n) {
    const double x = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
    return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

// The amplitude (peak) of the component at f Hz, the window's gain taken out.
inline double amplitude_at(const std::vector<double>& s, double f) {
    std::complex<double> sum = 0;
    double gain = 0;
    for (size_t i = 0; i < s.size(); i++) {
        const double w = window(i, s.size());
        sum += s[i] * w * std::polar(1.0, -2 * M_PI * f * static_cast<double>(i) / RATE);
        gain += w;
    }
    return 2 * std::abs(sum) / gain;
}

inline void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t j = 0; j < len / 2; j++) {
                const std::complex<double> u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

struct Spur {
    double db;    // below the fundamental: negative
    double hz;    // where it lies
};

// The strongest component between 20 Hz and 20 kHz that is neither within 6 bins of a
// harmonic of f0 nor of DC, relative to the fundamental. s.size() is a power of two.
inline Spur worst_spur(const std::vector<double>& s, double f0) {
    const size_t n = s.size();
    double mean = 0;
    for (double v : s) mean += v;
    mean /= static_cast<double>(n);
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; i++) a[i] = (s[i] - mean) * window(i, n);
    fft(a);
    const double bin = RATE / static_cast<double>(n);
    auto power = [&](size_t k) { return std::norm(a[k]); };
    const size_t k0 = static_cast<size_t>(std::lround(f0 / bin));
    double fundamental = 0;
    for (size_t k = k0 - 5; k <= k0 + 5; k++) fundamental = std::max(fundamental, power(k));
    Spur worst{-400, 0};
    for (size_t k = static_cast<size_t>(20 / bin); k < static_cast<size_t>(20000 / bin); k++) {
        const double f = static_cast<double>(k) * bin;
        const double off_harmonic = std::fabs(f / f0 - std::round(f / f0)) * f0;
        if (off_harmonic < 6 * bin || f < 6 * bin) continue;
        const double db = 10 * std::log10(power(k) / fundamental + 1e-300);
        if (db > worst.db) worst = {db, f};
    }
    return worst;
}

} // namespace sound_analysis
