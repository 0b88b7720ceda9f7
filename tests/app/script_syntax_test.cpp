// The script language on its own: tokens, numbers, literals, comparisons, expressions and commands.
#include <gtest/gtest.h>

#include "app/harness/expr.hpp"
#include "app/harness/script.hpp"
#include "app/harness/script_lexer.hpp"
#include "app/harness/value_text.hpp"
#include "app/type_list.hpp"

namespace rv::script {
namespace {

// Checks the script language without booting a game, from the tokenizer through numbers, literals,
// comparisons and printed values up to expressions and whole commands. Most tests walk a table of
// inputs, and joined() and shape() flatten a parse result into one string so that a table row can
// state it. tokenize_line and parse_expr return an error text that is empty on success, while
// parse_line and parse_script return a bool and fill in the error separately. Expressions and
// commands are checked against the registered component types, so their fixtures register the
// types before each test.
std::string joined(const std::vector<Token>& toks) {
    std::string s;
    // The q: mark makes quoting visible and keeps an empty quoted token from vanishing: say ""
    // becomes say|q: here.
    for (auto& t : toks) s += (s.empty() ? "" : "|") + std::string(t.quoted ? "q:" : "") + t.text;
    return s;
}

TEST(ScriptLexer, SplitsTokensAndKeepsQuotedTexts) {
    // A # starts a comment unless a digit follows it: "#3" is a token, and the words after it are
    // tokens too. Quotes inside a token, as in text="two words", hold the spaces together but stay
    // in the text, and the token does not count as quoted.
    struct Case {
        const char* line;
        const char* tokens;
    } cases[] = {
        {"frames 10", "frames|10"},
        {"  frames\t10  # comment", "frames|10"},
        {"# only a comment", ""},
        {"gui-click \"Play again\"", "gui-click|q:Play again"},
        {R"(log "say \"hi\" \\ bye")", R"(log|q:say "hi" \ bye)"},
        {"ads direct loaded #3", "ads|direct|loaded|#3"},
        {"frames 1 #3 is no comment here", "frames|1|#3|is|no|comment|here"},
        {R"(spawn /F TextLabel text="two words")", R"(spawn|/F|TextLabel|text="two words")"},
        {R"(x=[{"a":"b c"}])", R"(x=[{"a":"b c"}])"},
        {R"(say "")", "say|q:"},
    };
    for (auto& c : cases) {
        // A fresh list for each row, so no row depends on whether tokenize_line clears what it is
        // given.
        std::vector<Token> toks;
        EXPECT_EQ(tokenize_line(c.line, toks), "") << c.line;
        EXPECT_EQ(joined(toks), c.tokens) << c.line;
    }
    std::vector<Token> toks;
    // A quote left open is an error both at the start of a token and in the middle of one.
    EXPECT_NE(tokenize_line("gui \"open", toks), "");
    EXPECT_NE(tokenize_line("x=\"a b", toks), "");
}

TEST(ScriptValues, NumbersAreDecimalOnly) {
    // Neither variable is initialised; the && below makes sure each is read only after its parse
    // has succeeded.
    double d;
    long long i;
    EXPECT_TRUE(parse_number("-3", d) && d == -3);
    EXPECT_TRUE(parse_number("12.5", d) && d == 12.5);
    EXPECT_TRUE(parse_number("1e-3", d) && d == 1e-3);
    EXPECT_TRUE(parse_number(".5", d) && d == 0.5);
    // strtod would take several of these, such as 0x10, inf and nan, or stop early at 1.2.3 and
    // 3a; parse_number must refuse them all.
    for (const char* bad : {"", "-", "0x10", "inf", "nan", "1.2.3", "3a", "e5", "1e"})
        EXPECT_FALSE(parse_number(bad, d)) << bad;
    EXPECT_TRUE(parse_int("-42", i) && i == -42);
    // An integer is judged by its spelling: 4.0 is refused although its value is whole.
    EXPECT_FALSE(parse_int("4.0", i));
}

// Takes a list because one literal can span several tokens, as the three numbers of a vector do.
Literal lit(std::vector<Token> t) {
    return make_literal(std::move(t));
}
Token w(const char* s) {
    return {s, false};
}
// The quoted flag decides matches: the integer 3 equals the bare word 3 but not the quoted "3".
Token q(const char* s) {
    return {s, true};
}

TEST(ScriptValues, LiteralComparisonsFollowTheValueKind) {
    Value ref_none = Value::none();
    // Numbers compare with a small tolerance: 0.25 equals 0.25005, which is 0.00005 away, but not
    // 0.2502, which is 0.0002 away. Ordering respects it too, so Lt is false and Le true for the
    // first pair. Number lists of different lengths are not equal. Text is case-sensitive, a
    // boolean does not accept 1, and an enumeration matches by name or by number.
    struct Case {
        Value actual;
        CmpOp op;
        Literal x;
        bool holds;
    } cases[] = {
        {Value::number(0.25), CmpOp::Eq, lit({w("0.25005")}), true},
        {Value::number(0.25), CmpOp::Eq, lit({w("0.2502")}), false},
        {Value::number(0.25), CmpOp::Lt, lit({w("0.25005")}), false},
        {Value::number(0.25), CmpOp::Le, lit({w("0.25005")}), true},
        {Value::integer(3), CmpOp::Gt, lit({w("2")}), true},
        {Value::integer(3), CmpOp::Ne, lit({w("3")}), false},
        {Value::integer(3), CmpOp::Eq, lit({q("3")}), false},
        {Value::numbers({1, 2, 3}), CmpOp::Eq, lit({w("1"), w("2"), w("3.00001")}), true},
        {Value::numbers({1, 2, 3}), CmpOp::Eq, lit({w("1"), w("2")}), false},
        {Value::numbers({1, 2, 3}), CmpOp::Ne, lit({w("1"), w("2"), w("4")}), true},
        {Value::numbers({1, 2, 3}), CmpOp::Gt, lit({w("0"), w("1"), w("2")}), true},
        {Value::boolean(true), CmpOp::Eq, lit({w("true")}), true},
        {Value::boolean(true), CmpOp::Eq, lit({w("1")}), false},
        {Value::text("Go"), CmpOp::Eq, lit({q("Go")}), true},
        {Value::text("Go"), CmpOp::Eq, lit({q("go")}), false},
        {Value::text("a b"), CmpOp::Eq, lit({q("a b")}), true},
        {Value::enumeration("Fast", 1), CmpOp::Eq, lit({w("Fast")}), true},
        {Value::enumeration("Fast", 1), CmpOp::Eq, lit({w("1")}), true},
        {Value::asset("brick"), CmpOp::Eq, lit({w("brick")}), true},
        {ref_none, CmpOp::Eq, lit({w("none")}), true},
    };
    for (auto& c : cases)
        EXPECT_EQ(compare_literal(c.actual, c.op, c.x), c.holds)
            << format_value(c.actual) << " " << op_text(c.op) << " " << c.x.written();
}

TEST(ScriptValues, ComparingTwoValuesScalesTheSecond) {
    // The factor applies to the right-hand side: 4 times 0.25 is 1, and in the next line {1, 2}
    // times 2 is {2, 4}.
    EXPECT_TRUE(compare_values(Value::number(1), CmpOp::Eq, Value::integer(4), 0.25));
    EXPECT_TRUE(compare_values(Value::numbers({2, 4}), CmpOp::Eq, Value::numbers({1, 2}), 2));
    // The first two elements match after scaling, but the lengths differ, so the lists are not
    // equal.
    EXPECT_FALSE(compare_values(Value::numbers({2, 4}), CmpOp::Eq, Value::numbers({1, 2, 3}), 2));
    EXPECT_TRUE(compare_values(Value::text("a"), CmpOp::Eq, Value::text("a"), 1));
    // Text has no order here: Lt is false even though "a" sorts before "b".
    EXPECT_FALSE(compare_values(Value::text("a"), CmpOp::Lt, Value::text("b"), 1));
}

TEST(ScriptValues, PrintsValuesAsScriptsWriteThem) {
    // 0.1f widened to double is about 0.1000000015, so printing must round to what a float can
    // carry, or scripts would see the extra digits.
    EXPECT_EQ(format_value(Value::number(0.1f)), "0.1");
    EXPECT_EQ(format_value(Value::number(2.0)), "2");
    EXPECT_EQ(format_value(Value::numbers({1, 0.5, -3})), "1 0.5 -3");
    // Quotes inside a text are escaped on output, so the printed form can be written back into a
    // script.
    EXPECT_EQ(format_value(Value::text("say \"x\"")), R"("say \"x\"")");
    EXPECT_EQ(format_value(Value::none()), "none");
    EXPECT_EQ(format_value(Value::list({Value::integer(1), Value::boolean(false)})), "[1, false]");
    EXPECT_EQ(format_value(Value::record({{"value", Value::integer(5)}})), "{value: 5}");
}

class ScriptExpr : public ::testing::Test {
  protected:
    // Runs before every test, so register_all_types has to bear being called many times in one
    // process.
    void SetUp() override { register_all_types(); }
};

// Scripts write both a list position and a named key in square brackets. The result shows them
// apart, [2] for an Index and {Open} for a Key, so a row fails if the parser picks the wrong kind.
std::string shape(const Expr& x) {
    std::string s;
    for (auto& st : x.steps) {
        switch (st.kind) {
            case Step::Kind::Root:
                s += "root(" + st.name + ")";
                break;
            case Step::Kind::Child:
                s += "child(" + st.name + ")";
                break;
            case Step::Kind::Type:
                s += "type(" + st.name + ")";
                break;
            case Step::Kind::Member:
                s += "." + st.name;
                break;
            case Step::Kind::Index:
                s += "[" + std::to_string(st.index) + "]";
                break;
            case Step::Kind::Key:
                s += "{" + st.name + "}";
                break;
        }
    }
    return s;
}

TEST_F(ScriptExpr, ParsesPathsTypesMembersAndSteps) {
    // After a slash, 3 is a child's name and not an index, and names may contain spaces. A slash
    // after a member, as in ChaseCamera.target/Cab, goes on from the object the member refers to.
    // A count after a list is an ordinary member step.
    struct Case {
        const char* text;
        const char* shape;
    } cases[] = {
        {"/Canvas/Pause", "root(Canvas)child(Pause)"},
        {"/Canvas/Level 1/3", "root(Canvas)child(Level 1)child(3)"},
        {"Camera.fov", "type(Camera).fov"},
        {"/F/Zone:Collider.size.x", "root(F)child(Zone)type(Collider).size.x"},
        {"ChaseCamera.target/Cab:MeshRenderer.material",
         "type(ChaseCamera).targetchild(Cab)type(MeshRenderer).material"},
        {"/P:PolylineRenderer.point[2]", "root(P)type(PolylineRenderer).point[2]"},
        {"/P:PolylineRenderer.point.count", "root(P)type(PolylineRenderer).point.count"},
        {"/A:Animator.bool[Open]", "root(A)type(Animator).bool{Open}"},
        {"/A:Transform.forward", "root(A)type(Transform).forward"},
        {"/A:SceneObject.name", "root(A)type(SceneObject).name"},
        {"NavAgent", "type(NavAgent)"},
        {"/A:NavAgent.enabled", "root(A)type(NavAgent).enabled"},
    };
    for (auto& c : cases) {
        Expr x;
        EXPECT_EQ(parse_expr(c.text, x), "") << c.text;
        EXPECT_EQ(shape(x), c.shape) << c.text;
    }
}

// Each row holds a fragment of the message, so the wording around it may change. Type and member
// names are already checked while parsing, so a misspelt one fails before any scene is needed.
// Transform is refused without an object in front, though NavAgent alone parses in the table
// above.
TEST_F(ScriptExpr, RejectsWhatCannotName) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "empty"},
        {"Nope.field", "no component type named Nope"},
        {"Camera.zoom", "Camera has no field or property named zoom"},
        {"/A//B", "empty object name"},
        {"/A:Camera..fov", "empty name"},
        {"/A:Camera.cull_distance[1", "not closed"},
        {"Transform.position", "read on an object"},
        {"/A:Transform.velocity", "no field or property"},
        {"/P:PolylineRenderer.point[99999999999999999999]", "too large"},
    };
    for (auto& c : cases) {
        Expr x;
        std::string err = parse_expr(c.text, x);
        EXPECT_NE(err.find(c.error), std::string::npos) << c.text << " -> " << err;
    }
}

