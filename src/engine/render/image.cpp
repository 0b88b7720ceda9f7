/*
 * Moves RGBA8 pictures between PNG files and memory, and flips them upside down in place. Both
 * directions go through a complete byte buffer, so decoding and encoding never touch the disk
 * themselves. Failures come back as text, and a failed load leaves the caller's picture as it was.
 */
#include "engine/render/image.hpp"

#include <fmt/format.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>

#include "engine/atomic_file.hpp"

namespace rv {

// Swaps rows from both ends inward through a one-row buffer; with an odd height the middle row
// stays put.
void ImageRgba::flip_rows() {
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> tmp(row);
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = &pixels[static_cast<std::size_t>(y) * row];
        std::uint8_t* b = &pixels[static_cast<std::size_t>(height - 1 - y) * row];
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
}

std::string load_png(const std::filesystem::path& path, ImageRgba& out) {
    std::string error;
    const auto bytes = read_file(path, &error);
    if (!bytes) return fmt::format("{}: cannot read image ({})", path.string(), error);
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds; `channels` only receives the file's own
    // count.
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()),
                                          static_cast<int>(bytes->size()), &w, &h, &channels, 4);
    if (!data) return fmt::format("{}: not a readable image ({})", path.string(), stbi_failure_reason());
    out.width = w;
    out.height = h;
    out.pixels.assign(data, data + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(data);
    return {};
}

std::string write_png(const std::filesystem::path& path, const ImageRgba& image) {
    // Testing empty() first keeps negative sizes out of the unsigned product, and the size test
    // stops the encoder from reading past the pixels.
    if (image.empty() || image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4)
        return fmt::format("{}: no picture to write", path.string());
    std::string png;
    // A lambda without captures converts to the C callback stb expects, so the string travels
    // through ctx. Appending copes with output that arrives in several pieces.
    auto sink = [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(sink, &png, image.width, image.height, 4, image.pixels.data(),
                                image.width * 4))
        return fmt::format("{}: PNG encoding failed", path.string());
    return write_file_atomic(path, png);
}

}  // namespace rv
