// The static batcher on a real GL context: sources that stay put end up merged, anything that moves,
// vanishes or is see-through is drawn on its own, and a merged frame looks like the unmerged one.
#include "engine/render/static_batcher.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/render/renderer.hpp"
#include "engine/render/window.hpp"

namespace rv {
namespace {

class StaticBatcherTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string why;
        WindowOptions wo;
        wo.hidden = true;
        window_ = Window::open(wo, &why).release();
        ASSERT_NE(window_, nullptr) << why;
        renderer_ = Renderer::create({}, &why).release();
        ASSERT_NE(renderer_, nullptr) << why;
    }
    static void TearDownTestSuite() {
        delete renderer_;
        delete window_;
        renderer_ = nullptr;
        window_ = nullptr;
    }
    void SetUp() override {
        if (!renderer_) GTEST_SKIP() << "no GL context";
        box_ = renderer_->upload_mesh(make_box({2, 2, 2}));
        red_ = renderer_->create_material({"red", {0.9f, 0.1f, 0.1f, 1}});
        green_ = renderer_->create_material({"green", {0.1f, 0.8f, 0.2f, 1}});
        glass_ = renderer_->create_material({"glass", {0.5f, 0.5f, 1, 0.4f}, 0, false, {0, 0, 0, 1}, true});
        batcher_ = std::make_unique<StaticBatcher>(
            *renderer_,
            [this](MeshId id) {
                return id == box_ ? std::make_unique<MeshData>(make_box({2, 2, 2})) : nullptr;
            },
            StaticBatchSettings{.cell_size = 50, .settle_frames = 3});
    }
    void TearDown() override {
        batcher_.reset();
        if (renderer_) renderer_->release_mesh(box_);
    }

    static Mat4 at(float x, float z) { return glm::translate(Mat4(1.0f), Vec3(x, 1, z)); }

    // One frame: every source offered to the batcher, the rest drawn on their own. Returns how many
    // the batcher took.
    int frame(const std::vector<BatchSource>& sources) {
        renderer_->begin_frame(160, 90, 0);
        renderer_->set_camera(CameraView::looking_at({0, 12, -30}, {0, 0, 10}));
        batcher_->begin_frame();
        int merged = 0;
        for (const BatchSource& s : sources) {
            if (batcher_->add(s))
                ++merged;
            else
                renderer_->draw({s.mesh, s.material, s.model, s.layer});
        }
        batcher_->submit();
        renderer_->render_scene();
        renderer_->end_frame();
        return merged;
    }

    std::vector<BatchSource> street() const {
        std::vector<BatchSource> s;
        for (int i = 0; i < 12; ++i)
            s.push_back({std::uint64_t(i + 1), box_, i % 2 ? red_ : green_,
                         at(float(i % 4) * 6 + 3, float(i / 4) * 6 + 3), 0});
        return s;
    }

    static Window* window_;
    static Renderer* renderer_;
    MeshId box_ = 0;
    MaterialId red_ = 0, green_ = 0, glass_ = 0;
    std::unique_ptr<StaticBatcher> batcher_;
};
Window* StaticBatcherTest::window_ = nullptr;
Renderer* StaticBatcherTest::renderer_ = nullptr;

TEST_F(StaticBatcherTest, SettledSourcesMergeIntoFewDrawsAndTheFrameLooksTheSame) {
    const auto sources = street();
    EXPECT_EQ(frame(sources), 0);
    const ImageRgba single = renderer_->read_frame();
    const int single_calls = renderer_->stats().draw_calls;
    for (int i = 0; i < 3; ++i) frame(sources);
    EXPECT_EQ(frame(sources), 12);
    // Both tints share one look and the street lies in one cell: one batch, plus the sky.
    EXPECT_EQ(batcher_->batch_count(), 1);
    EXPECT_EQ(renderer_->stats().draw_calls, 2);
    EXPECT_EQ(single_calls, 13);
    const ImageRgba merged = renderer_->read_frame();
    ASSERT_EQ(merged.pixels.size(), single.pixels.size());
    int differing = 0;
    for (std::size_t i = 0; i < merged.pixels.size(); ++i)
        differing += std::abs(int(merged.pixels[i]) - int(single.pixels[i])) > 3;
    EXPECT_LT(differing, int(merged.pixels.size() / 100))
        << "the merged frame does not look like the one drawn piece by piece";
    // Settled frames do not rebuild anything.
    const int rebuilds = batcher_->rebuilds();
    frame(sources);
    EXPECT_EQ(batcher_->rebuilds(), rebuilds);
}

TEST_F(StaticBatcherTest, MovedMissingSeeThroughAndPremergedSourcesAreDrawnOnTheirOwn) {
    auto sources = street();
    sources.push_back({100, box_, glass_, at(6, 30), 0});
    sources.push_back({101, box_, red_, at(12, 30), 0, /*may_move=*/true});
    sources.push_back({102, box_, red_, at(18, 30), 0, false, /*premerged=*/true});
    for (int i = 0; i < 4; ++i) frame(sources);
    EXPECT_EQ(frame(sources), 12) << "glass, the moving body and the merged mesh stay out of the batches";

    sources[0].model = at(3, 40);        // one box is moved
    sources.erase(sources.begin() + 5);  // one disappears (destroyed or disabled)
    EXPECT_EQ(frame(sources), 10);
    EXPECT_EQ(batcher_->batched_sources(), 10);
    // The moved box settles again, but only after waiting longer than the first time.
    for (int i = 0; i < 3; ++i) frame(sources);
    EXPECT_EQ(frame(sources), 10);
    for (int i = 0; i < 3; ++i) frame(sources);
    EXPECT_EQ(frame(sources), 11);
}

TEST_F(StaticBatcherTest, SourcesFarApartLandInSeparateCellsSoEachCanBeCulled) {
    std::vector<BatchSource> sources = {{1, box_, red_, at(0, 0), 0},
                                        {2, box_, red_, at(200, 0), 0},
                                        {3, box_, red_, at(0, 0), 12}};  // another layer, same place
    for (int i = 0; i < 4; ++i) frame(sources);
    EXPECT_EQ(batcher_->batch_count(), 3);
    // The box far to the side is outside the view: its batch is culled, the others drawn.
    EXPECT_EQ(renderer_->stats().drawn, 2);
    EXPECT_EQ(renderer_->stats().culled_frustum, 1);
}

TEST_F(StaticBatcherTest, DisabledBatcherTakesNothing) {
    batcher_ = std::make_unique<StaticBatcher>(
        *renderer_, [](MeshId) { return nullptr; }, StaticBatchSettings{.enabled = false});
    const auto sources = street();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(frame(sources), 0);
    EXPECT_EQ(batcher_->batch_count(), 0);
}

}  // namespace
}  // namespace rv