TEST_F(ScriptExpr, TypeNamesMayCarryTheirNamespace) {
    Expr x;
    ASSERT_EQ(parse_expr("/F:VehicleController.top_speed", x), "");
    EXPECT_EQ(shape(x), "root(F)type(VehicleController).top_speed");
}

class ScriptParse : public ::testing::Test {
  protected:
    void SetUp() override { register_all_types(); }
    // Expects the line to fail and returns the reason. A line that parses by mistake is recorded
    // as a failure and gives an empty text, so the caller's search for its fragment fails as well.
    std::string error_of(const std::string& line) {
        std::vector<Command> out;
        std::string err;
        EXPECT_FALSE(parse_line(line, 1, out, &err)) << line;
        return err;
    }
    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // After a failure the test goes on with a default Command instead of reading out[0] from an
    // empty list.
    Command ok(const std::string& line) {
        std::vector<Command> out;
        std::string err;
        EXPECT_TRUE(parse_line(line, 1, out, &err)) << line << ": " << err;
        return out.empty() ? Command{} : out[0];
    }
};

TEST_F(ScriptParse, AcceptsEveryCommandForm) {
    // These lines are only parsed, so objects such as /Canvas/Go need not exist, while types,
    // fields and operations must be registered. Backslashes are unescaped twice in the trace-re
    // row, by C++ and by the tokenizer, so the pattern that arrives is ads\..* with a literal dot.
    const char* lines[] = {
        "frames 10",
        "seconds 1.5",
        "dt 0.02",
        "until frame = 3",
        "until frame = 3 max 5",
        "call NavAgent.SetDestination 1 2 3",
        "call /F:NavAgent.SetDestination 1 2 3",
        "press /Canvas/Go",
        "key escape down",
        "key h up",
        "drive 1 -0.5 0",
        "autopilot on",
        "teleport /T 1 2 3",
        "teleport /T 1 2 3 90",
        "trigger /Zone enter /Truck",
        "trigger /Zone exit /Truck",
        "prefs set Level int 4",
        "prefs set Gender text \"Male\"",
        "prefs delete Level",
        "prefs clear",
        "ads mediation video-available true",
        "ads mediation interstitial-ready false",
        "ads mediation raise InterstitialAdClosedEvent",
        "ads direct loaded",
        "ads direct failed \"no fill\" #2",
        "ads direct closed #1",
        "spawn /F",
        "spawn /F/Door Collider size=[2,2,2] is_trigger=true",
        "spawn /F/B Button on_click=[{\"target\":\"/F/A\",\"op\":\"NavAgent.SetDestination\"}] enabled=false",
        "set /F tag \"Player\"",
        "set /F layer 8",
        "gui-click \"Play\"",
        "activate /F false",
        "enable NavAgent false",
        "enable /F:NavAgent true",
        "app pause",
        "app resume",
        "mark",
        "expect active /F true",
        "expect active-self /F false",
        "expect value /F:Slider.value >= 0.5",
        "expect compare /F:Slider.value = /G:Slider.value times 2",
        "expect prefs Level = 3",
        "expect prefs Gender = \"Male\"",
        "expect prefs Level absent",
        "expect timescale = 1",
        "expect scene = MainMenu",
        "expect frame = 0",
        "expect gui \"Play\"",
        "expect no-gui \"Play\"",
        "expect gui-prefix \"Pl\"",
        "expect gui-rect \"Play\" = 1 2 3 4",
        "expect gui-count \"Play\" = 2",
        "expect log \"x\"",
        "expect log-prefix \"x\"",
        "expect no-log \"x\"",
        "expect log-count \"x\" = 0",
        "expect trace \"ads.\" >= 1",
        "expect trace-re \"ads\\\\..*\" = 0",
        "expect trace-next \"app.quit\"",
        "print prefs",
        "print /F",
        "print /F:Slider.value",
        "restart",
        "quit",
    };
    for (const char* l : lines) ok(l);
}

