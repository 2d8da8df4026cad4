// SPDX-License-Identifier: GPL-3.0-or-later
// The host keyboard in the desktop window, typed as a person types: xdotool presses and
// releases one key at a time on the virtual display, the modifiers going down and up around
// the other keys in each order that happens, while the machine runs at its own speed in this
// process. What reaches the machine is read from its screen: the line after the prompt.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <tuple>

#include "commands_test_util.h"
#include "core/cpu.h"
#include "firmware/firmware.h"
#include "host/display.h"
#include "host/gtk/gui.h"
#include "host/gtk/keys.h"
#include "input/kb_cgenie.h"
#include "input/vk.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "media/disk_dos.h"
#include "tape_recorder.h"
#include "test_files.h"
#include "test_programs.h"
#include "video/crtc.h"

// Last: Xlib's macros must come after the C++ toolkit's headers.
#include <gdk/gdkx.h>

using namespace commands_test;

namespace {

void xdotool(const std::string& args) {
    const std::string command = "xdotool " + args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

unsigned long xid_of(Gtk::Window& w) { return gdk_x11_window_get_xid(w.get_window()->gobj()); }

// Gives `w` the keyboard (there is no window manager to do it); true once it has it. A window
// the server has not mapped yet refuses, and is asked again on the next turn.
bool focus(Gtk::Window& w) {
    if (!w.get_mapped()) return false;
    const std::string command =
        "xdotool windowfocus " + std::to_string(xid_of(w)) + " >/dev/null 2>&1";
    (void)std::system(command.c_str());
    return w.property_is_active().get_value();
}

// The text after the last prompt on the screen, without the blanks that follow it.
std::string typed_line() {
    const std::string screen = screen_text();
    const size_t prompt = screen.rfind('>');
    if (prompt == std::string::npos) return {};
    std::string line = screen.substr(prompt + 1, screen.find('\n', prompt) - prompt - 1);
    line.erase(0, line.find_first_not_of(' ')); // the open firmware's prompt is "> "
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// The steps of a script: keys go down and up on the display, and the script waits for the
// machine between them (in its own frames, not in time).
class Script {
public:
    std::vector<Step> steps;

    Script& down(const std::string& key) { return xdo("keydown " + key); }
    Script& up(const std::string& key) { return xdo("keyup " + key); }
    Script& xdo(const std::string& args) {
        steps.push_back(act([args] { xdotool(args); }));
        return *this;
    }
    // Plays `args` with xdotool while the window runs on (with xdotool's own delays between
    // the keys, as a person's timing), and waits until it has played them all.
    Script& play(const std::string& args) {
        auto pid = std::make_shared<pid_t>(0);
        steps.push_back([args, pid]() {
            const std::string command = "exec xdotool " + args + " >/dev/null 2>&1";
            const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
            EXPECT_EQ(posix_spawn(pid.get(), "/bin/sh", nullptr, nullptr,
                                  const_cast<char* const*>(argv), environ),
                      0);
            return true;
        });
        steps.push_back([pid]() {
            int status = 0;
            if (waitpid(*pid, &status, WNOHANG) != *pid) return false;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool failed";
            return true;
        });
        return *this;
    }
    // Waits until `value` has not changed for `n` frames.
    Script& settled(std::function<std::string()> value, uint32_t n) {
        auto last = std::make_shared<std::string>();
        auto since = std::make_shared<int64_t>(-1);
        steps.push_back([value, n, last, since]() {
            const std::string now = value();
            if (*since < 0 || now != *last) {
                *last = now;
                *since = crtc.frame_count;
                return false;
            }
            return crtc.frame_count >= *since + n;
        });
        return *this;
    }
    // Lets the machine run `n` frames (its keyboard routine reads the keys many times a frame).
    Script& frames(uint32_t n) {
        steps.push_back([n, start = std::make_shared<int64_t>(-1)]() {
            if (*start < 0) *start = crtc.frame_count;
            return crtc.frame_count >= *start + n;
        });
        return *this;
    }
    Script& until(std::function<bool()> condition) {
        steps.push_back(std::move(condition));
        return *this;
    }
    Script& then(std::function<void()> action) {
        steps.push_back(act(std::move(action)));
        return *this;
    }
    // The next character appears after the prompt (the key has been seen).
    Script& until_typed(size_t length) {
        return until([length] { return typed_line().size() >= length; });
    }
};

class HostKeys : public CommandsTest {
protected:
    HostKeys() : CommandsTest("host-keys") {}

    void write_ini(const std::string& extra) {
        std::ofstream(dir_ / "p.ini") << "[Prismora]\nRunInBackground=1\nSound=0\n" << extra;
    }

    static Step focus_main() {
        return [] {
            Gtk::Window* w = main_gtk_window();
            return w && focus(*w);
        };
    }

    // Runs the window with `args` and the steps of `s`, then puts the firmware and the engine
    // back as they were (the run may have used the machine's own ROM).
    void run_machine(const std::vector<std::string>& args, Script& s, double seconds) {
        bool done = false;
        memory_reload_firmware(); // the other firmware of the run before
        const int status = run_gui(dir_, args, s.steps, done, seconds);
        firmware_set_override_dir("");
        memory_reload_firmware();
        g_bCycleBasedEngine = 0;
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(done) << screen_text();
    }

    // Runs `s`, then types "x" in the window; returns the line the machine shows ("" when
    // the key never reached it).
    std::string run_then_type_x(Script& s) {
        s.steps.push_back(focus_main());
        s.down("x").until_typed(1).up("x").frames(4);
        std::string line;
        s.then([&line] { line = typed_line(); });
        bool done = false;
        EXPECT_EQ(run_gui(dir_, {}, s.steps, done, 30), 0);
        EXPECT_TRUE(done) << "no key reached the machine: " << screen_text();
        return line;
    }
};

// "Hi*:a\"<" typed with the symbolic mapping, Shift going up before its key for "H", "*",
// '"' and "<" and after it for ":", gives exactly that text ("<" from Shift+comma, though the
// US keymap also lists it on the extra key beside the left Shift): in both video engines, on the open
// firmware and on the machine's own ROM, and again after the reset key.
TEST_F(HostKeys, SymbolicMappingTypesOrdinaryTextExactly) {
    struct Char {
        const char* key;
        bool shift;
        bool shift_up_first;
    };
    const Char text[] = {{"h", true, true},          {"i", false, false},
                         {"8", true, true},          {"semicolon", true, false},
                         {"a", false, false},        {"apostrophe", true, true},
                         {"comma", true, true}};
    const std::string expected = "Hi*:a\"<";
    const std::string real = real_firmware_dir();
    for (const bool own_rom : {false, true}) {
        if (own_rom && real.empty()) {
            std::printf("the machine's own ROM (cgenie.rom) is not in %s/firmware or "
                        "$PRISMORA_FIRMWARE: only the open firmware is typed on\n",
                        PRISMORA_SHARED_DIR);
            continue;
        }
        for (const bool cycle_based : {false, true}) {
            SCOPED_TRACE(std::string(own_rom ? "the machine's ROM" : "the open firmware") +
                         (cycle_based ? ", cycle-based" : ", line-based"));
            write_ini("KeyMapping=1\n");
            std::vector<std::string> args;
            if (own_rom) args = {"--firmware", real, "--type", "\\r"}; // MEM SIZE?
            if (cycle_based) args.push_back("--cycle-based");
            Script s;
            s.until([own_rom] {
                const std::string screen = screen_text();
                return screen.find(own_rom ? "READY" : "HELP") != std::string::npos &&
                       screen.find('>') != std::string::npos && typed_line().empty();
            });
            s.steps.push_back(focus_main());
            std::vector<std::string> lines;
            for (int round = 0; round < 2; ++round) {
                size_t length = 0;
                for (const Char& c : text) {
                    ++length;
                    if (c.shift) s.down("shift").frames(3);
                    s.down(c.key).until_typed(length);
                    if (c.shift && c.shift_up_first) s.up("shift").frames(8).up(c.key);
                    else if (c.shift) s.up(c.key).frames(8).up("shift");
                    else s.frames(4).up(c.key);
                    s.frames(4);
                }
                s.frames(10).then([&lines] { lines.push_back(typed_line()); });
                if (round == 0) {
                    // The reset key, then the prompt again.
                    s.down("F11").up("F11").until([] { return typed_line().empty(); }).frames(20);
                }
            }
            run_machine(args, s, 60);
            ASSERT_EQ(lines.size(), 2u) << screen_text();
            EXPECT_EQ(lines[0], expected);
            EXPECT_EQ(lines[1], expected) << "after the reset key";
        }
    }
}

// Alt+Enter and Alt+C do their commands and nothing else: neither a Return nor a "C" reaches
// the machine, whether Alt or the other key comes up first, in both mappings.
TEST_F(HostKeys, AShortcutsKeyNeverReachesTheMachineWhateverTheReleaseOrder) {
    for (const int mapping : {0, 1}) {
        SCOPED_TRACE(mapping ? "symbolic" : "positional");
        write_ini("KeyMapping=" + std::to_string(mapping) + "\n");
        Script s;
        s.steps.push_back(firmware_ready());
        s.steps.push_back(focus_main());
        std::string before;
        s.then([&before] { before = screen_text(); });
        for (const bool alt_up_first : {true, false}) {
            for (const char* key : {"Return", "c", "Return"}) {
                s.down("alt").frames(2).down(key).frames(4);
                if (alt_up_first) s.up("alt").frames(8).up(key);
                else s.up(key).frames(8).up("alt");
                s.frames(6);
            }
            // Alt+Enter twice: back in the window.
        }
        std::string after;
        s.frames(20).then([&after] { after = screen_text(); });
        // A key without Alt still reaches it.
        s.down("x").until_typed(1).up("x").frames(4);
        std::string line;
        s.then([&line] { line = typed_line(); });
        bool done = false;
        int status = run_gui(dir_, {}, s.steps, done, 60);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(done) << screen_text();
        EXPECT_EQ(after, before) << "nothing was typed";
        EXPECT_EQ(line, mapping ? "x" : "X");
        EXPECT_FALSE(g_bFullScreen);
    }
}

// Alt+T opens the tape dialog, which gets the releases of Alt and T; when it is gone the
// keys reach the machine at once, whichever came up first.
TEST_F(HostKeys, KeysReachTheMachineAfterTheDialogOfAnAltShortcut) {
    for (const bool quick : {true, false}) {
    for (const bool alt_up_first : {true, false}) {
        SCOPED_TRACE(std::string(alt_up_first ? "Alt up first" : "T up first") +
                     (quick ? ", before the dialog is up" : ", in the dialog"));
        write_ini("KeyMapping=0\n");
        Script s;
        s.steps.push_back(firmware_ready());
        s.steps.push_back(focus_main());
        if (quick) {
            // As xdotool's "key alt+t" does it: all four at once.
            s.xdo(alt_up_first ? "keydown alt keydown t keyup alt keyup t"
                               : "keydown alt keydown t keyup t keyup alt");
        } else {
            s.down("alt").frames(2).down("t");
        }
        s.until([] { return dialog_test::window_titled("Attach CAS file") != nullptr; });
        if (!quick && alt_up_first) s.up("alt").up("t");
        else if (!quick) s.up("t").up("alt");
        s.then([] {
            if (Gtk::Window* d = dialog_test::window_titled("Attach CAS file"))
                dynamic_cast<Gtk::Dialog&>(*d).response(Gtk::RESPONSE_CANCEL);
        });
        s.until([] { return dialog_test::window_titled("Attach CAS file") == nullptr; });
        EXPECT_EQ(run_then_type_x(s), "X");
    }
    }
}

// Alt+P opens the Tape menu by its mnemonic; the menu takes the keys, Alt and P come up there
// and Escape closes it. Then the keys reach the machine at once.
TEST_F(HostKeys, KeysReachTheMachineAfterAMenuOpenedWithAlt) {
    write_ini("KeyMapping=0\n");
    Script s;
    s.steps.push_back(firmware_ready());
    s.steps.push_back(focus_main());
    // The machine stops while a menu is open.
    s.down("alt").frames(2).down("p").until([] { return !g_bActive; });
    s.up("alt").up("p").down("Escape").up("Escape");
    s.until([] { return g_bActive != 0; });
    EXPECT_EQ(run_then_type_x(s), "X");
}

// A key held when the window loses the keyboard is released for the machine (it does not
// repeat on its own), and Shift held while another window had the keyboard counts when the
// window has it back.
TEST_F(HostKeys, FocusReleasesHeldKeysAndReadsTheModifiersBackOnReturn) {
    write_ini("KeyMapping=0\n");
    auto other = std::make_shared<std::unique_ptr<Gtk::Window>>();
    auto focus_other = [other]() -> bool {
        if (!*other) {
            *other = std::make_unique<Gtk::Window>();
            (*other)->set_title("another window");
            (*other)->show();
        }
        return focus(**other);
    };
    Script s;
    s.steps.push_back(firmware_ready());
    s.steps.push_back(focus_main());
    s.down("x").until_typed(1);
    s.steps.push_back(focus_other);
    // Far past the firmware's repeat delay (about half a second).
    s.frames(60).up("x");
    std::string held_line;
    s.then([&held_line] { held_line = typed_line(); });
    s.down("shift").frames(2);
    s.steps.push_back(focus_main());
    s.frames(4).down("8").until_typed(2).up("8").frames(4).up("shift").frames(4);
    std::string line;
    s.then([&line] { line = typed_line(); });
    s.then([other] { other->reset(); });
    bool done = false;
    int status = run_gui(dir_, {}, s.steps, done, 30);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << screen_text();
    EXPECT_EQ(held_line, "X") << "the key held while the focus went away did not repeat";
    EXPECT_EQ(line, "X(") << "Shift + 8 on the machine's keyboard";
}

// ---- a person typing fast -----------------------------------------------------------------

// xdotool's commands for keys typed as a person types: each held `hold_ms`, the next pressed
// `every_ms` after the last (before the last is let go when the hold is longer).
std::string typing(const std::vector<std::string>& keys, int hold_ms, int every_ms) {
    std::vector<std::tuple<int, int, std::string>> events; // time, 0 up / 1 down, key
    for (size_t i = 0; i < keys.size(); ++i) {
        const int down = static_cast<int>(i) * every_ms;
        events.emplace_back(down, 1, keys[i]);
        events.emplace_back(down + hold_ms, 0, keys[i]);
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) < std::get<0>(b);
    });
    std::string script;
    int now = 0;
    for (const auto& [at, down, key] : events) {
        if (at > now) script += "sleep " + std::to_string((at - now) / 1000.0) + " ";
        now = at;
        script += std::string(down ? "keydown " : "keyup ") + key + " ";
    }
    return script;
}

// The xdotool key names of `text` (letters, digits, spaces), and the text as the machine
// shows it: capitals in the positional mapping, small letters in the symbolic one (where a
// host letter without Shift is the machine's small letter).
std::vector<std::string> key_names(const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text)
        keys.push_back(c == ' ' ? "space" : std::string(1, static_cast<char>(std::tolower(c))));
    return keys;
}
std::string as_typed(std::string text, int mapping) {
    for (char& c : text)
        c = static_cast<char>(mapping ? std::tolower(c) : std::toupper(c));
    return text;
}

