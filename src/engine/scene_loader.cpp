/*
 * Turns the JSON text of a scene into live objects in two stages that meet at SceneData. Parsing
 * merges the named templates, expands every root into a plain tree, gathers the paths and
 * component types found there, and then converts each object into an ObjectSpec with typed field
 * values. One Checker travels through these steps, collecting problems and counting against shared
 * limits, and a single problem makes the whole parse return null. Instantiation later creates the
 * objects and components first and sets their fields afterwards, so references can point anywhere
 * in the scene. Expanders for custom object keys sit in a shared table and must be registered
 * before a file using them is parsed.
 */
#include "engine/scene_loader.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "engine/atomic_file.hpp"
#include "engine/engine.hpp"
#include "engine/json_text.hpp"
#include "engine/log.hpp"
#include "engine/reflect.hpp"

namespace rv {
using json = nlohmann::json;

namespace {

// One Checker serves one parse and is passed by reference through each step, so the counters add
// up over all roots rather than starting again for each. Problems are gathered instead of thrown,
// which lets one run report many mistakes at once.
struct Checker {
    std::string file;
    std::vector<std::string> problems;
    void fail(const std::string& where, const std::string& what) { problems.push_back(file + ": " + where + ": " + what); }
    // What one file has made so far: templates may use templates, so a small file could otherwise
    // describe a tree without end (one that contains itself) or of any size (one that fans out).
    size_t objects = 0;
    size_t copied = 0;  // JSON values copied out of templates
    bool over = false;  // a limit was passed and said so; nothing more is made
};

// The game's largest scene, the city included, makes about 3,700 objects a few levels deep and
// copies about 4,600 values out of its templates; these leave ample room to grow and keep a bad
// file to some hundred MB and well inside the stack.
constexpr int kMaxObjectDepth = 64;
constexpr size_t kMaxObjects = 100'000;
constexpr size_t kMaxCopiedValues = 1'000'000;

// Estimates the cost of copying a value: one for each node, plus one for every full 64 bytes of a
// text, so long texts are not free. {"name": "abc", "layer": 3} counts 3, the object and its two
// values; a text of 200 bytes counts 1 + 200 / 64 = 4. Object keys are not counted.
size_t values_in(const json& j) {
    size_t n = 1;
    if (j.is_structured())
        for (const json& e : j) n += values_in(e);
    else if (j.is_string())
        n += j.get_ref<const std::string&>().size() / 64;
    return n;
}

// The table is a local static, so it exists from the first call on, even if that call comes from
// another file's static initialiser. The map is sorted by key, which also fixes the order in which
// an object's expanders run and their children are appended.
std::map<std::string, ObjectExpander>& expanders() {
    static std::map<std::string, ObjectExpander> m;
    return m;
}

// build_spec refuses a key that is neither here nor in the expander table. A new key has to be
// added here, read in build_spec, and named in the message there, which spells the list out again.
const char* kObjectKeys[] = {"name", "active", "tag", "layer", "position", "rotation", "scale",
                             "template", "override", "components", "children", "comment"};

// The text under `key`, or "" when it is missing or not a text: the object check reports that with
// its place, so a walk that only looks for names must not stop on it.
std::string text_at(const json& j, const char* key) {
    if (!j.is_object()) return {};
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Elements before a bad one are already written when this returns false, so out must not be used
// after a failure. The range test is written as a negated "<=" so that a NaN, which compares false
// with everything, is refused too.
bool read_vec3(const json& j, Vec3& out) {
    if (!j.is_array() || j.size() != 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        // Beyond a float's range the conversion itself would be undefined.
        if (!j[i].is_number() || !(std::abs(j[i].get<double>()) <= 1e30)) return false;
        out[int(i)] = j[i].get<float>();
    }
    return true;
}

// Expands "template" into a full object description and applies "override".
bool expand(const json& obj, const json& templates, json& out, Checker& ck, const std::string& where, int depth = 0) {
    if (!obj.is_object()) {
        ck.fail(where, "an object must be a JSON object");
        return false;
    }
    // An object without a template is copied unchanged, which also ends the recursion along a
    // chain of templates. An "override" is applied further down, and so takes effect just for
    // objects that name a template.
    if (!obj.contains("template")) {
        out = obj;
        return true;
    }
    const json& tn = obj["template"];
    if (!tn.is_string()) {
        ck.fail(where + ".template", "must be a template name");
        return false;
    }
    if (!templates.contains(tn.get<std::string>())) {
        ck.fail(where + ".template", "no template named \"" + tn.get<std::string>() + "\"");
        return false;
    }
    // This depth counts templates built on templates, not nested children; expand_tree starts it
    // at 0 for each object. A template that names itself recurses with depths 1, 2 and so on, and
    // is stopped at 9.
    if (depth > 8) {
        ck.fail(where + ".template", "templates nest too deep (a template that uses itself?)");
        return false;
    }
    const json& used = templates[tn.get<std::string>()];
    // The cost is charged before the copy is made, and against the whole file: a template of 10
    // values used by 1,000 objects costs 10,000. In a chain each template is charged as it is
    // reached.
    ck.copied += values_in(used);
    if (ck.copied > kMaxCopiedValues) {
        if (!ck.over)
            ck.fail(where + ".template", "the file's templates copy more than " + std::to_string(kMaxCopiedValues) +
                                             " values (templates that fan out?)");
        ck.over = true;
        return false;
    }
    // The used template is fully merged first and this object's own keys are laid over it, so the
    // description nearest to the object wins.
    json base;
    if (!expand(used, templates, base, ck, "$.templates." + tn.get<std::string>(), depth + 1))
        return false;
    // Components and children are appended after the template's, while any other key replaces the
    // template's value whole. With a template holding component A and position [0, 0, 0], an
    // object adding component B and position [1, 2, 3] ends up with A, B and [1, 2, 3]. An object
    // therefore cannot drop a template's component this way.
    for (auto& [k, v] : obj.items()) {
        if (k == "template" || k == "override") continue;
        if (k == "components" || k == "children") {
            if (!v.is_array()) continue;  // reported by the object check
            if (!base.contains(k)) base[k] = json::array();
            if (!base[k].is_array()) {
                ck.fail(where + "." + k, "the template's " + k + " is not a list");
                continue;
            }
            for (auto& e : v) base[k].push_back(e);
        } else {
            base[k] = v;
        }
    }
    if (obj.contains("override")) {
        const json& ov = obj["override"];
        if (!ov.is_object()) {
            ck.fail(where + ".override", "must map \"Child/Path:Type\" to fields");
        } else {
            // Overrides run after the merge, so they can also reach children and components the
            // object itself has just added. Each target starts again from the root of the merged
            // object.
            for (auto& [target, fields] : ov.items()) {
                std::string w = where + ".override." + target;
                // The last colon splits path from type, so a child's name may itself contain a
                // colon.
                size_t colon = target.rfind(':');
                if (colon == std::string::npos || !fields.is_object()) {
                    ck.fail(w, "must be \"Child/Path:Type\": {fields}");
                    continue;
                }
                std::string path = target.substr(0, colon), type = target.substr(colon + 1);
                json* node = &base;
                size_t i = 0;
                bool found = true;
                // Walks down one name at a time. For "Arm/Hand:Light" the path is "Arm/Hand": the
                // first pass takes "Arm" and sets i to 4, the second takes "Hand" and sets i to 9,
                // which ends the loop. An empty path, as in ":Light", skips the loop and leaves
                // node at the object itself.
                while (i < path.size() && found) {
                    size_t j = path.find('/', i);
                    if (j == std::string::npos) j = path.size();
                    std::string part = path.substr(i, j - i);
                    i = j + 1;
                    if (part.empty()) continue;
                    found = false;
                    // The first child with the name is taken. Children are still raw JSON here, as
                    // expand_tree expands them later, so an override can reach what is written in
                    // a child but not what that child's own template will bring in.
                    if (node->contains("children") && (*node)["children"].is_array())
                        for (auto& ch : (*node)["children"])
                            if (text_at(ch, "name") == part) {
                                node = &ch;
                                found = true;
                                break;
                            }
                }
                // There is no break in the search, so with several components of one type the last
                // is changed. Since the object's own components come after the template's, its own
                // one is preferred.
                json* comp = nullptr;
                if (found && node->contains("components") && (*node)["components"].is_array())
                    for (auto& c : (*node)["components"])
                        if (c.is_object() && text_at(c, "type") == type) comp = &c;
                if (!comp) {
                    ck.fail(w, "the template has no such child and component");
                    continue;
                }
                // Fields are set one by one and those not mentioned keep the template's value, but
                // a list or record given here replaces the old one whole. "enabled" can be
                // overridden in the same way, being an ordinary key of the component.
                for (auto& [fk, fv] : fields.items()) (*comp)[fk] = fv;
            }
        }
    }
    out = std::move(base);
    return true;
}

// Paths are made as "/Root/Child": a root named "City" gets "/City" from an empty parent, its
// child "Gate" gets "/City/Gate". Siblings with the same name share one path, and their component
// types are gathered in one list. This has to cover the whole file before build_spec runs, because
// a reference may name an object that comes later.
void collect_paths(const json& obj, const std::string& parent, std::set<std::string>& paths,
                   std::map<std::string, std::vector<std::string>>& types) {
    std::string p = parent + "/" + text_at(obj, "name");
    paths.insert(p);
    if (obj.contains("components") && obj["components"].is_array())
        for (auto& c : obj["components"])
            if (c.is_object() && c.contains("type") && c["type"].is_string()) types[p].push_back(c["type"].get<std::string>());
    if (obj.contains("children") && obj["children"].is_array())
        for (auto& ch : obj["children"])
            if (ch.is_object()) collect_paths(ch, p, paths, types);
}

// Borrows the tables that parse_checked keeps on its stack, so it must not outlive that call.
struct RefCheck {
    const std::set<std::string>* paths;
    const std::map<std::string, std::vector<std::string>>* types;
};

// Dropping just the dot keeps the slash as separator: "./Gate" held by "/City" becomes "/City" +
// "/Gate" = "/City/Gate". Paths without the leading "./" come back as they are.
std::string absolute(const std::string& p, const std::string& holder) {
    if (p.rfind("./", 0) == 0) return holder + p.substr(1);
    return p;
}

// Checks that every reference in a converted value names an object of this file with the right component.
void check_refs(const FieldType& t, Value& v, const std::string& holder, const RefCheck& rc, Checker& ck,
                const std::string& where) {
    // An index of 0 marks a reference that is still a path in v.s and has no live handle yet;
    // resolve_refs uses the same test.
    if (v.type == Value::Type::Ref && v.ref.index == 0) {
        std::string abs = absolute(v.s, holder);
        // The absolute form is stored back, so the value no longer depends on which object holds
        // it.
        v.s = abs;
        if (!rc.paths->count(abs)) {
            ck.fail(where, "no object at \"" + abs + "\"");
            return;
        }
        if (t.kind == Kind::ComponentRef) {
            // Without a known component type, finding the object is enough. Otherwise one of the
            // component types listed for that path must be the wanted type or derived from it.
            const TypeInfo* want = t.component_type();
            bool ok = !want;
            auto it = rc.types->find(abs);
            if (want && it != rc.types->end())
                for (auto& tn : it->second) {
                    // An unregistered type name is passed over here, as build_spec reports it at
                    // the component that uses it.
                    const TypeInfo* have = type_registry().find(tn);
                    if (!have) continue;
                    if (have == want) ok = true;
                    else {
                        // is_instance needs a real object, so a temporary component is created to
                        // ask whether its type derives from the wanted one. Component constructors
                        // can therefore run while a file is merely being checked, with no scene
                        // object around them. An exact match avoids this.
                        auto probe = have->create();
                        if (want->is_instance(probe.get())) ok = true;
                    }
                }
            if (!ok) ck.fail(where, "\"" + abs + "\" has no " + want->name);
        }
        return;
    }
    if (v.type == Value::Type::List) {
        const FieldType& et = t.element ? *t.element : t;
        for (size_t i = 0; i < v.items.size(); ++i)
            check_refs(et, v.items[i], holder, rc, ck, where + "[" + std::to_string(i) + "]");
    } else if (v.type == Value::Type::Record && t.record) {
        for (auto& [k, fv] : v.fields)
            if (const FieldInfo* f = t.record->find(k)) check_refs(f->type, fv, holder, rc, ck, where + "." + k);
    }
}

// Fills out from an expanded object and goes on after most mistakes, to report as many as possible
// in one pass. The result compares the number of problems before and after, so a mistake in a
// child also makes its parents return false. Only a missing name stops early, since no path can be
// formed without it.
bool build_spec(const json& obj, const std::string& parent, ObjectSpec& out, const RefCheck& rc, Checker& ck,
                const std::string& where) {
    size_t before = ck.problems.size();
    for (auto& [k, v] : obj.items()) {
        bool known = false;
        for (const char* key : kObjectKeys) known = known || k == key;
        known = known || expanders().count(k) > 0;
        if (!known) ck.fail(where + "." + k, "unknown key (an object takes name, active, tag, layer, position, rotation, scale, template, override, components, children)");
    }
    if (!obj.contains("name") || !obj["name"].is_string() || obj["name"].get<std::string>().empty()) {
        ck.fail(where + ".name", "every object needs a name (a non-empty text)");
        return false;
    }
    out.name = obj["name"].get<std::string>();
    if (out.name.find('/') != std::string::npos) ck.fail(where + ".name", "a name cannot hold \"/\"");
    std::string path = parent + "/" + out.name;
    if (obj.contains("active")) {
        if (obj["active"].is_boolean()) out.active = obj["active"].get<bool>();
        else ck.fail(where + ".active", "must be true or false");
    }
    if (obj.contains("tag")) {
        if (obj["tag"].is_string()) out.tag = obj["tag"].get<std::string>();
        else ck.fail(where + ".tag", "must be a text");
    }
    if (obj.contains("layer")) {
        // The type is tested before the value is read, as get<> throws on a value of the wrong
        // type. A number too large for int64_t turns negative in the conversion and fails the
        // lower bound.
        if (obj["layer"].is_number_integer() && obj["layer"].get<int64_t>() >= 0 && obj["layer"].get<int64_t>() <= 31)
            out.layer = obj["layer"].get<int>();
        else ck.fail(where + ".layer", "must be a whole number from 0 to 31");
    }
    if (obj.contains("position") && !read_vec3(obj["position"], out.position))
        ck.fail(where + ".position", "must be [x, y, z]");
    if (obj.contains("scale") && !read_vec3(obj["scale"], out.scale)) ck.fail(where + ".scale", "must be [x, y, z]");
    if (obj.contains("rotation")) {
        // The file's order is pitch, yaw, roll, matching x, y, z of the vector, while the product
        // puts yaw leftmost. Applied to a point, the roll acts first and the yaw last. [0, 90, 0]
        // is a plain quarter turn about Y.
        Vec3 e;
        if (read_vec3(obj["rotation"], e))
            // yaw about Y, then pitch about X, then roll about Z, in degrees
            out.rotation = glm::angleAxis(glm::radians(e.y), Vec3(0, 1, 0)) *
                           glm::angleAxis(glm::radians(e.x), Vec3(1, 0, 0)) *
                           glm::angleAxis(glm::radians(e.z), Vec3(0, 0, 1));
        else
            ck.fail(where + ".rotation", "must be [pitch, yaw, roll] in degrees");
    }
    if (obj.contains("components")) {
        const json& comps = obj["components"];
        if (!comps.is_array()) ck.fail(where + ".components", "must be a list");
        else
            for (size_t i = 0; i < comps.size(); ++i) {
                std::string cw = where + ".components[" + std::to_string(i) + "]";
                const json& c = comps[i];
                if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
                    ck.fail(cw + ".type", "a component needs a type name");
                    continue;
                }
                ComponentSpec cs;
                cs.type = type_registry().find(c["type"].get<std::string>());
                if (!cs.type) {
                    ck.fail(cw + ".type", "unknown component type \"" + c["type"].get<std::string>() + "\"");
                    continue;
                }
                // The loader takes "type", "comment" and "enabled" for itself, so a component
                // field with one of these names cannot be set from a file.
                for (auto& [k, v] : c.items()) {
                    if (k == "type" || k == "comment") continue;
                    if (k == "enabled") {
                        if (v.is_boolean()) cs.enabled = v.get<bool>();
                        else ck.fail(cw + ".enabled", "must be true or false");
                        continue;
                    }
                    const FieldInfo* f = cs.type->find_field(k);
                    if (!f) {
                        ck.fail(cw + "." + k, cs.type->name + " has no field \"" + k + "\"");
                        continue;
                    }
                    if (f->read_only) {
                        ck.fail(cw + "." + k, "the field is read-only");
                        continue;
                    }
                    Value val;
                    if (std::string err = json_to_value(f->type, v, val); !err.empty()) {
                        ck.fail(cw + "." + k, err + " (" + f->type.describe() + ")");
                        continue;
                    }
                    // Must come before the move below, because it also rewrites relative paths
                    // inside val.
                    check_refs(f->type, val, path, rc, ck, cw + "." + k);
                    // nlohmann::json keeps object keys sorted, so fields are stored, and later
                    // set, in alphabetical order rather than in the order of the file. Setters
                    // must not count on the file's order.
                    cs.fields.emplace_back(f, std::move(val));
                }
                out.components.push_back(std::move(cs));
            }
    }
    if (obj.contains("children")) {
        const json& ch = obj["children"];
        if (!ch.is_array()) ck.fail(where + ".children", "must be a list");
        else {
            std::set<std::string> names;
            for (size_t i = 0; i < ch.size(); ++i) {
                ObjectSpec child;
                // A failed child is left out of the tree, but its problems stay in the Checker, so
                // the file is still refused.
                if (build_spec(ch[i], path, child, rc, ck, where + ".children[" + std::to_string(i) + "]")) {
                    names.insert(child.name);
                    out.children.push_back(std::move(child));
                }
            }
        }
    }
    return ck.problems.size() == before;
}

// Expands templates in the whole tree, children included, and generated children.
// Takes the object by value: callers hand over what they own (a parsed file, generated objects), so a
// large generated city is moved through rather than copied once per level of its tree.
bool expand_tree(json obj, const json& templates, json& out, Checker& ck, const std::string& where,
                 const std::filesystem::path& assets_dir, int depth = 0) {
    // Once a limit is passed, each remaining sibling returns here at once, so the limit is
    // reported once and not for every object still waiting.
    if (ck.over) return false;
    if (depth > kMaxObjectDepth) {
        ck.fail(where, "objects nest deeper than " + std::to_string(kMaxObjectDepth) +
                           " levels (a template that contains itself?)");
        ck.over = true;
        return false;
    }
    // Counted before the object is expanded, so a tree that fans out stops while it is being made.
    // Written and generated objects count alike, and the 100,001st is refused.
    if (++ck.objects > kMaxObjects) {
        ck.fail(where, "the file makes more than " + std::to_string(kMaxObjects) + " objects (templates that fan out?)");
        ck.over = true;
        return false;
    }
    // The common case moves the object; only an object with a template, or something that is no
    // object at all, goes through expand, which copies or reports it.
    if (obj.is_object() && !obj.contains("template")) {
        out = std::move(obj);
    } else if (!expand(obj, templates, out, ck, where)) {
        return false;
    }
    // The children are taken out first so they can be expanded one by one. The key is erased
    // because the move leaves a null behind, which build_spec would report as a bad list.
    json kids;
    const bool had_kids = out.is_object() && out.contains("children");
    if (had_kids) {
        kids = std::move(out["children"]);
        out.erase("children");
    }
    json made_all = json::array();
    bool expanded = false;
    for (auto& [key, expander] : expanders()) {
        if (!out.is_object() || !out.contains(key)) continue;
        json made = json::array();
        std::vector<std::string> problems;
        // An expander gets its key's value and the assets folder and fills the two lists. Its
        // problems go in as they are, without the file and place that fail() adds, so the line
        // after them names the object. The key is removed whether it worked or not.
        expander(out[key], assets_dir, made, problems);
        out.erase(key);
        if (!problems.empty()) {
            for (auto& p : problems) ck.problems.push_back(p);
            ck.fail(where + "." + key, "the generated objects could not be made (the lines above say why)");
            continue;
        }
        // Set even when the expander made nothing; the object then gets an empty list of children.
        expanded = true;
        for (auto& m : made) made_all.push_back(std::move(m));
    }
    if (had_kids && !kids.is_array() && !expanded) {
        out["children"] = std::move(kids);  // left for the object check to report
        return true;
    }
    if (!(had_kids && kids.is_array()) && !expanded) return true;
    json built = json::array();
    size_t i = 0;
    // Generated children pass through the same expansion as written ones, so they may use
    // templates and expanders too. The index goes on over both lists and also counts failures:
    // after two written children, the first generated one is reported as children[2].
    auto one = [&](json& child) {
        json e;
        if (expand_tree(std::move(child), templates, e, ck, where + ".children[" + std::to_string(i) + "]",
                        assets_dir, depth + 1))
            built.push_back(std::move(e));
        ++i;
    };
    if (had_kids && kids.is_array())
        for (json& child : kids) one(child);
    for (json& child : made_all) one(child);
    out["children"] = std::move(built);
    return true;
}

}  // namespace

// Registering a key again replaces its expander. Without one, build_spec reports the key as
// unknown.
void register_object_expander(const std::string& key, ObjectExpander expander) {
    expanders()[key] = std::move(expander);
}

// Converts by the field's declared kind and returns an empty text on success or the reason for
// refusal. out is assigned only once the whole value is good, so it is unchanged after a failure.
// No scene is needed: references remain paths until resolve_refs.
std::string json_to_value(const FieldType& t, const json& j, Value& out) {
    switch (t.kind) {
        case Kind::Bool:
            if (!j.is_boolean()) return "expected true or false";
            out = Value::boolean(j.get<bool>());
            return {};
        case Kind::Int:
            if (!j.is_number_integer()) return "expected a whole number";
            out = Value::integer(j.get<int64_t>());
            return {};
        case Kind::Float:
            if (!j.is_number()) return "expected a number";
            out = Value::number(j.get<double>());
            return {};
        case Kind::Text:
            if (!j.is_string()) return "expected a text";
            out = Value::text(j.get<std::string>());
            return {};
        case Kind::Vec2:
        case Kind::Vec3:
        case Kind::Color:
        case Kind::Rect: {
            if (!j.is_array()) return "expected a list of numbers";
            std::vector<double> n;
            for (auto& e : j) {
                if (!e.is_number()) return "expected a list of numbers";
                n.push_back(e.get<double>());
            }
            // A color may have three or four numbers and keeps as many as were given. [1, 0, 0]
            // passes for a color, but for a rect it gives "expected 4 numbers, got 3".
            size_t want = t.kind == Kind::Vec2 ? 2 : t.kind == Kind::Vec3 ? 3 : 4;
            if (n.size() != want && !(t.kind == Kind::Color && n.size() == 3))
                return "expected " + std::to_string(want) + " numbers, got " + std::to_string(n.size());
            out = Value::numbers(std::move(n));
            return {};
        }
        case Kind::Enum: {
            const EnumInfo* info = t.enumeration();
            if (j.is_string()) {
                if (info && !info->value_of(j.get<std::string>())) {
                    std::string names;
                    for (auto& [n, v] : info->values) names += (names.empty() ? "" : ", ") + n;
                    return "\"" + j.get<std::string>() + "\" is not one of " + names;
                }
                out = Value::text(j.get<std::string>());
                return {};
            }
            // Must come before the integer test, which is also true for unsigned numbers.
            // 18446744073709551615 would otherwise be read as -1 and judged as that value.
            if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(INT64_MAX))
                return std::to_string(j.get<uint64_t>()) + " is out of range";
            if (j.is_number_integer()) {
                if (info)
                    if (std::string why = info->refuses(j.get<int64_t>()); !why.empty()) return why;
                out = Value::integer(j.get<int64_t>());
                return {};
            }
            return "expected an enumeration name";
        }
        case Kind::ObjectRef:
        case Kind::ComponentRef:
            if (j.is_null()) {
                out = Value::none();
                return {};
            }
            // A bare name such as "Gate" is refused: it must say whether it starts at the root
            // ("/") or at the holder ("./").
            if (!j.is_string() || (j.get<std::string>().rfind("/", 0) != 0 && j.get<std::string>().rfind("./", 0) != 0))
                return "expected an object path (\"/Root/Child\" or \"./Child\")";
            out = Value();
            out.type = Value::Type::Ref;
            out.s = j.get<std::string>();
            return {};
        case Kind::AssetRef:
            if (j.is_null()) {
                out = Value::none();
                return {};
            }
            if (!j.is_string()) return "expected an asset name";
            out = Value::asset(j.get<std::string>());
            return {};
        case Kind::List: {
            if (!j.is_array()) return "expected a list";
            std::vector<Value> items;
            for (size_t i = 0; i < j.size(); ++i) {
                Value e;
                // Each level puts its own place in front of the inner message, so a bad third item
                // in a record's field "points" reads "points: [2]: expected a number".
                if (std::string err = json_to_value(*t.element, j[i], e); !err.empty())
                    return "[" + std::to_string(i) + "]: " + err;
                items.push_back(std::move(e));
            }
            out = Value::list(std::move(items));
            return {};
        }
        case Kind::Record: {
            if (!j.is_object()) return "expected a record (a JSON object)";
            if (!t.record) return "record type is not registered";
            std::vector<std::pair<std::string, Value>> fields;
            // Only the fields present in the file go into the value; the missing ones are not
            // filled in here.
            for (auto& [k, v] : j.items()) {
                const FieldInfo* f = t.record->find(k);
                if (!f) return "\"" + k + "\" is not a field of " + t.record->name;
                Value e;
                if (std::string err = json_to_value(f->type, v, e); !err.empty()) return k + ": " + err;
                fields.emplace_back(k, std::move(e));
            }
            out = Value::record(std::move(fields));
            return {};
        }
        case Kind::Any:
            // Integers are tested before numbers in general, since is_number() is true for both: 3
            // stays an integer and 3.0 becomes a float. A plain text stays a text here, which is
            // why a reference needs the {"ref": PATH} form.
            if (j.is_boolean()) out = Value::boolean(j.get<bool>());
            else if (j.is_number_integer()) out = Value::integer(j.get<int64_t>());
            else if (j.is_number()) out = Value::number(j.get<double>());
            else if (j.is_string()) out = Value::text(j.get<std::string>());
            else if (j.is_object() && j.contains("ref") && j["ref"].is_string()) {
                out = Value();
                out.type = Value::Type::Ref;
                out.s = j["ref"].get<std::string>();
            } else if (j.is_null()) out = Value::none();
            else return "expected a number, a bool, a text or {\"ref\": PATH}";
            return {};
    }
    return "unsupported field";
}