TEST_F(ScriptParse, ReportsWhatIsWrongWithALine) {
    // The limits apply while parsing, so a count that is too large is refused before a single
    // frame runs. 1e-50 is above zero as a double but rounds to 0 as a float, and dt reports it as
    // not positive. The repeat count and group number 99999999999 do not fit a 32-bit int, and the
    // expected messages name the limits of 1000 and 32.
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"jump", "unknown command \"jump\""},
        {"frames", "expected a number of frames, got the end of the line"},
        {"frames ten", "expected a number of frames, got \"ten\""},
        {"frames 1 2", "unexpected \"2\""},
        {"frames -1", "cannot be negative"},
        {"dt 0", "positive"},
        {"key up sideways", "expected down or up"},
        {"drive 2 0 0", "from -1 to 1"},
        {"until frame = 3 max x", "after max"},
        {"expect", "expected a predicate"},
        {"expect wobbly", "unknown predicate"},
        {"expect value /F:Slider.value ~ 1", "expected =, !=, <, <=, > or >="},
        {"expect value /F:Slider.value =", "a value to compare with"},
        {"expect gui-rect \"A\" = 1 2 3", "4 numbers"},
        {"expect trace-re \"(\" = 1", "not valid"},
        {"expect scene < Boot", "= or !="},
        {"call NavAgent", "TYPE.OPERATION"},
        {"call NavAgent.Fly", "no operation named Fly"},
        {"call Nope.Fly", "no component type named Nope"},
        {"spawn Door", "absolute path"},
        {"spawn /F Nope", "no component type named Nope"},
        {"spawn /F Collider size", "FIELD=VALUE"},
        {"spawn /F Collider sise=[1,1,1]", "no field named sise"},
        {"spawn /F Collider size=[1,1", "not a JSON value"},
        {"prefs set Level float 2", "int or text"},
        {"prefs set Level int 99999999999", "32 bits"},
        {"ads network x", "mediation or direct"},
        {"ads direct vanished", "expected loaded, failed"},
        {"ads direct loaded 3", "#N"},
        {"set /F layer 40", "0 to 31"},
        {"enable /F true", "TYPE or REF:TYPE"},
        {"press \"/F", "not closed"},
        {"frames 9000000000000000", "at most 10000000 frames"},
        {"until frame = 3 max 9000000000000", "at most 10000000 frames"},
        {"seconds 1e300", "at most 86400 seconds"},
        {"dt 1e-50", "positive"},
        {"expect value /P:PolylineRenderer.point[99999999999999999999] = 1", "too large"},
        {"expect trace-re \"a{99999999999}\" = 1", "repeats more than 1000 times"},
        {"expect trace-re \"a{2,99999999999}\" = 1", "repeats more than 1000 times"},
        {"expect trace-re \"(a)\\99999999999\" = 1", "refers to a group past group 32"},
    };
    for (auto& c : cases) {
        std::string err = error_of(c.line);
        EXPECT_NE(err.find(c.error), std::string::npos) << c.line << " -> " << err;
    }
    // Patterns the regex library would compile by recursing once per group or character.
    const std::pair<std::string, const char*> patterns[] = {
        {std::string(400, '(') + std::string(400, ')'), "nests groups deeper than 32"},
        {std::string(5000, 'a'), "longer than 1000 characters"},
    };
    // The first pattern nests 400 groups in 800 characters, below the length limit of 1000, so
    // only the nesting check can refuse it. The second has 5000 characters and no groups, which
    // leaves it to the length check.
    for (auto& [re, error] : patterns) {
        std::string err = error_of("expect trace-re \"" + re + "\" = 1");
        // Shows just the start of the message on failure, since these patterns are thousands of
        // characters long at worst.
        EXPECT_NE(err.find(error), std::string::npos) << err.substr(0, 200);
    }
}

