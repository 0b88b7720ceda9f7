#pragma once
// JSON handed over from outside the program: the data directory's files, assets, scripts.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace rv {

// No file of this game nests anywhere near this deep. Refusing deeper text keeps every recursive walk
// over a document (copies, dumps, the scene builder) well inside the stack.
inline constexpr int kMaxJsonDepth = 128;

// A tree takes 16 bytes a value and more for its containers' storage, so a file of a few MB can
// build gigabytes; this bounds a document to some hundred MB. The largest file of the game, a
// progress file at its 16 MB limit, holds about a million.
inline constexpr size_t kMaxJsonValues = 2'000'000;

// Parses a whole document. Every error the library can raise, a number too large for a double among
// them, nesting deeper than `max_depth`, more than `max_values` values and running out of memory
// while it is built arrive as nlohmann::json::parse_error, whose `byte` says where, so a caller
// needs one catch for all of them.
nlohmann::json parse_json(std::string_view text, int max_depth = kMaxJsonDepth, size_t max_values = kMaxJsonValues);

// "line L, column C" of a 1-based byte offset as parse_error::byte gives it.
std::string json_place(std::string_view text, size_t byte);

// `text` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD, the only form
// JSON can hold; *replaced (if given) counts the replacements.
std::string valid_utf8(std::string_view text, size_t* replaced = nullptr);

}  // namespace rv
