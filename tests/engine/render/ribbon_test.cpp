// The route ribbon: a band of the asked width that lies just above the points, faces up, runs
// through every corner, and never spikes out at sharp turns.
#include "engine/render/ribbon.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rv {
namespace {

// Measures in the xz plane, so the ribbon's lift never counts as distance. Each segment is tried
// with t clamped to its ends and the nearest wins; a line with fewer than two points returns the
// 1e9 start value.
float distance_to_polyline(Vec3 p, const std::vector<Vec3>& line) {
    float best = 1e9f;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const Vec2 a(line[i].x, line[i].z), b(line[i + 1].x, line[i + 1].z), q(p.x, p.z);
        // A repeated point makes this 0/0. If t ends up NaN, the min below still keeps best,
        // because a comparison with NaN is false; best must stay the first argument for that.
        const float t = glm::clamp(glm::dot(q - a, b - a) / glm::dot(b - a, b - a), 0.0f, 1.0f);
        best = std::min(best, glm::length(q - (a + t * (b - a))));
    }
    return best;
}

int downward_triangles(const MeshData& m) {
    int n = 0;
    for (std::size_t i = 0; i < m.indices.size(); i += 3) {
        const Vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]],
                   c = m.positions[m.indices[i + 2]];
        // The sign of the normal's y tells the facing: edges (0,0,1) and (1,0,0) give y = +1,
        // which is up. The small margin lets zero-area triangles pass.
        if (glm::cross(b - a, c - a).y < -1e-6f) ++n;
    }
    return n;
}

TEST(Ribbon, FewerThanTwoDistinctPointsDrawNothing) {
    // The last case has two points that differ only in height, and they count as one.
    const std::vector<std::vector<Vec3>> cases = {{}, {{1, 0, 1}}, {{1, 0, 1}, {1, 0.5f, 1}}};
    for (const auto& pts : cases) EXPECT_TRUE(build_ribbon(pts, {}).indices.empty()) << pts.size();
}

TEST(Ribbon, StraightBandHasTheWidthAndLift) {
    const std::vector<Vec3> pts = {{0, 1, 0}, {0, 1, 10}};
    const MeshData m = build_ribbon(pts, {.width = 2, .lift = 0.05f});
    ASSERT_EQ(m.validate(), "");
    EXPECT_EQ(m.triangle_count(), 2u);
    EXPECT_EQ(downward_triangles(m), 0);
    for (const Vec3& p : m.positions) {
        EXPECT_NEAR(std::abs(p.x), 1.0f, 1e-5f);
        EXPECT_NEAR(p.y, 1.05f, 1e-5f);
    }
    // uv.y measures metres along the line, uv.x spans the band.
    EXPECT_NEAR(m.uvs.back().y, 10, 1e-4f);
    // The sum holds whichever side of the band comes first.
    EXPECT_NEAR(m.uvs[0].x + m.uvs[1].x, 1, 1e-6f);
}

struct TurnCase {
    const char* name;
    std::vector<Vec3> points;
};

class RibbonTurns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(RibbonTurns, StayCloseToTheLineAndFaceUp) {
    const auto& pts = GetParam().points;
    const float width = 1.5f;
    const MeshData m = build_ribbon(pts, {.width = width});
    // This must stop the test on failure, since downward_triangles uses the indices unchecked.
    ASSERT_EQ(m.validate(), "");
    // Without triangles the facing check would pass on nothing.
    ASSERT_GT(m.triangle_count(), 0u);
    EXPECT_EQ(downward_triangles(m), 0);
    // Outer edges sit at half the width; mitres on the inside may reach further but stay bounded.
    for (const Vec3& p : m.positions) EXPECT_LE(distance_to_polyline(p, pts), width * 2.1f);
    int on_edge = 0;
    // Counts vertices within 0.02 of 0.75, half the width of 1.5. More than a third must qualify,
    // so a ribbon that is merely too narrow fails even though it meets the upper bound.
    for (const Vec3& p : m.positions) on_edge += std::abs(distance_to_polyline(p, pts) - width / 2) < 0.02f;
    EXPECT_GT(on_edge, static_cast<int>(m.positions.size()) / 3);
}

// The hairpin turns back by about 174 degrees, where an unlimited mitre would shoot far out.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RibbonTurns,
    ::testing::Values(TurnCase{"gentle_bend", {{0, 0, 0}, {0, 0, 10}, {2, 0, 20}}},
                      TurnCase{"right_angle_right", {{0, 0, 0}, {0, 0, 10}, {-10, 0, 10}}},
                      TurnCase{"right_angle_left", {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}},
                      TurnCase{"hairpin", {{0, 0, 0}, {0, 0, 10}, {1, 0, 0}}},
                      TurnCase{"zigzag_with_duplicates",
                               {{0, 0, 0}, {0, 0, 0}, {5, 0, 5}, {0, 0, 10}, {5, 0, 15}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rv
