// The open firmware, booted on the real machine with no firmware files present: banner and
// prompt, the monitor commands, the BASIC words' message, the console entry points and the
// reset key's warm start.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "core/cpu.h"
#include "host/text_screen.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "machine_files.h"

namespace {
// Runs the headless program with no firmware in any folder it searches and returns what it
// printed on standard output.
std::string run_without_firmware(const std::string& args) {
    TempDir empty;
    const std::string e = empty.path().string();
    std::string cmd = "env PRISMORA_FIRMWARE=" + e + " XDG_DATA_HOME=" + e + " XDG_DATA_DIRS=" + e +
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
        {"cload\\r", {"BASIC needs the Colour Genie BASIC ROM:", "put cgromv1.rom (16384 bytes)",
                      "~/.local/share/prismora/firmware"}},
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
