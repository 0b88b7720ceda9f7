// The input hash names the cache file; bad input is reported once and skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/navigation/nav_bake.hpp"
#include "nav_test_support.hpp"

namespace rv {
namespace {

using test::LogCapture;

// Checks the two things that happen to an input before it becomes a mesh: hashing it and weeding
// out its bad parts. The hash tests change one property at a time and compare with the untouched
// input, since two inputs sharing a hash would share a cache file. The bake tests damage a good
// square of ground and expect one warning and a mesh that still answers a path query. The last
// test bakes one input with one thread and with four and compares the serialized bytes.
TEST(NavMeshInputHash, IsTheSameForEqualInputsAndKnownForAFixedOne) {
    NavMeshInput a = test::plane_with_box(false);
    NavMeshInput b = test::plane_with_box(false);
    EXPECT_EQ(a.hash(), b.hash());

    // A fixed input keeps a fixed hash across builds and runs; if this changes on purpose, bump
    // kNavFormatVersion so old cache files are never read as new ones.
    NavMeshInput tiny;
    // The cell, tile and agent settings are hashed as well, so changing one of their defaults
    // alters this value even when the hash function stays the same.
    tiny.add_ground(0, 0, 1, 1);
    EXPECT_EQ(fmt::format("{:016x}", tiny.hash()), "4baf1c5c312f3cb5");
}

TEST(NavMeshInputHash, ChangesWithEveryPartOfTheInput) {
    const NavMeshInput base = test::plane_with_box(false);
    struct Case {
        const char* name;
        std::function<void(NavMeshInput&)> change;
    };
    // A property that affects the bake needs a row here: if it were left out of the hash, changing
    // it would load the mesh baked for the old value. Swapping two indices keeps the same three
    // corners but reverses the winding, and that has to count as a change.
    const Case cases[] = {
        {"vertex moved", [](NavMeshInput& in) { in.vertices[0].x += 0.01f; }},
        {"walkable flag", [](NavMeshInput& in) { in.walkable[0] = 0; }},
        {"index order", [](NavMeshInput& in) { std::swap(in.indices[0], in.indices[1]); }},
        {"triangle added", [](NavMeshInput& in) { in.add_ground(50, 50, 60, 60); }},
        {"obstacle moved", [](NavMeshInput& in) { in.obstacles[0].max.y += 1; }},
        {"obstacle added",
         [](NavMeshInput& in) {
             in.obstacles.push_back({{1, 0, 1}, {2, 2, 2}});
         }},
        {"agent radius", [](NavMeshInput& in) { in.agent.radius += 0.1f; }},
        {"agent height", [](NavMeshInput& in) { in.agent.height += 0.1f; }},
        {"agent climb", [](NavMeshInput& in) { in.agent.max_climb += 0.1f; }},
        {"agent slope", [](NavMeshInput& in) { in.agent.max_slope_deg += 1; }},
        {"cell size", [](NavMeshInput& in) { in.cell_size = 0.25f; }},
        {"cell height", [](NavMeshInput& in) { in.cell_height = 0.1f; }},
        {"tile size", [](NavMeshInput& in) { in.tile_size = 32.f; }},
        {"partition", [](NavMeshInput& in) { in.partition = NavPartition::Watershed; }},
    };
    for (const Case& c : cases) {
        NavMeshInput changed = base;
        c.change(changed);
        EXPECT_NE(changed.hash(), base.hash()) << c.name;
    }
}

TEST(NavMeshInputHash, TreatsNegativeZeroAsZero) {
    // The two zeros compare equal but differ in their sign bit, so hashing raw float bytes would
    // give the same ground two cache files.
    NavMeshInput a, b;
    a.add_ground(0, 0, 4, 4);
    b.add_ground(-0.f, -0.f, 4, 4);
    EXPECT_EQ(a.hash(), b.hash());
}

TEST(NavBakeInput, SkipsBrokenTrianglesWithOneWarningAndBakesTheRest) {
    struct Case {
        const char* name;
        std::function<void(NavMeshInput&)> damage;
        const char* expected;  // part of the one warning line
    };
    // Each row must cause a single warning, so it breaks one thing only. The first adds two
    // triangles, (0, 1, 999) and (2, 999, 0), together with two walkable flags; without the flags
    // their count would be wrong as well.
    const Case cases[] = {
        {"index past the vertices",
         [](NavMeshInput& in) {
             in.indices.insert(in.indices.end(), {0, 1, 999, 2, 999, 0});
             in.walkable.insert(in.walkable.end(), {1, 1});
         },
         "2 triangles skipped (2 with an index past"},
        {"non-finite vertex",
         [](NavMeshInput& in) {
             in.add_triangle({NAN, 0, 0}, {1, 0, 0}, {0, 0, 1});
         },
         "1 with a non-finite vertex"},
        {"dangling indices", [](NavMeshInput& in) { in.indices.push_back(0); },
         "not a whole number of triangles"},
        {"missing walkable flags", [](NavMeshInput& in) { in.walkable.pop_back(); }, "walkable flags for"},
        {"bad cell size", [](NavMeshInput& in) { in.cell_size = -1; }, "cell_size = -1 is out of range"},
    };
    for (const Case& c : cases) {
        NavMeshInput in;
        in.add_ground(0, 0, 20, 20);
        c.damage(in);
        LogCapture log;
        NavMesh mesh = bake_nav_mesh(in);
        ASSERT_EQ(log.warnings().size(), 1u) << c.name;
        EXPECT_NE(log.warnings()[0].find(c.expected), std::string::npos) << log.warnings()[0];
        // The intact square must remain usable in every case. For the negative cell size this
        // means the bake carries on with a usable value instead of giving up.
        EXPECT_FALSE(mesh.find_path({2, 0, 2}, {18, 0, 18}).empty()) << c.name;
    }
}

TEST(NavBakeInput, EmptyInputGivesAnEmptyMeshThatRefusesQueries) {
    LogCapture log;
    NavMesh mesh = bake_nav_mesh(NavMeshInput{});
    EXPECT_TRUE(mesh.empty());
    // Counted before the queries below, because querying an empty mesh logs a warning of its own.
    EXPECT_EQ(log.warnings().size(), 1u);
    EXPECT_TRUE(mesh.find_path({0, 0, 0}, {1, 0, 1}).empty());
    EXPECT_FALSE(mesh.nearest_point({0, 0, 0}).has_value());
}

TEST(NavBakeInput, ResultDoesNotDependOnTheThreadCount) {
    NavMeshInput in = test::plane_with_box(false);
    // The extra ground spreads the input over more than four tiles, so four threads have enough
    // tiles to share out.
    in.add_ground(40, 0, 100, 40);
    NavBakeStats one_stats, many_stats;
    NavMesh one = bake_nav_mesh(in, {.threads = 1}, &one_stats);
    NavMesh many = bake_nav_mesh(in, {.threads = 4}, &many_stats);
    EXPECT_EQ(one_stats.threads_used, 1);
    EXPECT_EQ(many_stats.threads_used, 4);
    EXPECT_GT(one.tile_count(), 4);
    // Comparing bytes also covers the order of the tiles, which must not depend on which thread
    // finishes first.
    EXPECT_EQ(one.serialize(in.hash()), many.serialize(in.hash()));
}

}  // namespace
}  // namespace rv
