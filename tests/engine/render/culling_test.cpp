// Frustum and per-layer distance decisions on bounding spheres.
#include "engine/render/culling.hpp"

#include <gtest/gtest.h>

namespace rv {
namespace {

struct CullCase {
    const char* name;
    Vec3 center;
    float radius;
    int layer;
    // The reason counts as well as the outcome, so a sphere rejected by the wrong test fails the
    // case.
    CullResult expected;
};

class Culling : public ::testing::TestWithParam<CullCase> {};

TEST_P(Culling, DecidesLikeTheCamera) {
    // Camera at the origin looking down +Z, 60 degrees, far 500; layer 12 draws up to 200, layer 10 to 100.
    CameraView cam = CameraView::looking_at({0, 0, 0}, {0, 0, 1}, 60);
    cam.near_clip = 0.3f;
    cam.far_clip = 500;
    // Layers not set here keep their default, which must mean the far plane and not a distance of
    // 0. The layer 11 case at 450 depends on it.
    cam.layer_cull_distances[12] = 200;
    cam.layer_cull_distances[10] = 100;
    const Frustum f = Frustum::from_matrix(cam.projection(16.0f / 9.0f) * cam.view());
    const CullCase& c = GetParam();
    EXPECT_EQ(cull_sphere(f, cam, c.layer, c.center, c.radius), c.expected);
}

// Sizes matter as much as centres. The sphere at -0.5 with radius 1 reaches 0.5 ahead, past the
// near plane at 0.3. On layer 12 a radius of 60 at 250 comes as near as 190, inside the limit of
// 200. The sphere at -250 is also behind the camera, yet the layer distance is reported, so that
// check takes precedence.
INSTANTIATE_TEST_SUITE_P(
    Cases, Culling,
    ::testing::Values(CullCase{"ahead", {0, 0, 50}, 1, 0, CullResult::Visible},
                      CullCase{"behind", {0, 0, -50}, 1, 0, CullResult::OutsideFrustum},
                      CullCase{"behind_but_touching", {0, 0, -0.5f}, 1, 0, CullResult::Visible},
                      CullCase{"far_left", {-200, 0, 50}, 1, 0, CullResult::OutsideFrustum},
                      CullCase{"edge_overlap", {-50, 0, 50}, 10, 0, CullResult::Visible},
                      CullCase{"above", {0, 100, 50}, 1, 0, CullResult::OutsideFrustum},
                      CullCase{"beyond_far", {0, 0, 600}, 1, 0, CullResult::OutsideFrustum},
                      CullCase{"layer12_inside", {0, 0, 150}, 1, 12, CullResult::Visible},
                      CullCase{"layer12_beyond", {0, 0, 250}, 1, 12, CullResult::BeyondLayerDistance},
                      CullCase{"layer12_big_reaches_in", {0, 0, 250}, 60, 12, CullResult::Visible},
                      CullCase{"layer10_beyond", {0, 0, 150}, 1, 10, CullResult::BeyondLayerDistance},
                      CullCase{"layer_zero_uses_far", {0, 0, 450}, 1, 11, CullResult::Visible},
                      CullCase{"layer_out_of_range", {0, 0, 450}, 1, 40, CullResult::Visible},
                      CullCase{
                          "distance_behind_still", {0, 0, -250}, 1, 12, CullResult::BeyondLayerDistance}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Culling, TurnedCameraSeesWhatItFaces) {
    // Yaw 90 turns +Z into +X: the camera now sees objects on +X and not on +Z.
    CameraView cam;
    cam.rotation = yaw_degrees(90);
    const Frustum f = Frustum::from_matrix(cam.projection(1.5f) * cam.view());
    EXPECT_TRUE(f.intersects({50, 0, 0}, 1));
    // Straight ahead before the turn, this point is now 90 degrees off the view axis.
    EXPECT_FALSE(f.intersects({0, 0, 50}, 1));
    EXPECT_NEAR(cam.forward().x, 1.0f, 1e-5f);
}

TEST(Culling, SphereFollowsTheModelsLargestScale) {
    const BoundingSphere local{{1, 0, 0}, 2};
    // The scale applies first, then the move: centre (1, 0, 0) stays put under the scale and ends
    // at (1, 5, 0). The radius is 2 times the largest factor, 3, which gives 6; a smaller factor
    // would let the stretched model stick out of its sphere.
    const Mat4 m = glm::scale(glm::translate(Mat4(1.0f), Vec3(0, 5, 0)), Vec3(1, 3, 2));
    const BoundingSphere w = transform_sphere(local, m);
    EXPECT_NEAR(w.radius, 6, 1e-5f);
    EXPECT_NEAR(w.center.x, 1, 1e-5f);
    EXPECT_NEAR(w.center.y, 5, 1e-5f);
}

}  // namespace
}  // namespace rv
