// The one reader of outside JSON: every library error and too-deep nesting arrive as a parse error
// that says where, and a document at the depth limit still reads.
#include "engine/json_text.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

std::string nested(int levels, const std::string& inner = "") {
    return std::string(size_t(levels), '[') + inner + std::string(size_t(levels), ']');
}

TEST(JsonText, RefusesWhatTheLibraryCannotHoldAndSaysWhere) {
    struct Case {
        std::string text;
        const char* where;  // the position part of the message
        const char* what;
    };
    const Case cases[] = {
        {"{\"a\":\n  1e999}", "line 2, column 7", "number overflow"},  // the number's last character
        {"[-1e400]", "line 1, column 7", "number overflow"},
        {"{\"a\": [1, 2", "line 1, column 12", "unexpected end of input"},
        {"\"\xff\"", "line 1, column 2", "ill-formed UTF-8"},
        {"[1]\n\n" + nested(200), "line 3, column 129", "nested deeper than 128 levels"},
    };
    for (const Case& c : cases) {
        try {
            (void)rv::parse_json(c.text);
            ADD_FAILURE() << c.text.substr(0, 40) << " was accepted";
        } catch (const json::parse_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.where), std::string::npos) << what;
            EXPECT_NE(what.find(c.what), std::string::npos) << what;
        }
    }
}

TEST(JsonText, ReadsUpToTheDepthLimitAndIgnoresBracketsInTexts) {
    EXPECT_EQ(rv::parse_json(nested(128, "7")).dump().size(), 257u);
    EXPECT_THROW((void)rv::parse_json(nested(129, "7")), json::parse_error);
    // Brackets inside texts, escaped quotes among them, are not nesting.
    const std::string text = "[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]";
    EXPECT_EQ(rv::parse_json(text)[0].get<std::string>().size(), 1001u);
}

TEST(JsonText, ReplacesBrokenUtf8AndCountsIt) {
    struct Case {
        std::string in, out;
        size_t bad;
    };
    const Case cases[] = {
        {"plain", "plain", 0},
        {"Gr\xc3\xb6\xc3\x9f" "e \xf0\x9f\x9a\x9a", "Gr\xc3\xb6\xc3\x9f" "e \xf0\x9f\x9a\x9a", 0},
        {"a\x80" "b", "a\xef\xbf\xbd" "b", 1},
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd", 2},
    };
    for (const Case& c : cases) {
        size_t bad = 99;
        EXPECT_EQ(rv::valid_utf8(c.in, &bad), c.out);
        EXPECT_EQ(bad, c.bad);
        EXPECT_NO_THROW((void)json(rv::valid_utf8(c.in)).dump());
    }
}

}  // namespace

namespace {

// A file well under the read limit can still describe gigabytes of tree: empty objects cost 3 bytes
// of text and about 80 of memory each. The value limit refuses it before anything is built; brackets
// and commas inside texts are not counted.
TEST(JsonText, BoundsTheValuesADocumentMayBuild) {
    std::string many = "[{}";
    many.reserve(3 * rv::kMaxJsonValues + 8);
    for (size_t i = 1; i < rv::kMaxJsonValues; ++i) many += ",{}";
    many += "]";
    try {
        rv::parse_json(many);
        ADD_FAILURE() << "two million objects and one more were read";
    } catch (const json::parse_error& e) {
        EXPECT_NE(std::string(e.what()).find("holds more than 2000000 values"), std::string::npos) << e.what();
        EXPECT_LT(e.byte, many.size()) << "the place is where the limit is passed";
    }
    EXPECT_EQ(rv::parse_json("[1,2,3]", rv::kMaxJsonDepth, 4).size(), 3u);
    EXPECT_EQ(rv::parse_json(R"(["[,{,", 1])", rv::kMaxJsonDepth, 3).size(), 2u);
    EXPECT_THROW(rv::parse_json("[1,2,3,4]", rv::kMaxJsonDepth, 4), json::parse_error);
}

}  // namespace
