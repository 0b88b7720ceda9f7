// The city's surface-detail stack: every layer repeats without a seam, leaves the material's own
// colour in charge, and comes back from its cache as it was made.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/render/surface_textures.hpp"

namespace rv {
namespace {

const SurfaceTextures& stack() {
    static const SurfaceTextures t = make_surface_textures(128);
    return t;
}

double luminance(const std::uint8_t* p) {
    return (p[0] + p[1] + p[2]) / 3.0;
}

TEST(SurfaceTextures, EveryLayerTilesWithoutASeamAndKeepsTheMaterialsBrightness) {
    const SurfaceTextures& t = stack();
    ASSERT_EQ(t.layers, kSurfaceLayerCount);
    ASSERT_EQ(t.rgba.size(), std::size_t(128) * 128 * 4 * kSurfaceLayerCount);
    for (int l = 0; l < t.layers; ++l) {
        SCOPED_TRACE("layer " + std::to_string(l));
        double sum = 0;
        for (int i = 0; i < t.size; ++i)
            for (int j = 0; j < t.size; ++j) sum += luminance(t.texel(l, i, j));
        const double mean = sum / (double(t.size) * t.size);
        // Mid-grey on average: the shader doubles texels, so the material's colour stays what it is.
        EXPECT_NEAR(mean, 128, 24);
        // The mean step from one column (row) to the next, across the wrap and at the largest inside:
        // a seam is a jump larger than any the texture has within it.
        auto step = [&](int a, int b, bool columns) {
            double d = 0;
            for (int i = 0; i < t.size; ++i)
                d += columns ? std::abs(luminance(t.texel(l, a, i)) - luminance(t.texel(l, b, i)))
                             : std::abs(luminance(t.texel(l, i, a)) - luminance(t.texel(l, i, b)));
            return d / t.size;
        };
        for (bool columns : {true, false}) {
            double inside = 0;
            for (int a = 0; a + 1 < t.size; ++a) inside = std::max(inside, step(a, a + 1, columns));
            EXPECT_LE(step(t.size - 1, 0, columns), inside + 2) << (columns ? "across u" : "across v");
        }
    }
    // The plain layer is exactly neutral: a surface with no detail looks as it does without texture.
    for (int i = 0; i < t.size; i += 17) EXPECT_EQ(t.texel(int(SurfaceLayer::Plain), i, i)[0], 128);
}

TEST(SurfaceTextures, TheCacheGivesBackWhatWasMadeAndAStaleOneIsMadeAgain) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "surface_cache";
    std::filesystem::remove_all(dir);
    bool cached = true;
    // A stack an earlier build left behind goes when the new one is written; other files stay.
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "surfaces-v0-64x3.rgba") << "old";
    std::ofstream(dir / "navmesh-1.bin") << "kept";
    const SurfaceTextures made = load_or_make_surface_textures(dir, 64, &cached);
    EXPECT_FALSE(cached);
    EXPECT_FALSE(std::filesystem::exists(dir / "surfaces-v0-64x3.rgba"));
    EXPECT_TRUE(std::filesystem::exists(dir / "navmesh-1.bin"));
    std::filesystem::remove(dir / "navmesh-1.bin");
    const SurfaceTextures again = load_or_make_surface_textures(dir, 64, &cached);
    EXPECT_TRUE(cached);
    EXPECT_EQ(again.rgba, made.rgba);
    // A torn file (a crash while it was written by some other means) is not taken for the stack.
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::resize_file(e.path(), 1000);
    const SurfaceTextures remade = load_or_make_surface_textures(dir, 64, &cached);
    EXPECT_FALSE(cached);
    EXPECT_EQ(remade.rgba, made.rgba);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rv
