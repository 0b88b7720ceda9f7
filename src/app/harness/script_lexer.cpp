/*
 * Reads a script line in one pass from left to right, and writes a text back in the quoted form
 * that the reader accepts. tokenize_line gathers each token both as written and unescaped, and
 * picks one of the two once the token has ended.
 */
#include "app/harness/script_lexer.hpp"

#include <cctype>

namespace rv::script {

namespace {
// The carriage return counts as a blank, so a line with a CRLF end leaves no stray character on
// its last token.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
}  // namespace

std::string tokenize_line(std::string_view line, std::vector<Token>& out) {
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i >= line.size()) break;
        // Tested at the start of a token, so a#b stays one token.
        if (line[i] == '#' && !(i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]))))
            break;
        Token tok;
        std::string raw, unescaped;
        size_t quoted_parts = 0;
        bool plain_chars = false;
        while (i < line.size() && !blank(line[i])) {
            if (line[i] != '"') {
                raw += line[i];
                plain_chars = true;
                ++i;
                continue;
            }
            ++quoted_parts;
            raw += '"';
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i];
                if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    raw += c;
                    raw += line[i + 1];
                    unescaped += line[i + 1];
                    i += 2;
                    continue;
                }
                raw += c;
                ++i;
                if (c == '"') {
                    closed = true;
                    break;
                }
                unescaped += c;
            }
            if (!closed) return "a text is not closed (a \" is missing)";
        }
        // "a b" alone gives its unescaped text; x"a b" and "a""b" keep their quotes and
        // backslashes.
        if (quoted_parts == 1 && !plain_chars && raw.front() == '"') {
            tok.text = std::move(unescaped);
            tok.quoted = true;
        } else {
            tok.text = std::move(raw);
        }
        out.push_back(std::move(tok));
    }
    return {};
}

std::string quote(std::string_view text) {
    std::string s = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s + "\"";
}

}  // namespace rv::script
