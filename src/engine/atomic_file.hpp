#pragma once
// Whole-file writes that never leave a torn or empty file behind: write a temporary file beside the
// target, flush it to the device, rename it over the target, then flush the directory entry.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rv {

// Returns an empty string on success, else a one-line reason (the file keeps its previous contents).
std::string write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Files the game reads are small; anything larger is not one of them.
inline constexpr std::size_t kMaxReadBytes = 64u << 20;

// Reads a whole regular file of at most max_bytes; nullopt when it does not exist, cannot be read, is
// not a regular file (a FIFO, a device behind a link) or is larger (reason in *error if given).
std::optional<std::string> read_file(const std::filesystem::path& path, std::string* error = nullptr,
                                     std::size_t max_bytes = kMaxReadBytes);

// A name beside `file` under which a bad copy can be set aside without replacing an earlier one:
// FILE.bad, then FILE.bad.2, FILE.bad.3, ...
std::filesystem::path free_aside_name(const std::filesystem::path& file);

}  // namespace rv
