// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers for the media tests: a temporary folder per test, WAV and TZX files made in
// the test, and the status bar captured through the host seam.
#pragma once
#include "host/host.h"
#include "media/tape.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace media_test {

using ::read_file;
using ::write_file;

inline std::filesystem::path make_temp_dir() {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("prismora-media-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    return dir;
}

inline void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
inline void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void put_id(std::vector<uint8_t>& v, const char* id) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(id[i]));
}

// A "fmt " chunk body of 16 bytes.
inline std::vector<uint8_t> fmt_chunk(uint32_t tag, uint32_t channels, uint32_t rate,
                                      uint32_t bits) {
    std::vector<uint8_t> f;
    put16(f, tag);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * channels * bits / 8);
    put16(f, channels * bits / 8);
    put16(f, bits);
    return f;
}

// A RIFF WAVE file from chunks (id, body), each padded to an even size.
inline std::vector<uint8_t>
riff(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
    std::vector<uint8_t> body;
    put_id(body, "WAVE");
    for (const auto& [id, data] : chunks) {
        put_id(body, id.c_str());
        put32(body, static_cast<uint32_t>(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        if (data.size() & 1) body.push_back(0);
    }
    std::vector<uint8_t> out;
    put_id(out, "RIFF");
    put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<uint8_t> wav8(uint32_t rate, const std::vector<uint8_t>& samples) {
    return riff({{"fmt ", fmt_chunk(1, 1, rate, 8)}, {"data", samples}});
}

inline std::vector<uint8_t> wav16(uint32_t rate, const std::vector<int16_t>& samples,
                                  uint32_t channels = 1) {
    std::vector<uint8_t> data;
    for (int16_t s : samples)
        for (uint32_t c = 0; c < channels; ++c) put16(data, static_cast<uint16_t>(c ? -s : s));
    return riff({{"fmt ", fmt_chunk(1, channels, rate, 16)}, {"data", data}});
}

// TZX tapes made in the tests: the header, then blocks (ID and body) as they are.
inline std::vector<uint8_t> tzx(const std::vector<std::vector<uint8_t>>& blocks) {
    std::vector<uint8_t> out = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}
inline void put24(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 3; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// A direct recording block (15h): one bit a sample (1 high), `tstates` per sample.
inline std::vector<uint8_t> tzx_direct(const std::vector<uint8_t>& levels, uint32_t tstates,
                                       uint32_t pause_ms = 0) {
    std::vector<uint8_t> b = {0x15};
    put16(b, tstates);
    put16(b, pause_ms);
    uint32_t used = levels.size() % 8 ? static_cast<uint32_t>(levels.size() % 8) : 8;
    b.push_back(static_cast<uint8_t>(used));
    std::vector<uint8_t> data((levels.size() + 7) / 8, 0);
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i]) data[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    put24(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Captures status bar messages and the status field texts while alive.
struct StatusCapture {
    static inline std::vector<std::string> messages;
    static inline std::vector<std::pair<int, std::string>> parts;
    HostSeam saved = host;
    StatusCapture() {
        messages.clear();
        parts.clear();
        host.status_text = [](const char* t) { messages.emplace_back(t); };
        host.status_part_text = [](int part, const char* t) { parts.emplace_back(part, t); };
    }
    ~StatusCapture() { host = saved; }
    std::string last() const { return messages.empty() ? std::string() : messages.back(); }
};

// A test with a temporary folder of its own and the status bar captured; the tape deck is
// emptied and the folder removed afterwards.
class TapeFilesTest : public ::testing::Test {
protected:
    std::filesystem::path dir = make_temp_dir();
    StatusCapture status;
    void TearDown() override {
        tape_close_all();
        std::filesystem::remove_all(dir);
    }
};

} // namespace media_test