// In BASIC on the machine's ROM, in both mappings and both engines: a typist's rollover (each
// key held 90 ms, the next pressed 60 ms after the last, so before the last is up) and taps of
// 20 ms arrive whole, although the ROM waits about 96 ms after each key it takes.
TEST_F(HostKeys, FastTypingArrivesWholeInBasic) {
    const std::string real = real_firmware_dir();
    if (real.empty())
        GTEST_SKIP() << "the machine's own ROM (cgenie.rom) is not in " << PRISMORA_SHARED_DIR
                     << "/firmware or $PRISMORA_FIRMWARE";
    const std::string burst = "REM QWERTYUIOPASDFGHJKLZXCVBNM 12345"; // 36 characters
    const std::string taps = "PRINT 1122 LOOK 7788 ZOOM 90";
    for (const int mapping : {0, 1}) {
        for (const bool cycle_based : {false, true}) {
            SCOPED_TRACE(std::string(mapping ? "symbolic" : "positional") +
                         (cycle_based ? ", cycle-based" : ", line-based"));
            write_ini("KeyMapping=" + std::to_string(mapping) + "\n");
            std::vector<std::string> args = {"--firmware", real, "--type", "\\r"}; // MEM SIZE?
            if (cycle_based) args.push_back("--cycle-based");
            Script s;
            s.until([] {
                const std::string screen = screen_text();
                return screen.find("READY") != std::string::npos &&
                       screen.find('>') != std::string::npos && typed_line().empty();
            });
            s.steps.push_back(focus_main());
            std::string burst_line, taps_line;
            s.play(typing(key_names(burst), 90, 60)).settled(typed_line, 100);
            s.then([&burst_line] { burst_line = typed_line(); });
            // Return runs the line: the next prompt.
            s.play("key Return").until([] { return typed_line().empty(); });
            s.play(typing(key_names(taps), 20, 60)).settled(typed_line, 100);
            s.then([&taps_line] { taps_line = typed_line(); });
            run_machine(args, s, 90);
            EXPECT_EQ(burst_line, as_typed(burst, mapping));
            EXPECT_EQ(taps_line, as_typed(taps, mapping));
        }
    }
}

