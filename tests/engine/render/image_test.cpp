// PNG in and out: what is written reads back the same; bad paths give one line naming the file.
#include "engine/render/image.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace rv {
namespace {

TEST(Image, PngRoundTripKeepsEveryPixel) {
    // Width and height differ, so swapping them would be noticed.
    ImageRgba img{3, 2, {}};
    // The values run from 0 to 230 and fit a byte without wrapping. Alpha varies too (30 in the
    // first pixel), so a lost or premultiplied alpha would fail.
    for (int i = 0; i < 3 * 2 * 4; ++i) img.pixels.push_back(static_cast<std::uint8_t>(i * 10));
    const auto path = std::filesystem::path(::testing::TempDir()) / "roundtrip.png";
    ASSERT_EQ(write_png(path, img), "");
    ImageRgba back;
    ASSERT_EQ(load_png(path, back), "");
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, img.pixels);
}

TEST(Image, FlipRowsSwapsTopAndBottom) {
    // With an odd number of rows the middle one must stay in place.
    ImageRgba img{1, 3, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}};
    img.flip_rows();
    EXPECT_EQ(img.at(0, 0)[0], 3);
    EXPECT_EQ(img.at(0, 1)[0], 2);
    EXPECT_EQ(img.at(0, 2)[0], 1);
}

TEST(Image, ProblemsNameTheFile) {
    const auto dir = std::filesystem::path(::testing::TempDir());
    ImageRgba out;
    EXPECT_NE(load_png(dir / "absent.png", out).find("absent.png"), std::string::npos);
    const auto junk = dir / "junk.png";
    {
        std::FILE* f = std::fopen(junk.c_str(), "wb");
        std::fputs("not a picture", f);
        // Closing flushes the text to disk before load_png opens the file.
        std::fclose(f);
    }
    EXPECT_NE(load_png(junk, out).find("junk.png"), std::string::npos);
    // An image without pixels is refused, and the message still names the target.
    EXPECT_NE(write_png(dir / "x.png", ImageRgba{}).find("x.png"), std::string::npos);
}

}  // namespace
}  // namespace rv
