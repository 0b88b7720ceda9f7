/*
 * Feeds a table of damaged or malformed preference files to the store and checks how it recovers.
 * Each case writes its bytes as prefs.json, opens the store and expects no entries, the file moved
 * aside and one warning that says where and what. Two further tests put several bad files, then a
 * directory, at the same path. The scratch directory and log capture come from the shared fixture,
 * so each test starts with both empty.
 */
#include "engine/prefs.hpp"
#include "prefs_test_support.hpp"

namespace rv::testing {
namespace {

struct BadFile {
    const char* name;
    std::string bytes;
    const char* place;  // expected in the warning
    const char* what;   // expected in the warning
};

// The text is 73 bytes long and the truncated cases depend on that. A cut at 40 ends inside the
// key "int", just after its i, and dropping the last byte leaves 72 with the outer brace open.
// Changing this text shifts the byte positions expected below.
const std::string kGood = R"({"format":1,"values":{"CurrentLevel":{"int":5},"Gender":{"text":"Male"}}})";

// The binary case passes its length of 12 because the embedded nul bytes would otherwise end the
// text early. The 23-digit integer does not fit in 64 bits, so that case expects the range message
// without the digits. In the last case the place is a JSON Pointer, where / inside a key becomes
// ~1 and ~ becomes ~0, so a/b~c reads a~1b~0c.
const BadFile kBadFiles[] = {
    {"truncated_in_a_text", kGood.substr(0, 40), "byte 40", "missing closing quote"},
    {"truncated_at_the_end", kGood.substr(0, kGood.size() - 1), "(byte 72)", "unexpected end of input"},
    {"empty", "", "byte 0", "the file is empty"},
    {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\xff\xfe", 12), "byte 1", "invalid literal"},
    {"trailing_garbage", kGood + "\n}", "line 2", "syntax error"},
    {"top_level_array", "[1,2,3]", "top level", "expected an object, got an array"},
    {"no_format", R"({"values":{}})", "top level", "missing \"format\""},
    {"format_as_text", R"({"format":"1","values":{}})", "/format", "expected a version number, got a text"},
    {"format_zero", R"({"format":0,"values":{}})", "/format", "unknown format 0"},
    {"newer_format", R"({"format":2,"values":{"CurrentLevel":{"int":5}}})", "/format", "format 2 is newer"},
    {"no_values", R"({"format":1})", "top level", "missing \"values\""},
    {"values_as_array", R"({"format":1,"values":[]})", "/values", "expected an object, got an array"},
    {"bare_value", R"({"format":1,"values":{"Age":20}})", "/values/Age", "exactly one member"},
    {"two_members", R"({"format":1,"values":{"Age":{"int":1,"text":"a"}}})", "/values/Age",
     "exactly one member"},
    {"unknown_member", R"({"format":1,"values":{"Age":{"num":1}}})", "/values/Age", "unknown member \"num\""},
    {"text_as_number", R"({"format":1,"values":{"Gender":{"text":5}}})", "/values/Gender/text",
     "expected a text, got a number"},
    {"int_as_fraction", R"({"format":1,"values":{"Age":{"int":1.5}}})", "/values/Age/int",
     "expected a whole number, got 1.5"},
    {"int_as_boolean", R"({"format":1,"values":{"Age":{"int":true}}})", "/values/Age/int",
     "expected a whole number, got a boolean"},
    {"int_above_range", R"({"format":1,"values":{"CurrentLevel":{"int":2147483648}}})",
     "/values/CurrentLevel/int", "2147483648 is outside the 32-bit range"},
    {"int_below_range", R"({"format":1,"values":{"CurrentLevel":{"int":-2147483649}}})",
     "/values/CurrentLevel/int", "-2147483649 is outside the 32-bit range"},
    {"int_beyond_64_bits", R"({"format":1,"values":{"n":{"int":99999999999999999999999}}})", "/values/n/int",
     "outside the 32-bit range"},
    {"key_needing_escape", R"({"format":1,"values":{"a/b~c":{"int":"1"}}})", "/values/a~1b~0c/int",
     "got a text"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadFile.
// Failure output then shows the case name and not its raw bytes.
void PrintTo(const BadFile& bad, std::ostream* os) {
    *os << bad.name;
}

class BadPrefsFile : public PrefsTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadPrefsFile, IsSetAsideWithOneWarningAndTheStoreStartsEmpty) {
    const BadFile& bad = GetParam();
    // An empty result means the write succeeded. Without the file in place, the test would open a
    // missing file instead of a bad one.
    ASSERT_EQ(write_file_atomic(prefs_file(), bad.bytes), "");

    Prefs prefs = Prefs::open(dir_.path());

    EXPECT_TRUE(prefs.entries().empty());
    EXPECT_FALSE(std::filesystem::exists(prefs_file())) << "the bad file must be moved, not overwritten";
    auto names = dir_listing();
    // A single name also rules out a leftover temporary file, and names[0] below relies on it.
    ASSERT_EQ(names.size(), 1u);
    const auto aside = dir_.path() / names[0];
    EXPECT_EQ(names[0].rfind("prefs.json.bad-", 0), 0u) << names[0];
    EXPECT_EQ(file_bytes(aside), bad.bytes) << "the set-aside file keeps the original content";

    ASSERT_EQ(log_.lines.size(), 1u);
    const auto& line = log_.lines[0];
    EXPECT_EQ(line.level, LogLevel::Warning);
    EXPECT_EQ(line.text.find('\n'), std::string::npos);
    EXPECT_NE(line.text.find(prefs_file().string() + ": "), std::string::npos) << line.text;
    EXPECT_NE(line.text.find(bad.place), std::string::npos) << line.text;
    EXPECT_NE(line.text.find(bad.what), std::string::npos) << line.text;
    EXPECT_NE(line.text.find(aside.string()), std::string::npos) << line.text;
    // The binary case holds bytes such as 0x89 and nul, which must not reach the console raw.
    for (unsigned char c : line.text) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "unprintable byte in the warning";

    // The store works normally afterwards and leaves the set-aside file alone.
    prefs.set_int("CurrentLevel", 2);
    EXPECT_TRUE(prefs.last_write_ok());
    EXPECT_EQ(Prefs::open(dir_.path()).get_int("CurrentLevel"), 2);
    EXPECT_EQ(file_bytes(aside), bad.bytes);
    // Still the one warning from the first open: set_int put a good prefs.json in place, so
    // reopening had nothing to report.
    EXPECT_EQ(log_.lines.size(), 1u);
}

// The names become part of the test names, so they must be unique and use just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BadPrefsFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

using SetAside = PrefsTest;

TEST_F(SetAside, NeverOverwritesAnEarlierSetAsideFile) {
    const std::string contents[] = {"first bad", "second bad", "third bad"};
    for (const auto& c : contents) {
        ASSERT_EQ(write_file_atomic(prefs_file(), c), "");
        // Opened just for the move it causes. Nothing is set, so no new prefs.json appears beside
        // the set-aside files.
        Prefs prefs = Prefs::open(dir_.path());
    }
    std::vector<std::string> kept;
    for (const auto& name : dir_listing()) kept.push_back(file_bytes(dir_.path() / name));
    // The listing is ordered by file name, which need not match the order of the contents.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first bad", "second bad", "third bad"}));
    EXPECT_EQ(log_.lines.size(), 3u);
}

TEST_F(SetAside, APathThatIsNotAFileIsMovedAsideToo) {
    std::filesystem::create_directory(prefs_file());
    Prefs prefs = Prefs::open(dir_.path());
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_NE(log_.lines[0].text.find("not a regular file"), std::string::npos) << log_.lines[0].text;
    // This write needs the path free, so it succeeds only if the directory was really moved away.
    prefs.set_int("n", 1);
    EXPECT_TRUE(prefs.last_write_ok());
    EXPECT_EQ(Prefs::open(dir_.path()).get_int("n"), 1);
}

}  // namespace
}  // namespace rv::testing