// A program that reads a row of the matrix itself every `poll_ms` ms: it counts at 7100h the
// polls that find the key newly down, and at 7101h those that find it down.
std::vector<uint8_t> key_poller(uint8_t row_address, uint8_t mask, int poll_ms) {
    // 31 T-states a turn of the delay loop (26 and a wait state for each RAM access).
    const int turns = static_cast<int>(2216750.0 * poll_ms / 1000 / 31);
    return {
        0xF3,                                     // DI
        0x21, 0x00, 0x71,                         // LD HL,7100h
        0x0E, 0x00,                               // LD C,0: the key was up
        0x3A, row_address, 0xF8,                  // loop: LD A,(F8xxh)
        0xE6, mask,                               // AND mask
        0x28, 0x0C,                               // JR Z,up
        0x79, 0xB7, 0x20, 0x01,                   // LD A,C / OR A / JR NZ,held
        0x34,                                     // INC (HL): newly down
        0x23, 0x34, 0x2B,                         // held: INC HL / INC (HL) / DEC HL
        0x0E, 0x01, 0x18, 0x02,                   // LD C,1 / JR wait
        0x0E, 0x00,                               // up: LD C,0
        0x11, uint8_t(turns), uint8_t(turns >> 8), // wait: LD DE,turns
        0x1B, 0x7A, 0xB3, 0x20, 0xFB,             // DEC DE / LD A,D / OR E / JR NZ,$-3
        0x18, 0xE1,                               // JR loop
    };
}

