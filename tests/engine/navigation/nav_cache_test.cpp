// The baked-mesh cache: written on a cold load, read back on a warm one, rebuilt (with one warning)
// when damaged or stale, and never in the way when the directory cannot be written.
#include "engine/navigation/nav_cache.hpp"

#include <unistd.h>

#include <DetourNavMesh.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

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
            ("rv_nav_cache_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(::getpid()));  // two builds' suites may run side by side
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
    // Compared exactly, without a tolerance: the mesh read back has to give the very same floats
    // as the baked one. The next check rules out two empty paths passing as equal.
    EXPECT_EQ(probe(loaded), probe(baked));
    EXPECT_FALSE(probe(loaded).empty());
    EXPECT_TRUE(log.warnings().empty());
}

TEST_F(NavCache, ChangedInputGetsItsOwnFile) {
    load_or_bake(input_, dir_);
    NavMeshInput moved = input_;
    // Moving one obstacle changes the input hash and with it the file name, so both files exist
    // side by side and neither replaces the other.
    moved.obstacles[0].min.x -= 2;
    NavCacheInfo info;
    load_or_bake(moved, dir_, &info);
    EXPECT_FALSE(info.loaded_from_cache);
    EXPECT_NE(info.file, nav_cache_file(input_, dir_));
    EXPECT_TRUE(fs::exists(nav_cache_file(input_, dir_)));
    EXPECT_TRUE(fs::exists(info.file));
}

// Each changed city leaves a file of its own hash; the folder keeps the four used last, so the meshes
// the game loads stay and it never grows without bound.
TEST_F(NavCache, FilesOfOtherHashesArePrunedToTheFourUsedLast) {
    std::vector<fs::path> made;
    for (int i = 0; i < 6; ++i) {
        NavMeshInput moved = input_;
        moved.obstacles[0].min.x -= float(i + 1);
        NavCacheInfo info;
        load_or_bake(moved, dir_, &info);
        ASSERT_TRUE(info.written);
        // Older by the hour each, so the order does not hang on the file system's clock.
        fs::last_write_time(info.file, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
        made.push_back(info.file);
    }
    // The oldest but one is used again: it counts as recent.
    load_or_bake([&] { NavMeshInput m = input_; m.obstacles[0].min.x -= 2; return m; }(), dir_);
    NavCacheInfo info;
    load_or_bake(input_, dir_, &info);
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path());
    std::sort(left.begin(), left.end());
    std::vector<fs::path> want = {info.file, made[1], made[4], made[5]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
}

TEST_F(NavCache, DamagedOrStaleFileIsRebakedWithOneWarningAndReplaced) {
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* expected;  // part of the warning line
    };
    // The edits rely on the file layout: magic in bytes 0 to 7, version at 8, input hash at 12.
    // Changing any of these also breaks the checksum, yet the expected warnings name the field, so
    // the header has to be checked before the checksum. Cutting at 40 bytes stops inside the mesh
    // parameters, which begin at byte 20, so that case is reported as truncated.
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
    // This second load is a warm one, so the expected route comes from a mesh read from the intact
    // file.
    const std::vector<Vec3> expected = probe(load_or_bake(input_, dir_));

    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        ASSERT_EQ(write_file_atomic(file, bytes), "");
        // A new capture for each case, made after the damaged file is written, so the count below
        // covers this one load.
        LogCapture log;
        NavCacheInfo info;
        NavMesh mesh = load_or_bake(input_, dir_, &info);
        EXPECT_FALSE(info.loaded_from_cache) << c.name;
        ASSERT_EQ(log.warnings().size(), 1u) << c.name;
        const std::string line = log.warnings()[0];
        EXPECT_NE(line.find(file.string()), std::string::npos) << line;
        EXPECT_NE(line.find(c.expected), std::string::npos) << c.name << ": " << line;
        EXPECT_EQ(probe(mesh), expected) << c.name;

        // Byte equality works because baking the same input gives the same bytes.
        EXPECT_EQ(*read_file(file), good) << c.name << ": the file is replaced by a good one";
    }
}