// The counterpart of check_refs for live objects: it replaces each path with the handle of the
// object or component found. It stops at the first failure, when earlier items of a list or record
// may already hold handles, so a value that failed should not be used.
std::string resolve_refs(const FieldType& t, Value& v, SceneObject* holder) {
    if (v.type == Value::Type::Ref && v.ref.index == 0) {
        std::string p = holder ? absolute(v.s, holder->path()) : v.s;
        SceneObject* o = engine().find(p);
        if (!o) return "no object at \"" + p + "\"";
        if (t.kind == Kind::ComponentRef) {
            const TypeInfo* want = t.component_type();
            Component* c = nullptr;
            // The first component that fits is taken, in the object's own order. A wanted base
            // type accepts a derived component, and without a wanted type the first component of
            // the object will do.
            for (auto& comp : o->components())
                if (!want || want->is_instance(comp.get())) {
                    c = comp.get();
                    break;
                }
            if (!c) return "\"" + p + "\" has no " + (want ? want->name : std::string("component"));
            v.ref = c->handle();
        } else {
            v.ref = o->handle();
        }
        return {};
    }
    if (v.type == Value::Type::List) {
        const FieldType& et = t.element ? *t.element : t;
        for (size_t i = 0; i < v.items.size(); ++i)
            if (auto err = resolve_refs(et, v.items[i], holder); !err.empty()) return err;
    } else if (v.type == Value::Type::Record && t.record) {
        for (auto& [k, fv] : v.fields)
            if (const FieldInfo* f = t.record->find(k))
                if (auto err = resolve_refs(f->type, fv, holder); !err.empty()) return err;
    }
    return {};
}

