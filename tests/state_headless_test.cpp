// SPDX-License-Identifier: GPL-3.0-or-later
// --save-state and --load-state as a script uses them: a run saved at frame 60 and continued
// from its state for 40 frames ends exactly as one run of 100 frames (the same machine state,
// picture and sound); a state that cannot be loaded ends the run with status 1 and says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_run.h"
#include "tape_recorder.h"

namespace {

const std::string typed = "'HELP\\rD 0 200\\rHELP\\rD 200 400\\r'";

std::vector<uint8_t> wav_data(const std::vector<uint8_t>& wav) {
    return wav.size() > 44 ? std::vector<uint8_t>(wav.begin() + 44, wav.end()) : wav;
}

TEST(StateHeadless, ARunContinuedFromItsStateEndsAsOneRun) {
    TempDir home;
    Outcome a = run(home, "--headless --type " + typed + " --frames 60 --wav a.wav --save-state a.state");
    ASSERT_EQ(a.status, 0) << a.err;
    Outcome b = run(home, "--headless --load-state a.state --frames 40 --wav b.wav "
                          "--save-state b.state --screenshot b.png");
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_NE(b.err.find("Machine state loaded: a.state"), std::string::npos) << b.err;
    Outcome d = run(home, "--headless --type " + typed +
                              " --frames 100 --wav d.wav --save-state d.state --screenshot d.png");
    ASSERT_EQ(d.status, 0) << d.err;

    EXPECT_TRUE(read_file(home.file("b.state")) == read_file(home.file("d.state")));
    EXPECT_TRUE(read_file(home.file("b.png")) == read_file(home.file("d.png")));
    const std::vector<uint8_t> part = wav_data(read_file(home.file("b.wav")));
    const std::vector<uint8_t> whole = wav_data(read_file(home.file("d.wav")));
    ASSERT_GT(part.size(), 30u * 1920);
    ASSERT_GE(whole.size(), part.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.end() - static_cast<long>(part.size())))
        << "the continued run's sound is not the end of the whole run's";
}

// A state of a run whose tape was named relative to its folder loads from any other folder:
// the state names the tape by its absolute path.
TEST(StateHeadless, AStateSavedInOneFolderLoadsInAnother) {
    TempDir home;
    using namespace tape_recordings;
    home.write("games/game.cas",
               system_cas("GAME", padded_message_program("FROM TAPE", 600), 0x7000));
    Outcome a = run(home, "--headless game.cas --frames 110 --save-state saved.state", "",
                    "cd games && ");
    ASSERT_EQ(a.status, 0) << a.err;
    Outcome b = run(home, "--headless --load-state games/saved.state --frames 100 --print-screen");
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_NE(b.err.find("Machine state loaded: games/saved.state"), std::string::npos) << b.err;
    EXPECT_NE(b.out.find("FROM TAPE"), std::string::npos) << b.out;
}

TEST(StateHeadless, AStateThatCannotBeLoadedEndsTheRun) {
    TempDir home;
    ASSERT_EQ(run(home, "--headless --frames 5 --save-state s.state").status, 0);
    std::vector<uint8_t> s = read_file(home.file("s.state"));
    s.resize(s.size() / 2);
    home.write("cut.state", s);
    Outcome r = run(home, "--headless --load-state cut.state --frames 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Machine state cut.state not loaded: it is damaged (cut short)"),
              std::string::npos)
        << r.err;
    Outcome none = run(home, "--headless --load-state missing.state --frames 1");
    EXPECT_EQ(none.status, 1);
}

} // namespace