// Runs `poller` on the open firmware while xdotool plays `keys`; the two counts it made.
std::pair<int, int> poll_keys(const fs::path& dir, int mapping, const std::vector<uint8_t>& poller,
                              const std::string& keys) {
    const fs::path program = dir / "poller.cmd";
    write_file(program.string(), test_programs::cmd_file(0x7000, poller));
    std::ofstream(dir / "p.ini") << "[Prismora]\nRunInBackground=1\nSound=0\nKeyMapping="
                                 << mapping << "\n";
    Script s;
    s.until([] { return z80_state.pc >= 0x7000 && z80_state.pc < 0x7100; });
    s.steps.push_back([] {
        Gtk::Window* w = main_gtk_window();
        return w && focus(*w);
    });
    s.frames(10).play(keys).frames(50);
    std::pair<int, int> counts{-1, -1};
    s.then([&counts] { counts = {memory[0x7100], memory[0x7101]}; });
    bool done = false;
    EXPECT_EQ(run_gui(dir, {program.string()}, s.steps, done, 60), 0);
    EXPECT_TRUE(done);
    return counts;
}

// A program that looks at the keyboard only every 60 ms sees every tap of 30 ms or more, in
// both mappings.
TEST_F(HostKeys, AProgramPollingEvery60msSeesEveryTap) {
    std::string taps;
    const int lengths[] = {30, 30, 30, 40, 50, 30, 30, 80, 30, 30};
    for (int ms : lengths)
        taps += "keydown space sleep " + std::to_string(ms / 1000.0) + " keyup space sleep 0.15 ";
    for (const int mapping : {0, 1}) {
        SCOPED_TRACE(mapping ? "symbolic" : "positional");
        const auto counts = poll_keys(dir_, mapping, key_poller(0x40, 0x80, 60), taps);
        EXPECT_EQ(counts.first, 10) << "taps seen";
    }
}

