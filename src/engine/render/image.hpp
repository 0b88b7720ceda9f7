#pragma once
// RGBA8 pictures in memory, PNG in and out (textures, screenshots). Rows run top to bottom.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/math.hpp"

namespace rv {

struct ImageRgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4

    bool empty() const { return width <= 0 || height <= 0; }
    const std::uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    void flip_rows();
};

// Empty string on success, else a one-line reason naming the file.
std::string load_png(const std::filesystem::path& path, ImageRgba& out);
std::string write_png(const std::filesystem::path& path, const ImageRgba& image);

}  // namespace rv
