// Procedural meshes: valid arrays, faces wound outwards (so back-face culling keeps them), bounds
// that contain them, and composition that keeps attributes aligned.
#include "engine/render/mesh_data.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace rv {
namespace {

// Every triangle's winding normal points away from `inside` (true for convex shapes around it).
int inward_triangles(const MeshData& m, Vec3 inside) {
    int bad = 0;
    for (std::size_t i = 0; i < m.indices.size(); i += 3) {
        const Vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]],
                   c = m.positions[m.indices[i + 2]];
        const Vec3 n = glm::cross(b - a, c - a);
        // A triangle with almost no area has no usable normal, so it is not judged.
        if (glm::length(n) < 1e-9f) continue;
        // The vector from the inside point to the triangle's centre must agree with the normal.
        // Zero counts as bad too, so a flat shape needs an inside point off its own plane.
        if (glm::dot(n, (a + b + c) / 3.0f - inside) <= 0) ++bad;
    }
    return bad;
}

// One builder with its expected results; the test calls make itself, so each case gets a fresh
// mesh.
struct ShapeCase {
    const char* name;
    std::function<MeshData()> make;
    std::size_t triangles;
    float radius;          // expected bounding radius
    Vec3 inside{0, 0, 0};  // a point every face looks away from
};

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, AreValidOutwardAndBounded) {
    const ShapeCase& c = GetParam();
    const MeshData m = c.make();
    EXPECT_EQ(m.validate(), "");
    EXPECT_EQ(m.triangle_count(), c.triangles);
    EXPECT_EQ(inward_triangles(m, c.inside), 0);
    const BoundingSphere s = m.bounds();
    EXPECT_NEAR(s.radius, c.radius, 1e-3f);
    // The tolerance allows for rounding at vertices that lie exactly on the sphere.
    for (const Vec3& p : m.positions) EXPECT_LE(glm::length(p - s.center), s.radius + 1e-4f);
    for (const Vec3& n : m.normals) EXPECT_NEAR(glm::length(n), 1.0f, 1e-4f);
}

// A cylinder has four triangles per segment, two on the side and one on each cap: 12 * 4 = 48. The
// sphere's two pole rows need one triangle per segment in place of two, so 96 - 16 = 80. The ring
// is flat, hence its inside point below it.
INSTANTIATE_TEST_SUITE_P(
    Builders, Shapes,
    ::testing::Values(ShapeCase{"box",
                                [] {
                                    // Six faces of two triangles give 12, and the radius is half
                                    // the diagonal.
                                    return make_box({2, 4, 6});
                                },
                                12, std::sqrt(1.0f + 4 + 9)},
                      ShapeCase{"cylinder", [] { return make_cylinder(1, 2, 12); }, 12 * 4, std::sqrt(2.0f)},
                      ShapeCase{"sphere", [] { return make_sphere(2, 6, 8); }, 2 * 8 * 6 - 2 * 8, 2},
                      ShapeCase{"ring", [] { return make_ring(1, 2, 10); }, 20, 2, {0, -1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Plane, FacesUpWithRepeatedUvs) {
    const MeshData m = make_plane({10, 20}, 4, 2, {}, 3);
    EXPECT_EQ(m.validate(), "");
    // A grid of 4 by 2 cells with two triangles each makes 16.
    EXPECT_EQ(m.triangle_count(), 4u * 2 * 2);
    EXPECT_EQ(inward_triangles(m, Vec3(0, -1, 0)), 0);
    float max_u = 0;
    for (const Vec2& uv : m.uvs) max_u = std::max(max_u, uv.x);
    // The texture repeats three times across the plane, so u runs up to 3 and not 1.
    EXPECT_FLOAT_EQ(max_u, 3);
}

TEST(MeshData, ValidateNamesTheProblem) {
    MeshData m = make_box({1, 1, 1});
    m.colors.pop_back();
    EXPECT_NE(m.validate().find("colours"), std::string::npos);
    m = make_box({1, 1, 1});
    // Leaves 35 indices, which is no longer a multiple of three.
    m.indices.pop_back();
    EXPECT_NE(m.validate().find("triangles"), std::string::npos);
    m = make_box({1, 1, 1});
    // A box has 24 vertices, so 1000 points past the end, and the message must quote it.
    m.indices[5] = 1000;
    EXPECT_NE(m.validate().find("1000"), std::string::npos);
}

TEST(MeshData, AppendTransformsAndKeepsAttributesAligned) {
    MeshData bare;  // positions and indices only
    bare.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    bare.indices = {0, 2, 1};
    MeshData combined = bare;
    combined.append(make_box({1, 1, 1}, {1, 0, 0, 1}), glm::translate(Mat4(1.0f), Vec3(10, 0, 0)));
    EXPECT_EQ(combined.validate(), "");
    EXPECT_EQ(combined.positions.size(), 3u + 24u);
    // The first mesh had no colours, so its three vertices are filled with the default before the
    // box's colours follow. Without that padding the box's colours would land on the wrong
    // vertices.
    EXPECT_EQ(combined.colors[0], Color{});              // padded default
    EXPECT_EQ(combined.colors[3], (Color{1, 0, 0, 1}));  // appended
    // Appended indices are shifted by the three vertices already present, so the box's first index
    // 0 becomes 3.
    EXPECT_EQ(combined.indices[3], 3u);
    // The centre is the middle of the extents, not the average of the vertices: x runs from 0 to
    // 10.5, giving 5.25.
    EXPECT_NEAR(combined.bounds().center.x, 5.25f, 1e-4f);
}

TEST(MeshData, AppendIntoAnEmptyMeshKeepsTheFirstPartsColours) {
    MeshData m;
    m.append(make_box({1, 1, 1}, {0.2f, 0.3f, 0.4f, 1}));
    m.append(make_box({1, 1, 1}, {1, 0, 0, 1}), glm::translate(Mat4(1.0f), Vec3(3, 0, 0)));
    // Starting from an empty mesh there is nothing to pad, so the first part must bring its own
    // attributes along.
    ASSERT_EQ(m.colors.size(), m.positions.size());
    EXPECT_EQ(m.colors.front(), (Color{0.2f, 0.3f, 0.4f, 1}));
    EXPECT_EQ(m.colors.back(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(m.normals.size(), m.positions.size());
}

TEST(MeshData, MirroringTransformKeepsFacesOutward) {
    MeshData m = make_box({1, 2, 3});
    // A mirror along one axis reverses the winding, so transform has to swap the index order or
    // the faces would point inwards and be culled.
    m.transform(glm::scale(Mat4(1.0f), Vec3(-1, 1, 1)));
    EXPECT_EQ(inward_triangles(m, Vec3(0, 0, 0)), 0);
    MeshData appended;
    // append applies its matrix on a path of its own, so it is checked separately, here with a
    // mirror along Y.
    appended.append(make_box({1, 2, 3}), glm::scale(Mat4(1.0f), Vec3(1, -1, 1)));
    EXPECT_EQ(inward_triangles(appended, Vec3(0, 0, 0)), 0);
}

}  // namespace
}  // namespace rv