namespace {

// Runs the steps in a fixed order: gather templates, expand the roots, collect paths, build specs.
// Broken JSON or a missing object list stops it at once; other problems are collected and make the
// result null at the end.
std::shared_ptr<SceneData> parse_checked(const std::string& text, const std::string& file, const std::string& name,
                                         int index, const std::filesystem::path& include_dir, Checker& ck) {
    auto finish = [&]() -> std::shared_ptr<SceneData> { return nullptr; };
    json doc;
    try {
        doc = parse_json(text);
    } catch (const json::parse_error& e) {
        ck.fail("byte " + std::to_string(e.byte), std::string("broken JSON: ") + e.what());
        return finish();
    }
    if (!doc.is_object()) {
        ck.fail("$", "a scene file must be a JSON object with \"objects\"");
        return finish();
    }
    json templates = json::object();
    if (doc.contains("include")) {
        if (!doc["include"].is_array()) ck.fail("$.include", "must be a list of file names");
        else
            for (size_t i = 0; i < doc["include"].size(); ++i) {
                const json& inc = doc["include"][i];
                std::string w = "$.include[" + std::to_string(i) + "]";
                if (!inc.is_string()) {
                    ck.fail(w, "must be a file name");
                    continue;
                }
                std::string rel = inc.get<std::string>();
                // Joining an absolute path to a directory with "/" would discard the directory,
                // hence the second test. The first looks for two dots anywhere in the text, so a
                // name like "a..b.json" is refused as well.
                if (rel.find("..") != std::string::npos || rel.rfind("/", 0) == 0) {
                    ck.fail(w, "must be a path inside the assets folder");
                    continue;
                }
                std::string err;
                auto txt = read_file(include_dir / rel, &err);
                if (!txt) {
                    ck.fail(w, err);
                    continue;
                }
                try {
                    json t = parse_json(*txt);
                    if (!t.contains("templates") || !t["templates"].is_object()) {
                        ck.fail(w, rel + " must hold {\"templates\": {...}}");
                        continue;
                    }
                    // Includes are merged in list order, and the file's own templates after them.
                    // For equal names the later one replaces the earlier one whole, so a scene can
                    // redefine an included template.
                    for (auto& [k, v] : t["templates"].items()) templates[k] = v;
                } catch (const json::parse_error& e) {
                    ck.fail(w, rel + ": broken JSON: " + e.what());
                }
            }
    }
    if (doc.contains("templates")) {
        if (!doc["templates"].is_object()) ck.fail("$.templates", "must map names to objects");
        else
            for (auto& [k, v] : doc["templates"].items()) templates[k] = v;
    }
    for (auto& [k, v] : doc.items())
        if (k != "templates" && k != "include" && k != "objects" && k != "comment")
            ck.fail("$." + k, "unknown key (a scene takes include, templates, objects)");
    if (!doc.contains("objects") || !doc["objects"].is_array()) {
        ck.fail("$.objects", "a scene needs a list of objects");
        return finish();
    }
    // A root that fails leaves an empty object in its place, so expanded[i] still matches
    // objects[i] and later messages name the right index. The loop that builds the specs skips
    // these.
    std::vector<json> expanded;
    for (size_t i = 0; i < doc["objects"].size(); ++i) {
        json e;
        if (expand_tree(std::move(doc["objects"][i]), templates, e, ck, "$.objects[" + std::to_string(i) + "]",
                        include_dir))
            expanded.push_back(std::move(e));
        else
            expanded.push_back(json::object());
    }
    std::set<std::string> paths;
    std::map<std::string, std::vector<std::string>> types;
    for (auto& e : expanded)
        if (e.is_object()) collect_paths(e, "", paths, types);
    RefCheck rc{&paths, &types};
    auto data = std::make_shared<SceneData>();
    data->name = name;
    data->build_index = index;
    data->file = file;
    for (size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i].empty()) continue;
        ObjectSpec desc;
        if (build_spec(expanded[i], "", desc, rc, ck, "$.objects[" + std::to_string(i) + "]"))
            data->roots.push_back(std::move(desc));
    }
    if (!ck.problems.empty()) return finish();
    return data;
}

}  // namespace