// A cache that passes the checksum yet holds nonsense: a write gone wrong before it was sealed, or a
// crafted file. Each is refused with one warning and baked again; nothing reaches the path library.
TEST_F(NavCache, SealedButMalformedFileIsRebaked) {
    // Layout: magic, version, input hash, mesh parameters, tile count, then per tile its size and bytes.
    constexpr std::size_t kParams = 8 + 4 + 8;
    // Skips the tile count and the first tile's size, 4 bytes each. With 28 bytes of parameters
    // the first tile starts at 20 + 28 + 8 = 56.
    constexpr std::size_t kTile = kParams + sizeof(dtNavMeshParams) + 4 + 4;
    // Finds the first polygon of the first tile: Detour stores the tile header, then the vertices
    // at 12 bytes each, then the polygons, with each block rounded up to 4 bytes. The header is
    // copied out because the string's bytes need not be aligned for the struct.
    auto poly0 = [](const std::string& b) {
        dtMeshHeader h;
        std::memcpy(&h, b.data() + kTile, sizeof h);
        std::size_t verts = (sizeof(float) * 3 * std::size_t(h.vertCount) + 3) & ~std::size_t(3);
        return kTile + ((sizeof(dtMeshHeader) + 3) & ~std::size_t(3)) + verts;
    };
    // Writes as many bytes as the value's type has, so the argument must have the field's own
    // type: an int for a count, a float for a bound. A wider type would spill into the next field.
    auto header = [](std::string& b, auto field, auto value) {
        std::memcpy(b.data() + kTile + field, &value, sizeof value);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* expected;
    };
    // No case changes the file's length, so each one gets past the size checks and has to be
    // caught by a check on the content. The off-mesh case sets the polygon type, which Detour
    // keeps in the top two bits of areaAndtype above six bits of area.
    const Case cases[] = {
        {"a huge tile count in the parameters",
         [](std::string& b) { int v = 1 << 30; std::memcpy(b.data() + kParams + offsetof(dtNavMeshParams, maxTiles), &v, 4); },
         "tiles is not one the game makes"},
        {"a tile size that is not a number",
         [&](std::string& b) { std::memcpy(b.data() + kParams + offsetof(dtNavMeshParams, tileWidth), &nan, 4); },
         "not a sane number"},
        {"a polygon corner beyond the vertices",
         [&](std::string& b) { unsigned short v = 60000; std::memcpy(b.data() + poly0(b) + offsetof(dtPoly, verts), &v, 2); },
         "uses a missing vertex"},
        {"a polygon with too many corners",
         [&](std::string& b) { unsigned char v = 200; std::memcpy(b.data() + poly0(b) + offsetof(dtPoly, vertCount), &v, 1); },
         "corners"},
        {"a neighbour beyond the polygons",
         [&](std::string& b) { unsigned short v = 30000; std::memcpy(b.data() + poly0(b) + offsetof(dtPoly, neis), &v, 2); },
         "links to a missing polygon"},
        {"an off-mesh polygon",
         [&](std::string& b) { b[poly0(b) + offsetof(dtPoly, areaAndtype)] |= char(DT_POLYTYPE_OFFMESH_CONNECTION << 6); },
         "not a ground polygon"},
        {"a vertex that is not a number",
         [&](std::string& b) { std::memcpy(b.data() + kTile + ((sizeof(dtMeshHeader) + 3) & ~std::size_t(3)), &nan, 4); },
         "vertex 0 lies outside"},
        {"bounds that are not numbers", [&](std::string& b) { header(b, offsetof(dtMeshHeader, bmin), nan); },
         "not finite"},
        {"off-mesh links claimed but none stored", [&](std::string& b) { header(b, offsetof(dtMeshHeader, offMeshBase), 0); },
         "off-mesh"},
        {"fewer detail meshes than polygons",
         [&](std::string& b) {
             // The counts are read first so that each can be shifted by one. The two structs match
             // in size with Detour's 32-bit polygon references; 64-bit ones make dtLink larger,
             // and the assertion would then report it.
             dtMeshHeader h;
             std::memcpy(&h, b.data() + kTile, sizeof h);
             // Trade a detail mesh for a link of the same size so the layout still adds up.
             ASSERT_EQ(sizeof(dtPolyDetail), sizeof(dtLink));
             header(b, offsetof(dtMeshHeader, detailMeshCount), h.detailMeshCount - 1);
             header(b, offsetof(dtMeshHeader, maxLinkCount), h.maxLinkCount + 1);
         },
         "detail mesh"},
    };
    const fs::path file = nav_cache_file(input_, dir_);
    load_or_bake(input_, dir_);
    const std::string good = *read_file(file);
    const std::vector<Vec3> expected = probe(load_or_bake(input_, dir_));
    ASSERT_FALSE(expected.empty());

    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        // The last 8 bytes hold the checksum of everything before them. Sealing the damaged bytes
        // again lets them pass that test; otherwise every case would end at the checksum warning
        // and the structural checks would never run.
        const std::uint64_t sum = NavMesh::checksum(std::string_view(bytes).substr(0, bytes.size() - 8));
        std::memcpy(bytes.data() + bytes.size() - 8, &sum, 8);
        ASSERT_EQ(write_file_atomic(file, bytes), "");
        LogCapture log;
        NavCacheInfo info;
        NavMesh mesh = load_or_bake(input_, dir_, &info);
        EXPECT_FALSE(info.loaded_from_cache) << c.name;
        ASSERT_EQ(log.warnings().size(), 1u) << c.name;
        EXPECT_NE(log.warnings()[0].find(c.expected), std::string::npos) << c.name << ": " << log.warnings()[0];
        EXPECT_EQ(probe(mesh), expected) << c.name;
        EXPECT_EQ(*read_file(file), good) << c.name;
    }
}

