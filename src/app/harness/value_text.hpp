#pragma once
// How a script writes, prints and compares values. Printing: ints, floats (7 significant digits),
// bools and quoted texts as they are; vectors, colours and rectangles as their numbers separated by
// blanks; references as the path of their object or `none`; assets and enumerations by name.
// Comparing: floats within 1e-4, vectors element by element, texts exactly.
#include <string>
#include <vector>

#include "app/harness/script_lexer.hpp"
#include "engine/value.hpp"

namespace rv::script {

inline constexpr double kTolerance = 1e-4;

enum class CmpOp { Eq, Ne, Lt, Le, Gt, Ge };
bool parse_op(const std::string& s, CmpOp& out);
const char* op_text(CmpOp op);

// A decimal number as scripts write it (-3, 12.5, 1e-3); no hex, no inf or nan.
bool parse_number(const std::string& s, double& out);
bool parse_int(const std::string& s, long long& out);

// The X of `value VALUE OP X`: one or more tokens.
struct Literal {
    std::vector<Token> tokens;
    std::vector<double> nums;  // every token as a number, when every token is one
    bool all_numbers = false;
    std::string text() const;     // a single token's text; several joined by blanks
    std::string written() const;  // as the script wrote it, for messages
};
Literal make_literal(std::vector<Token> tokens);

std::string format_number(double v);
std::string format_value(const Value& v);

// OP between two numbers with the tolerance.
bool compare_numbers(double a, CmpOp op, double b);
// Whether the value read compares to the literal; a literal of the wrong kind never holds.
bool compare_literal(const Value& actual, CmpOp op, const Literal& x);
// The same between two values read now, the second number or vector multiplied by `times`.
bool compare_values(const Value& a, CmpOp op, const Value& b, double times);

}  // namespace rv::script
