// SPDX-License-Identifier: GPL-3.0-or-later
// The processor against the CP/M instruction exercisers zexdoc (documented flags) and
// zexall (all flags, bits 5 and 3 included). Each exerciser test prints its name and "OK",
// or "ERROR" with the CRCs; a full run is some 46.7 billion T-states.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "tests/cpu/cpm_harness.h"

namespace {
const std::string z80_dir = std::string(PRISMORA_SHARED_DIR) + "/z80";

struct Outcome {
    std::map<std::string, bool> ok_by_name; // test name -> printed OK
    std::string output;
};

Outcome run_exerciser(const std::string& file) {
    Outcome out;
    if (!cpm_load(z80_dir + "/" + file)) return out;
    const CpmRun& run = cpm_run(80'000'000'000ull);
    out.output = run.output;
    EXPECT_TRUE(run.finished) << "the exerciser did not return to CP/M";
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        while (!line.empty() && line.front() == '\r') line.erase(0, 1);
        // "<name>....  OK" or "<name>.... ERROR **** crc expected:... found:..."
        size_t dots = line.find("..");
        if (dots == std::string::npos) continue;
        bool ok = line.size() >= 4 && line.compare(line.size() - 4, 4, "  OK") == 0;
        bool error = line.find("ERROR", dots) != std::string::npos;
        if (!ok && !error) continue;
        out.ok_by_name[line.substr(0, dots)] = ok;
    }
    return out;
}

bool exercisers_present(const char* file) {
    return std::filesystem::exists(z80_dir + "/" + file);
}
} // namespace

TEST(Zexdoc, EveryTestPrintsOk) {
    if (!exercisers_present("zexdoc.com")) GTEST_SKIP() << "no " << z80_dir << "/zexdoc.com";
    Outcome out = run_exerciser("zexdoc.com");
    EXPECT_EQ(out.ok_by_name.size(), 67u) << out.output;
    for (const auto& [name, ok] : out.ok_by_name) EXPECT_TRUE(ok) << name;
    EXPECT_NE(out.output.find("Tests complete"), std::string::npos) << out.output;
}

// zexall also checks bits 5 and 3 of F. None of this core's deliberate departures from the
// silicon shows in it: BIT n,(HL) and BIT n,(IX+d), whose bits 5 and 3 silicon takes from an
// internal address latch this core does not keep, are exercised at addresses whose high
// byte has those bits clear, and the block instructions are checked only for their final
// state. A test that a future rule makes fail is named here with the rule.
TEST(Zexall, EveryTestPrintsOkExceptTheNamedDifferences) {
    if (!exercisers_present("zexall.com")) GTEST_SKIP() << "no " << z80_dir << "/zexall.com";
    const std::map<std::string, const char*> differences = {
        // {"<test name as printed>", "the rule that makes it fail"},
    };
    Outcome out = run_exerciser("zexall.com");
    EXPECT_EQ(out.ok_by_name.size(), 67u) << out.output;
    for (const auto& [name, ok] : out.ok_by_name) {
        auto known = differences.find(name);
        if (known == differences.end())
            EXPECT_TRUE(ok) << name;
        else
            EXPECT_FALSE(ok) << name << " now passes; drop it from the differences ("
                             << known->second << ")";
    }
    EXPECT_NE(out.output.find("Tests complete"), std::string::npos) << out.output;
}
