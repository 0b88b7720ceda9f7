/*
 * Runs parsed expressions against the loaded scenes. An evaluator takes the steps in order and
 * moves a cursor from its start to an object, a component or a value; each step works on what the
 * one before it left there, and the first error ends the walk with the expression's text in front.
 * The three entry points at the end share this walk and differ in the final cursors they accept
 * and in whether a type may be looked for below the named object. Searches for components leave
 * out those that wait to be destroyed, alone or with an ancestor.
 */
#include "app/harness/resolver.hpp"

#include <string>
#include <typeinfo>
#include <unordered_map>

#include "app/harness/value_text.hpp"
#include "engine/engine.hpp"
#include "engine/reflect.hpp"
#include "engine/render/render_components.hpp"

namespace rv::script {

namespace {

// An object counts as going when any ancestor has a destroy request, even if it has none itself.
// Null gives false.
bool going(const SceneObject* o) {
    for (; o; o = o->parent())
        if (o->destroy_requested()) return true;
    return false;
}

bool live(const Component& c) {
    // has_object() has to come first, since object() is used right after it.
    return !c.destroy_requested() && c.has_object() && !going(&c.object());
}

Component* component_on(const SceneObject& o, const TypeInfo& t) {
    // Where several components match, the first in the object's own order wins.
    for (auto& c : o.components())
        if (t.is_instance(c.get()) && live(*c)) return c.get();
    return nullptr;
}

// Depth first, the object itself first.
Component* component_below(const SceneObject& o, const TypeInfo& t) {
    if (Component* c = component_on(o, t)) return c;
    for (auto& ch : o.children())
        if (!ch->destroy_requested())
            if (Component* c = component_below(*ch, t)) return c;
    return nullptr;
}

SceneObject* child_of(const SceneObject& o, const Step& s) {
    // A name beats a position: "/Root/3" finds a child named "3" if there is one, else the fourth
    // child.
    if (SceneObject* c = o.find_child(s.name)) return c;
    // The index is -1 for a name that is not all digits or is too long a number, so such a step
    // ends without a child.
    if (s.index >= 0 && size_t(s.index) < o.child_count()) {
        SceneObject* c = o.child(size_t(s.index));
        if (!c->destroy_requested()) return c;
    }
    return nullptr;
}

// The kind tells which members count: object for Object, object and pseudo for Pseudo, component
// for Component and AnimatorBools, value for Value. Members left from earlier steps are not
// cleared, so check the kind before reading one. A Component cursor with a null component stands
// for a static read.
struct Cursor {
    enum class Kind { Start, Object, Component, Pseudo, Value, AnimatorBools };
    Kind kind = Kind::Start;
    SceneObject* object = nullptr;
    Component* component = nullptr;
    Pseudo pseudo = Pseudo::None;
    Value value;
};

class Evaluator {
  public:
    Evaluator(Engine& e, const Expr& x, bool descend) : e_(e), x_(x), descend_(descend) {}

    std::string run(Cursor& c) {
        // An expression without steps leaves the cursor at Start, which every entry point refuses.
        const auto& st = x_.steps;
        for (size_t i = 0; i < st.size(); ++i) {
            std::string err;
            switch (st[i].kind) {
                case Step::Kind::Root:
                    // Passes i by reference, because root() also consumes the child steps that
                    // follow it.
                    err = root(c, i);
                    break;
                case Step::Kind::Child:
                    err = child(c, st[i]);
                    break;
                case Step::Kind::Type:
                    err = type(c, st, i);
                    break;
                case Step::Kind::Member:
                    err = member(c, st[i]);
                    break;
                case Step::Kind::Index:
                    err = index(c, st[i]);
                    break;
                case Step::Kind::Key:
                    err = key(c, st[i]);
                    break;
            }
            if (!err.empty()) return x_.text + ": " + err;
        }
        return {};
    }

