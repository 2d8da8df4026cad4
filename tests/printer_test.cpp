// SPDX-License-Identifier: GPL-3.0-or-later
// The printer: 64-character lines, carriage return and form feed, the status bits.
#include "media/printer.h"
#include "media_files.h"

#include <gtest/gtest.h>

using namespace media_test;

namespace {
// Each test gets its own folder and printer path; nothing is opened until the test calls
// printer_init, which must also create the folder "sub". Teardown closes the printer before it
// deletes the folder. `out` is built from `dir`, so `dir` has to be declared first.
class PrinterTest : public ::testing::Test {
  protected:
    std::filesystem::path dir = make_temp_dir();
    std::filesystem::path out = dir / "sub" / "printer.txt";
    StatusCapture status;
    void SetUp() override { printer_set_path(out.c_str()); }
    void TearDown() override {
        printer_close();
        std::filesystem::remove_all(dir);
    }
    void print(const std::string& s) {
        for (char c : s) print_byte(static_cast<uint8_t>(c));
    }
    std::string text() {
        // Read while the printer is still open, so each byte must have reached the file by then.
        auto v = read_file(out);
        return std::string(v.begin(), v.end());
    }
};
} // namespace

TEST_F(PrinterTest, LinesBreakAfter64Characters) {
    ASSERT_EQ(printer_init(), 1);
    // 70 characters give a full line of 64, a line end, and 6 more with no line end after them.
    print(std::string(70, 'x'));
    std::string expect(64, 'x');
    expect += '\n';
    expect.append(6, 'x');
    EXPECT_EQ(text(), expect);
}

TEST_F(PrinterTest, CarriageReturnAndFormFeedEndTheLine) {
    ASSERT_EQ(printer_init(), 1);
    // The literal is split because D is a hex digit and would otherwise join the \x0c escape.
    print("AB\rC\x0c" "D\nE");
    // a line feed is an ordinary character
    EXPECT_EQ(text(), "AB\nC\nD\nE");
    std::string line(64, 'y');
    print("\r");
    print(line);
    // The line of 64 is already full, so this carriage return must not add an empty line.
    print("\rz");
    std::string expect = "AB\nC\nD\nE\n";
    expect += line;
    expect += "\nz";
    EXPECT_EQ(text(), expect);
}

TEST_F(PrinterTest, AppendsAcrossSessions) {
    ASSERT_EQ(printer_init(), 1);
    print("one\r");
    ASSERT_EQ(printer_close(), 1);
    ASSERT_EQ(printer_init(), 1);
    print("two\r");
    EXPECT_EQ(text(), "one\ntwo\n");
}

TEST_F(PrinterTest, StatusBitsWithTheFileOpenAndWithout) {
    // not enabled: characters go nowhere and no file appears
    print("lost");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(printer_is_ready(), 0u);
    EXPECT_EQ(printer_is_busy(), 1u); // the first character stays pending
    // Opening drops the pending character: the file later holds only "A".
    ASSERT_EQ(printer_init(), 1);
    EXPECT_EQ(printer_is_ready(), 1u);
    EXPECT_EQ(printer_is_busy(), 0u);
    print("A");
    EXPECT_EQ(printer_is_busy(), 0u);
    EXPECT_EQ(text(), "A");
}

TEST_F(PrinterTest, AFileThatCannotBeOpenedIsReported) {
    // A regular file stands where the folder should be, so opening fails whatever the user's
    // rights.
    write_file(dir / "blocker", {1});
    printer_set_path((dir / "blocker" / "printer.txt").c_str());
    EXPECT_EQ(printer_init(), 0);
    EXPECT_NE(status.last().find("Cannot open the printer file"), std::string::npos);
    print_byte('A');
    EXPECT_EQ(printer_is_ready(), 0u);
    EXPECT_EQ(printer_is_busy(), 1u);
}

TEST(PrinterPath, DefaultFollowsXdgDataHome) {
    setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(printer_default_path(), "/tmp/xdg-test/prismora/printer.txt");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(printer_default_path(), "/home/someone/.local/share/prismora/printer.txt");
    // The argument is taken as a folder, and printer.txt is added to it.
    printer_set_filename("/opt/x");
    EXPECT_STREQ(printer_get_path(), "/opt/x/printer.txt");
}
