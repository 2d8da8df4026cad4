// Tape recordings made by the emulator itself, for the tests: a CAS image written out by the
// machine's own tape routine (the firmware's byte writer at 021Fh, called for every byte by a
// small program) into the tape deck's recorder, then converted: to a TZX direct recording by
// the writer here, to FLAC, Ogg, MP3 by ffmpeg, and to quiet, offset and inverted variants.
//
// The machine runs in this process: machine_boot() chooses the firmware (the open firmware, or
// the machine's own ROM from a folder) and leaves it at its prompt.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "firmware/firmware.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "machine/trap_cgenie.h"
#include "media/tape.h"
#include "media/tape_level.h"
#include "media_files.h"

namespace tape_recordings {

// Boots the machine in this process with the firmware in `dir` (empty: the open firmware),
// in the line-based or the cycle-based engine, to its prompt.
inline void machine_boot(const std::string& dir, bool cycle_based = false) {
    static const std::filesystem::path nothing = media_test::make_temp_dir();
    const std::string none = nothing.string();
    setenv("PRISMORA_FIRMWARE", dir.empty() ? none.c_str() : dir.c_str(), 1);
    setenv("XDG_DATA_HOME", none.c_str(), 1);
    setenv("XDG_DATA_DIRS", none.c_str(), 1);
    firmware_set_override_dir(dir.empty() ? none : dir);
    memory_reload_firmware();
    g_bCycleBasedEngine = cycle_based ? 1 : 0;
    machine_init();
    machine_change_cfg(&machine_cfg[0], 1);
    tape_close_all();
    tape_init();
    keyboard_type_text("\r");
    for (int i = 0; i < 120; ++i) machine_run();
}

// A machine-code program at 7000h that writes `message` into row 10 of the screen and stays in
// a loop, followed by `padding` bytes so that the tape holds more than one block.
inline std::vector<uint8_t> message_program(const std::string& message, size_t padding) {
    std::vector<uint8_t> p = {0x21, 0x0F, 0x70, // LD HL,700Fh
                              0x11, 0x90, 0x45, // LD DE,4590h (row 10 of the screen)
                              0x7E,             // LD A,(HL)
                              0xB7,             // OR A
                              0x28, 0xFE,       // JR Z,$
                              0x12,             // LD (DE),A
                              0x23, 0x13,       // INC HL; INC DE
                              0x18, 0xF7};      // JR 7006h
    for (char c : message) p.push_back(static_cast<uint8_t>(c));
    p.push_back(0);
    for (size_t i = 0; i < padding; ++i) p.push_back(static_cast<uint8_t>(i * 37 + 11));
    return p;
}

// The machine-code tape of `code` loaded at `address` and started there, named `name`.
inline std::vector<uint8_t> system_cas(const std::string& name, const std::vector<uint8_t>& code,
                                       uint16_t address) {
    std::vector<uint8_t> t(256, 0xAA);
    t.push_back(0x66);
    t.push_back(0x55);
    std::string n = name;
    n.resize(6, ' ');
    t.insert(t.end(), n.begin(), n.end());
    for (size_t i = 0; i < code.size(); i += 256) {
        size_t count = std::min<size_t>(256, code.size() - i);
        uint16_t at = static_cast<uint16_t>(address + i);
        t.insert(t.end(), {0x3C, static_cast<uint8_t>(count), static_cast<uint8_t>(at),
                           static_cast<uint8_t>(at >> 8)});
        uint8_t sum = static_cast<uint8_t>((at & 0xFF) + (at >> 8));
        for (size_t k = 0; k < count; ++k) {
            t.push_back(code[i + k]);
            sum = static_cast<uint8_t>(sum + code[i + k]);
        }
        t.push_back(sum);
    }
    t.insert(t.end(), {0x78, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
    return t;
}

// A BASIC tape as the ROM's CSAVE writes it, of the one-line program 10 PRINT "<text>",
// named `name`: 255 leader bytes, the sync byte, the name, the line (linked where the ROM
// keeps a program, from 5801h) and the end of the program.
inline std::vector<uint8_t> basic_cas(char name, const std::string& text) {
    std::vector<uint8_t> line = {0x0A, 0x00, 0xB2, 0x20, 0x22}; // 10 PRINT "
    line.insert(line.end(), text.begin(), text.end());
    line.insert(line.end(), {0x22, 0x00});
    const uint16_t next = static_cast<uint16_t>(0x5801 + 2 + line.size());
    std::vector<uint8_t> t(255, 0xAA);
    t.insert(t.end(), {0x66, static_cast<uint8_t>(name), static_cast<uint8_t>(next),
                       static_cast<uint8_t>(next >> 8)});
    t.insert(t.end(), line.begin(), line.end());
    t.insert(t.end(), {0x00, 0x00});
    return t;
}

// Records `cas` as the machine writes it into the WAV file `path` (mono, `bits` 8 or 16, at
// `rate`), on the firmware that runs (see machine_boot). The recording starts a little before
// the first byte and ends a little after the last. Returns false when it did not complete.
inline bool record_cas(const std::vector<uint8_t>& cas, const std::string& path, uint32_t rate,
                       uint32_t bits) {
    constexpr uint16_t stub = 0x4F00, data = 0x5000;
    if (cas.size() > 0xBFFF - data) return false;
    // LD HL,data / LD DE,size / loop: LD A,(HL) / CALL 021Fh / INC HL / DEC DE / LD A,D /
    // OR E / JR NZ,loop / JR $
    const uint8_t code[] = {0x21, data & 0xFF, data >> 8, 0x11, static_cast<uint8_t>(cas.size()),
                            static_cast<uint8_t>(cas.size() >> 8), 0x7E, 0xCD, 0x1F, 0x02, 0x23,
                            0x1B, 0x7A, 0xB3, 0x20, 0xF6, 0x18, 0xFE};
    for (size_t i = 0; i < sizeof code; ++i) memory[stub + i] = code[i];
    for (size_t i = 0; i < cas.size(); ++i) memory[data + i] = cas[i];
    if (!tape_create_wav(path.c_str(), rate, bits)) return false;
    tape_set_motor(1, z80_state.cycles);
    for (int i = 0; i < 10; ++i) machine_run();
    z80_state.pc = stub;
    const uint16_t done = stub + sizeof code - 2;
    const int limit = static_cast<int>(cas.size() / 2 + 200); // a byte takes about 0.4 frames
    int frames = 0;
    while (z80_state.pc != done && frames++ < limit) machine_run();
    for (int i = 0; i < 10; ++i) machine_run();
    tape_update_counter(z80_state.cycles);
    return tape_close_wav() == 1 && z80_state.pc == done;
}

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

// The recording as a TZX direct recording: the comparator's decision on each sample (high is
// 1), at the T-states per sample nearest its rate.
inline void write_tzx(const std::string& from, const std::string& to) {
    Samples s = read_recording(from);
    TapeLevel c;
    tape_level_start(c, s.rate, 16, 0);
    std::vector<uint8_t> levels;
    for (double x : s.v) {
        int32_t v = static_cast<int32_t>(std::lround(x * 32767));
        levels.push_back(tape_level_feed(c, &v, 1) ? 0 : 1);
    }
    const uint32_t tstates = (3500000 + s.rate / 2) / s.rate;
    media_test::write_file(to, media_test::tzx({media_test::tzx_direct(levels, tstates)}));
}

// ffmpeg converts `from` to `to` (the format by its extension) with `codec`; false when it
// failed or is not installed.
inline bool ffmpeg_convert(const std::string& from, const std::string& to, const char* codec) {
    std::string cmd = std::string("ffmpeg -nostdin -loglevel error -y -i '") + from + "' -c:a " +
                      codec + " '" + to + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(to);
}

} // namespace tape_recordings