  private:
    // Root and the child steps after it: the first loaded scene where the whole path exists wins.
    std::string root(Cursor& c, size_t& i) {
        const auto& st = x_.steps;
        size_t last = i;
        while (last + 1 < st.size() && st[last + 1].kind == Step::Kind::Child) ++last;
        std::string deepest = "/" + st[i].name;
        // The furthest step at which a path broke off, counted from the root; it serves only the
        // error message.
        size_t best = 0;
        for (Scene* s : e_.loaded_scenes())
            for (auto& r : s->roots()) {
                if (r->name() != st[i].name || r->destroy_requested()) continue;
                SceneObject* o = r.get();
                size_t k = i + 1;
                for (; k <= last && o; ++k) {
                    SceneObject* next = child_of(*o, st[k]);
                    // For "/A/B/C" with no C, the walk breaks at the second step after the root:
                    // best becomes 2, deepest "/A/B", and the message reads "/A/B has no child C".
                    if (!next && k - i > best) {
                        best = k - i;
                        deepest = o->path();
                    }
                    o = next;
                }
                if (o) {
                    c.kind = Cursor::Kind::Object;
                    c.object = o;
                    // Leaves i on the last step used, so the loop in run() goes on with the one
                    // after it.
                    i = last;
                    return {};
                }
            }
        // A root that matched but broke off gives at least 1, so zero means that no root has this
        // name.
        if (best == 0) return "no object at /" + st[i].name;
        return deepest + " has no child " + st[i + best].name;
    }

    // Makes the cursor stand on an object, so that a child or type step can follow a component or
    // a field holding a reference.
    std::string to_object(Cursor& c) {
        switch (c.kind) {
            case Cursor::Kind::Object:
                return {};
            case Cursor::Kind::Component:
                // The component is not null here: type() sets a null one only when a static member
                // step comes next, and that step turns the cursor into a value.
                c.object = &c.component->object();
                c.kind = Cursor::Kind::Object;
                return {};
            case Cursor::Kind::Value: {
                if (c.value.type != Value::Type::Ref)
                    return "expected a reference to an object, got " + format_value(c.value);
                // If the look-up gives null, both casts below give null too, and the reference is
                // reported as none.
                Object* o = handle_table().get(c.value.ref);
                if (auto* so = dynamic_cast<SceneObject*>(o))
                    c.object = so;
                else if (auto* comp = dynamic_cast<Component*>(o); comp && comp->has_object())
                    c.object = &comp->object();
                else
                    return "the reference is none";
                if (going(c.object)) return "the reference is none (its object is being destroyed)";
                c.kind = Cursor::Kind::Object;
                return {};
            }
            default:
                return "expected an object";
        }
    }

    // Serves child steps after a type or a reference; those right after a root were already taken
    // by root().
    std::string child(Cursor& c, const Step& s) {
        if (auto err = to_object(c); !err.empty()) return err;
        SceneObject* ch = child_of(*c.object, s);
        if (!ch) return c.object->path() + " has no child " + s.name;
        c.object = ch;
        return {};
    }

    std::string type(Cursor& c, const std::vector<Step>& st, size_t i) {
        const Step& s = st[i];
        // s.type is not null at the start, because the parser refuses Transform and SceneObject
        // there.
        if (c.kind == Cursor::Kind::Start) {
            // A static reads without an instance.
            if (i + 1 < st.size() && st[i + 1].kind == Step::Kind::Member)
                if (const FieldInfo* f = s.type->find_field(st[i + 1].name); f && f->is_static) {
                    c.kind = Cursor::Kind::Component;
                    c.component = nullptr;
                    // Without an instance there is no component to ask for its type, so
                    // component_member() takes it from here.
                    static_type_ = s.type;
                    return {};
                }
            auto all = live_instances(e_, *s.type);
            if (all.empty()) return "no live " + s.name + " in the loaded scenes";
            // Picking one of several would make a script depend on the scene's order, so this is
            // an error. With six instances it lists four paths and then "...".
            if (all.size() > 1) {
                std::string where;
                for (size_t k = 0; k < all.size() && k < 4; ++k)
                    where += (k ? ", " : "") + all[k]->object().path();
                if (all.size() > 4) where += ", ...";
                return s.name + " is ambiguous: " + std::to_string(all.size()) + " live instances (" + where +
                       "); name one as REF:" + s.name;
            }
            c.kind = Cursor::Kind::Component;
            c.component = all[0];
            return {};
        }
        if (auto err = to_object(c); !err.empty()) return err;
        // The object stays in the cursor, as pseudo_member() reads from it.
        if (s.pseudo != Pseudo::None) {
            c.kind = Cursor::Kind::Pseudo;
            c.pseudo = s.pseudo;
            return {};
        }
        Component* comp = component_on(*c.object, *s.type);
        // The object itself comes first; only types marked as the engine's are then looked for in
        // its children, and only if the entry point allows it.
        if (!comp && descend_ && s.type->engine) comp = component_below(*c.object, *s.type);
        if (!comp) return c.object->path() + " has no " + s.name;
        c.kind = Cursor::Kind::Component;
        c.component = comp;
        return {};
    }

