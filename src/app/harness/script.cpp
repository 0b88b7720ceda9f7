/*
 * Turns the text of a harness script into a list of commands, so that a mistake is reported with
 * its line number before the script is played. parse_script cuts the text into lines, parse_line
 * cuts a line into tokens, and parse_command reads those through one Line, a cursor the helper
 * parsers share and move forward. The readers return false once the message is set, and that false
 * travels up unchanged to stop the parse at the first bad line. Types, fields and operations are
 * looked up in the type registry here, so the registry must be filled before a command is read.
 */
#include "app/harness/script.hpp"

#include <fmt/format.h>

#include <cctype>

#include <nlohmann/json.hpp>

#include "app/type_list.hpp"
#include "engine/json_text.hpp"
#include "engine/reflect.hpp"

namespace rv::script {

namespace {

// The regex library compiles and matches by recursion and reads repeat counts into an int without a
// check: refuse the patterns that would run it off the stack or overflow that count. Trace lines are
// short, so nothing a script needs comes near these limits.
std::string regex_problem(const std::string& re) {
    // kMaxGroups bounds two things below: how deep groups nest and the highest back-reference
    // number.
    constexpr size_t kMaxLength = 1000;
    constexpr int kMaxGroups = 32;
    constexpr long kMaxRepeat = 1000;
    if (re.size() > kMaxLength) return fmt::format("is longer than {} characters", kMaxLength);
    // Counts open groups, not groups in total: "(a)(b)" peaks at 1 and "((a))" at 2. An unbalanced
    // pattern is left for std::regex to refuse when it compiles.
    int depth = 0;
    bool in_class = false;
    for (size_t i = 0; i < re.size(); ++i) {
        const char ch = re[i];
        // Escapes come before the class test so that "\]" does not end a class and "\(" does not
        // count as a group.
        if (ch == '\\') {
            // A back-reference's number is read the same unchecked way as a repeat count.
            long n = 0;
            for (size_t j = i + 1; j < re.size() && std::isdigit(static_cast<unsigned char>(re[j])); ++j) {
                n = n * 10 + (re[j] - '0');
                // Testing after each digit stops the scan before n can overflow: "\33" reaches 33
                // and is refused, however many digits follow.
                if (n > kMaxGroups) return fmt::format("refers to a group past group {}", kMaxGroups);
            }
            // Skips just the escaped character. The scan above did not move i, so further digits
            // of a back-reference pass through the loop as plain characters.
            ++i;
            continue;
        }
        // Inside a class, parentheses and braces are literal and must not count as groups or
        // repeats.
        if (in_class) {
            if (ch == ']') in_class = false;
            continue;
        }
        if (ch == '[') {
            in_class = true;
        } else if (ch == '(') {
            if (++depth > kMaxGroups) return fmt::format("nests groups deeper than {}", kMaxGroups);
        } else if (ch == ')') {
            --depth;
        } else if (ch == '{') {
            long n = 0;
            for (size_t j = i + 1; j < re.size() && (std::isdigit(static_cast<unsigned char>(re[j])) || re[j] == ','); ++j) {
                if (re[j] == ',') {
                    // The comma starts a new bound, so each is tested by itself: "{2,1001}" reads
                    // 2, resets, then fails at 1001.
                    n = 0;
                    continue;
                }
                n = n * 10 + (re[j] - '0');
                if (n > kMaxRepeat) return fmt::format("repeats more than {} times", kMaxRepeat);
            }
        }
    }
    return {};
}

// The names parse_ads accepts. Its error message spells out the same list by hand, so a change
// here needs one there.
const char* kCallbacks[] = {"loaded", "failed", "impression", "clicked", "closed", "destroyed"};

// Formats a token for an error message, keeping visible whether the script had quoted it, since
// several readers refuse a quoted token for that reason alone.
std::string shown(const Token& t) {
    return t.quoted ? quote(t.text) : "\"" + t.text + "\"";
}

// Reads the tokens of one line; every reader returns false with *err set.
class Line {
  public:
    // err is borrowed and written without a null check, so it must be valid for as long as the
    // Line is used.
    Line(std::vector<Token> toks, std::string* err) : t_(std::move(toks)), err_(err) {}