// Logs each problem and, if the caller gave a list, replaces its content with them. On success
// that list is not touched, so the returned pointer is what tells whether the parse worked.
std::shared_ptr<SceneData> parse_scene_text(const std::string& text, const std::string& file, const std::string& name,
                                            int index, std::vector<std::string>* problems,
                                            const std::filesystem::path& include_dir) {
    Checker ck{file, {}};
    std::shared_ptr<SceneData> data;
    try {
        data = parse_checked(text, file, name, index, include_dir, ck);
    } catch (const json::exception& e) {
        // Every value is type-checked before use; this only keeps a check missed somewhere from
        // ending the program instead of refusing the file.
        ck.fail("$", std::string("unexpected content: ") + e.what());
        data = nullptr;
    }
    if (!data || !ck.problems.empty()) {
        for (auto& p : ck.problems) log_error("{}", p);
        if (problems) *problems = ck.problems;
        return nullptr;
    }
    return data;
}

std::shared_ptr<SceneData> load_scene_file(const std::filesystem::path& file, const std::string& name, int index,
                                           std::atomic<float>* progress) {
    std::string err;
    auto text = read_file(file, &err);
    if (!text) {
        log_error("{}: {}", file.string(), err);
        return nullptr;
    }
    if (progress) progress->store(0.3f);
    // Includes are looked up two levels above the scene file: for "assets/scenes/town.json" that
    // is "assets". Scene files must therefore sit exactly one folder below the assets folder.
    // Progress reaches 0.9 even when the parse fails, so it does not signal success.
    auto d = parse_scene_text(*text, file.string(), name, index, nullptr, file.parent_path().parent_path());
    if (progress) progress->store(0.9f);
    return d;
}