TEST_F(ScriptParse, KeepsThePredicateAsWrittenAndUntilsLimit) {
    // The stored source is the predicate alone: the word until and the limit are cut off, and the
    // limit goes into count.
    Command c = ok("until value /F:Slider.value > 0.5 max 30");
    EXPECT_EQ(c.count, 30);
    EXPECT_EQ(c.pred.source, "value /F:Slider.value > 0.5");
    // The quotes stay in the source, so a message that repeats it shows the text as the script
    // wrote it.
    c = ok("expect log \"a b\"");
    EXPECT_EQ(c.pred.source, "log \"a b\"");
    // Without max, until gives up after 36000 frames.
    EXPECT_EQ(ok("until frame = 2").count, 36000);
}

TEST_F(ScriptParse, AWholeScriptStopsAtItsFirstBadLine) {
    Script s;
    ParseError e;
    EXPECT_TRUE(parse_script("# header\n\nframes 1\nexpect frame = 1\n", "a.rvs", s, &e));
    EXPECT_EQ(s.commands.size(), 2u);
    EXPECT_EQ(s.commands[1].line, 4);
    EXPECT_FALSE(parse_script("frames 1\nframes x\njump\n", "a.rvs", s, &e));
    EXPECT_EQ(e.line, 2);
}

}  // namespace
}  // namespace rv::script