// A game's cursor key held for a second keeps it moving: every poll meanwhile finds it down,
// and it is never seen let go and pressed again.
TEST_F(HostKeys, AHeldCursorKeyMovesAGameContinuously) {
    for (const int mapping : {0, 1}) {
        SCOPED_TRACE(mapping ? "symbolic" : "positional");
        const auto counts = poll_keys(dir_, mapping, key_poller(0x40, 0x40, 20),
                                      "keydown Right sleep 1 keyup Right");
        EXPECT_EQ(counts.first, 1) << "one press, held";
        EXPECT_GT(counts.second, 10) << "polls that found it down";
    }
}

// Drags `file` from a window of another program (a button that offers the file's URI, as a
// file manager does), placed beside the main window, over the picture of the main window and
// drops it there, with the key `held` (an xdotool name; none when empty) pressed before the
// drop. Returns the step that closes that window, for when the drop has been seen.
std::function<void()> drag_and_drop(Script& s, const fs::path& file, const std::string& held) {
    auto source = std::make_shared<std::unique_ptr<Gtk::Window>>();
    auto button = std::make_shared<std::unique_ptr<Gtk::Button>>();
    s.steps.push_back([source, button, file]() -> bool {
        if (!*source) {
            *source = std::make_unique<Gtk::Window>();
            *button = std::make_unique<Gtk::Button>(file.filename().string());
            (*source)->set_title("file manager");
            (*source)->set_default_size(120, 120);
            (*source)->move(700, 500);
            (*button)->drag_source_set({Gtk::TargetEntry("text/uri-list")}, Gdk::BUTTON1_MASK,
                                       Gdk::ACTION_COPY);
            (*button)->signal_drag_data_get().connect(
                [file](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint,
                       guint) { data.set_uris({Glib::filename_to_uri(file.string())}); });
            (*source)->add(**button);
            (*source)->show_all();
        }
        return focus(**source);
    });
    // Press on the file, drag it over the picture of the main window, drop it there.
    s.xdo("mousemove 760 560").frames(2).xdo("mousedown 1").frames(2);
    for (int step = 1; step <= 8; ++step)
        s.xdo("mousemove " + std::to_string(760 - step * 70) + " " +
              std::to_string(560 - step * 50))
            .frames(1);
    s.xdo("mousemove 200 160").frames(2);
    if (!held.empty()) s.down(held).frames(2);
    s.xdo("mouseup 1");
    return [source, button] {
        button->reset();
        source->reset();
    };
}

