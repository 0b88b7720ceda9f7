/*
 * Checks that progress survives being turned into a short code, typed by hand and read back, and
 * that a damaged code is refused with a reason. encode() writes a Progress as text, and decode()
 * gives it back or, failing that, returns nothing and leaves a message through its second
 * argument. read() and merge_into() tie this to the preferences store at either end: store,
 * Progress, code, Progress, another store. To reach checks that lie behind the checksum,
 * detail::wrap() makes a valid code around payload bytes chosen by the test.
 */
#include "services/progress_code.hpp"

#include <gtest/gtest.h>

#include "engine/prefs.hpp"

namespace rv::progress {
namespace {

// `unlocked` has one flag per vehicle; `times` goes from the level number to seconds.
Progress make(int level, std::vector<bool> unlocked, std::map<int, double> times) {
    Progress p;
    p.current_level = level;
    p.unlocked = std::move(unlocked);
    p.best_times = std::move(times);
    return p;
}

// The cases cover progress with nothing in it, ten flags, which do not fit in one byte, and a best
// time of 0.0, which must come back as an entry and not as a missing one. The times have one
// decimal because the code carries tenths; a finer one would not compare equal.
TEST(ProgressCode, RoundTripsEveryShapeOfProgress) {
    const Progress cases[] = {
        make(0, {}, {}),
        make(1, {true, false, false, false}, {}),
        make(9, std::vector<bool>(6, true), {{1, 0.0}, {5, 123.4}, {9, 250.0}}),
        make(4, {true, false, true, false, false, false, false, false, true, true}, {{2, 59.9}, {3, 0.1}}),
    };
    for (const auto& p : cases) {
        const std::string code = encode(p);
        SCOPED_TRACE(code);
        std::string error;
        auto back = decode(code, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, p);
        EXPECT_LE(code.size(), 40u) << "too long to type";
    }
}

TEST(ProgressCode, ReadsAsTypedByAPerson) {
    const Progress p = make(7, {true, true, false}, {{7, 88.8}});
    const std::string code = encode(p);
    std::string lower, spaced, confusable;
    for (char c : code) {
        lower += char(std::tolower(c));
        spaced += c == '-' ? ' ' : c;
        confusable += c == '0' ? 'O' : c == '1' ? 'I' : c;
    }
    for (const std::string& typed : {lower, spaced, confusable, "  " + code + "\n"}) {
        std::string error;
        auto back = decode(typed, &error);
        ASSERT_TRUE(back) << typed << ": " << error;
        EXPECT_EQ(*back, p);
    }
}

TEST(ProgressCode, RefusesBadCodesWithAReason) {
    const std::string good = encode(make(5, {true, false, true}, {{1, 12.5}, {4, 40}}));
    std::string swapped = good;
    // Both places lie behind the RV1- prefix. The two characters must differ, or the swap leaves a
    // good code; this matters when the progress above is changed.
    std::swap(swapped[5], swapped[6]);
    // The version stands in two places, the digit after RV and the first payload byte, and a wrong
    // one in either is refused. A time is two bytes, high byte first, in tenths of a second:
    // 0x4E20 is 20000, so 2000.0 s, and 0x0709 is 1801, so 180.1 s, the smallest step over the
    // limit of 180.
    const struct {
        std::string code;
        const char* reason;
    } cases[] = {
        {"", "The code is empty."},
        {" - ", "The code is empty."},
        {"XY1-AAAA", "This is not a progress code: it should start with RV."},
        {"RV", "This is not a progress code: it should start with RV."},
        {"RV2" + good.substr(3), "This progress code comes from another version of the game."},
        {good + "U", "The code holds a character it cannot have: 'U'."},
        {good.substr(0, good.size() - 1) + "!", "The code holds a character it cannot have: '!'."},
        {good.substr(0, good.size() - 1), "The code is incomplete or has a character too many or too few."},
        // Two characters short, what is left still makes whole bytes: only the checksum can tell.
        {good.substr(0, good.size() - 2), "The code does not check out: look for a mistyped character."},
        {good + "0000", "The code is incomplete or has a character too many or too few."},
        {swapped, "The code does not check out: look for a mistyped character."},
        {"RV1-00", "The code is incomplete or has a character too many or too few."},
        // Payloads with a valid checksum that no correct writer makes.
        {detail::wrap({2, 1, 0, 0, 0}), "This progress code comes from another version of the game."},
        {detail::wrap({1, 10, 0, 0, 0}), "The code names a level the game does not have."},
        {detail::wrap({1, 3, 65, 0, 0}), "The code names more vehicles than the game has."},
        {detail::wrap({1, 3, 0, 0, 2}), "The code names a level the game does not have."},
        {detail::wrap({1, 3, 0, 1, 0}), "The code is incomplete."},
        {detail::wrap({1, 3, 0, 0, 0, 7}), "The code is incomplete or has a character too many or too few."},
        {detail::wrap({1, 3, 9}), "The code is incomplete or has a character too many or too few."},
        {detail::wrap({1, 3, 9, 0, 0}), "The code is incomplete."},
        // Level 2's clock starts at 180 s: a win cannot leave 2000 s, and such a time would beat
        // every real win from then on.
        {detail::wrap({1, 3, 0, 2, 0, 0x4E, 0x20}),
         "The code gives level 2 a best time of 2000.0 s, more than its time limit of 180 s."},
        {detail::wrap({1, 3, 0, 2, 0, 0x07, 0x09}),
         "The code gives level 2 a best time of 180.1 s, more than its time limit of 180 s."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string error;
        EXPECT_FALSE(decode(c.code, &error));
        EXPECT_EQ(error, c.reason);
    }
}

// The checksum is what stops a typo from being applied: no single changed character gets through,
// and each is told as the mistype it is (the last character's padding bits included).
TEST(ProgressCode, EverySingleMistypedCharacterIsRefused) {
    const std::string good = encode(make(6, {true, true, false, true}, {{2, 30.2}, {6, 71}}));
    // Starts behind RV1, since a wrong prefix or version has a message of its own.
    for (size_t i = 3; i < good.size(); ++i) {
        if (good[i] == '-') continue;
        // The 32 characters a code is written in. I, L, O and U are not among them; a U, for one,
        // would bring the message about a character the code cannot have and not the checksum's.
        for (char c : std::string("0123456789ABCDEFGHJKMNPQRSTVWXYZ")) {
            if (c == good[i]) continue;
            std::string typo = good;
            typo[i] = c;
            std::string error;
            EXPECT_FALSE(decode(typo, &error)) << typo;
            EXPECT_EQ(error, "The code does not check out: look for a mistyped character.") << typo;
        }
    }
}

TEST(ProgressCode, CarriesTheStoreToAnotherMachineAndLosesNothingThere) {
    Prefs a = Prefs::in_memory();
    a.set_int("CurrentLevel", 6);
    a.set_int("InApp0", 1);
    a.set_int("InApp1", 0);
    a.set_int("InApp2", 1);
    a.offer_best_time(3, 45.27);
    a.offer_best_time(6, 10);
    const std::string code = encode(read(a));

    // A fresh machine takes it all.
    Prefs fresh = Prefs::in_memory();
    std::string error;
    auto p = decode(code, &error);
    ASSERT_TRUE(p) << error;
    // Five changes: the level, InApp0, InApp2 and two best times. The locked InApp1 is neither
    // written nor counted.
    EXPECT_EQ(merge_into(*p, fresh), 5);
    EXPECT_EQ(fresh.get_int("CurrentLevel"), 6);
    EXPECT_EQ(fresh.get_int("InApp2"), 1);
    EXPECT_FALSE(fresh.has_key("InApp1")) << "a locked choice is left to the carousel to create";
    // 45.27 went into the code as 45.3, rounded to tenths.
    EXPECT_DOUBLE_EQ(fresh.best_time(3), 45.3);

    // A machine further along keeps what it has beyond the code.
    Prefs ahead = Prefs::in_memory();
    ahead.set_int("CurrentLevel", 9);
    ahead.set_int("InApp1", 1);
    ahead.offer_best_time(3, 80);
    // Merging keeps the better of both sides. A higher best time is the better one, as it is the
    // time left on the clock: 80 stays against 45.3 for level 3, while level 6, with no time here,
    // gains its 10.
    merge_into(*p, ahead);
    EXPECT_EQ(ahead.get_int("CurrentLevel"), 9);
    EXPECT_EQ(ahead.get_int("InApp1"), 1);
    EXPECT_EQ(ahead.get_int("InApp2"), 1);
    EXPECT_DOUBLE_EQ(ahead.best_time(3), 80);
    EXPECT_DOUBLE_EQ(ahead.best_time(6), 10);
    EXPECT_EQ(merge_into(*p, ahead), 0) << "a second entry of the same code changes nothing";
}

}  // namespace
}  // namespace rv::progress