TEST_F(NavCache, UnwritableDirectoryWarnsOnceAndTheMeshStillWorks) {
    // A regular file where the directory should be: fails even for a privileged user.
    fs::create_directories(dir_);
    // The temporary stream closes at the end of this statement, so the blocking file exists before
    // the load tries to create a directory beneath it.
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

// The meshes baked with the game are read first and never written: a player's first start loads
// them without a bake; a damaged one (or a city changed since the build) falls back to the player's
// cache as before.
TEST_F(NavCache, ShippedMeshIsReadFirstAndADamagedOneFallsBackToTheCache) {
    const fs::path shipped = dir_ / "shipped", cache = dir_ / "cache";
    NavMesh baked = load_or_bake(input_, shipped);  // as the build's bake writes it

    NavCacheInfo first;
    NavMesh loaded = load_or_bake(input_, cache, &first, {}, shipped);
    EXPECT_TRUE(first.loaded_from_cache);
    EXPECT_FALSE(first.written);
    EXPECT_EQ(first.file, nav_cache_file(input_, shipped));
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_EQ(probe(loaded), probe(baked));

    {
        const fs::path f = nav_cache_file(input_, shipped);
        std::string bytes = *read_file(f);
        bytes[bytes.size() / 2] ^= 0x5a;
        std::ofstream(f, std::ios::binary | std::ios::trunc) << bytes;
    }
    LogCapture log;
    NavCacheInfo damaged;
    NavMesh rebaked = load_or_bake(input_, cache, &damaged, {}, shipped);
    EXPECT_FALSE(damaged.loaded_from_cache);
    EXPECT_TRUE(damaged.written);
    EXPECT_EQ(damaged.file, nav_cache_file(input_, cache));
    EXPECT_EQ(probe(rebaked), probe(baked));
    EXPECT_EQ(log.warnings().size(), 1u);

    NavMeshInput changed = input_;
    changed.obstacles[0].min.x -= 2;
    NavCacheInfo other;
    load_or_bake(changed, cache, &other, {}, shipped);
    EXPECT_FALSE(other.loaded_from_cache);
    EXPECT_EQ(other.file, nav_cache_file(changed, cache));
}

TEST_F(NavCache, NoCacheDirectoryJustBakes) {
    LogCapture log;
    NavCacheInfo info;
    // An empty directory path turns caching off: no file name is reported, nothing is written and
    // no warning is given.
    NavMesh mesh = load_or_bake(input_, {}, &info);
    EXPECT_TRUE(info.file.empty());
    EXPECT_FALSE(info.written);
    EXPECT_FALSE(probe(mesh).empty());
    EXPECT_TRUE(log.warnings().empty());
}

TEST_F(NavCache, EmptyMeshRoundTrips) {
    LogCapture log;
    // The log is captured but not checked, since baking an empty input warns. The second load must
    // still come from the file: an empty mesh is a valid cached result, not a reason to bake
    // again.
    load_or_bake(NavMeshInput{}, dir_);
    NavCacheInfo info;
    NavMesh mesh = load_or_bake(NavMeshInput{}, dir_, &info);
    EXPECT_TRUE(info.loaded_from_cache);
    EXPECT_TRUE(mesh.empty());
}

}  // namespace
}  // namespace rv
