/*
 * Checks what the store does when its file cannot be written: the new value stays readable in
 * memory, last_write_ok turns false and the log gets an error. The failure is provoked by a plain
 * file in place of the directory, or by taking away write permission. One test then removes the
 * obstacle and expects the next set to succeed.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "engine/prefs.hpp"
#include "prefs_test_support.hpp"

namespace rv::testing {
namespace {

using WriteFailure = PrefsTest;

size_t error_lines(const LogCapture& log) {
    size_t n = 0;
    // The comparison counts as 1 or 0, so n becomes the number of error lines.
    for (const auto& l : log.lines) n += l.level == LogLevel::Error;
    return n;
}

// Root ignores directory permissions, so the unwritable directory is one whose parent is a plain file.
TEST_F(WriteFailure, IsReportedOnceAndValuesStayInMemory) {
    const auto blocker = dir_.path() / "blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    const auto data_dir = blocker / "roadvane";

    Prefs prefs = Prefs::open(data_dir);
    EXPECT_TRUE(log_.lines.empty()) << "a missing directory is an empty store";
    prefs.set_int("CurrentLevel", 4);
    EXPECT_FALSE(prefs.last_write_ok());
    EXPECT_FALSE(prefs.last_write_error().empty());
    ASSERT_EQ(error_lines(log_), 1u);
    // The log was empty before the first set, so the first line is the error just counted.
    const std::string& line = log_.lines[0].text;
    EXPECT_NE(line.find((data_dir / "prefs.json").string()), std::string::npos) << line;
    EXPECT_NE(line.find("Not a directory"), std::string::npos) << line;

    prefs.set_string("Gender", "Male");
    prefs.set_int("CurrentLevel", 5);
    EXPECT_FALSE(prefs.last_write_ok());
    EXPECT_EQ(error_lines(log_), 1u) << "later failures stay quiet";
    EXPECT_EQ(prefs.get_int("CurrentLevel"), 5);
    EXPECT_EQ(prefs.get_string("Gender"), "Male");
}

TEST_F(WriteFailure, RecoversWhenTheDirectoryBecomesWritable) {
    const auto blocker = dir_.path() / "blocker";
    std::ofstream(blocker) << "x";
    Prefs prefs(blocker / "prefs.json");
    prefs.set_int("n", 1);
    ASSERT_FALSE(prefs.last_write_ok());
    // This leaves no directory at all, so the next write can succeed only if the store creates the
    // missing parent.
    std::filesystem::remove(blocker);
    prefs.set_int("n", 2);
    EXPECT_TRUE(prefs.last_write_ok());
    EXPECT_EQ(prefs.last_write_error(), "");
    EXPECT_EQ(Prefs(blocker / "prefs.json").get_int("n"), 2);
}

TEST_F(WriteFailure, ReadOnlyDirectoryKeepsTheOldFile) {
    Prefs::open(dir_.path()).set_int("n", 1);
    ::chmod(dir_.path().c_str(), 0500);
    const auto probe = dir_.path() / "probe";
    // Mode 0500 does not bind root, so a real write finds out whether the directory is read-only
    // for this user.
    if (std::ofstream(probe)) {
        std::filesystem::remove(probe);
        ::chmod(dir_.path().c_str(), 0700);
        GTEST_SKIP() << "this user can write a read-only directory (root)";
    }
    Prefs prefs = Prefs::open(dir_.path());
    prefs.set_int("n", 2);
    EXPECT_FALSE(prefs.last_write_ok());
    EXPECT_EQ(error_lines(log_), 1u);
    ::chmod(dir_.path().c_str(), 0700);
    // The store held 2 in memory, but the failed write must leave the old file with 1 intact.
    EXPECT_EQ(Prefs::open(dir_.path()).get_int("n"), 1);
}

}  // namespace
}  // namespace rv::testing
