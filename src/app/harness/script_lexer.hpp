#pragma once
// Splits one script line into tokens. Blanks separate tokens; a double-quoted stretch keeps its blanks
// and takes \" and \\ as escapes; a token that begins with # (not followed by a digit: "#3" names an ad
// object) starts a comment. A token that is one quoted text alone reads as that text; any other token
// keeps its characters as written, so a JSON value such as {"Name":"Go home"} reaches its parser intact.
#include <string>
#include <string_view>
#include <vector>

namespace rv::script {

struct Token {
    std::string text;     // the text of a quoted token, unescaped; otherwise as written
    bool quoted = false;  // the whole token was one "..." text
};

// Returns an empty string, or what is wrong with the line.
std::string tokenize_line(std::string_view line, std::vector<Token>& out);

// Writes a text as the script would: quoted, with \" and \\ escaped.
std::string quote(std::string_view text);

}  // namespace rv::script
