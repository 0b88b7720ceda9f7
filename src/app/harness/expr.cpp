/*
 * Turns the text of an expression into a flat list of steps, without looking at any live object.
 * The parser walks the string once with a single position: a leading slash starts a path, anything
 * else a type name, and after that colons and slashes choose which of the two comes next. Its
 * helpers append to the shared output as they go and return an empty string or the reason they
 * stopped. A failure can leave some steps behind, so the entry point clears them.
 */
#include "app/harness/expr.hpp"

#include <cctype>
#include <charconv>
#include <optional>

#include "engine/reflect.hpp"

namespace rv::script {

namespace {

// No list or child count comes near this; a longer number is refused rather than wrapped.
constexpr long kMaxIndex = 2147483647;

// The value of a run of digits, or nullopt when it does not fit an index.
std::optional<long> index_of(const std::string& digits) {
    long v = 0;
    // Where long has 64 bits, 2147483648 parses and then fails the limit; where it has 32,
    // from_chars itself reports it as out of range.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size() || v > kMaxIndex) return std::nullopt;
    return v;
}

bool all_digits(const std::string& s) {
    // Without this the loop would accept an empty string, having found no character that is not a
    // digit.
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The members the harness computes itself, beyond the registered fields.
bool known_member(const TypeInfo* type, Pseudo pseudo, const std::string& name) {
    switch (pseudo) {
        case Pseudo::Transform:
            return name == "position" || name == "forward" || name == "local_position" || name == "rotation";
        case Pseudo::SceneObject:
            return name == "name" || name == "tag" || name == "layer" || name == "active" ||
                   name == "active_self" || name == "path";
        case Pseudo::None:
            break;
    }
    // Only Pseudo::None gets here, and then type is not null: type_chunk sets either a type or a
    // pseudo.
    if (type->find_field(name) || name == "enabled") return true;
    return type->name == "Animator" && name == "bool";
}

class Parser {
  public:
    Parser(const std::string& s, Expr& out) : s_(s), out_(out) {}

    std::string run() {
        if (s_.empty()) return "an empty name";
        if (s_[0] == '/') {
            if (auto e = path_steps(true); !e.empty()) return e;
        } else if (auto e = type_chunk(true); !e.empty()) {
            return e;
        }
        while (i_ < s_.size()) {
            if (s_[i_] == ':') {
                ++i_;
                if (auto e = type_chunk(false); !e.empty()) return e;
            } else if (s_[i_] == '/') {
                if (auto e = path_steps(false); !e.empty()) return e;
            } else {
                // Reached when something else follows a closing bracket: in "T.items[0]x" the x
                // has index 10 and is reported as character 11.
                return "unexpected \"" + std::string(1, s_[i_]) + "\" at character " + std::to_string(i_ + 1);
            }
        }
        return {};
    }

  private:
    std::string path_steps(bool from_root) {
        bool first = from_root;
        while (i_ < s_.size() && s_[i_] == '/') {
            ++i_;
            size_t start = i_;
            while (i_ < s_.size() && s_[i_] != '/' && s_[i_] != ':') ++i_;
            // Only a slash or a colon ends an object name, so dots and brackets belong to it:
            // "/Car.001" is one step.
            std::string name = s_.substr(start, i_ - start);
            // Catches a doubled slash, a trailing one and a slash right before a colon.
            if (name.empty()) return "an empty object name in the path";
            Step st;
            st.kind = first ? Step::Kind::Root : Step::Kind::Child;
            st.name = name;
            // A run of digits too long for an index can still be a child's name.
            if (!first && all_digits(name)) st.index = index_of(name).value_or(-1);
            out_.steps.push_back(std::move(st));
            first = false;
        }
        return {};
    }

    static bool ends_ident(char c) { return c == '.' || c == '[' || c == '/' || c == ':'; }

    std::string ident() {
        size_t start = i_;
        while (i_ < s_.size() && !ends_ident(s_[i_])) ++i_;
        return s_.substr(start, i_ - start);
    }

    // TYPE(.MEMBER | [i] | [NAME])*
    std::string type_chunk(bool at_start) {
        std::vector<std::string> names;
        names.push_back(ident());
        while (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            names.push_back(ident());
        }
        // ident() returns an empty string when a delimiter or the end comes at once; "A..B" is
        // refused here.
        for (auto& n : names)
            if (n.empty()) return "an empty name between dots";
        // The longest run of leading names that is a type: "Managers.LevelManager.m_Truck".
        size_t used = 0;
        const TypeInfo* type = nullptr;
        Pseudo pseudo = Pseudo::None;
        // Tries all the names joined, then one fewer each time, and stops at the first hit. If
        // "Managers.LevelManager" is registered, "Managers.LevelManager.m_Truck" misses with three
        // names and hits with two, which leaves m_Truck as a member.
        for (size_t k = names.size(); k >= 1 && !used; --k) {
            std::string candidate;
            for (size_t j = 0; j < k; ++j) candidate += (j ? "." : "") + names[j];
            if (const TypeInfo* t = type_registry().find(candidate)) {
                type = t;
                used = k;
            } else if (k == 1 && candidate == "Transform") {
                pseudo = Pseudo::Transform;
                used = 1;
            } else if (k == 1 && candidate == "SceneObject") {
                pseudo = Pseudo::SceneObject;
                used = 1;
            }
        }
        if (!used) return "no component type named " + names[0];
        if (pseudo != Pseudo::None && at_start)
            return names[0] + " is read on an object: write REF:" + names[0] + ".NAME";
        Step ts;
        ts.kind = Step::Kind::Type;
        ts.name = type ? type->name : names[0];
        ts.type = type;
        ts.pseudo = pseudo;
        out_.steps.push_back(ts);
        for (size_t j = used; j < names.size(); ++j) {
            // Only the first member can be checked while parsing; what later ones may be depends
            // on the value found when the script runs.
            if (j == used && !known_member(type, pseudo, names[j]))
                return ts.name + " has no field or property named " + names[j];
            member(names[j]);
        }
        // Brackets and further dotted members.
        while (i_ < s_.size() && (s_[i_] == '[' || s_[i_] == '.')) {
            if (s_[i_] == '.') {
                ++i_;
                std::string n = ident();
                if (n.empty()) return "an empty name after a dot";
                member(n);
                continue;
            }
            // All up to the next closing bracket is taken as it stands, so a key may hold dots,
            // slashes or colons.
            size_t close = s_.find(']', i_);
            if (close == std::string::npos) return "a [ is not closed";
            std::string inner = s_.substr(i_ + 1, close - i_ - 1);
            i_ = close + 1;
            if (inner.empty()) return "an empty []";
            Step st;
            // Digits alone make an index and anything else a key, so [3] is an index while [-1] is
            // a key named "-1".
            if (all_digits(inner)) {
                st.kind = Step::Kind::Index;
                auto index = index_of(inner);
                // Unlike a path step, a bracket of digits has no name to fall back on.
                if (!index) return "the index [" + inner + "] is too large";
                st.index = *index;
            } else {
                st.kind = Step::Kind::Key;
                st.name = inner;
            }
            out_.steps.push_back(std::move(st));
        }
        return {};
    }

    void member(const std::string& n) {
        Step st;
        st.kind = Step::Kind::Member;
        st.name = n;
        out_.steps.push_back(std::move(st));
    }

    const std::string& s_;
    Expr& out_;
    size_t i_ = 0;
};

}  // namespace

std::string parse_expr(const std::string& text, Expr& out) {
    out = Expr{};
    out.text = text;
    Parser p(text, out);
    std::string err = p.run();
    // With no steps left the expression counts as empty; its text stays for messages.
    if (!err.empty()) out.steps.clear();
    return err;
}

}  // namespace rv::script
