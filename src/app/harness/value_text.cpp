/*
 * Turns script words into typed literals and engine values into script text, and decides whether
 * the two compare. Tokens go through make_literal, which tries parse_number on them, and
 * compare_literal later holds the result against a value read from the game; compare_values does
 * this for two read values. Both send numbers and vectors to the tolerant comparison and compare
 * what is left as text, mostly in the form format_value prints. Nothing is kept between calls, but
 * printing a reference looks its handle up at that moment.
 */
#include "app/harness/value_text.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "engine/component.hpp"
#include "engine/handle.hpp"
#include "engine/scene_object.hpp"

namespace rv::script {

// The whole string must match an entry, so the order of the table does not matter and `==` is
// refused. On false, out keeps its old value.
bool parse_op(const std::string& s, CmpOp& out) {
    static const std::pair<const char*, CmpOp> ops[] = {{"=", CmpOp::Eq}, {"!=", CmpOp::Ne},
                                                        {"<", CmpOp::Lt}, {"<=", CmpOp::Le},
                                                        {">", CmpOp::Gt}, {">=", CmpOp::Ge}};
    for (auto& [t, op] : ops)
        if (s == t) {
            out = op;
            return true;
        }
    return false;
}

const char* op_text(CmpOp op) {
    switch (op) {
        case CmpOp::Eq:
            return "=";
        case CmpOp::Ne:
            return "!=";
        case CmpOp::Lt:
            return "<";
        case CmpOp::Le:
            return "<=";
        case CmpOp::Gt:
            return ">";
        case CmpOp::Ge:
            return ">=";
    }
    return "?";
}

// The shape is checked by hand before strtod runs, because strtod alone would also take leading
// blanks, hex, inf and nan.
bool parse_number(const std::string& s, double& out) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // Counts digits on both sides of the point together, so `5.` and `.5` pass while `.` and `-`
    // do not.
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp_digits;
        // strtod would read `1e` as 1 and stop before the e; a script gets a refusal instead.
        if (exp_digits == 0) return false;
    }
    if (i != s.size()) return false;
    out = std::strtod(s.c_str(), nullptr);
    // `1e999` has a good shape but overflows to infinity, so it is refused here; out has been
    // written by then.
    return std::isfinite(out);
}

bool parse_int(const std::string& s, long long& out) {
    double d;
    // A point or an exponent rules a number out even when its value is whole: `1e3` and `2.0` are
    // not integers.
    if (!parse_number(s, d) || s.find_first_of(".eE") != std::string::npos) return false;
    // The bound lies below 2^53, so d is still exact here and strtoll cannot overflow.
    if (std::fabs(d) > 9e15) return false;
    out = std::strtoll(s.c_str(), nullptr, 10);
    return true;
}

std::string Literal::text() const {
    std::string s;
    for (size_t i = 0; i < tokens.size(); ++i) s += (i ? " " : "") + tokens[i].text;
    return s;
}

std::string Literal::written() const {
    std::string s;
    for (size_t i = 0; i < tokens.size(); ++i)
        s += (i ? " " : "") + (tokens[i].quoted ? quote(tokens[i].text) : tokens[i].text);
    return s;
}

Literal make_literal(std::vector<Token> tokens) {
    Literal l;
    l.tokens = std::move(tokens);
    // No tokens at all count as not numeric, so a numeric comparison never meets an empty list
    // marked as numbers.
    l.all_numbers = !l.tokens.empty();
    for (auto& t : l.tokens) {
        double d;
        // One quoted or non-numeric token makes the whole literal text: `1 2 x` ends with nums
        // empty, and a quoted "5" is not the number 5.
        if (t.quoted || !parse_number(t.text, d)) {
            l.all_numbers = false;
            l.nums.clear();
            break;
        }
        l.nums.push_back(d);
    }
    return l;
}

std::string format_number(double v) {
    // Whole values print without a point, 3.0 as 3. The bound of 1e15 keeps the cast within long
    // long; larger ones take the 7-digit form below.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return fmt::format("{}", (long long)v);
    return fmt::format("{:.7g}", v);
}

// A component is shown by the path of its object. A null object, or one of another kind, gives
// `none`.
static std::string ref_text(Handle h) {
    Object* o = handle_table().get(h);
    if (auto* so = dynamic_cast<SceneObject*>(o)) return so->path();
    if (auto* c = dynamic_cast<Component*>(o); c && c->has_object()) return c->object().path();
    return "none";
}