// A disk image dragged from another window and dropped with Ctrl held restarts the machine
// from 0000h with the disk in drive 0; the Ctrl key went to the window the file came from,
// never to this one. Without Ctrl the machine goes on as it was.
TEST_F(HostKeys, CtrlHeldWhileDroppingADiskImageRestartsTheMachine) {
    const fs::path disk = dir_ / "game.dsk";
    std::ofstream(disk, std::ios::binary) << std::string(46080, '\xE5');
    for (const bool ctrl : {true, false}) {
        SCOPED_TRACE(ctrl ? "Ctrl held" : "no Ctrl");
        write_ini("KeyMapping=0\n");
        Script s;
        s.steps.push_back(firmware_ready());
        s.until([] { return typed_line() == "HELLO"; });
        auto close_source = drag_and_drop(s, disk, ctrl ? "ctrl" : "");
        std::string message;
        s.until([&message] {
            message = status_message();
            return message.find("game.dsk") != std::string::npos;
        });
        if (ctrl) s.up("ctrl");
        s.frames(30);
        std::string screen;
        s.then([&screen] { screen = screen_text(); });
        s.then(close_source);
        bool done = false;
        int status = run_gui(dir_, {"--type", "HELLO"}, s.steps, done, 30);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(done) << status_message() << "\n" << screen_text();
        EXPECT_EQ(message, "Autoloaded: " + disk.string());
        if (ctrl) {
            EXPECT_EQ(screen.find("HELLO"), std::string::npos) << "started again:\n" << screen;
            EXPECT_EQ(screen.rfind("Prismora open firmware", 0), 0u) << screen;
        } else {
            EXPECT_NE(screen.find("> HELLO"), std::string::npos) << "went on:\n" << screen;
        }
    }
}

