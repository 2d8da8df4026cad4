// SPDX-License-Identifier: GPL-3.0-or-later
// The open firmware, booted on the real machine with no firmware files present: banner and
// prompt, the monitor commands, the BASIC words' message, the console entry points and the
// reset key's warm start.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "core/cpu.h"
#include "host/host.h"
#include "input/kb_cgenie.h"
#include "machine/autostart.h"
#include "media/cas.h"
#include "machine/trap_cgenie.h"
#include "video/video_cgenie.h"
#include "host/text_screen.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "tape_recorder.h"
#include "test_files.h"
#include "test_programs.h"

namespace {
// Runs the headless program with no firmware in any folder it searches (its data folder
// `data_home`, or an empty one) and returns what it printed on standard output.
std::string run_without_firmware(const std::string& args, const std::string& data_home = {}) {
    TempDir empty;
    const std::string e = empty.path().string();
    std::string cmd = "env PRISMORA_FIRMWARE=" + e + " XDG_DATA_HOME=" +
                      (data_home.empty() ? e : data_home) + " XDG_DATA_DIRS=" + e +
                      " " PRISMORA_BINARY " --headless --firmware " + e + " " + args +
                      " --print-screen 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    std::array<char, 512> buf;
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    pclose(p);
    return out;
}

// The screen with the padding at the end of each row removed.
std::string trimmed(const std::string& screen) {
    std::string out;
    size_t start = 0;
    while (start < screen.size()) {
        size_t end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        size_t last = screen.find_last_not_of(' ', end == start ? start : end - 1);
        if (last != std::string::npos && last >= start) out.append(screen, start, last - start + 1);
        out += '\n';
        start = end + 1;
    }
    return out;
}

bool has(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
}
} // namespace

TEST(OpenFirmware, BootsToItsBannerAndPrompt) {
    std::string screen = run_without_firmware("--frames 100");
    EXPECT_TRUE(has(screen, "Prismora open firmware " PRISMORA_VERSION)) << screen;
    EXPECT_TRUE(has(screen, "RAM: 32 KB")) << screen;
    EXPECT_TRUE(has(screen, "No Colour Genie BASIC ROM was found.")) << screen;
    EXPECT_TRUE(has(trimmed(screen), "\n>\n")) << screen;

    EXPECT_TRUE(has(run_without_firmware("/r 16 --frames 100"), "RAM: 16 KB"));
}

TEST(OpenFirmware, TypedCommandsAnswer) {
    struct Case {
        const char* typed;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"HELP\\r", {"D [from [to]]  dump memory", "SYSTEM         load machine-code tape"}},
        {"cload\\r", {"BASIC needs the Colour Genie BASIC ROM:", "put cgromv1.rom (16384 bytes) into"}},
        {"RUN\\r", {"BASIC needs the Colour Genie BASIC ROM:"}},
        {"bogus\\r", {"What? Type HELP for the commands."}},
        {"M 5000 41 42 43\\rD 5000 5007\\r", {"5000 41 42 43 ", " ABC"}},
        {"F 5008 500F 2A\\rD 5008 500F\\r", {"5008 2A 2A 2A 2A 2A 2A 2A 2A ********"}},
        {"ROM\\r", {"No expansion ROM at C000h."}},
        // LD A,'X' / CALL 0033h / RET, started with G: prints X, back at the prompt
        {"M 5000 3E 58 CD 33 00 C9\\rG 5000\\r", {"> G 5000\nX\n>\n"}},
    };
    for (const Case& c : cases) {
        std::string screen = run_without_firmware(std::string("--frames 250 --type '") + c.typed + "'");
        for (const std::string& s : c.shown)
            EXPECT_TRUE(has(trimmed(screen), s)) << c.typed << " should show \"" << s << "\"\n" << screen;
    }
}

// Where the BASIC ROM goes is the user's own firmware folder, wherever $XDG_DATA_HOME points
// (a long folder runs on over the next rows).
TEST(OpenFirmware, BasicWordsNameTheUsersOwnFirmwareFolder) {
    TempDir data;
    const std::string home = data.file("a-data-folder-whose-name-is-longer-than-a-row");
    std::string screen = run_without_firmware("--frames 250 --type 'PRINT\\r'", home);
    std::string joined;
    for (char c : trimmed(screen))
        if (c != '\n') joined += c;
    EXPECT_TRUE(has(joined, "put cgromv1.rom (16384 bytes) into" + home + "/prismora/firmware"))
        << screen;
}

