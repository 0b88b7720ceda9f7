// The baked-mesh cache: written on a cold load, read back on a warm one, rebuilt (with one warning)
// when damaged or stale, and never in the way when the directory cannot be written.
#include "engine/navigation/nav_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/atomic_file.hpp"
#include "nav_test_support.hpp"

namespace rv {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;

class NavCache : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() /
            ("rv_nav_cache_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::vector<Vec3> probe(const NavMesh& mesh) { return mesh.find_path({5, 0, 20}, {35, 0, 20}); }

    fs::path dir_;
    NavMeshInput input_ = test::plane_with_box(false);
};

TEST_F(NavCache, ColdLoadWritesTheFileAndWarmLoadReadsItBackWithTheSamePaths) {
    LogCapture log;
    NavCacheInfo cold, warm;
    NavMesh baked = load_or_bake(input_, dir_, &cold);
    EXPECT_FALSE(cold.loaded_from_cache);
    EXPECT_TRUE(cold.written);
    EXPECT_EQ(cold.file, nav_cache_file(input_, dir_));
    EXPECT_TRUE(fs::exists(cold.file));
    EXPECT_EQ(cold.file.filename().string(), fmt::format("navmesh-{:016x}.bin", input_.hash()));

    NavMesh loaded = load_or_bake(input_, dir_, &warm);
    EXPECT_TRUE(warm.loaded_from_cache);
    EXPECT_FALSE(warm.written);
    EXPECT_EQ(loaded.tile_count(), baked.tile_count());
    EXPECT_EQ(loaded.polygon_count(), baked.polygon_count());
    EXPECT_EQ(probe(loaded), probe(baked));
    EXPECT_FALSE(probe(loaded).empty());
    EXPECT_TRUE(log.warnings().empty());
}

TEST_F(NavCache, ChangedInputGetsItsOwnFile) {
    load_or_bake(input_, dir_);
    NavMeshInput moved = input_;
    moved.obstacles[0].min.x -= 2;
    NavCacheInfo info;
    load_or_bake(moved, dir_, &info);
    EXPECT_FALSE(info.loaded_from_cache);
    EXPECT_NE(info.file, nav_cache_file(input_, dir_));
    EXPECT_TRUE(fs::exists(nav_cache_file(input_, dir_)));
    EXPECT_TRUE(fs::exists(info.file));
}

TEST_F(NavCache, DamagedOrStaleFileIsRebakedWithOneWarningAndReplaced) {
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* expected;  // part of the warning line
    };
    const Case cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, "truncated"},
        {"cut after the header", [](std::string& b) { b.resize(40); }, "truncated"},
        {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }, "checksum"},
        {"one byte short", [](std::string& b) { b.pop_back(); }, "checksum"},
        {"byte flipped in a tile", [](std::string& b) { b[b.size() / 2] ^= 0x5a; }, "checksum"},
        {"last byte flipped", [](std::string& b) { b.back() ^= 1; }, "checksum"},
        {"not a cache file", [](std::string& b) { b[0] = 'X'; }, "not a navigation mesh cache"},
        {"older format", [](std::string& b) { b[8] = char(kNavFormatVersion + 1); }, "format version"},
        {"made for another input", [](std::string& b) { b[12] ^= 0x01; }, "another input"},
        {"garbage appended", [](std::string& b) { b += "trailing"; }, "checksum"},
    };
    const fs::path file = nav_cache_file(input_, dir_);
    load_or_bake(input_, dir_);
    const std::string good = *read_file(file);
    const std::vector<Vec3> expected = probe(load_or_bake(input_, dir_));

    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        ASSERT_EQ(write_file_atomic(file, bytes), "");
        LogCapture log;
        NavCacheInfo info;
        NavMesh mesh = load_or_bake(input_, dir_, &info);
        EXPECT_FALSE(info.loaded_from_cache) << c.name;
        ASSERT_EQ(log.warnings().size(), 1u) << c.name;
        const std::string line = log.warnings()[0];
        EXPECT_NE(line.find(file.string()), std::string::npos) << line;
        EXPECT_NE(line.find(c.expected), std::string::npos) << c.name << ": " << line;
        EXPECT_EQ(probe(mesh), expected) << c.name;

        EXPECT_EQ(*read_file(file), good) << c.name << ": the file is replaced by a good one";
    }
}

TEST_F(NavCache, UnwritableDirectoryWarnsOnceAndTheMeshStillWorks) {
    // A regular file where the directory should be: fails even for a privileged user.
    fs::create_directories(dir_);
    std::ofstream(dir_ / "blocker") << "x";
    const fs::path cache_dir = dir_ / "blocker" / "nav";
    LogCapture log;
    NavCacheInfo info;
    NavMesh mesh = load_or_bake(input_, cache_dir, &info);
    EXPECT_FALSE(info.written);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find("cannot write"), std::string::npos) << log.warnings()[0];
    EXPECT_NE(log.warnings()[0].find(cache_dir.string()), std::string::npos) << log.warnings()[0];
    EXPECT_FALSE(probe(mesh).empty());
}

TEST_F(NavCache, NoCacheDirectoryJustBakes) {
    LogCapture log;
    NavCacheInfo info;
    NavMesh mesh = load_or_bake(input_, {}, &info);
    EXPECT_TRUE(info.file.empty());
    EXPECT_FALSE(info.written);
    EXPECT_FALSE(probe(mesh).empty());
    EXPECT_TRUE(log.warnings().empty());
}

TEST_F(NavCache, EmptyMeshRoundTrips) {
    LogCapture log;
    load_or_bake(NavMeshInput{}, dir_);
    NavCacheInfo info;
    NavMesh mesh = load_or_bake(NavMeshInput{}, dir_, &info);
    EXPECT_TRUE(info.loaded_from_cache);
    EXPECT_TRUE(mesh.empty());
}

}  // namespace
}  // namespace rv
