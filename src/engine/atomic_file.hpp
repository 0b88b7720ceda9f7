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

// How many bad copies of one file are kept before the next is refused (and left where it is).
inline constexpr int kMaxAsideFiles = 1000;

// Moves a bad `file` to the first free name of FILE.bad, FILE.bad.2, FILE.bad.3, ... and returns it.
// An earlier set-aside copy is never replaced: with no free name left, or when the move fails, the
// file stays where it is and the result is empty (reason in *error if given).
std::filesystem::path set_file_aside(const std::filesystem::path& file, std::string* error = nullptr);

// Removes the temporary files (NAME.tmp.PID) of writers that were killed mid-write in `dir`, and in
// its folders down to `depth` levels; a live process's are left alone.
void remove_stray_temp_files(const std::filesystem::path& dir, int depth = 0);

}  // namespace rv