    std::string member(Cursor& c, const Step& s) {
        switch (c.kind) {
            case Cursor::Kind::Component:
                return component_member(c, s);
            case Cursor::Kind::Pseudo:
                return pseudo_member(c, s);
            case Cursor::Kind::Value:
                return value_member(c, s);
            default:
                return "\"" + s.name + "\" cannot be read here";
        }
    }

    std::string component_member(Cursor& c, const Step& s) {
        // Uses the type of the component that was found, which can be a class derived from the one
        // the script names.
        const TypeInfo* t = c.component ? c.component->type() : static_type_;
        if (c.component && !t) return "the component has no registered type";
        if (const FieldInfo* f = t->find_field(s.name)) {
            // A static field's getter is called with null, as there is no instance to read.
            void* self = c.component ? t->self(c.component) : nullptr;
            c.value = f->get(self);
            c.kind = Cursor::Kind::Value;
            return {};
        }
        if (!c.component) return t->name + " has no static " + s.name;
        // Registered fields are tried before this, so a type's own field called "enabled" would
        // win.
        if (s.name == "enabled") {
            c.value = Value::boolean(c.component->enabled());
            c.kind = Cursor::Kind::Value;
            return {};
        }
        if (s.name == "bool" && dynamic_cast<Animator*>(c.component)) {
            // Not a value yet: only a [NAME] step can follow, and an expression that stops here is
            // refused.
            c.kind = Cursor::Kind::AnimatorBools;
            return {};
        }
        return t->name + " has no field or property named " + s.name;
    }

    std::string pseudo_member(Cursor& c, const Step& s) {
        SceneObject& o = *c.object;
        auto vec = [](Vec3 v) { return Value::numbers({v.x, v.y, v.z}); };
        Value v;
        if (c.pseudo == Pseudo::Transform) {
            if (s.name == "position")
                v = vec(o.transform().position());
            else if (s.name == "local_position")
                v = vec(o.transform().local_position());
            else if (s.name == "forward")
                v = vec(o.transform().forward());
            else if (s.name == "rotation") {
                Quat q = o.transform().rotation();
                // The w part comes last and has no name in value_member(), so a script reads it as
                // [3].
                v = Value::numbers({q.x, q.y, q.z, q.w});
            } else
                return "Transform has no property " + s.name;
        } else {
            if (s.name == "name")
                v = Value::text(o.name());
            else if (s.name == "tag")
                v = Value::text(o.tag());
            else if (s.name == "layer")
                v = Value::integer(o.layer());
            else if (s.name == "active")
                v = Value::boolean(o.active_in_hierarchy());
            else if (s.name == "active_self")
                v = Value::boolean(o.active_self());
            else if (s.name == "path")
                v = Value::text(o.path());
            else
                return "SceneObject has no property " + s.name;
        }
        c.value = std::move(v);
        c.kind = Cursor::Kind::Value;
        return {};
    }

    std::string value_member(Cursor& c, const Step& s) {
        Value& v = c.value;
        if (v.type == Value::Type::Record) {
            if (const Value* f = v.field(s.name)) {
                // The field lies inside v, so it is copied out first; assigning it to v directly
                // would overwrite the record while reading from it.
                Value copy = *f;
                v = std::move(copy);
                return {};
            }
            return "the record has no field " + s.name;
        }
        if (v.type == Value::Type::List && s.name == "count") {
            v = Value::integer(int64_t(v.items.size()));
            return {};
        }
        if (v.type == Value::Type::Numbers) {
            // Vectors, rectangles and colours are all plain runs of numbers here, so "z", "width"
            // and "b" each read item 2. The size check turns "a" on a value of three numbers into
            // an error.
            static const std::pair<const char*, size_t> parts[] = {{"x", 0},     {"y", 1},      {"z", 2},
                                                                   {"width", 2}, {"height", 3}, {"r", 0},
                                                                   {"g", 1},     {"b", 2},      {"a", 3}};
            for (auto& [n, k] : parts)
                if (s.name == n && k < v.nums.size()) {
                    v = Value::number(v.nums[k]);
                    return {};
                }
        }
        return "\"" + s.name + "\" cannot be read from " + format_value(v);
    }

    std::string index(Cursor& c, const Step& s) {
        if (c.kind == Cursor::Kind::Value && c.value.type == Value::Type::List) {
            // The cast cannot wrap, since the parser gives index steps only numbers from zero up.
            if (size_t(s.index) >= c.value.items.size())
                return "index " + std::to_string(s.index) + " is past the end of a list of " +
                       std::to_string(c.value.items.size());
            // Copied out first for the same reason as a record's field: the item lives inside the
            // value it replaces.
            Value item = c.value.items[size_t(s.index)];
            c.value = std::move(item);
            return {};
        }
        if (c.kind == Cursor::Kind::Value && c.value.type == Value::Type::Numbers) {
            if (size_t(s.index) >= c.value.nums.size())
                return "index " + std::to_string(s.index) + " is past the end";
            c.value = Value::number(c.value.nums[size_t(s.index)]);
            return {};
        }
        return "[" + std::to_string(s.index) + "] needs a list";
    }

