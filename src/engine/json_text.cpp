#include "engine/json_text.hpp"

#include <fmt/format.h>

#include <optional>

namespace rv {
using nlohmann::json;

namespace {

// Where in `text` a 1-based byte offset lies, in the form the library's own messages use.
nlohmann::detail::position_t position_of(std::string_view text, size_t byte) {
    nlohmann::detail::position_t pos;
    pos.chars_read_total = byte;
    size_t at = std::min(byte, text.size() + 1);
    for (size_t i = 0; i + 1 < at; ++i) {
        if (text[i] == '\n') {
            ++pos.lines_read;
            pos.chars_read_current_line = 0;
        } else {
            ++pos.chars_read_current_line;
        }
    }
    ++pos.chars_read_current_line;
    return pos;
}

struct TooMuch {
    size_t at = 0;  // 1-based offset of the first byte past a limit; 0: within them
    std::string what;
};

// Where the text first passes the nesting or the value limit. Every value but the first follows a
// comma or an opening bracket, so counting those outside strings bounds the values from above
// (keys are counted too, so a tree is judged by its members). Broken text is left to the parser.
TooMuch too_much_at(std::string_view text, int max_depth, size_t max_values) {
    int depth = 0;
    size_t values = 1;
    bool in_string = false, escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return {i + 1, fmt::format("nested deeper than {} levels", max_depth)};
            if (++values > max_values) break;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',') {
            if (++values > max_values) break;
        }
        continue;
    }
    if (values > max_values) {
        size_t at = 0;
        // The byte where the count passed the limit, found again for the message's place.
        size_t n = 1;
        in_string = escaped = false;
        for (size_t i = 0; i < text.size() && !at; ++i) {
            const char c = text[i];
            if (in_string) {
                if (escaped) escaped = false;
                else if (c == '\\') escaped = true;
                else if (c == '"') in_string = false;
                continue;
            }
            if (c == '"') in_string = true;
            else if ((c == '[' || c == '{' || c == ',') && ++n > max_values) at = i + 1;
        }
        return {at, fmt::format("holds more than {} values, more than any file of the game", max_values)};
    }
    return {};
}

// Builds the document as the library's own parser does, but keeps whatever error stopped it, with
// its position, instead of throwing that error's own type from inside the library.
class Builder {
public:
    explicit Builder(json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
    bool string(json::string_t& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    bool key(json::string_t& v) { return dom_.key(v); }
    bool start_object(std::size_t n) { return dom_.start_object(n); }
    bool end_object() { return dom_.end_object(); }
    bool start_array(std::size_t n) { return dom_.start_array(n); }
    bool end_array() { return dom_.end_array(); }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception& ex) {
        if constexpr (std::is_same_v<Exception, json::parse_error>) {
            parse_error_.emplace(ex);
        } else {
            byte_ = position;
            what_ = ex.what();
            // Drop the "[json.exception.out_of_range.406] " tag; the parse error gets its own.
            if (size_t p = what_.find("] "); p != std::string::npos) what_ = what_.substr(p + 2);
        }
        failed_ = true;
        return false;
    }

    [[noreturn]] void raise(std::string_view text) const {
        if (parse_error_) throw *parse_error_;
        throw json::parse_error::create(101, position_of(text, byte_), what_, nullptr);
    }

    bool failed() const { return failed_; }

private:
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    bool failed_ = false;
    std::optional<json::parse_error> parse_error_;
    std::size_t byte_ = 0;
    std::string what_;
};

}  // namespace

std::string json_place(std::string_view text, size_t byte) {
    auto pos = position_of(text, byte);
    return fmt::format("line {}, column {}", pos.lines_read + 1, pos.chars_read_current_line);
}

std::string valid_utf8(std::string_view text, size_t* replaced) {
    std::string out;
    out.reserve(text.size());
    size_t bad = 0;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xbf;  // the allowed range of the second byte
        if (c < 0x80) len = 1;
        else if (c >= 0xc2 && c <= 0xdf) len = 2;
        else if (c == 0xe0) len = 3, lo = 0xa0;
        else if ((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef) len = 3;
        else if (c == 0xed) len = 3, hi = 0x9f;  // no surrogates
        else if (c == 0xf0) len = 4, lo = 0x90;
        else if (c >= 0xf1 && c <= 0xf3) len = 4;
        else if (c == 0xf4) len = 4, hi = 0x8f;
        bool ok = len > 0 && i + len <= text.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned char b = byte(i + k);
            ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xbf);
        }
        if (ok) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++bad;
            ++i;
        }
    }
    if (replaced) *replaced = bad;
    return out;
}

json parse_json(std::string_view text, int max_depth, size_t max_values) {
    if (TooMuch t = too_much_at(text, max_depth, max_values); t.at)
        throw json::parse_error::create(101, position_of(text, t.at), t.what, nullptr);
    json root;
    Builder builder(root);
    try {
        if (json::sax_parse(text, &builder) && !builder.failed()) return root;
    } catch (const std::bad_alloc&) {
        // Low memory is the machine's state, not the file's fault, but the file cannot be read either
        // way; the callers' one catch reports it and goes on without it.
        root = json();
        throw json::parse_error::create(101, position_of(text, 1), "not enough memory to read it", nullptr);
    }
    root = json();
    builder.raise(text);
}

}  // namespace rv
