// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: which arguments are switches, parsing and its errors, and what the
// switches do to the machine.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "host/cmdline.h"
#include "host/display.h"
#include "host/host.h"
#include "host/settings.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "machine/autostart.h"
#include "test_files.h"

namespace {
// Parses and returns what parsing wrote to the error stream (help and usage texts included).
int parse_capturing(std::vector<std::string> args, CmdLine& cl, std::string& err) {
    // One temporary file serves as both output and error stream, so help and error texts land in
    // it in the order they were written.
    std::FILE* f = std::tmpfile();
    args.insert(args.begin(), "prismora");
    // The pointers are taken only after the program name is inserted, since growing args can move
    // its strings and leave earlier pointers dangling.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    cmdline_set_streams(f, f);
    int status = cmdline_parse(static_cast<int>(argv.size()), argv.data(), cl);
    // Taken back before f is closed, so that no later parse writes to a closed file.
    cmdline_set_streams(nullptr, nullptr);
    // A stream that was written must be repositioned before it is read; this also starts the
    // reading at the first byte.
    std::rewind(f);
    err.clear();
    for (int c; (c = std::fgetc(f)) != EOF;) err += static_cast<char>(c);
    std::fclose(f);
    return status;
}

// For tests that look only at the status and the parsed result; the messages are still captured,
// which keeps them out of the test output.
int parse(std::vector<std::string> args, CmdLine& cl) {
    std::string ignored;
    return parse_capturing(std::move(args), cl, ignored);
}

// Writes a parsed command line in one normal form for comparison: the actions in their order, a
// lettered option always with a slash, the value after "=", and the file last wherever it stood.
// So "-m3" comes out as "/m=3".
std::string spelled(const CmdLine& cl) {
    std::string s;
    for (const CmdAction& a : cl.actions) {
        if (!s.empty()) s += " ";
        s += a.option->letter ? std::string("/") + a.option->letter : std::string("--") + a.option->name;
        if (!a.value.empty()) s += "=" + a.value;
    }
    if (cl.has_file) s += (s.empty() ? "" : " ") + std::string("FILE=") + cl.file;
    return s;
}

// Parses and runs the late options on a freshly started machine.
int run_late(std::vector<std::string> args) {
    CmdLine cl;
    int status = parse(std::move(args), cl);
    // A parse that ends the program, by an error for instance, is returned before any option has
    // touched the machine.
    if (status != CMDLINE_CONTINUE) return status;
    return cmdline_apply(cl, CmdPhase::Late);
}
} // namespace

