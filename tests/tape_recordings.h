// SPDX-License-Identifier: GPL-3.0-or-later
// Tape recordings for the tests, made by the emulator itself (tape_recorder.h) and converted:
// to a TZX direct recording by the writer here, to FLAC, Ogg, MP3 by ffmpeg, and to quiet,
// offset and inverted variants.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cmdline.h"
#include "host/host.h"
#include "host/text_screen.h"
#include "media/tape_edges.h"
#include "media_files.h"
#include "tape_recorder.h"

namespace tape_recordings {

// A recording as samples of -1..1 and back; WAV files of the recorder's layout (44 bytes of
// header, mono, 8 or 16 bits).
struct Samples {
    uint32_t rate = 0, bits = 0;
    std::vector<double> v;
};

inline Samples read_recording(const std::string& path) {
    std::vector<uint8_t> f = media_test::read_file(path);
    Samples s;
    if (f.size() < 44) return s;
    s.rate = f[24] | f[25] << 8 | f[26] << 16 | f[27] << 24;
    s.bits = f[34];
    for (size_t i = 44; i + (s.bits / 8) <= f.size(); i += s.bits / 8)
        s.v.push_back(s.bits == 8 ? (f[i] - 128) / 128.0
                                  : static_cast<int16_t>(f[i] | f[i + 1] << 8) / 32768.0);
    return s;
}

inline void write_recording(const std::string& path, const Samples& s) {
    auto clamp = [](double x) { return std::clamp(x, -1.0, 1.0); };
    if (s.bits == 8) {
        std::vector<uint8_t> out;
        for (double x : s.v)
            out.push_back(static_cast<uint8_t>(std::clamp(std::lround(128 + 128 * clamp(x)), 0L, 255L)));
        media_test::write_file(path, media_test::wav8(s.rate, out));
    } else {
        std::vector<int16_t> out;
        for (double x : s.v)
            out.push_back(static_cast<int16_t>(std::clamp(std::lround(32768 * clamp(x)), -32768L, 32767L)));
        media_test::write_file(path, media_test::wav16(s.rate, out));
    }
}

enum class Variant { Quiet, Offset, Inverted };

// The recording at a tenth of its level, with a third of full scale added (clipped where it
// goes over), or with its polarity inverted.
inline void write_variant(const std::string& from, const std::string& to, Variant kind) {
    Samples s = read_recording(from);
    for (double& x : s.v) x = kind == Variant::Quiet ? x / 10 : kind == Variant::Offset ? x + 1.0 / 3 : -x;
    write_recording(to, s);
}

// The recording as a TZX direct recording: the level the cassette input sees at each sample
// (high is 1), at the T-states per sample nearest its rate.
inline void write_tzx(const std::string& from, const std::string& to) {
    TapeSource src;
    std::string why;
    if (tape_source_open(src, from.c_str(), why) != 1) return;
    TapeEdges e;
    tape_edges_start(e, src, TapeEdgeSetup{});
    std::vector<uint8_t> levels;
    uint8_t bit = 0;
    TapeEdge edge;
    bool more = tape_edges_next(e, edge) != 0;
    for (uint64_t k = 0; k < src.frames; ++k) {
        while (more && edge.tick <= k << 16) {
            bit = edge.bit;
            more = tape_edges_next(e, edge) != 0;
        }
        levels.push_back(bit ? 0 : 1);
    }
    const uint32_t tstates = (3500000 + src.rate / 2) / src.rate;
    tape_source_close(src);
    media_test::write_file(to, media_test::tzx({media_test::tzx_direct(levels, tstates)}));
}

// ffmpeg converts `from` to `to` (the format by its extension) with `codec`; false when it
// failed or is not installed.
inline bool ffmpeg_convert(const std::string& from, const std::string& to, const char* codec) {
    std::string cmd = std::string("ffmpeg -nostdin -loglevel error -y -i '") + from + "' -c:a " +
                      codec + " '" + to + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(to);
}

// Runs the machine as the front end does (the tape counter once a frame) until `text` shows,
// for at most `frames` frames.
inline bool runs_until(const std::string& text, int frames) {
    for (int i = 0; i < frames; ++i) {
        machine_run();
        tape_update_counter(z80_state.cycles);
        if (text_screen_bytes("\n").find(text) != std::string::npos) return true;
    }
    return false;
}

// --tape-to-cas IN OUT as the command line runs it: the exit status, and what the status bar
// said last.
inline int run_tape_to_cas(const std::string& in, const std::string& out, std::string* said = nullptr) {
    static std::string last;
    last.clear();
    const HostSeam saved = host;
    host.status_text = [](const char* t) { last = t; };
    const char* argv[] = {"prismora", "--tape-to-cas", in.c_str(), out.c_str()};
    CmdLine cl;
    const int parsed = cmdline_parse(4, argv, cl);
    const int status = parsed == CMDLINE_CONTINUE ? cmdline_apply(cl, CmdPhase::Early) : -1;
    host = saved;
    if (said) *said = last;
    return status;
}

} // namespace tape_recordings
