// SPDX-License-Identifier: GPL-3.0-or-later
// Tapes and typed text in the two video engines: a machine-code tape, a BASIC tape and a typed
// line reach the same screen after about the same number of frames whichever engine draws,
// on the open firmware and on the machine's own BASIC ROM when it is present. The ROM traps
// that read a tape byte or hand over a typed character take no emulated time, and must not
// end the cycle-based engine's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "firmware/firmware.h"
#include "host/host.h"
#include "host/text_screen.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "machine/trap_cgenie.h"
#include "test_files.h"
#include "machine/autostart.h"
#include "media/cas.h"
#include "media/tape.h"
#include "video/crtc.h"
#include "video/video_cgenie.h"

namespace {

struct Firmware {
    const char* name;
    std::string dir; // the real dumps, or an empty folder for the open firmware
    bool basic;      // the BASIC ROM (else the open firmware)
};

bool screen_shows(const std::string& text) {
    return text_screen_bytes("\n").find(text) != std::string::npos;
}

// Frames until the screen shows `text`; -1 when it does not within `limit`.
int frames_until(const std::string& text, int limit) {
    for (int f = 1; f <= limit; ++f) {
        machine_run();
        if (screen_shows(text)) return f;
    }
    return -1;
}

// A machine at power-on with the firmware and the engine asked for.
void power_on(const Firmware& fw, uint32_t cycle_based) {
    host = HostSeam{};
    setenv("PRISMORA_FIRMWARE", fw.dir.c_str(), 1);
    setenv("XDG_DATA_HOME", fw.dir.c_str(), 1);
    setenv("XDG_DATA_DIRS", fw.dir.c_str(), 1);
    firmware_set_override_dir(fw.dir);
    memory_reload_firmware();
    g_bCycleBasedEngine = cycle_based;
    machine_init();
    machine_change_cfg(&machine_cfg[0], 1);
    video_set_charset(machine_cfg[0].char_rom);
}

// Boots to the prompt: the BASIC ROM asks "MEM SIZE?" first and is answered with Return.
bool boot_to_prompt(const Firmware& fw) {
    if (!fw.basic) return frames_until(">", 100) > 0 && !screen_shows("SYSTEM");
    if (frames_until("MEM SIZE?", 100) < 0) return false;
    memory_place_bas_trap();
    keyboard_open_from_buffer("\r");
    return frames_until("READY", 100) > 0;
}

void type(const char* text) {
    memory_place_bas_trap();
    keyboard_open_from_buffer(text);
}

// 7000h: writes `message` at the top left of the screen (video RAM from the controller's
// start address), then loops; `padding` bytes of data follow it, to make the tape long.
std::vector<uint8_t> message_program(const std::string& message, size_t padding) {
    const uint32_t screen = 0x4000 + (crtc.start_address & 0x3FFF);
    std::vector<uint8_t> p = {0x21, 0x0F, 0x70,                                      // LD HL,700Fh
                              0x11, uint8_t(screen), uint8_t(screen >> 8),           // LD DE,screen
                              0x7E, 0xB7, 0x28, 0xFE, 0x12, 0x23, 0x13, 0x18, 0xF7}; // copy, JR $
    for (char c : message) p.push_back(uint8_t(c));
    p.push_back(0);
    for (size_t i = 0; i < padding; ++i) p.push_back(uint8_t(i * 37));
    return p;
}

// A machine-code tape of the program, written by "Save memory as CAS" from memory.
std::string machine_code_tape(const TempDir& dir, const std::vector<uint8_t>& program) {
    for (size_t i = 0; i < program.size(); ++i) mem_write(uint32_t(0x7000 + i), program[i]);
    TapeDumpAddresses a{};
    std::snprintf(a.from, sizeof a.from, "7000");
    std::snprintf(a.end, sizeof a.end, "%04X", unsigned(0x7000 + program.size() - 1));
    std::snprintf(a.start, sizeof a.start, "7000");
    std::string path = dir.file("game.cas");
    int ok = tape_dump_cas(path.c_str(), &a);
    for (size_t i = 0; i < program.size(); ++i) mem_write(uint32_t(0x7000 + i), 0);
    return ok ? path : std::string();
}

// A BASIC tape of `lines` lines "n PRINT"...";n*7" (tokenized, PRINT = B2h, * = CFh) from
// 5801h on, the program's last line printing "DONE".
std::string basic_tape(const TempDir& dir, int lines) {
    std::vector<uint8_t> bas = {0xFF};
    uint32_t at = 0x5801;
    auto add_line = [&](int number, const std::string& body) {
        uint32_t next = at + 4 + uint32_t(body.size()) + 1;
        bas.insert(bas.end(), {uint8_t(next), uint8_t(next >> 8), uint8_t(number),
                               uint8_t(number >> 8)});
        bas.insert(bas.end(), body.begin(), body.end());
        bas.push_back(0);
        at = next;
    };
    for (int n = 1; n < lines; ++n) add_line(n, "\xB2\"LINE OF THE LISTING\";" + std::to_string(n) + "\xCF" "7");
    add_line(lines, "\xB2\"DONE\"");
    bas.insert(bas.end(), {0x00, 0x00});
    std::string path = dir.file("listing.cas");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    int ok = bas_to_cas_write(bas.data(), bas.size(), 'L', f);
    std::fclose(f);
    return ok ? path : std::string();
}

std::vector<Firmware> firmwares(const TempDir& empty) {
    std::vector<Firmware> list = {{"open firmware", empty.path().string(), false}};
    std::string real = real_firmware_dir();
    if (!real.empty())
        list.push_back({"BASIC ROM", real, true});
    else
        std::fprintf(stderr, "note: the machine's BASIC ROM (cgenie.rom) is not in "
                             PRISMORA_SHARED_DIR "/firmware nor in $PRISMORA_FIRMWARE; "
                             "only the open firmware is tried\n");
    return list;
}

// One case: what starts it on a machine at its prompt, and what the screen shows at the end.
struct Case {
    const char* name;
    // Starts the case; returns the text the screen shows when it has finished, or "" when
    // it could not be started.
    std::string (*start)(const Firmware& fw, const TempDir& dir);
    int limit; // frames
};

std::string start_machine_code_tape(const Firmware&, const TempDir& dir) {
    // 4 KB: a tape loaded one byte per frame would take well over 4000 frames.
    std::string cas = machine_code_tape(dir, message_program("LOADED FROM TAPE", 4096));
    if (cas.empty() || !autostart_file_completely(cas.c_str())) return {};
    return "LOADED FROM TAPE";
}

std::string start_basic_tape(const Firmware& fw, const TempDir& dir) {
    std::string cas = basic_tape(dir, 60);
    if (cas.empty() || !autostart_file_completely(cas.c_str())) return {};
    // The open firmware has no BASIC: it answers CLOAD and RUN with its message.
    return fw.basic ? "DONE" : "> RUN";
}

std::string start_typing(const Firmware& fw, const TempDir&) {
    if (fw.basic) {
        type("?\"QUICK BROWN FOX\";1234*5\r");
        return "QUICK BROWN FOX 6170";
    }
    type("F 7000 7010 5A\rM 7004 41 42 43 44 45 46 47 48 49\rD 7000 7007\r");
    return "7000 5A 5A 5A 5A 41 42 43 44 ZZZZABCD";
}

const Case cases[] = {
    {"machine-code tape", start_machine_code_tape, 1500},
    {"BASIC tape", start_basic_tape, 1500},
    {"typed line", start_typing, 600},
};

// Frames from the start of the case to its final screen in one engine; -1 when it never
// got there. With `reset_first` the machine's reset key is pressed at the prompt and the case
// starts at the prompt it comes back to.
int frames_in_engine(const Firmware& fw, const Case& c, uint32_t cycle_based, bool reset_first) {
    TempDir dir;
    power_on(fw, cycle_based);
    if (!boot_to_prompt(fw)) {
        ADD_FAILURE() << fw.name << ": no prompt\n" << text_screen_bytes("\n");
        return -1;
    }
    if (reset_first) {
        machine_reset();
        for (int i = 0; i < 100; ++i) machine_run();
        if (fw.basic && screen_shows("MEM SIZE?") && !boot_to_prompt(fw)) return -1;
    }
    std::string done = c.start(fw, dir);
    if (done.empty()) {
        ADD_FAILURE() << fw.name << ", " << c.name << ": could not start";
        return -1;
    }
    int frames = frames_until(done, c.limit);
    if (frames < 0)
        ADD_FAILURE() << fw.name << ", " << c.name << ", engine " << cycle_based << ": no \""
                      << done << "\" within " << c.limit << " frames\n"
                      << text_screen_bytes("\n");
    tape_close_all();
    keyboard_type_reset();
    return frames;
}

void expect_same_pace(bool reset_first) {
    TempDir empty;
    for (const Firmware& fw : firmwares(empty)) {
        for (const Case& c : cases) {
            int line = frames_in_engine(fw, c, 0, reset_first);
            int cycle = frames_in_engine(fw, c, 1, reset_first);
            if (line < 0 || cycle < 0) continue;
            // Within 10% of each other (a frame either way for the shortest cases).
            int slack = std::max(1, std::max(line, cycle) / 10);
            EXPECT_LE(std::abs(line - cycle), slack)
                << fw.name << ", " << c.name << ": " << line << " frames line-based, " << cycle
                << " cycle-based";
        }
    }
    g_bCycleBasedEngine = 0;
    firmware_set_override_dir("");
    memory_reload_firmware();
}

} // namespace

TEST(EngineLoading, TapesAndTypingTakeTheSameFramesInBothEngines) { expect_same_pace(false); }

TEST(EngineLoading, TapesAndTypingTakeTheSameFramesInBothEnginesAfterAReset) {
    expect_same_pace(true);
}