    size_t left() const { return t_.size() - i_; }
    bool done() const { return i_ >= t_.size(); }
    // Neither peek nor next checks the range: callers first make sure through left, done or need
    // that the token exists.
    const Token& peek(size_t k = 0) const { return t_[i_ + k]; }
    Token next() { return t_[i_++]; }
    // What is left, as written (a predicate's text for messages).
    std::string remaining_text() const {
        std::string s;
        for (size_t k = i_; k < t_.size(); ++k)
            s += (k > i_ ? " " : "") + (t_[k].quoted ? quote(t_[k].text) : t_[k].text);
        return s;
    }
    // Takes what is left and moves the cursor to the end, so a following end() succeeds. The
    // result is empty when nothing is left.
    std::vector<Token> rest() {
        std::vector<Token> r(t_.begin() + long(i_), t_.end());
        i_ = t_.size();
        return r;
    }
    // Drops the last n tokens from what is left (until's "max N", compare's "times K").
    std::vector<Token> take_tail(size_t n) {
        // n must not exceed left(), or tokens already read would be cut off as well. The tail is
        // copied out before the resize discards it.
        std::vector<Token> tail(t_.end() - long(n), t_.end());
        t_.resize(t_.size() - n);
        return tail;
    }

    // Returns false so that a caller can set the message and give up in one statement.
    bool fail(const std::string& m) {
        *err_ = m;
        return false;
    }
    bool need(const char* what) {
        if (!done()) return true;
        return fail(std::string("expected ") + what + ", got the end of the line");
    }
    // Refuses leftover tokens, so an argument too many is an error and is not silently ignored.
    bool end() {
        if (done()) return true;
        return fail("unexpected " + shown(peek()) + " at the end of the line");
    }
    // Takes a token whether quoted or not. The readers for numbers, choices and operators refuse
    // quoted ones.
    bool word(const char* what, std::string& out) {
        if (!need(what)) return false;
        out = next().text;
        return true;
    }
    bool text(const char* what, std::string& out) { return word(what, out); }
    // A quoted "3" is text and does not pass as a number.
    bool number(const char* what, double& out) {
        if (!need(what)) return false;
        Token tk = next();
        if (tk.quoted || !parse_number(tk.text, out))
            return fail(std::string("expected ") + what + ", got " + shown(tk));
        return true;
    }
    bool integer(const char* what, long long& out) {
        if (!need(what)) return false;
        Token tk = next();
        if (tk.quoted || !parse_int(tk.text, out))
            return fail(std::string("expected ") + what + ", got " + shown(tk));
        return true;
    }
    // Sets out to true for a and false for b, so the order of the arguments gives the flag its
    // meaning. On failure out keeps its earlier value.
    bool choice(const char* a, const char* b, bool& out) {
        std::string what = std::string(a) + " or " + b;
        if (!need(what.c_str())) return false;
        Token tk = next();
        if (!tk.quoted && tk.text == a)
            out = true;
        else if (!tk.quoted && tk.text == b)
            out = false;
        else
            return fail("expected " + what + ", got " + shown(tk));
        return true;
    }
    bool expr(const char* what, Expr& out) {
        if (!need(what)) return false;
        Token tk = next();
        // parse_expr reports success as an empty string; its message gets the offending token in
        // front.
        if (std::string e = parse_expr(tk.text, out); !e.empty()) return fail(shown(tk) + ": " + e);
        return true;
    }
    bool op(CmpOp& out) {
        if (!need("=, !=, <, <=, > or >=")) return false;
        Token tk = next();
        if (tk.quoted || !parse_op(tk.text, out))
            return fail("expected =, !=, <, <=, > or >=, got " + shown(tk));
        return true;
    }

