// The main window as a desktop program: Ctrl+Q quits.
#include "window_fixture.h"

namespace {

using namespace window_test;

class WindowView : public Window {};

// Ctrl pressed, Q tapped, Ctrl released, as a person types it: the program ends by itself
// with status 0, as Exit ends it.
TEST_F(WindowView, CtrlQQuitsAsExitDoes) {
    const fs::path ini = dir_ / "p.ini";
    auto p = start({"--config", ini.string()});
    std::string id = find_window(*p);
    ASSERT_FALSE(id.empty()) << err();
    focus(id);
    x_->run("xdotool keydown Control_L key q keyup Control_L");
    EXPECT_EQ(p->wait(20), 0) << err();
}

} // namespace