// A BASIC program dropped with Ctrl held goes onto the disk in drive 0 instead of running:
// the machine goes on as it was, and the disk, saved at the end, holds the program.
TEST_F(HostKeys, CtrlHeldWhileDroppingAProgramPutsItOnTheDisk) {
    std::vector<uint8_t> blank;
    std::string why;
    ASSERT_TRUE(dos_format_image("", "", blank, why));
    const fs::path disk = dir_ / "work.dsk";
    write_file(disk, blank);
    const fs::path program = dir_ / "hello.bas";
    std::vector<uint8_t> bytes(700, 0x20);
    bytes[0] = 0xFF; // tokenized
    write_file(program, bytes);
    write_ini("KeyMapping=0\n");
    Script s;
    s.steps.push_back(firmware_ready());
    s.until([] { return typed_line() == "HELLO"; });
    auto close_source = drag_and_drop(s, program, "ctrl");
    std::string message;
    s.until([&message] {
        message = status_message();
        return message.find("hello.bas") != std::string::npos;
    });
    s.up("ctrl");
    s.frames(30);
    std::string screen;
    s.then([&screen] { screen = screen_text(); });
    s.then(close_source);
    bool done = false;
    int status = run_gui(dir_, {"--type", "HELLO", "--save-disks", "/i", disk.string()}, s.steps,
                         done, 30);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << status_message() << "\n" << screen_text();
    EXPECT_EQ(message, program.string() + " put on the disk in drive :0 as HELLO (saved when the "
                                          "disk is detached).");
    EXPECT_NE(screen.find("> HELLO"), std::string::npos) << "went on:\n" << screen;
    std::vector<uint8_t> image = read_file(disk), got;
    DiskImage d;
    diskimg_verbose = 0;
    ASSERT_TRUE(diskimg_attach_bytes(d, image.data(), image.size(), "work.dsk", 0));
    diskimg_verbose = 1;
    ASSERT_TRUE(dos_file_get(d, "HELLO", got, why)) << why;
    EXPECT_EQ(got, bytes);
}

// A tape recording (a WAV the emulator recorded of a machine-code program) dropped on the
// window autostarts: the status bar says what was found on it, and the program loads and runs.
TEST_F(HostKeys, ARecordingDroppedOnTheWindowAutostarts) {
    using namespace tape_recordings;
    const fs::path wav = dir_ / "dropped.wav";
    machine_boot("");
    const auto cas = system_cas("DROP", padded_message_program("DROPPED AND RUN", 100), 0x7000);
    ASSERT_TRUE(record_cas(cas, wav.string(), 22050, 16));
    write_ini("KeyMapping=0\n");
    Script s;
    s.steps.push_back(firmware_ready());
    auto close_source = drag_and_drop(s, wav, "");
    const std::string found =
        "Autoloaded: " + wav.string() + " (machine-code program \"DROP  \" found on the recording)";
    s.until([&found] { return status_message() == found; });
    s.until([] { return screen_text().find("DROPPED AND RUN") != std::string::npos; });
    s.then(close_source);
    bool done = false;
    int status = run_gui(dir_, {}, s.steps, done, 30);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << status_message() << "\n" << screen_text();
}

} // namespace