TEST(OpenFirmware, ResetKeyWarmStartsWithRamKept) {
    TempDir empty;
    setenv("PRISMORA_FIRMWARE", empty.path().c_str(), 1);
    setenv("XDG_DATA_HOME", empty.path().c_str(), 1);
    setenv("XDG_DATA_DIRS", empty.path().c_str(), 1);
    machine_init();
    machine_change_cfg(&machine_cfg[active_machine_cfg], 1);
    for (int i = 0; i < 100; ++i) machine_run();
    ASSERT_TRUE(has(text_screen_bytes("\n"), "Prismora open firmware"));
    mem_write(0x7000, 0x5A);

    machine_reset();
    for (int i = 0; i < 20; ++i) machine_run();
    std::string screen = text_screen_bytes("\n");
    EXPECT_TRUE(has(screen, "Warm start")) << screen;
    EXPECT_TRUE(has(screen, "Prismora open firmware")) << "the screen is kept\n" << screen;
    EXPECT_EQ(memory[0x7000], 0x5A);
}

namespace {
// A machine with no firmware files anywhere it looks, at the open firmware's prompt.
void boot_open_firmware(const TempDir& empty) {
    setenv("PRISMORA_FIRMWARE", empty.path().c_str(), 1);
    setenv("XDG_DATA_HOME", empty.path().c_str(), 1);
    setenv("XDG_DATA_DIRS", empty.path().c_str(), 1);
    machine_init();
    machine_change_cfg(&machine_cfg[active_machine_cfg], 1);
    for (int i = 0; i < 50; ++i) machine_run();
}

// Z80 code printing the 0-terminated text that follows the CALL to it through 0033h.
//   pr:  POP HL / loop: LD A,(HL) / INC HL / OR A / JR Z,done / CALL 0033h / JR loop / done: JP (HL)
const std::vector<uint8_t> print_inline = {0xE1, 0x7E, 0x23, 0xB7, 0x28, 0x05, 0xCD, 0x33,
                                           0x00, 0x18, 0xF6, 0xE9};
} // namespace

// A CMD program that clears the screen through 01C9h, prints through 0033h, waits for a key
// through 0049h and prints it: the typed key arrives through the typing trap.
TEST(OpenFirmware, CmdProgramUsesTheConsoleEntryPoints) {
    TempDir dir;
    boot_open_firmware(dir);
    // 7000: CALL 01C9h / CALL 7100h "PRESS A KEY",0 / CALL 0049h / CALL 0033h /
    //       CALL 7100h "!",0 / JR $
    std::vector<uint8_t> code = {0xCD, 0xC9, 0x01, 0xCD, 0x00, 0x71};
    for (char c : std::string("PRESS A KEY")) code.push_back(uint8_t(c));
    code.insert(code.end(), {0x00, 0xCD, 0x49, 0x00, 0xCD, 0x33, 0x00, 0xCD, 0x00, 0x71, '!', 0x00,
                             0x18, 0xFE});
    std::vector<uint8_t> cmd = {0x01, uint8_t(code.size() + 2), 0x00, 0x70};
    cmd.insert(cmd.end(), code.begin(), code.end());
    cmd.insert(cmd.end(), {0x01, uint8_t(print_inline.size() + 2), 0x00, 0x71});
    cmd.insert(cmd.end(), print_inline.begin(), print_inline.end());
    cmd.insert(cmd.end(), {0x02, 0x02, 0x00, 0x70});
    write_file(dir.file("keys.cmd"), cmd);

    ASSERT_EQ(autostart_file_completely(dir.file("keys.cmd").c_str()), 1);
    for (int i = 0; i < 10; ++i) machine_run();
    EXPECT_EQ(trimmed(text_screen_bytes("\n")).rfind("PRESS A KEY\n", 0), 0u);
    memory_place_bas_trap();
    keyboard_open_from_buffer("q");
    for (int i = 0; i < 10; ++i) machine_run();
    std::string screen = trimmed(text_screen_bytes("\n"));
    EXPECT_EQ(screen.rfind("PRESS A KEYq!\n", 0), 0u) << screen;
}

// A machine-code tape written by "Save memory as CAS" autostarts: the SYSTEM dialogue is typed,
// the program loads through the cassette traps and starts at its entry address. So does the
// same tape kept as the bytes the machine reads, its leader a run of sync bytes, in both
// video engines.
TEST(OpenFirmware, MachineCodeTapeAutostartsThroughSystem) {
    TempDir dir;
    boot_open_firmware(dir);
    // 7000: CALL 7100h "LOADED FROM TAPE",0 / JR $
    std::vector<uint8_t> code = {0xCD, 0x00, 0x71};
    for (char c : std::string("LOADED FROM TAPE")) code.push_back(uint8_t(c));
    code.insert(code.end(), {0x00, 0x18, 0xFE});
    for (size_t i = 0; i < code.size(); ++i) mem_write(uint32_t(0x7000 + i), code[i]);
    for (size_t i = 0; i < print_inline.size(); ++i) mem_write(uint32_t(0x7100 + i), print_inline[i]);
    TapeDumpAddresses range{};
    std::snprintf(range.from, sizeof range.from, "7000");
    std::snprintf(range.end, sizeof range.end, "710F");
    std::snprintf(range.start, sizeof range.start, "7000");
    const std::string cas = dir.file("loaded.cas");
    ASSERT_EQ(tape_dump_cas(cas.c_str(), &range), 1);

    std::vector<uint8_t> raw = read_file(cas);
    ASSERT_GT(raw.size(), 256u);
    std::fill(raw.begin(), raw.begin() + 256, 0x66);
    const std::string raw_cas = dir.file("raw.cas");
    write_file(raw_cas, raw);

    for (const std::string& tape : {cas, raw_cas}) {
        for (const char* engine : {"", " --cycle-based"}) {
            // (1000 frames: the cycle-based engine may take a frame per tape byte)
            std::string screen = trimmed(run_without_firmware(tape + " --frames 1000" + engine));
            EXPECT_TRUE(has(screen, "> SYSTEM\n*? L\n*? /\nLOADED FROM TAPE"))
                << tape << engine << "\n" << screen;
        }
    }
}