    std::string key(Cursor& c, const Step& s) {
        if (c.kind != Cursor::Kind::AnimatorBools) return "[" + s.name + "] needs Animator.bool";
        // The static cast relies on component_member(), which enters this state only after a
        // dynamic cast to Animator succeeded.
        c.value = Value::boolean(static_cast<Animator*>(c.component)->get_bool(s.name));
        c.kind = Cursor::Kind::Value;
        return {};
    }

    Engine& e_;
    const Expr& x_;
    bool descend_;
    const TypeInfo* static_type_ = nullptr;
};

}  // namespace

std::vector<Component*> live_instances(Engine& engine, const TypeInfo& type) {
    // An `until` asks this every frame, over every component of a whole city: whether a concrete
    // class is one of TYPE never changes, so each pair is cast once and remembered.
    // Keyed by the full name, which outlives a registry built anew (a test's own, a restart's).
    // A class's type_info is one object, so its address is the key (hashing type_index hashes the name).
    static std::unordered_map<std::string, std::unordered_map<const std::type_info*, bool>> known;
    auto& is = known[type.full_name];
    std::vector<Component*> out;
    engine.for_each_component([&](Component& c) {
        // The false is a placeholder: the cast on the next line fills it in the first time this
        // class is seen for this type.
        auto [it, fresh] = is.try_emplace(&typeid(c), false);
        if (fresh) it->second = type.is_instance(&c);
        // Whether a component is live can change between calls, so it is asked each time and never
        // remembered.
        if (it->second && live(c)) out.push_back(&c);
    });
    return out;
}

// Accepts an object, a component or a reference to either; a component stands for the object it
// sits on. Use out only when the returned string is empty, since the last check on a reference
// comes after out has been set.
std::string resolve_object(Engine& engine, const Expr& x, SceneObject*& out) {
    Cursor c;
    Evaluator ev(engine, x, true);
    if (auto err = ev.run(c); !err.empty()) return err;
    if (c.kind == Cursor::Kind::Object) {
        out = c.object;
        return {};
    }
    if (c.kind == Cursor::Kind::Value && c.value.type == Value::Type::Ref) {
        Object* o = handle_table().get(c.value.ref);
        if (auto* so = dynamic_cast<SceneObject*>(o))
            out = so;
        else if (auto* comp = dynamic_cast<Component*>(o); comp && comp->has_object())
            out = &comp->object();
        else
            return x.text + ": the reference is none";
        if (going(out)) return x.text + ": the reference is none (its object is being destroyed)";
        return {};
    }
    // A field that holds nothing gets its own message, apart from one that holds something other
    // than a reference.
    if (c.kind == Cursor::Kind::Value && c.value.type == Value::Type::None)
        return x.text + ": the reference is none";
    if (c.kind == Cursor::Kind::Component && c.component) {
        out = &c.component->object();
        return {};
    }
    return x.text + ": does not name an object";
}

std::string resolve_component(Engine& engine, const Expr& x, Component*& out) {
    Cursor c;
    // No search below the object here: the type has to be on the very object that the expression
    // names.
    Evaluator ev(engine, x, false);
    if (auto err = ev.run(c); !err.empty()) return err;
    // Only a type step leaves a component, so a field that refers to one is refused.
    if (c.kind != Cursor::Kind::Component || !c.component) return x.text + ": does not name a component";
    out = c.component;
    return {};
}

std::string resolve_value(Engine& engine, const Expr& x, Value& out) {
    Cursor c;
    Evaluator ev(engine, x, true);
    if (auto err = ev.run(c); !err.empty()) return err;
    switch (c.kind) {
        case Cursor::Kind::Value:
            out = std::move(c.value);
            return {};
        case Cursor::Kind::Object:
            // Objects and components come back as references, the same form as a field that points
            // to them.
            out = Value::reference(c.object->handle());
            return {};
        case Cursor::Kind::Component:
            if (c.component) {
                out = Value::reference(c.component->handle());
                return {};
            }
            break;
        default:
            break;
    }
    // Reached by an expression that ends on a bare Transform or SceneObject, on Animator.bool
    // without a name, or has no steps.
    return x.text + ": does not name a value";
}

}  // namespace rv::script
