#pragma once
// REF and VALUE expressions of a script, parsed once when the script loads:
//   /Root/Child/3            an absolute path by names, child steps by name or index from 0
//   TYPE.FIELD               the field of the one live TYPE ("Managers.Type" names work too)
//   REF:TYPE.FIELD           the field of the TYPE on that object
//   ...[i]  ...[NAME]  ...NAME  ...count   list items, Animator.bool[NAME], record fields, list length
// A field that holds a reference continues into /CHILD steps or another :TYPE step. Type names are
// checked against the registry, and so is the first member after a type.
#include <string>
#include <vector>

namespace rv {
struct TypeInfo;
}

namespace rv::script {

// The object's own properties, read like the members of a component.
enum class Pseudo { None, Transform, SceneObject };

struct Step {
    enum class Kind {
        Root,    // name: a root object of a loaded scene
        Child,   // name (or index, when it is all digits and no child has that name)
        Type,    // type (or pseudo): the one live instance at the start, else the component on the object
        Member,  // name: a field, a property, "enabled", a record field or a list's "count"
        Index,   // index: a list item
        Key,     // name: Animator.bool[NAME]
    };
    Kind kind = Kind::Root;
    std::string name;
    long index = -1;
    const TypeInfo* type = nullptr;
    Pseudo pseudo = Pseudo::None;
};

struct Expr {
    std::string text;  // as written, for messages
    std::vector<Step> steps;
    bool empty() const { return steps.empty(); }
};

// Returns an empty string, or what is wrong with the expression.
std::string parse_expr(const std::string& text, Expr& out);

}  // namespace rv::script