// --type with a file to start types after what the file's autostart types, so the text
// reaches the started program's first input: a tape (after SYSTEM and its answers) and a CMD
// program, in both engines.
TEST(OpenFirmware, TypedTextGoesAfterTheAutostartToTheProgram) {
    TempDir dir;
    // 7000: CALL 0049h / CALL 0033h / JR 7000h: echoes every key it is given.
    const std::vector<uint8_t> echo = {0xCD, 0x49, 0x00, 0xCD, 0x33, 0x00, 0x18, 0xF8};
    const std::string tape = dir.file("echo.cas"), program = dir.file("echo.cmd");
    write_file(tape, tape_recordings::system_cas("ECHO", echo, 0x7000));
    write_file(program, test_programs::cmd_file(0x7000, echo));
    for (const std::string& file : {tape, program}) {
        for (const char* engine : {"", " --cycle-based"}) {
            const std::string args =
                "--type 'HANS\\rIM GLUECK\\r' " + file + " --frames 400" + engine;
            std::string screen = trimmed(run_without_firmware(args));
            EXPECT_TRUE(has(screen, "HANS\nIM GLUECK\n")) << file << engine << "\n" << screen;
        }
    }
}

// The demo program in both video engines: the sixteen colours on the screen while its tune
// plays, then the graphics mode, then the keyboard echo of a key held on the host.
TEST(OpenFirmware, DemoRunsInBothEngines) {
    for (uint32_t cycle_based : {0u, 1u}) {
        TempDir empty;
        boot_open_firmware(empty);
        g_bCycleBasedEngine = cycle_based;
        ASSERT_EQ(autostart_file_completely(PRISMORA_DEMO_CMD), 1);
        for (int i = 0; i < 30; ++i) machine_run();
        if (!cycle_based) video_render_frame();
        bool seen[17] = {};
        for (uint8_t c : frame_buffer) seen[c < 17 ? c : 16] = true;
        for (int c = 0; c < 16; ++c) EXPECT_TRUE(seen[c]) << "colour " << c << " engine " << cycle_based;

        for (int i = 0; i < 120 && !video_mode; ++i) machine_run();
        EXPECT_TRUE(video_mode) << "engine " << cycle_based;

        keyboard_change_mapping(0); // positional: the host's H key is the machine's H key
        host.key_down = [](int vk) { return vk == 'H' ? 1 : 0; };
        for (int i = 0; i < 400 && !has(text_screen_bytes("\n"), "Keyboard echo"); ++i) machine_run();
        for (int i = 0; i < 5; ++i) machine_run();
        host.key_down = nullptr;
        keyboard_change_mapping(1);
        std::string screen = text_screen_bytes("\n");
        EXPECT_TRUE(has(screen, "Keyboard echo")) << screen;
        EXPECT_TRUE(has(screen, "\nH")) << screen; // unshifted: a capital, as on the machine
        g_bCycleBasedEngine = 0;
    }
}

// The demo's tune, recorded with --wav: its first note is C at 2216750 / (16 x 265) Hz.
TEST(OpenFirmware, DemoTuneIsRecorded) {
    TempDir dir;
    const std::string wav = dir.file("demo.wav");
    run_without_firmware(std::string(PRISMORA_DEMO_CMD) + " --frames 150 --wav " + wav);
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 44u + 2 * 48000 * 2);
    auto sample = [&](size_t i) { return int16_t(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8); };
    // find where the tone starts, then count zero crossings over 0.1 s
    size_t start = 0;
    const size_t n = (bytes.size() - 44) / 2;
    while (start < n && std::abs(sample(start)) < 2000) ++start;
    ASSERT_LT(start + 4800 + 480, n) << "no tone in the recording";
    start += 480;
    int crossings = 0;
    for (size_t i = start + 1; i < start + 4800; ++i)
        crossings += (sample(i - 1) < 0) != (sample(i) < 0);
    const double hz = crossings / 2.0 / 0.1;
    EXPECT_NEAR(hz, 2216750.0 / (16 * 265), 2216750.0 / (16 * 265) * 0.03) << hz;
}