// A switch is a slash or a dash, one lower-case letter and then nothing but digits, so that paths
// such as /tmp stay file names. Whether the number makes sense is left to the parser: "/m123" is a
// switch here, though "/m22" is refused below as a model that does not exist.
TEST(CommandLine, OnlySlashAndOneLetterIsASwitch) {
    struct Case {
        const char* arg;
        bool is_switch;
    } cases[] = {
        {"/w", true},        {"/a", true},        {"/m2", true},       {"/m", true},
        {"/m123", true},     {"-w", true},        {"-t", true},        {"-m3", true},
        {"/mx", false},      {"/m2x", false},     {"/W", false},       {"/1", false},
        {"/", false},        {"/tmp", false},     {"/home/u/game.cas", false},
        {"/w/", false},      {"--frames", false}, {"-", false},        {"game.cas", false},
        {"-ww", false},      {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(cmdline_is_switch(c.arg), c.is_switch) << c.arg;
}

TEST(CommandLine, ParsesIntoOrderedActionsAndTheLastFile) {
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {{"--headless", "--frames", "150", "--print-screen"}, "--headless --frames=150 --print-screen"},
        {{"--frames=7", "--firmware=/x/y"}, "--frames=7 --firmware=/x/y"},
        {{"/m2", "game.cas"}, "/m=2 FILE=game.cas"},
        {{"-m3", "-t", "10", "/s", "5"}, "/m=3 /t=10 /s=5"},
        {{"/home/u/game.cas"}, "FILE=/home/u/game.cas"},
        {{"a.cas", "/w", "b.cmd"}, "/w FILE=b.cmd"},
        {{"game.cas", "--frames", "3"}, "--frames=3 FILE=game.cas"},
        {{"/b", "/w"}, "/b=/w"}, // a value is taken as it is
        {{"/r", "16", "/i", "disk.dsk"}, "/r=16 /i=disk.dsk"},
        {{"--", "-w"}, "FILE=-w"},
        {{"/t", "99999999999"}, "/t=99999999999"},
    };
    for (const Case& c : cases) {
        CmdLine cl;
        EXPECT_EQ(parse(c.args, cl), CMDLINE_CONTINUE) << c.expected;
        EXPECT_EQ(spelled(cl), c.expected);
    }
}

TEST(CommandLine, UsageErrorsEndWithStatusTwo) {
    // Covers unknown options, missing values, numbers that are negative, fractional or beyond 64
    // bits, a value given to an option that takes none, and file endings that are not pictures. In
    // "x.png.txt" only the last ending counts, and "/m22" must not pass as model 2.
    std::vector<std::vector<std::string>> cases = {
        {"--bogus"},          {"-x"},           {"-wx"},            {"/t"},
        {"/t", "abc"},        {"/t", "-5"},     {"-s", "1.5"},      {"--frames"},
        {"--frames=abc"},     {"--frames", ""}, {"--headless=1"},   {"--firmware"},
        {"/t", "99999999999999999999999"},
        {"/x"},               {"/q", "game.cas"},                   {"/m0"},
        {"/m4"},              {"/m9"},          {"/m22"},           {"/m"},
        {"-m9"},              {"--screenshot", "x.jpg"},            {"--screenshot=shot"},
        {"--screenshot", "x.png.txt"},
    };
    for (const auto& args : cases) {
        CmdLine cl;
        EXPECT_EQ(parse(args, cl), EXIT_USAGE) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
}

// A usage error (status 2) shows the usage after its line; an empty file name names no file
// to load (status 1) and says only that.
TEST(CommandLine, ErrorsSayWhatIsWrong) {
    // The text in says is looked for anywhere in the output, so an entry may give just a part of
    // the line.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"/x"}, EXIT_USAGE, "prismora: unknown option '/x'\n"},
        {{"/m9"}, EXIT_USAGE,
         "prismora: model 9 does not exist (/m1 CG NZ1, /m2 CG NZ2, /m3 CG EUR)\n"},
        {{"/m0"}, EXIT_USAGE, "prismora: model 0 does not exist"},
        {{"/m22"}, EXIT_USAGE, "prismora: model 22 does not exist"},
        {{"/m"}, EXIT_USAGE, "prismora: switch '/m' needs a model number"},
        {{"--screenshot", "x.jpg"}, EXIT_USAGE,
         "prismora: option '--screenshot' saves .gif, .bmp or .png files, not 'x.jpg'\n"},
        {{""}, EXIT_LOAD_FAILED, "prismora: the file to start: the file name is empty\n"},
        {{"/w", "", "--frames", "3"}, EXIT_LOAD_FAILED,
         "the file to start: the file name is empty"},
        {{"/b", ""}, EXIT_LOAD_FAILED, "prismora: option '/b': the file name is empty\n"},
        {{"-i", ""}, EXIT_LOAD_FAILED, "option '-i': the file name is empty"},
        {{"--tape-in", ""}, EXIT_LOAD_FAILED, "option '--tape-in': the file name is empty"},
        {{"--config="}, EXIT_LOAD_FAILED, "option '--config': the file name is empty"},
        {{"--screenshot", ""}, EXIT_LOAD_FAILED, "option '--screenshot': the file name is empty"},
        {{"--wav", ""}, EXIT_LOAD_FAILED, "option '--wav': the file name is empty"},
    };
    for (const Case& c : cases) {
        CmdLine cl;
        std::string err;
        EXPECT_EQ(parse_capturing(c.args, cl, err), c.status) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // Checks both directions: the usage text must be there for status 2 and must be absent for
        // status 1.
        EXPECT_EQ(err.find("Usage: prismora") != std::string::npos, c.status == EXIT_USAGE) << err;
    }
    // A value that is not a file may be empty.
    CmdLine cl;
    EXPECT_EQ(parse({"--type", ""}, cl), CMDLINE_CONTINUE);
}

TEST(CommandLine, HelpListsEveryOption) {
    TempDir dir;
    std::string path = dir.file("help.txt");
    std::FILE* f = std::fopen(path.c_str(), "w");
    cmdline_usage(f);
    // Closing flushes the text to disk; read_file opens the path anew and could otherwise miss its
    // end.
    std::fclose(f);
    std::vector<uint8_t> bytes = read_file(path);
    std::string help(bytes.begin(), bytes.end());
    for (const CmdOption& o : cmdline_table()) {
        std::string spelled = o.letter ? std::string("/") + o.letter : std::string("--") + o.name;
        // The two leading spaces ask for an indented entry of the list; a mention of the option
        // within a sentence would not do.
        EXPECT_NE(help.find("  " + spelled), std::string::npos) << spelled;
    }
}

class CommandLineOnMachine : public ::testing::Test {
protected:
    void SetUp() override {
        machine_init();
        // Both times are globals that outlive a test, so a switch tested earlier could otherwise
        // leave a shutdown or screenshot armed for the next one.
        event_shutdown_timout = event_screenshot_timout = EVENT_NOT_ARMED;
    }
};

TEST_F(CommandLineOnMachine, TimedSwitchesCountEmulatedSecondsIn64Bits) {
    ASSERT_EQ(run_late({"/t", "10", "/s", "5"}), CMDLINE_CONTINUE);
    // The machine runs 2216750 cycles a second: 10 s are 22167500 cycles and 5 s are 11083750. At
    // 3000 s the product is 6650250000, above the 4294967295 that 32 bits can hold.
    EXPECT_EQ(event_shutdown_timout, 22167500u);
    EXPECT_EQ(event_screenshot_timout, 11083750u);
    ASSERT_EQ(run_late({"-t", "3000"}), CMDLINE_CONTINUE); // past 1937 s: needs 64 bits
    EXPECT_EQ(event_shutdown_timout, 6650250000u);
    // The largest 64-bit number of seconds, whose product with the clock rate would overflow. The
    // result is held one below EVENT_NOT_ARMED, because that value itself would mean no shutdown
    // at all.
    ASSERT_EQ(run_late({"/t", "18446744073709551615"}), CMDLINE_CONTINUE);
    EXPECT_EQ(event_shutdown_timout, EVENT_NOT_ARMED - 1); // saturates, stays armed
    ASSERT_EQ(run_late({"/t", "0"}), CMDLINE_CONTINUE);
    // Zero seconds is a time like any other, due at cycle 0, and does not disarm the event.
    EXPECT_EQ(event_shutdown_timout, 0u);
}

// /m<n> restarts as standard model n and runs it: the status bar names it and the frames are
// its own (a custom configuration at 25 Hz was active before).
TEST_F(CommandLineOnMachine, ModelSwitchRestartsAndRunsThatModel) {
    // Static because the lambda below captures nothing and can reach only variables of static
    // storage.
    static std::string model_part;
    host = HostSeam{};
    host.status_part_text = [](int part, const char* text) {
        if (part == 0) model_part = text;
    };
    struct Case {
        const char* sw;
        // Index into machine_cfg, one less than the number in the switch.
        uint32_t record;
    } cases[] = {{"/m1", 0}, {"/m2", 1}, {"/m3", 2}, {"-m2", 1}};
    for (const Case& c : cases) {
        // Each case starts again from the custom 25 Hz configuration, so a switch that did nothing
        // cannot pass on what the case before it left behind.
        machine_cfg[CUSTOM_CONFIG].screen_freq = 25;
        active_machine_cfg = CUSTOM_CONFIG;
        machine_change_cfg(&machine_cfg[CUSTOM_CONFIG], 1);
        ASSERT_EQ(model_part, "Custom");
        memory_set_startup_pattern(0x00);
        // Differs from the startup pattern of 0x00 set just before, so only a refill of RAM can
        // bring this byte back to zero.
        memory[0x5000] = 0x77;
        memory_set_active_setup(0);
        ASSERT_EQ(run_late({c.sw}), CMDLINE_CONTINUE) << c.sw;
        EXPECT_EQ(memory[0x5000], 0x00) << c.sw; // RAM refilled: a restart
        EXPECT_EQ(memory_get_active_setup(), machine_cfg[c.record].ram) << c.sw;
        EXPECT_EQ(active_machine_cfg, c.record) << c.sw;
        EXPECT_EQ(model_part, machine_cfg[c.record].name) << c.sw;
        // A frame of 50 Hz: 44335 cycles, not the 88670 of the custom 25 Hz.
        machine_run();
        const uint64_t before = z80_state.cycles;
        machine_run();
        // 2216750 cycles a second over 50 frames are 44335 each. The tolerance of 30 is tiny
        // beside the gap to the 88670 of a 25 Hz frame.
        EXPECT_NEAR(static_cast<double>(z80_state.cycles - before), 44335.0, 30.0) << c.sw;
    }
    // Removes the callback, so that later tests do not write into this test's string.
    host = HostSeam{};
}

TEST_F(CommandLineOnMachine, FlagSwitchesSetTheirFlags) {
    // Each flag starts at the opposite of what the switches should make it; otherwise a switch
    // without effect would go unnoticed.
    g_bSound = g_Timer = g_bDblScan = 1;
    g_bCycleBasedEngine = 0;
    ASSERT_EQ(run_late({"/h", "/d", "/w", "--cycle-based", "/r", "16"}), CMDLINE_CONTINUE);
    EXPECT_EQ(g_bSound, 0u);
    EXPECT_EQ(g_bDblScan, 0u);
    EXPECT_EQ(g_Timer, 0u);
    EXPECT_EQ(g_bCycleBasedEngine, 1u);
    // "/r 16" selects memory setup 0, and "/r 32" below selects setup 1.
    EXPECT_EQ(memory_get_active_setup(), 0u);
    ASSERT_EQ(run_late({"/r", "32", "--realtime"}), CMDLINE_CONTINUE);
    EXPECT_EQ(memory_get_active_setup(), 1u);
    EXPECT_EQ(g_Timer, 1u);
    ASSERT_EQ(run_late({"--realtime", "-w"}), CMDLINE_CONTINUE); // in order: the last wins
    EXPECT_EQ(g_Timer, 0u);
    // 15 is accepted without an error but not taken for 16: setup 1 is still the active one
    // afterwards.
    ASSERT_EQ(run_late({"/r", "15", "/g"}), CMDLINE_CONTINUE);
    EXPECT_EQ(memory_get_active_setup(), 1u);
    EXPECT_EQ(settings.lowe_enabled, 1u);
    // The flags are globals shared with the other tests in this process, so they are put back.
    g_bSound = g_Timer = g_bDblScan = 1;
    g_bCycleBasedEngine = 0;
}

TEST_F(CommandLineOnMachine, FilesThatCannotBeOpenedEndWithStatusOne) {
    TempDir dir;
    std::string missing = dir.file("missing.cas");
    EXPECT_EQ(run_late({missing}), EXIT_LOAD_FAILED);
    EXPECT_EQ(run_late({"/b", missing}), EXIT_LOAD_FAILED);
    EXPECT_EQ(run_late({"/i", missing}), EXIT_LOAD_FAILED);
    // On Linux fopen succeeds on a folder and only reading from it fails, so a successful open is
    // not enough to accept a path.
    EXPECT_EQ(run_late({dir.path().string()}), EXIT_LOAD_FAILED); // a folder
    std::string present = dir.write("game.cas", {0x66});
    EXPECT_EQ(run_late({"/a", present}), CMDLINE_CONTINUE);
    EXPECT_EQ(g_bAutoStart, 1u); // /a lasts only for the command line
}
