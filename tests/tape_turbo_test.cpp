// SPDX-License-Identifier: GPL-3.0-or-later
// A recording whose first program is a loader of its own: a machine-code program (written
// here in Z80 assembly and assembled with pasmo) that sets the ROM's timing byte at 4312h and
// reads the rest of the tape, recorded at about 2900 bits a second, with the ROM's own
// routines. Autostarted, the loader loads and runs the rest in both engines and the status
// bar says a loader follows; --tape-to-cas follows the timing byte, reads the rest at that
// speed and ends with status 0. On the machine's own ROM (whose routines honour the timing
// bytes); skipped without it.
#include "headless_run.h"
#include "host/cmdline.h"
#include "host/text_screen.h"
#include "machine/autostart.h"
#include "media/cas.h"
#include "tape_recordings.h"
#include "test_files.h"

#include <gtest/gtest.h>

using namespace tape_recordings;

namespace {

// The loader: the timing byte for cells of some 765 cycles, then a machine-code program read
// as SYSTEM reads one (blocks to memory, no checksum checked), started at its entry.
const char* const loader_source = R"(
        ORG 7000h
        LD A,37                 ; looks 539 cycles after a change: cells of 765 cycles
        LD (4312h),A
        CALL 024Ch              ; the leader and the sync byte
kind:   CALL 01EDh
        CP 55h
        JR NZ,kind
        LD B,6
name:   CALL 01EDh
        DJNZ name
mark:   CALL 01EDh
        CP 78h
        JR Z,entry
        CP 3Ch
        JR NZ,mark
        CALL 01EDh              ; the count
        LD B,A
        CALL 01EDh
        LD L,A
        CALL 01EDh
        LD H,A
data:   CALL 01EDh
        LD (HL),A
        INC HL
        DJNZ data
        CALL 01EDh              ; the checksum
        JR mark
entry:  CALL 01EDh
        LD L,A
        CALL 01EDh
        LD H,A
        LD A,105                ; the usual timing again
        LD (4312h),A
        JP (HL)
)";

const std::string message = "TURBO LOADED";

std::vector<uint8_t> assemble(const TempDir& dir, const char* source) {
    const std::string in = dir.write_text("loader.asm", source), out = dir.file("loader.bin");
    const std::string cmd = "pasmo --bin '" + in + "' '" + out + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    return read_file(out);
}

} // namespace

TEST(TapeTurbo, ALoaderThatSetsTheTimingByteLoadsTheRestFasterAndTheDecoderFollowsIt) {
    const std::string rom = real_firmware_dir();
    if (rom.empty()) GTEST_SKIP() << "the machine's own ROM (cgenie.rom) is not present: the open firmware's "
                                     "tape routines keep a timing of their own";
    TempDir dir;
    const std::vector<uint8_t> loader = assemble(dir, loader_source);
    ASSERT_FALSE(loader.empty()) << "pasmo is needed (tools/install-deps.sh installs it)";
    const std::vector<uint8_t> first = system_cas("TURBO", loader, 0x7000);
    // the rest at 7800h, clear of the loader that reads it
    std::vector<uint8_t> program = test_programs::message_program(message, 0x7800);
    for (int i = 0; i < 900; ++i) program.push_back(static_cast<uint8_t>(i * 37 + 11));
    const std::vector<uint8_t> rest = system_cas("FAST", program, 0x7800);
    const std::string wav = dir.file("turbo.wav");
    machine_boot(rom);
    // The writer's delays for cells of 765 cycles: 2898 bits a second.
    ASSERT_TRUE(record_parts({TapePart{first}, TapePart{rest, 23, 25}}, wav, 44100, 16));

    // The decoder follows the loader's timing byte and reads the rest at its speed.
    static std::string said;
    const std::string out = dir.file("turbo.cas");
    EXPECT_EQ(run_tape_to_cas(wav, out, &said), 0) << said;
    HostSeam saved = host;
    EXPECT_NE(said.find("machine-code program \"TURBO \" (1 block, checksums correct; a loader: what follows "
                        "is read at its timing (37))"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("machine-code program \"FAST  \" (4 blocks, checksums correct)"), std::string::npos)
        << said;
    std::vector<uint8_t> both = first;
    both.insert(both.end(), rest.begin(), rest.end());
    EXPECT_EQ(read_file(out), both);

    // The machine: SYSTEM loads the loader, which loads the rest faster and starts it.
    for (bool cycle_based : {false, true}) {
        machine_boot(rom, cycle_based);
        host.status_text = [](const char* t) { said = t; };
        ASSERT_EQ(autostart_file_completely(wav.c_str()), 1) << said;
        host = saved;
        EXPECT_NE(said.find("a loader of its own follows; the tape plays into it"), std::string::npos) << said;
        EXPECT_TRUE(runs_until(message, 3000)) << (cycle_based ? "cycle-based" : "line-based") << ":\n"
                                                << text_screen_bytes("\n");
        tape_close_all();
    }
}
