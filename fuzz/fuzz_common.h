// SPDX-License-Identifier: GPL-3.0-or-later
// What the media fuzz targets share: a quiet host seam, the loaders' diagnostic lines off
// (a long run would otherwise log every block it parses), and a scratch file for the parsers
// that take a path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/host.h"
#include "machine/state_io.h"
#include "media/cmd.h"
#include "media/diskimg.h"
#include "media/tape.h"

namespace fuzz {

inline void quiet_host() {
    host = HostSeam{};
    host.status_text = [](const char*) {};
    host.status_part_text = [](int, const char*) {};
    host.ask_choice = [](const char*, const char*, const std::vector<std::string>&,
                         int fallback) { return fallback; };
    cmd_verbose = 0;
    diskimg_verbose = 0;
    tape_verbose = 0;
}

// A folder of this process for the targets that need one, removed when the process ends.
inline std::string scratch_folder(const char* tag) {
    static std::string made;
    const std::string folder = "/tmp/prismora-fuzz-" + std::string(tag) + "-" +
                               std::to_string(::getpid());
    std::system(("mkdir -p '" + folder + "'").c_str());
    if (made.empty()) std::atexit([] { std::system(("rm -rf '" + made + "'").c_str()); });
    made = folder;
    return folder;
}

// A file of this process holding the input, under the given extension.
inline std::string scratch_file(const uint8_t* data, size_t size, const char* ext) {
    std::string path = "/tmp/prismora-fuzz-" + std::to_string(::getpid()) + ext;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

// A machine state to try: the input itself, or (when its first byte is odd) the input laid
// over a real state `seed` at an offset it chooses, maybe cut short, with the state's check
// value made right again, so that every part's parser is reached and not only the header's
// checks.
inline std::vector<uint8_t> machine_state_input(const std::vector<uint8_t>& seed,
                                                const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    if (size < 4 || !(data[0] & 1) || seed.empty()) return file;
    file = seed;
    size_t at = (static_cast<size_t>(data[1]) << 16 | data[2] << 8 | data[3]) % seed.size();
    for (size_t i = 4; i < size && at < file.size(); ++i, ++at) file[at] ^= data[i];
    if (data[0] & 2) file.resize(file.size() - (data[0] >> 2));
    const size_t n = file.size();
    if (n >= 16 && std::memcmp(&file[n - 16], "END ", 4) == 0) {
        const uint64_t check = state_hash(file.data(), n - 16);
        std::memcpy(&file[n - 8], &check, 8);
    }
    return file;
}

} // namespace fuzz
