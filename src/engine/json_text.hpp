#pragma once
// JSON handed over from outside the program: the data directory's files, assets, scripts.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace rv {

// No file of this game nests anywhere near this deep. Refusing deeper text keeps every recursive walk
// over a document (copies, dumps, the scene builder) well inside the stack.
inline constexpr int kMaxJsonDepth = 128;

// Parses a whole document. Every error the library can raise, a number too large for a double among
// them, and nesting deeper than `max_depth` arrive as nlohmann::json::parse_error, whose `byte` says
// where, so a caller needs one catch for all of them.
nlohmann::json parse_json(std::string_view text, int max_depth = kMaxJsonDepth);

// "line L, column C" of a 1-based byte offset as parse_error::byte gives it.
std::string json_place(std::string_view text, size_t byte);

// `text` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD, the only form
// JSON can hold; *replaced (if given) counts the replacements.
std::string valid_utf8(std::string_view text, size_t* replaced = nullptr);

}  // namespace rv
