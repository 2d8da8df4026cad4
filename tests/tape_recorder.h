// SPDX-License-Identifier: GPL-3.0-or-later
// Tape recordings made by the emulator itself: a CAS image written out by the machine's own
// tape routine (the firmware's byte writer at 021Fh, called for every byte by a small program)
// into the tape deck's recorder. For the tests and the benchmarks; the machine runs in this
// process, and machine_boot() chooses the firmware (the open firmware, or the machine's own
// ROM from a folder) and leaves it at its prompt.
#pragma once
#include <unistd.h>

#include <algorithm>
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
#include "test_programs.h"

namespace tape_recordings {

// Boots the machine in this process with the firmware in `dir` (empty: the open firmware),
// in the line-based or the cycle-based engine, to its prompt. The firmware folders are
// pointed elsewhere while the machine reads its firmware, and set back afterwards.
inline void machine_boot(const std::string& dir, bool cycle_based = false) {
    // an empty folder of this process, removed when it ends
    static const struct Empty {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("prismora-no-firmware-" + std::to_string(::getpid()));
        Empty() { std::filesystem::create_directories(path); }
        ~Empty() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } empty;
    const std::filesystem::path& nothing = empty.path;
    const char* names[] = {"PRISMORA_FIRMWARE", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
        setenv(names[i], i == 0 && !dir.empty() ? dir.c_str() : nothing.c_str(), 1);
    }
    firmware_set_override_dir(dir.empty() ? nothing.string() : dir);
    memory_reload_firmware();
    g_bCycleBasedEngine = cycle_based ? 1 : 0;
    machine_init();
    machine_change_cfg(&machine_cfg[0], 1);
    tape_close_all();
    tape_init();
    keyboard_type_text("\r");
    for (int i = 0; i < 120; ++i) machine_run();
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

// The message program of test_programs.h at 7000h, followed by `padding` bytes so that a tape
// of it holds more than one block.
inline std::vector<uint8_t> padded_message_program(const std::string& message, size_t padding) {
    std::vector<uint8_t> p = test_programs::message_program(message);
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

// A part of a recording: a CAS image, written with the ROM writer's timing bytes at 4310h and
// 4311h set to `first` and `second` (0: as the firmware has them).
struct TapePart {
    std::vector<uint8_t> cas;
    uint8_t first = 0, second = 0;
};

// Records the parts as the machine writes them, one after the other with a second of quiet
// between, into the WAV file `path` (mono, `bits` 8 or 16, at `rate`), on the firmware that
// runs (see machine_boot). The recording starts a little before the first byte and ends a
// little after the last. Returns false when it did not complete.
inline bool record_parts(const std::vector<TapePart>& parts, const std::string& path, uint32_t rate,
                         uint32_t bits) {
    constexpr uint16_t stub = 0x4F00, data = 0x5000;
    if (!tape_create_wav(path.c_str(), rate, bits)) return false;
    tape_set_motor(1, z80_state.cycles);
    for (int i = 0; i < 10; ++i) machine_run();
    bool done = true;
    for (size_t part = 0; part < parts.size() && done; ++part) {
        const std::vector<uint8_t>& cas = parts[part].cas;
        if (cas.size() > 0xBFFF - data) return false;
        // LD HL,data / LD DE,size / loop: LD A,(HL) / CALL 021Fh / INC HL / DEC DE / LD A,D /
        // OR E / JR NZ,loop / JR $
        const uint8_t code[] = {0x21, data & 0xFF, data >> 8, 0x11, static_cast<uint8_t>(cas.size()),
                                static_cast<uint8_t>(cas.size() >> 8), 0x7E, 0xCD, 0x1F, 0x02, 0x23,
                                0x1B, 0x7A, 0xB3, 0x20, 0xF6, 0x18, 0xFE};
        for (size_t i = 0; i < sizeof code; ++i) memory[stub + i] = code[i];
        for (size_t i = 0; i < cas.size(); ++i) memory[data + i] = cas[i];
        const uint8_t saved[2] = {memory[0x4310], memory[0x4311]};
        if (parts[part].first) memory[0x4310] = parts[part].first;
        if (parts[part].second) memory[0x4311] = parts[part].second;
        if (part > 0)
            for (int i = 0; i < 50; ++i) machine_run();
        z80_state.pc = stub;
        const uint16_t end = stub + sizeof code - 2;
        const int limit = static_cast<int>(cas.size() / 2 + 200); // a byte takes about 0.4 frames
        int frames = 0;
        while (z80_state.pc != end && frames++ < limit) machine_run();
        done = z80_state.pc == end;
        memory[0x4310] = saved[0];
        memory[0x4311] = saved[1];
    }
    for (int i = 0; i < 10; ++i) machine_run();
    tape_update_counter(z80_state.cycles);
    return tape_close_wav() == 1 && done;
}

// Records `cas` alone so.
inline bool record_cas(const std::vector<uint8_t>& cas, const std::string& path, uint32_t rate,
                       uint32_t bits) {
    return record_parts({TapePart{cas}}, path, rate, bits);
}

} // namespace tape_recordings