  private:
    std::vector<Token> t_;
    size_t i_ = 0;
    std::string* err_;
};

// Reads the predicate's name, sets its kind and then reads the arguments that kind takes, up to
// the end of the line. Trailing options of the surrounding command must be removed beforehand,
// because several kinds take all remaining tokens as their literal.
bool parse_predicate(Line& ln, Predicate& p) {
    std::string name;
    if (!ln.word("a predicate", name)) return false;
    using K = Predicate::Kind;
    auto text_arg = [&](K k) {
        p.kind = k;
        return ln.text("a text", p.text);
    };
    // Reads an operator and exactly one number, as in ">= 2". It takes the rest of the line, so an
    // extra token is reported here and not by end().
    auto count_arg = [&]() {
        if (!ln.op(p.op)) return false;
        p.x = make_literal(ln.rest());
        if (!p.x.all_numbers || p.x.nums.size() != 1)
            return ln.fail("expected one number after " + std::string(op_text(p.op)));
        return true;
    };
    if (name == "active" || name == "active-self") {
        p.kind = name == "active" ? K::Active : K::ActiveSelf;
        if (!ln.expr("an object", p.a) || !ln.choice("true", "false", p.flag)) return false;
    } else if (name == "value") {
        p.kind = K::Value;
        if (!ln.expr("a value", p.a) || !ln.op(p.op)) return false;
        // The literal takes whatever remains, even nothing, so the missing value has to be caught
        // first.
        if (ln.done()) return ln.fail("expected a value to compare with, got the end of the line");
        p.x = make_literal(ln.rest());
    } else if (name == "compare") {
        p.kind = K::Compare;
        // Five tokens are the least that can hold both values, the operator, times and its number.
        // In "A = B times 2" the token at left() - 2 = 3 is times, and both tail tokens go before
        // the values are read. Without them p.times keeps its default.
        if (ln.left() >= 5 && !ln.peek(ln.left() - 2).quoted && ln.peek(ln.left() - 2).text == "times") {
            auto tail = ln.take_tail(2);
            if (tail[1].quoted || !parse_number(tail[1].text, p.times))
                return ln.fail("expected a number after times, got " + shown(tail[1]));
        }
        if (!ln.expr("a value", p.a) || !ln.op(p.op) || !ln.expr("a second value", p.b)) return false;
    } else if (name == "prefs") {
        if (!ln.text("a preference key", p.text)) return false;
        // The key has been read already, so a key that is itself called absent still works.
        // Quoted, the second word is not the keyword and fails as an operator.
        if (!ln.done() && !ln.peek().quoted && ln.peek().text == "absent") {
            ln.next();
            p.kind = K::PrefsAbsent;
        } else {
            p.kind = K::Prefs;
            if (!ln.op(p.op)) return false;
            // Exactly one token may follow, so a text with blanks has to be quoted.
            if (ln.left() != 1) return ln.fail("expected one int or text to compare with");
            p.x = make_literal(ln.rest());
        }
    } else if (name == "timescale" || name == "frame") {
        p.kind = name == "timescale" ? K::Timescale : K::Frame;
        if (!count_arg()) return false;
    } else if (name == "scene") {
        p.kind = K::Scene;
        if (!ln.op(p.op) || !ln.text("a scene name", p.text)) return false;
        // Scene names have no order here, so the four ordering operators are refused although op()
        // reads them.
        if (p.op != CmpOp::Eq && p.op != CmpOp::Ne) return ln.fail("a scene name compares with = or !=");
    } else if (name == "gui") {
        if (!text_arg(K::Gui)) return false;
    } else if (name == "no-gui") {
        if (!text_arg(K::NoGui)) return false;
    } else if (name == "gui-prefix") {
        if (!text_arg(K::GuiPrefix)) return false;
    } else if (name == "gui-rect") {
        if (!text_arg(K::GuiRect) || !ln.op(p.op)) return false;
        p.x = make_literal(ln.rest());
        // All four numbers are required, and one operator applies to the whole rectangle.
        if (!p.x.all_numbers || p.x.nums.size() != 4) return ln.fail("expected 4 numbers: X Y W H");
    } else if (name == "gui-count") {
        if (!text_arg(K::GuiCount) || !count_arg()) return false;
    } else if (name == "log") {
        if (!text_arg(K::Log)) return false;
    } else if (name == "log-prefix") {
        if (!text_arg(K::LogPrefix)) return false;
    } else if (name == "no-log") {
        if (!text_arg(K::NoLog)) return false;
    } else if (name == "log-count") {
        if (!text_arg(K::LogCount) || !count_arg()) return false;
    } else if (name == "trace") {
        if (!text_arg(K::Trace) || !count_arg()) return false;
    } else if (name == "trace-re") {
        if (!text_arg(K::TraceRe)) return false;
        // This test has to come before the constructor below: running off the stack while
        // compiling cannot be caught as a regex_error.
        if (std::string bad = regex_problem(p.text); !bad.empty())
            return ln.fail("the regular expression " + quote(p.text) + " " + bad);
        try {
            // Compiled once while parsing, so a bad pattern is reported with its script line.
            // Copies of the predicate share the compiled object.
            p.re = std::make_shared<std::regex>(p.text, std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            return ln.fail("the regular expression " + quote(p.text) + " is not valid: " + e.what());
        }
        if (!count_arg()) return false;
    } else if (name == "trace-next") {
        if (!text_arg(K::TraceNext)) return false;
    } else {
        return ln.fail("unknown predicate \"" + name + "\"");
    }
    return ln.end();
}

// Reads a path, then optionally a component type, then FIELD=VALUE pairs that belong to that type.
// The caller has already set the command's kind.
bool parse_spawn(Line& ln, Command& c) {
    if (!ln.text("an absolute object path", c.text)) return false;
    // The size test comes first so that the indexing and back() have something to read. "/A" is
    // the shortest path accepted; "/", "A/B", "/A//B" and "/A/" are refused.
    if (c.text.size() < 2 || c.text[0] != '/' || c.text.find("//") != std::string::npos ||
        c.text.back() == '/')
        return ln.fail("spawn takes an absolute path of object names (/Fixture/Door), got \"" + c.text +
                       "\"");
    // A path alone is complete: c.type and c.fields stay as they were, and no component is named.
    if (ln.done()) return true;
    std::string type_name;
    // The result can be ignored because the line is known to hold another token.
    ln.word("a component type", type_name);
    c.type = type_registry().find(type_name);
    if (!c.type) return ln.fail("no component type named " + type_name);
    while (!ln.done()) {
        Token tk = ln.next();
        // Splits at the first equals sign, so later ones stay in the value. An empty name, as in
        // "=3", is refused below.
        size_t eq = tk.text.find('=');
        if (tk.quoted || eq == std::string::npos || eq == 0)
            return ln.fail("expected FIELD=VALUE, got " + shown(tk));
        SpawnField f{tk.text.substr(0, eq), tk.text.substr(eq + 1)};
        // The name enabled is accepted for every type without being looked up among its fields.
        if (f.name != "enabled" && !c.type->find_field(f.name))
            return ln.fail(c.type->name + " has no field named " + f.name);
        // Parsed just to check the syntax, and the result is dropped: the command keeps the text.
        // Whether the value suits the field's type is not tested here.
        try {
            (void)parse_json(f.json);
        } catch (const nlohmann::json::parse_error& e) {
            // Tells the depth limit from other syntax errors by the wording of the exception, so
            // this text must match the one parse_json throws.
            std::string why = std::string(e.what()).find("nested deeper") != std::string::npos
                                  ? fmt::format(" nests deeper than {} levels", kMaxJsonDepth)
                                  : " is not a JSON value (no blanks outside strings)";
            return ln.fail(f.name + ": " + quote(f.json) + why);
        }
        // Pairs keep their written order, and a repeated field name is kept twice.
        c.fields.push_back(std::move(f));
    }
    return true;
}

// Reads the two forms of the command, mediation and direct, each with its own kinds, and checks
// the end of the line itself.
bool parse_ads(Line& ln, Command& c) {
    std::string network, what;
    if (!ln.word("mediation or direct", network)) return false;
    if (network == "mediation") {
        if (!ln.word("video-available, interstitial-ready or raise", what)) return false;
        if (what == "video-available" || what == "interstitial-ready") {
            c.kind = what == "video-available" ? CommandKind::AdsVideoAvailable
                                               : CommandKind::AdsInterstitialReady;
            if (!ln.choice("true", "false", c.flag)) return false;
        } else if (what == "raise") {
            c.kind = CommandKind::AdsRaise;
            if (!ln.word("an event name", c.name)) return false;
        } else {
            return ln.fail("expected video-available, interstitial-ready or raise, got \"" + what + "\"");
        }
        return ln.end();
    }
    if (network != "direct") return ln.fail("expected mediation or direct, got \"" + network + "\"");
    c.kind = CommandKind::AdsDirect;
    if (!ln.word("a callback", c.name)) return false;
    bool known = false;
    for (const char* cb : kCallbacks) known = known || c.name == cb;
    if (!known)
        return ln.fail("expected loaded, failed, impression, clicked, closed or destroyed, got \"" + c.name +
                       "\"");
    // The failure text is required and takes the next token whatever it looks like: in "failed #2"
    // the text is "#2", while "failed boom #2" also names object 2.
    if (c.name == "failed" && !ln.text("the failure text", c.text)) return false;
    if (!ln.done()) {
        Token tk = ln.next();
        long long n = 0;
        // Numbers start at 1, so "#0" and a bare "#" are refused. Without this token c.count keeps
        // its default.
        if (tk.quoted || tk.text.size() < 2 || tk.text[0] != '#' || !parse_int(tk.text.substr(1), n) || n < 1)
            return ln.fail("expected an ad object number #N, got " + shown(tk));
        c.count = n;
    }
    return ln.end();
}

bool parse_call(Line& ln, Command& c) {
    if (!ln.need("TYPE.OPERATION")) return false;
    Token tk = ln.next();
    size_t dot = tk.text.rfind('.');
    size_t colon = tk.text.rfind(':');
    // The last dot separates the operation, and a colon after it means that dot belongs to the
    // object part. "Door:Lock.open" splits into "Door:Lock" and "open", while "a.b:Lock" is
    // refused.
    if (dot == std::string::npos || dot + 1 == tk.text.size() || (colon != std::string::npos && colon > dot))
        return ln.fail("expected TYPE.OPERATION, got " + shown(tk));
    c.name = tk.text.substr(dot + 1);
    std::string target = tk.text.substr(0, dot);
    if (std::string e = parse_expr(target, c.a); !e.empty()) return ln.fail(shown(tk) + ": " + e);
    // The target must end on a type that was found, because the operation is looked up on it.
    // Calling back() relies on parse_expr leaving at least one step when it succeeds.
    if (c.a.steps.back().kind != Step::Kind::Type || !c.a.steps.back().type)
        return ln.fail("expected TYPE.OPERATION, got " + shown(tk));
    c.type = c.a.steps.back().type;
    if (!c.type->find_op(c.name)) return ln.fail(c.type->name + " has no operation named " + c.name);
    // Arguments stay as raw tokens, with their quoting, and are not checked against the operation
    // here.
    c.args = ln.rest();
    return true;
}

// Sets the kind and fills the fields of c that this kind uses. call, ads and spawn return directly
// because their parsers deal with the rest of the line; the others meet the end() check at the
// bottom.
bool parse_command(Line& ln, Command& c) {
    std::string name;
    // Cannot fail, since parse_line does not pass on an empty line.
    ln.word("a command", name);
    using CK = CommandKind;
    if (name == "frames") {
        c.kind = CK::Frames;
        if (!ln.integer("a number of frames", c.count)) return false;
        if (c.count < 0) return ln.fail("the number of frames cannot be negative");
        if (c.count > kMaxFrames) return ln.fail(fmt::format("frames runs at most {} frames", kMaxFrames));
    } else if (name == "seconds" || name == "dt") {
        c.kind = name == "dt" ? CK::Dt : CK::Seconds;
        double s;
        if (!ln.number("a number of seconds", s)) return false;
        // A frame time below a float's reach would be zero and the clock would never move.
        if (s < 0 || (c.kind == CK::Dt && !(float(s) > 0)))
            return ln.fail(name + " takes a positive number of seconds");
        if (s > kMaxSeconds) return ln.fail(fmt::format("{} takes at most {} seconds", name, kMaxSeconds));
        c.nums = {s};
    } else if (name == "until") {
        c.kind = CK::Until;
        // The frame limit that applies when the line has no max of its own.
        c.count = 36000;
        // A predicate needs at least one token, hence three with max and its number. For
        // "timescale = 1 max 600" the token at 5 - 2 = 3 is max, and removing the pair leaves
        // "timescale = 1" for parse_predicate, which would otherwise read it as part of the
        // literal.
        if (ln.left() >= 3 && !ln.peek(ln.left() - 2).quoted && ln.peek(ln.left() - 2).text == "max") {
            auto tail = ln.take_tail(2);
            if (tail[1].quoted || !parse_int(tail[1].text, c.count) || c.count < 0)
                return ln.fail("expected a number of frames after max, got " + shown(tail[1]));
            if (c.count > kMaxFrames) return ln.fail(fmt::format("until runs at most {} frames", kMaxFrames));
        }
        // Saved after max is gone and before parsing consumes the tokens, so messages show the
        // predicate alone.
        c.pred.source = ln.remaining_text();
        if (!parse_predicate(ln, c.pred)) return false;
    } else if (name == "expect") {
        c.kind = CK::Expect;
        c.pred.source = ln.remaining_text();
        if (!parse_predicate(ln, c.pred)) return false;
    } else if (name == "call") {
        c.kind = CK::Call;
        return parse_call(ln, c);
    } else if (name == "press") {
        c.kind = CK::Press;
        if (!ln.expr("a button's object", c.a)) return false;
    } else if (name == "key") {
        c.kind = CK::Key;
        if (!ln.word("a key name", c.name) || !ln.choice("down", "up", c.flag)) return false;
    } else if (name == "drive") {
        c.kind = CK::Drive;
        c.nums.resize(3);
        for (int i = 0; i < 3; ++i)
            if (!ln.number(i == 0   ? "a throttle"
                           : i == 1 ? "a steering value"
                                    : "a brake value",
                           c.nums[size_t(i)]))
                return false;
        // Checked once all three are read, so a malformed third number is reported ahead of an
        // earlier one out of range.
        for (double v : c.nums)
            if (v < -1 || v > 1) return ln.fail("drive takes values from -1 to 1, got " + format_number(v));
    } else if (name == "autopilot") {
        c.kind = CK::Autopilot;
        if (!ln.choice("on", "off", c.flag)) return false;
    } else if (name == "teleport") {
        c.kind = CK::Teleport;
        if (!ln.expr("an object", c.a)) return false;
        c.nums.resize(3);
        for (int i = 0; i < 3; ++i)
            if (!ln.number("a coordinate", c.nums[size_t(i)])) return false;
        // The yaw is optional, and the size of c.nums tells the cases apart: 3 without it, 4 with
        // it.
        if (!ln.done()) {
            double yaw;
            if (!ln.number("a yaw in degrees", yaw)) return false;
            c.nums.push_back(yaw);
        }
    } else if (name == "trigger") {
        c.kind = CK::Trigger;
        // The operands are read in written order: c.a is the trigger and c.b the object that
        // enters or leaves, with the flag true for enter.
        if (!ln.expr("the trigger's object", c.a) || !ln.choice("enter", "exit", c.flag) ||
            !ln.expr("the object that enters or leaves", c.b))
            return false;
    } else if (name == "prefs") {
        std::string what;
        if (!ln.word("set, delete or clear", what)) return false;
        if (what == "set") {
            std::string type;
            if (!ln.text("a key", c.name) || !ln.word("int or text", type)) return false;
            if (type == "int") {
                c.kind = CK::PrefsSetInt;
                if (!ln.integer("a whole number", c.count)) return false;
                // Read as a wider integer so that 2147483648 can be refused instead of wrapping
                // when it is narrowed.
                if (c.count < INT32_MIN || c.count > INT32_MAX)
                    return ln.fail("the number does not fit in 32 bits");
            } else if (type == "text") {
                c.kind = CK::PrefsSetText;
                if (!ln.text("a text", c.text)) return false;
            } else {
                return ln.fail("expected int or text, got \"" + type + "\"");
            }
        } else if (what == "delete") {
            c.kind = CK::PrefsDelete;
            if (!ln.text("a key", c.name)) return false;
        } else if (what == "clear") {
            c.kind = CK::PrefsClear;
        } else {
            return ln.fail("expected set, delete or clear, got \"" + what + "\"");
        }
    } else if (name == "ads") {
        return parse_ads(ln, c);
    } else if (name == "spawn") {
        c.kind = CK::Spawn;
        return parse_spawn(ln, c);
    } else if (name == "set") {
        std::string what;
        if (!ln.expr("an object", c.a) || !ln.word("tag or layer", what)) return false;
        if (what == "tag") {
            c.kind = CK::SetTag;
            if (!ln.text("a tag", c.text)) return false;
        } else if (what == "layer") {
            c.kind = CK::SetLayer;
            if (!ln.integer("a layer", c.count)) return false;
            if (c.count < 0 || c.count > 31) return ln.fail("a layer is from 0 to 31");
        } else {
            return ln.fail("expected tag or layer, got \"" + what + "\"");
        }
    } else if (name == "gui-click") {
        c.kind = CK::GuiClick;
        if (!ln.text("a button caption", c.text)) return false;
    } else if (name == "activate") {
        c.kind = CK::Activate;
        if (!ln.expr("an object", c.a) || !ln.choice("true", "false", c.flag)) return false;
    } else if (name == "enable") {
        c.kind = CK::Enable;
        if (!ln.expr("TYPE or REF:TYPE", c.a) || !ln.choice("true", "false", c.flag)) return false;
        // An expression can also end on something other than a type, which parses but names no
        // component to enable.
        if (c.a.steps.back().kind != Step::Kind::Type || !c.a.steps.back().type)
            return ln.fail("enable takes TYPE or REF:TYPE, got \"" + c.a.text + "\"");
    } else if (name == "app") {
        c.kind = CK::AppPause;
        // Both words share one kind; the flag is true for pause and false for resume.
        if (!ln.choice("pause", "resume", c.flag)) return false;
    } else if (name == "mark") {
        c.kind = CK::Mark;
    } else if (name == "print") {
        if (!ln.need("prefs, an object or a value")) return false;
        // Looks without consuming, because the same token is the expression when it is not the
        // keyword. A quoted "prefs" is read as an expression.
        if (!ln.peek().quoted && ln.peek().text == "prefs") {
            ln.next();
            c.kind = CK::PrintPrefs;
        } else {
            c.kind = CK::Print;
            if (!ln.expr("an object or a value", c.a)) return false;
        }
    } else if (name == "restart") {
        c.kind = CK::Restart;
    } else if (name == "quit") {
        c.kind = CK::Quit;
    } else if (name == "screenshot") {
        c.kind = CK::Screenshot;
        if (!ln.text("a PNG file name", c.text)) return false;
    } else {
        return ln.fail("unknown command \"" + name + "\"");
    }
    return ln.end();
}

}  // namespace

// Appends one command to out, or none for a line without tokens, which still succeeds. On failure
// out is unchanged and *error is set, so error must not be null.
bool parse_line(const std::string& line, int line_no, std::vector<Command>& out, std::string* error) {
    // Runs for each line, ahead of any type lookup, so repeated calls must be harmless.
    register_all_types();
    std::vector<Token> toks;
    if (std::string e = tokenize_line(line, toks); !e.empty()) {
        *error = e;
        return false;
    }
    if (toks.empty()) return true;
    Command c;
    c.line = line_no;
    Line ln(std::move(toks), error);
    if (!parse_command(ln, c)) return false;
    out.push_back(std::move(c));
    return true;
}

// Replaces the commands in out and stops at the first error, leaving the commands of earlier lines
// in place; a caller should not play them after false.
bool parse_script(const std::string& text, const std::string& file, Script& out, ParseError* error) {
    out.file = file;
    out.commands.clear();
    int line_no = 0;
    size_t pos = 0;
    // The test includes pos == text.size(), so empty text and text ending in a newline give one
    // last empty line, which adds no command. Setting pos to nl + 1 then passes the end and stops
    // the loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        ++line_no;
        // parse_line needs somewhere to write its message even when the caller passed no error.
        std::string err;
        if (!parse_line(line, line_no, out.commands, &err)) {
            if (error) *error = {line_no, err};
            return false;
        }
        pos = nl + 1;
    }
    return true;
}

}  // namespace rv::script
