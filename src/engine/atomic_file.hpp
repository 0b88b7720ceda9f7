#pragma once
// Whole-file writes that never leave a torn or empty file behind: write a temporary file beside the
// target, flush it to the device, rename it over the target, then flush the directory entry.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rv {

// Returns an empty string on success, else a one-line reason (the file keeps its previous contents).
std::string write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file; nullopt when it does not exist or cannot be read (reason in *error if given).
std::optional<std::string> read_file(const std::filesystem::path& path, std::string* error = nullptr);

// A name beside `file` under which a bad copy can be set aside without replacing an earlier one:
// FILE.bad, then FILE.bad.2, FILE.bad.3, ...
std::filesystem::path free_aside_name(const std::filesystem::path& file);

}  // namespace rv
