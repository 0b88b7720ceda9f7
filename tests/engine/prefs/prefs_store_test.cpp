/*
 * Covers the ordinary behaviour of the preferences store: integers and texts set through one store
 * must read back the same from another opened on the same directory. Many tests open that second
 * store while the first is still alive, so they also show that a write does not wait for the store
 * to be destroyed. Others fix the file's layout, the order of entries, the clean-up of temporary
 * files and the repair of invalid text. The in-memory store and the printed form of an entry are
 * checked without a file.
 */
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/prefs.hpp"
#include "prefs_test_support.hpp"

namespace rv::testing {
namespace {

using Store = PrefsTest;

// Builds a distinct key for each table index, so numbered('k', 3) gives "k3" and one store can
// hold the whole table.
std::string numbered(char prefix, size_t i) {
    return fmt::format("{}{}", prefix, i);
}

TEST_F(Store, IntsSurviveReopenIncludingTheExtremes) {
    const int32_t values[] = {
        0, 1, -1, 9, 65535, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    {
        Prefs prefs = Prefs::open(dir_.path());
        for (size_t i = 0; i < std::size(values); ++i) prefs.set_int(numbered('k', i), values[i]);
        // Read back before closing, so a fault in memory shows up apart from one in the file.
        for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(prefs.get_int(numbered('k', i)), values[i]);
        EXPECT_TRUE(prefs.last_write_ok());
    }
    Prefs reopened = Prefs::open(dir_.path());
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(reopened.get_int(numbered('k', i)), values[i]) << numbered('k', i);
    EXPECT_TRUE(log_.lines.empty());
}

// The table mixes texts that JSON must escape with ones that could be confused on reading: one
// looks like the file's own form for an integer, and one has a nul in the middle, so its length of
// 10 is given explicitly.
TEST_F(Store, TextsSurviveReopenByteForByte) {
    const std::string texts[] = {
        "",
        "Male",
        "Größe 東京 🚚",
        "say \"hi\"",
        "back\\slash",
        "two\nlines\r\n",
        "tab\tand\x01control",
        "{\"int\":5}",
        std::string("nul\0inside", 10),
    };
    {
        Prefs prefs = Prefs::open(dir_.path());
        for (size_t i = 0; i < std::size(texts); ++i) prefs.set_string(numbered('t', i), texts[i]);
    }
    Prefs reopened = Prefs::open(dir_.path());
    for (size_t i = 0; i < std::size(texts); ++i) {
        // An empty text reads the same as an absent key, so only has_key proves that the first
        // case was stored.
        EXPECT_TRUE(reopened.has_key(numbered('t', i)));
        EXPECT_EQ(reopened.get_string(numbered('t', i)), texts[i]) << numbered('t', i);
    }
    EXPECT_TRUE(log_.lines.empty());
}

// JSON holds only UTF-8: a text that is not is stored as it will be read back, with one line saying so.
TEST_F(Store, InvalidUtf8TextIsKeptAsItWillReadBackAndSaidOnce) {
    struct Case {
        std::string text;
        std::string kept;
        // Number of bytes replaced, which the warning must quote. 0 marks a valid text that must
        // cause no warning.
        size_t bad;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // Each bad byte becomes its own U+FFFD, not each bad sequence: the three bytes of the
    // surrogate half give three marks, and the x after them is kept.
    const Case cases[] = {
        {"ab\xff", "ab" + fffd, 1},
        {"\xc3", fffd, 1},                                // cut in the middle of a character
        {"\xed\xa0\x80x", fffd + fffd + fffd + "x", 3},   // a surrogate half
        {"\xc0\xaf", fffd + fffd, 2},                      // an overlong slash
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd, 4},  // past U+10FFFF
        {"ok \xe2\x82\xac", "ok \xe2\x82\xac", 0},          // a valid euro sign stays
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        log_.lines.clear();
        {
            Prefs prefs = Prefs::open(dir_.path());
            prefs.set_string("Name", c.text);
            // The replacement is already visible in the store that took the text, so a running
            // program sees the same value as after a restart.
            EXPECT_EQ(prefs.get_string("Name"), c.kept) << i;
        }
        EXPECT_EQ(Prefs::open(dir_.path()).get_string("Name"), c.kept) << i;
        if (c.bad == 0) {
            EXPECT_TRUE(log_.lines.empty()) << i;
            continue;
        }
        // One line covers both the set and the reopening, because the file already holds the
        // repaired text.
        ASSERT_EQ(log_.lines.size(), 1u) << i;
        EXPECT_EQ(log_.lines[0].level, LogLevel::Warning);
        EXPECT_EQ(log_.lines[0].text, fmt::format("prefs: the text for \"Name\" is not valid UTF-8; {} byte(s) "
                                                  "are kept as U+FFFD", c.bad));
    }
}

TEST_F(Store, KeysAreCaseSensitive) {
    {
        Prefs prefs = Prefs::open(dir_.path());
        prefs.set_int("Age", 20);
        prefs.set_int("age", 30);
    }
    Prefs prefs = Prefs::open(dir_.path());
    EXPECT_EQ(prefs.get_int("Age"), 20);
    EXPECT_EQ(prefs.get_int("age"), 30);
    EXPECT_FALSE(prefs.has_key("AGE"));
    EXPECT_EQ(prefs.get_int("AGE"), 0);
}

// The getters return 0 or an empty text for an absent key, so has_key is the only way to tell it
// from a stored 0 or empty text.
TEST_F(Store, AbsentKeysReadAsZeroAndEmptyButStoredZeroExists) {
    Prefs prefs = Prefs::open(dir_.path());
    EXPECT_FALSE(prefs.has_key("SetUp"));
    EXPECT_EQ(prefs.get_int("SetUp"), 0);
    EXPECT_EQ(prefs.get_string("Gender"), "");
    EXPECT_FALSE(std::filesystem::exists(prefs_file())) << "opening alone must not write";

    prefs.set_int("InApp0", 0);
    prefs.set_string("Gender", "");
    Prefs reopened = Prefs::open(dir_.path());
    EXPECT_TRUE(reopened.has_key("InApp0"));
    EXPECT_TRUE(reopened.has_key("Gender"));
    EXPECT_FALSE(reopened.has_key("InApp1"));
}

// A key holds one value of one type. Asking for the other type gives the same default as an absent
// key, without converting: "twenty" is gone once 20 is set.
TEST_F(Store, SettingTheOtherTypeReplacesTheValue) {
    Prefs prefs = Prefs::open(dir_.path());
    prefs.set_int("Gender", 7);
    prefs.set_string("Gender", "Female");
    EXPECT_EQ(prefs.get_int("Gender"), 0);
    EXPECT_EQ(prefs.get_string("Gender"), "Female");
    prefs.set_string("Age", "twenty");
    prefs.set_int("Age", 20);
    EXPECT_EQ(prefs.get_string("Age"), "");
    EXPECT_EQ(prefs.get_int("Age"), 20);

    Prefs reopened = Prefs::open(dir_.path());
    auto entries = reopened.entries();
    // Two entries after four sets show that the replaced values left nothing in the file. The
    // indexes below rely on key order, with Age before Gender.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "Age");
    EXPECT_EQ(entries[0].type, PrefType::Int);
    EXPECT_EQ(entries[0].int_value, 20);
    EXPECT_EQ(entries[1].key, "Gender");
    EXPECT_EQ(entries[1].type, PrefType::Text);
    EXPECT_EQ(entries[1].text, "Female");
}

TEST_F(Store, EveryWriteIsOnDiskAtOnceWithNoTemporaryLeft) {
    // This store stays open throughout, so the readers below see what each set call wrote and not
    // something saved on destruction.
    Prefs writer = Prefs::open(dir_.path());
    writer.set_int("CurrentLevel", 1);
    EXPECT_EQ(Prefs::open(dir_.path()).get_int("CurrentLevel"), 1);
    writer.set_int("CurrentLevel", 2);
    writer.set_string("Gender", "Male");
    Prefs reader = Prefs::open(dir_.path());
    EXPECT_EQ(reader.get_int("CurrentLevel"), 2);
    EXPECT_EQ(reader.get_string("Gender"), "Male");
    EXPECT_EQ(dir_listing(), std::vector<std::string>{"prefs.json"});
}

// Keys sort by byte value, not by number or alphabet: InApp10 comes before InApp2 because 1 is
// less than 2, and age comes last because capitals precede small letters.
TEST_F(Store, EntriesAreInKeyOrder) {
    Prefs prefs = Prefs::open(dir_.path());
    for (const char* key : {"InApp2", "CurrentLevel", "InApp10", "Age", "InApp0", "age"})
        prefs.set_int(key, 1);
    std::vector<std::string> keys;
    for (const auto& e : Prefs::open(dir_.path()).entries()) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Age", "CurrentLevel", "InApp0", "InApp10", "InApp2", "age"}));
}

TEST_F(Store, DeleteAndClearPersist) {
    Prefs prefs = Prefs::open(dir_.path());
    prefs.set_int("a", 1);
    prefs.set_int("b", 2);
    prefs.set_string("c", "x");
    prefs.delete_key("b");
    // Deleting an absent key must do nothing and leave the other entries alone.
    prefs.delete_key("missing");
    {
        Prefs reopened = Prefs::open(dir_.path());
        EXPECT_TRUE(reopened.has_key("a"));
        EXPECT_FALSE(reopened.has_key("b"));
        EXPECT_TRUE(reopened.has_key("c"));
    }
    prefs.clear();
    EXPECT_TRUE(prefs.entries().empty());
    EXPECT_TRUE(Prefs::open(dir_.path()).entries().empty());
    EXPECT_TRUE(std::filesystem::exists(prefs_file())) << "clear writes an empty store, it keeps the file";
}

TEST_F(Store, FileIsVersionedReadableJson) {
    Prefs prefs = Prefs::open(dir_.path());
    prefs.set_int("CurrentLevel", 5);
    prefs.set_string("Gender", "Male");
    std::string bytes = file_bytes(prefs_file());
    EXPECT_NE(bytes.find('\n'), std::string::npos) << "one entry per line, for people reading it";
    // Parsed with the JSON library and not through Prefs, so a matching mistake in the store's
    // reader and writer could not hide a change of format.
    auto doc = nlohmann::json::parse(bytes);
    EXPECT_EQ(doc["format"], 1);
    EXPECT_EQ(doc["values"]["CurrentLevel"]["int"], 5);
    EXPECT_EQ(doc["values"]["Gender"]["text"], "Male");
}

TEST_F(Store, ReadsAHandWrittenFile) {
    ASSERT_EQ(write_file_atomic(prefs_file(), R"({
  "values": { "Gender": {"text": "caf\u00e9"}, "Age": {"int": -0}, "InApp1": {"int": 1} },
  "format": 1,
  "note": "members this build does not know are ignored"
})"),
              "");
    Prefs prefs = Prefs::open(dir_.path());
    EXPECT_EQ(prefs.get_string("Gender"), "café");
    EXPECT_TRUE(prefs.has_key("Age"));
    EXPECT_EQ(prefs.get_int("InApp1"), 1);
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(Store, StrayTemporaryFilesNeitherBreakLoadingNorStay) {
    Prefs::open(dir_.path()).set_int("n", 41);
    // Left behind by a writer that died (no process can have this id) and by this process itself.
    const auto dead = dir_.path() / "prefs.json.tmp.999999999";
    // A name with this process's own id needs its own case: the process is alive, yet the file is
    // left over and must go.
    const auto own = dir_.path() / ("prefs.json.tmp." + std::to_string(::getpid()));
    const auto foreign = dir_.path() / "prefs.json.tmp.notes";
    // The content is cut-off JSON, so loading any of these files in place of prefs.json would lose
    // n.
    for (const auto& p : {dead, own, foreign}) ASSERT_EQ(write_file_atomic(p, "{\"format\":1,\"val"), "");

    Prefs prefs = Prefs::open(dir_.path());
    EXPECT_EQ(prefs.get_int("n"), 41);
    EXPECT_TRUE(log_.lines.empty());
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_TRUE(std::filesystem::exists(foreign)) << "only names of our own temporary files are cleaned";
}

TEST_F(Store, InMemoryStoreNeverTouchesTheDisk) {
    Prefs prefs = Prefs::in_memory();
    prefs.set_int("CurrentLevel", 3);
    prefs.set_string("Gender", "Male");
    EXPECT_EQ(prefs.get_int("CurrentLevel"), 3);
    // With no file there is no write to fail, so this stays true, and file() is an empty path.
    EXPECT_TRUE(prefs.last_write_ok());
    EXPECT_TRUE(prefs.file().empty());
    EXPECT_TRUE(dir_listing().empty());
}

// Plain TEST, since describe works on the entry alone and needs no directory or log.
TEST(PrefsDescribe, PrintsTypeAndEscapedValue) {
    struct Case {
        PrefEntry entry;
        std::string want;
    };
    const Case cases[] = {
        {{"CurrentLevel", PrefType::Int, 5, ""}, "CurrentLevel int 5"},
        {{"Low", PrefType::Int, std::numeric_limits<int32_t>::min(), ""}, "Low int -2147483648"},
        {{"Gender", PrefType::Text, 0, "Male"}, "Gender text \"Male\""},
        {{"Odd", PrefType::Text, 0, "a \"q\" \\ b\nc"}, "Odd text \"a \\\"q\\\" \\\\ b\\nc\""},
        {{"Empty", PrefType::Text, 0, ""}, "Empty text \"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.entry), c.want);
}

}  // namespace
}  // namespace rv::testing