std::string format_value(const Value& v) {
    switch (v.type) {
        case Value::Type::None:
            return "none";
        case Value::Type::Bool:
            return v.b ? "true" : "false";
        case Value::Type::Int:
            return std::to_string(v.i);
        case Value::Type::Float:
            return format_number(v.f);
        case Value::Type::Text:
            return quote(v.s);
        case Value::Type::Numbers: {
            std::string s;
            for (size_t i = 0; i < v.nums.size(); ++i) s += (i ? " " : "") + format_number(v.nums[i]);
            return s;
        }
        case Value::Type::Ref:
            // Without a handle, the text kept beside the reference is printed if there is one.
            return v.ref ? ref_text(v.ref) : (v.s.empty() ? "none" : v.s);
        case Value::Type::Asset:
            return v.s;
        case Value::Type::Enum:
            return v.s;
        case Value::Type::List: {
            std::string s = "[";
            for (size_t i = 0; i < v.items.size(); ++i) s += (i ? ", " : "") + format_value(v.items[i]);
            return s + "]";
        }
        case Value::Type::Record: {
            std::string s = "{";
            for (size_t i = 0; i < v.fields.size(); ++i)
                s += (i ? ", " : "") + v.fields[i].first + ": " + format_value(v.fields[i].second);
            return s + "}";
        }
    }
    return "?";
}

bool compare_numbers(double a, CmpOp op, double b) {
    // Equality is settled first and the strict operators exclude it, so exactly one of <, = and >
    // holds for finite numbers. For 1.00005 against 1 the gap is 0.00005: =, <= and >= hold, < and
    // > do not.
    bool eq = std::fabs(a - b) <= kTolerance;
    switch (op) {
        case CmpOp::Eq:
            return eq;
        case CmpOp::Ne:
            return !eq;
        case CmpOp::Lt:
            return a < b && !eq;
        case CmpOp::Le:
            return a < b || eq;
        case CmpOp::Gt:
            return a > b && !eq;
        case CmpOp::Ge:
            return a > b || eq;
    }
    return false;
}

namespace {

template <typename T>
bool compare_ordered(const T& a, CmpOp op, const T& b) {
    switch (op) {
        case CmpOp::Eq:
            return a == b;
        case CmpOp::Ne:
            return a != b;
        case CmpOp::Lt:
            return a < b;
        case CmpOp::Le:
            return a <= b;
        case CmpOp::Gt:
            return a > b;
        case CmpOp::Ge:
            return a >= b;
    }
    return false;
}

// An ordering must hold for each element, so (1, 5) against (2, 3) is neither < nor >=. Vectors of
// different lengths are only ever !=.
bool compare_vectors(const std::vector<double>& a, CmpOp op, const std::vector<double>& b, double times) {
    if (a.size() != b.size()) return op == CmpOp::Ne;
    // Ne is the negation of Eq, not a test per element: (1, 2) != (1, 3) holds although the first
    // elements agree.
    if (op == CmpOp::Ne) return !compare_vectors(a, CmpOp::Eq, b, times);
    for (size_t i = 0; i < a.size(); ++i)
        if (!compare_numbers(a[i], op, b[i] * times)) return false;
    return true;
}

// What a value is named by in a script: a text unquoted, a reference by path, an asset or enum by name.
std::string name_of(const Value& v) {
    if (v.type == Value::Type::Text) return v.s;
    return format_value(v);
}

}  // namespace

// The type of the value read decides how the literal is understood. A number against a word is
// false for each operator, != included.
bool compare_literal(const Value& a, CmpOp op, const Literal& x) {
    switch (a.type) {
        case Value::Type::Int:
        case Value::Type::Float:
            return x.all_numbers && x.nums.size() == 1 && compare_numbers(a.as_double(), op, x.nums[0]);
        case Value::Type::Numbers:
            return x.all_numbers && compare_vectors(a.nums, op, x.nums, 1);
        case Value::Type::Bool: {
            if (x.tokens.size() != 1 || x.tokens[0].quoted) return false;
            const std::string& t = x.tokens[0].text;
            if (t != "true" && t != "false") return false;
            return compare_ordered(a.b, op, t == "true");
        }
        case Value::Type::Enum:
            // An enumeration can be given by number or by name; names are ordered as text, not by
            // their numbers.
            if (x.all_numbers && x.nums.size() == 1) return compare_numbers(double(a.i), op, x.nums[0]);
            return compare_ordered(a.s, op, x.text());
        default:
            return compare_ordered(name_of(a), op, x.text());
    }
}

bool compare_values(const Value& a, CmpOp op, const Value& b, double times) {
    // With a = 10, b = 5 and times = 2 this compares 10 with 10. Only b is scaled, and text
    // ignores the factor.
    if (a.is_number() && b.is_number()) return compare_numbers(a.as_double(), op, b.as_double() * times);
    if (a.type == Value::Type::Numbers && b.type == Value::Type::Numbers)
        return compare_vectors(a.nums, op, b.nums, times);
    // Other kinds, or a mix of kinds, have no order, so only = and != can hold.
    if (op != CmpOp::Eq && op != CmpOp::Ne) return false;
    // Printed texts carry their quotes, so the text "none" does not equal an empty reference,
    // which prints as a bare none.
    return compare_ordered(format_value(a), op, format_value(b));
}

}  // namespace rv::script
