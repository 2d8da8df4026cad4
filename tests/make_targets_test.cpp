// SPDX-License-Identifier: GPL-3.0-or-later
// The README's front door: every make target that builds installs the packages first, so
// `make test` works on a fresh machine as `make run` does, in either order and under -j.
// Checked with make's dry run in a build folder that does not exist yet.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "test_files.h"

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command, int& status) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        int rc = pclose(p);
        status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

TEST(MakeTargets, EveryBuildingTargetInstallsThePackagesBeforeConfiguring) {
    int status = -1;
    run("command -v make >/dev/null 2>&1", status);
    if (status != 0) GTEST_SKIP() << "make is not installed";
    const fs::path source = fs::path(PRISMORA_FIXTURES_DIR).parent_path().parent_path();
    ASSERT_TRUE(fs::exists(source / "Makefile"));
    TempDir dir;
    const std::string fresh = dir.file("build");
    for (const char* target : {"test", "run", "build", "bench", "demo"}) {
        for (const char* jobs : {"", " -j8"}) {
            SCOPED_TRACE(std::string("make") + jobs + " " + target);
            std::string out = run("make -n" + std::string(jobs) + " -C '" + source.string() + "' " +
                                      target + " BUILD_DIR='" + fresh + "' 2>&1",
                                  status);
            EXPECT_EQ(status, 0) << out;
            const size_t deps = out.find("bash tools/install-deps.sh");
            const size_t configure = out.find("cmake -S . -B " + fresh);
            ASSERT_NE(deps, std::string::npos) << out;
            ASSERT_NE(configure, std::string::npos) << out;
            EXPECT_LT(deps, configure) << out;
            EXPECT_EQ(out.find("bash tools/install-deps.sh", deps + 1), std::string::npos)
                << "installed once: " << out;
        }
    }
}

} // namespace
