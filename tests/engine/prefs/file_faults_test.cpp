// Damaged surroundings of the files the game keeps: links planted under its temporary names, writers
// killed mid-write, a second copy of the game on the same folder, a progress file that grows past
// what the game reads back, and a folder already full of set-aside copies.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "engine/atomic_file.hpp"
#include "engine/prefs.hpp"
#include "prefs_test_support.hpp"

namespace rv::testing {
namespace {

using FileFaults = PrefsTest;

void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST_F(FileFaults, AtomicWriteNeverFollowsALinkPlantedUnderItsTemporaryName) {
    const auto outside = dir_.path() / "outside.txt";
    write_text(outside, "not the game's");
    const auto target = dir_.path() / "data" / "options.json";
    std::filesystem::create_directories(target.parent_path());
    const auto tmp = target.string() + ".tmp." + std::to_string(::getpid());
    std::filesystem::create_symlink(outside, tmp);

    EXPECT_EQ(write_file_atomic(target, "{}"), "");
    EXPECT_EQ(file_bytes(outside), "not the game's") << "the write went through the link";
    EXPECT_EQ(file_bytes(target), "{}");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp)));
}

TEST_F(FileFaults, TemporaryFilesOfKilledWritersAreRemovedInEveryFolderOfTheDataDir) {
    // A child that exits at once leaves a process id that is no longer running.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    std::filesystem::create_directories(dir_.path() / "ghosts");
    std::filesystem::create_directories(dir_.path() / "navcache");
    const std::vector<std::filesystem::path> stray = {
        dir_.path() / ("options.json.tmp." + dead), dir_.path() / "ghosts" / ("level3.rvr.tmp." + dead),
        dir_.path() / "navcache" / ("abc.nav.tmp." + dead)};
    for (const auto& p : stray) write_text(p, "half");
    // A live writer's file (ours counts as idle: writes are synchronous) and other names stay.
    const auto live = dir_.path() / "ghosts" / ("level1.rvr.tmp." + std::to_string(::getppid()));
    const auto kept = dir_.path() / "ghosts" / "level2.rvr";
    write_text(live, "busy");
    write_text(kept, "ghost");

    remove_stray_temp_files(dir_.path(), 1);
    for (const auto& p : stray) EXPECT_FALSE(std::filesystem::exists(p)) << p;
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(FileFaults, ProgressIsNeverWrittenLargerThanItIsReadBack) {
    {
        Prefs prefs = Prefs::open(dir_.path());
        prefs.set_int("CurrentLevel", 4);
        // Control characters are written escaped, six bytes each: 3 MB of them pass 16 MB on disk.
        prefs.set_string("Name", std::string(3u << 20, '\x01'));
        EXPECT_FALSE(prefs.last_write_ok());
        EXPECT_NE(prefs.last_write_error().find("more than"), std::string::npos) << prefs.last_write_error();
    }
    Prefs again = Prefs::open(dir_.path());
    EXPECT_EQ(again.get_int("CurrentLevel"), 4) << "the progress was set aside";
    EXPECT_FALSE(again.has_key("Name"));
    EXPECT_EQ(dir_listing(), std::vector<std::string>{"prefs.json"});
}

// Two copies of the game on one data folder: the second reads the progress but never writes, so a
// change the first keeps afterwards is not dropped by the second's next write.
TEST_F(FileFaults, ASecondCopyOnTheSameFolderSavesNothingAndDropsNothing) {
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::alarm(20);  // never outlive a failed test waiting for a go that will not come
        Prefs prefs = Prefs::open(dir_.path());
        prefs.set_int("CurrentLevel", 3);
        char c = 1;
        if (::write(done[1], &c, 1) != 1) ::_exit(2);
        if (::read(go[0], &c, 1) != 1) ::_exit(2);
        prefs.set_int("InApp1", 1);
        ::_exit(prefs.last_write_ok() ? 0 : 3);
    }
    char c = 0;
    ASSERT_EQ(::read(done[0], &c, 1), 1);
    {
        Prefs second = Prefs::open(dir_.path());
        EXPECT_FALSE(second.saving());
        EXPECT_EQ(second.get_int("CurrentLevel"), 3);
        ASSERT_FALSE(log_.lines.empty());
        EXPECT_NE(log_.lines.back().text.find("another running copy"), std::string::npos) << log_.lines.back().text;
        ASSERT_EQ(::write(go[1], &c, 1), 1);
        int status = 0;
        ::waitpid(first, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        second.set_int("CurrentLevel", 5);
        EXPECT_FALSE(second.last_write_ok());
    }
    Prefs after = Prefs::open(dir_.path());
    EXPECT_TRUE(after.saving()) << "the first copy's claim outlived it";
    EXPECT_EQ(after.get_int("CurrentLevel"), 3);
    EXPECT_EQ(after.get_int("InApp1"), 1) << "the first copy's later change was dropped";
    for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
}

TEST_F(FileFaults, ASetAsideCopyIsNeverOverwritten) {
    const auto file = dir_.path() / "input.json";
    write_text(file.string() + ".bad", "first");
    for (int n = 2; n <= kMaxAsideFiles; ++n) write_text(file.string() + ".bad." + std::to_string(n), "old");
    write_text(file, "newest");
    std::string why;
    EXPECT_TRUE(set_file_aside(file, &why).empty());
    EXPECT_NE(why.find("already holds"), std::string::npos) << why;
    EXPECT_EQ(file_bytes(file), "newest") << "the bad file stays where it is";
    EXPECT_EQ(file_bytes(file.string() + ".bad." + std::to_string(kMaxAsideFiles)), "old");

    std::filesystem::remove(file.string() + ".bad.7");
    EXPECT_EQ(set_file_aside(file, &why), std::filesystem::path(file.string() + ".bad.7"));
    EXPECT_EQ(file_bytes(file.string() + ".bad.7"), "newest");
    EXPECT_EQ(file_bytes(file.string() + ".bad"), "first");
}

}  // namespace
}  // namespace rv::testing