namespace {
// The value is a copy, because resolve_refs writes handles into it while the SceneData is const
// and can be instantiated again. The component and field are borrowed and must stay alive until
// instantiate_scene is through its list.
struct PendingField {
    Component* comp;
    const FieldInfo* field;
    Value value;
};

// Creates an object, its components and then its children, depth first. Field values and enabled
// flags are only noted in the two lists, as a field may refer to an object that has not been
// created yet.
SceneObject& build_object(const ObjectSpec& s, SceneObject* parent, std::vector<PendingField>& pending,
                          std::vector<std::pair<Component*, bool>>& enables) {
    SceneObject& o = engine().create_object(s.name, parent);
    o.set_tag(s.tag);
    o.set_layer(s.layer);
    o.transform().set_local_position(s.position);
    o.transform().set_local_rotation(s.rotation);
    o.transform().set_local_scale(s.scale);
    for (auto& cs : s.components) {
        Component* c = o.add_component_deferred(*cs.type);
        enables.emplace_back(c, cs.enabled);
        for (auto& [f, v] : cs.fields) pending.push_back({c, f, v});
    }
    for (auto& ch : s.children) build_object(ch, &o, pending, enables);
    if (!s.active) o.set_active(false);
    return o;
}
}  // namespace

// Builds all roots, then resolves and sets the fields, then applies the enabled flags. A field
// that fails is logged and the rest go on, so false means that some fields were not set; the
// objects already built stay.
bool instantiate_scene(const SceneData& data, Scene& scene) {
    std::vector<PendingField> pending;
    std::vector<std::pair<Component*, bool>> enables;
    for (auto& r : data.roots) build_object(r, nullptr, pending, enables);
    bool ok = true;
    for (auto& p : pending) {
        std::string err = resolve_refs(p.field->type, p.value, &p.comp->object());
        // Reached only when the references resolved, so a field is not set from a value that still
        // holds a path. The setter can refuse the value with a text of its own, which is logged
        // the same way.
        if (err.empty()) err = p.field->set(p.comp->type()->self(p.comp), p.value);
        if (!err.empty()) {
            log_error("{}: {} on {}: {}", data.file.string(), p.field->name, p.comp->object().path(), err);
            ok = false;
        }
    }
    // The enabled flag is set without hooks: nothing is running yet.
    for (auto& [c, on] : enables)
        if (!on) c->set_enabled(false);
    return ok;
}

}  // namespace rv
