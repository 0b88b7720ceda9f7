// The first-run age and gender set-up: answers are stored as they are given, confirmation checks
// them, and the container gets the profile once.
#include "frontend_fixture.hpp"

namespace rvtest {
namespace {

// One typed text and whether it is accepted. The value is compared only when stored is true, so
// the zeros in the refused rows carry no meaning.
struct AgeCase {
    const char* text;
    bool stored;
    int value;
};

class AgeTexts : public MenuTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(AgeTexts, StoresOnlyAnUnsigned16BitNumber) {
    const AgeCase& c = GetParam();
    seed([](rv::Prefs& p) { p.set_int("Age", 21); });  // an earlier answer that a bad text must not replace
    start_menu();
    // The warning is forced on first, so that finding it hidden later proves that the accepted
    // answer hid it.
    at("/SetUpPanel/WarningText")->set_active(true);
    cap.clear();
    // A field built here, not the one in the scene: the handler reads the text from the control
    // passed to it.
    rv::TextInput field;
    field.text = c.text;
    menu().AgeEntered(field);
    EXPECT_EQ(prefs().get_int("Age"), c.stored ? c.value : 21);
    // A parse failure ends the operation before the warning is touched.
    EXPECT_EQ(shown("/SetUpPanel/WarningText"), !c.stored);
    EXPECT_EQ(cap.has_log_prefix("AgeEntered: "), !c.stored);
}

// White space around the number, including tab and line break, and a leading plus are accepted,
// but a space inside is not. 65535 is the largest value stored, and 65536 is refused instead of
// wrapping to 0. An age of 0 is stored too, because the age limit is only applied on confirmation.
INSTANTIATE_TEST_SUITE_P(Table, AgeTexts,
                         ::testing::Values(AgeCase{" 30 ", true, 30}, AgeCase{"\t13\n", true, 13},
                                           AgeCase{"0", true, 0}, AgeCase{"65535", true, 65535},
                                           AgeCase{"+40", true, 40}, AgeCase{"65536", false, 0},
                                           AgeCase{"99999999999999999999", false, 0}, AgeCase{"-1", false, 0},
                                           AgeCase{"abc", false, 0}, AgeCase{"12a", false, 0},
                                           AgeCase{"1 2", false, 0}, AgeCase{"", false, 0},
                                           AgeCase{"   ", false, 0}, AgeCase{"3.5", false, 0}));

struct GenderCase {
    int option;
    const char* stored;  // "" for nothing stored
};

class GenderOptions : public MenuTest, public ::testing::WithParamInterface<GenderCase> {};

// Only options 1 and 2 write the key. For the others has_key must stay false, which an empty
// string from get_string could not show by itself.
TEST_P(GenderOptions, StoresFemaleForOneAndMaleForTwo) {
    start_menu();
    at("/SetUpPanel/WarningText")->set_active(true);
    rv::Dropdown dropdown;
    dropdown.value = GetParam().option;
    menu().GenderEntered(dropdown);
    std::string want = GetParam().stored;
    EXPECT_EQ(prefs().has_key("Gender"), !want.empty());
    EXPECT_EQ(prefs().get_string("Gender"), want);
    EXPECT_FALSE(shown("/SetUpPanel/WarningText"));  // hidden for every option
}

// 3 and -1 lie outside the three entries of the dropdown. They store nothing, yet still hide the
// warning.
INSTANTIATE_TEST_SUITE_P(Table, GenderOptions,
                         ::testing::Values(GenderCase{0, ""}, GenderCase{1, "Female"}, GenderCase{2, "Male"},
                                           GenderCase{3, ""}, GenderCase{-1, ""}));

// Option 0 is the "Select" entry. Going back to it does not erase an earlier answer, so the stored
// gender can differ from what the dropdown shows.
TEST_F(MenuTest, FirstOptionKeepsAnEarlierGender) {
    seed([](rv::Prefs& p) { p.set_string("Gender", "Male"); });
    start_menu();
    rv::Dropdown dropdown;
    dropdown.value = 0;
    menu().GenderEntered(dropdown);
    EXPECT_EQ(prefs().get_string("Gender"), "Male");
}

// Uses the controls in the scene, so it covers their wiring to the controller, which the tests
// that call the handlers directly skip.
TEST_F(MenuTest, SceneControlsPassThemselvesToTheController) {
    start_menu();
    at("/SetUpPanel/AgeInput")->get_component<rv::TextInput>()->submit(" 30 ");
    at("/SetUpPanel/GenderDropdown")->get_component<rv::Dropdown>()->select(2);
    EXPECT_EQ(prefs().get_int("Age"), 30);
    EXPECT_EQ(prefs().get_string("Gender"), "Male");
    // The order matters: the handler goes by position, so moving an entry would store the wrong
    // gender for the text shown.
    EXPECT_EQ(at("/SetUpPanel/GenderDropdown")->get_component<rv::Dropdown>()->options,
              (std::vector<std::string>{"Select", "Female", "Male"}));
}

// One attempt to confirm: the answers given, which of the two warnings must appear, and whether
// the set-up ends. No row expects both warnings.
struct ConfirmCase {
    const char* age;  // "" for never answered
    int gender;       // dropdown option; 0 never answers
    bool warning_text, warning_panel, done;
};

class Confirmations : public MenuTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(Confirmations, FinishOnlyWithBothAnswersAndAnAgeAboveTwelve) {
    const ConfirmCase& c = GetParam();
    start_menu();
    // An empty age means that the field is never submitted, so the key stays absent. That is a
    // different case from submitting an empty text, which AgeTexts covers.
    if (*c.age) at("/SetUpPanel/AgeInput")->get_component<rv::TextInput>()->submit(c.age);
    at("/SetUpPanel/GenderDropdown")->get_component<rv::Dropdown>()->select(c.gender);
    cap.clear();
    ASSERT_EQ(press("/SetUpPanel/Confirm"), "");
    EXPECT_EQ(shown("/SetUpPanel/WarningText"), c.warning_text);
    EXPECT_EQ(shown("/WarningPanel"), c.warning_panel);
    EXPECT_EQ(prefs().has_key("SetUp"), c.done);
    EXPECT_EQ(shown("/SetUpPanel"), !c.done);
    EXPECT_TRUE(cap.traces_of("audio.play").empty());
    if (c.done) {
        std::string gender = c.gender == 1 ? "Female" : "Male";
        // The exact list shows that the age line comes before the gender line and that nothing
        // else is logged.
        EXPECT_EQ(cap.logs, (std::vector<std::string>{std::string("Your Age is ") + c.age,
                                                      "Your Gender is " + gender}));
        EXPECT_EQ(container().age, std::stoi(c.age));
        EXPECT_EQ(container().gender, gender);
    } else {
        // An age of 12 is already in the preferences at this point, but the container must not
        // receive a profile that was not confirmed.
        EXPECT_EQ(container().age, 0);
    }
}

// 12 and 13 mark the edge: 12 opens the warning panel, 13 finishes. A stored age of 0 counts as an
// answer and leads to the panel too, while a missing age or gender shows the warning text instead.
INSTANTIATE_TEST_SUITE_P(
    Table, Confirmations,
    ::testing::Values(ConfirmCase{"13", 1, false, false, true}, ConfirmCase{"65535", 2, false, false, true},
                      ConfirmCase{"12", 1, false, true, false}, ConfirmCase{"0", 2, false, true, false},
                      ConfirmCase{"", 1, true, false, false}, ConfirmCase{"30", 0, true, false, false},
                      ConfirmCase{"", 0, true, false, false}));

TEST_F(MenuTest, UnderAgeWarningClosesAndACorrectedAgePasses) {
    start_menu();
    at("/SetUpPanel/AgeInput")->get_component<rv::TextInput>()->submit("12");
    at("/SetUpPanel/GenderDropdown")->get_component<rv::Dropdown>()->select(1);
    ASSERT_EQ(press("/SetUpPanel/Confirm"), "");
    ASSERT_TRUE(shown("/WarningPanel"));
    // The refused age is stored all the same, since answers are saved when given. The later submit
    // of 13 overwrites it.
    EXPECT_EQ(prefs().get_int("Age"), 12);
    ASSERT_EQ(press("/WarningPanel/Close"), "");
    EXPECT_FALSE(shown("/WarningPanel"));
    EXPECT_TRUE(shown("/SetUpPanel"));
    at("/SetUpPanel/AgeInput")->get_component<rv::TextInput>()->submit("13");
    ASSERT_EQ(press("/SetUpPanel/Confirm"), "");
    EXPECT_EQ(prefs().get_int("SetUp"), 1);
    EXPECT_FALSE(shown("/SetUpPanel"));
}

TEST_F(MenuTest, ContainerKeepsTheProfileItReadAtStart) {
    // Both answers are seeded but "SetUp" is not, so the container has a profile to read at its
    // start while the panel still asks.
    seed([](rv::Prefs& p) {
        p.set_int("Age", 30);
        p.set_string("Gender", "Female");
    });
    start_menu();
    ASSERT_TRUE(shown("/SetUpPanel"));  // answers without "SetUp" still ask again
    EXPECT_EQ(container().age, 30);
    at("/SetUpPanel/AgeInput")->get_component<rv::TextInput>()->submit("40");
    at("/SetUpPanel/GenderDropdown")->get_component<rv::Dropdown>()->select(2);
    menu().SetUpComplete();
    EXPECT_EQ(prefs().get_int("Age"), 40);
    EXPECT_EQ(prefs().get_string("Gender"), "Male");
    // The preferences now hold 40 and "Male", but the container keeps what it read at the start,
    // so for the rest of this run the two disagree.
    EXPECT_EQ(container().age, 30);
    EXPECT_EQ(container().gender, "Female");
}

TEST_F(MenuTest, CompletedSetUpIsNotAskedAgainAfterARestart) {
    start_menu();
    at("/SetUpPanel/AgeInput")->get_component<rv::TextInput>()->submit("25");
    at("/SetUpPanel/GenderDropdown")->get_component<rv::Dropdown>()->select(1);
    menu().SetUpComplete();
    // Starts over with the preferences kept. The container can then get its profile only from what
    // the first run stored.
    restart();
    EXPECT_FALSE(shown("/SetUpPanel"));
    EXPECT_EQ(container().age, 25);
    EXPECT_EQ(container().gender, "Female");
}

}  // namespace
}  // namespace rvtest
