/*
 * Turns C++ members, enumerations, records and member functions into tables of named closures that
 * work on untyped pointers and exchange Values. Codec<F> settles at compile time how one C++ type
 * is described, read and written; the builders wrap member pointers in lambdas that call it, and
 * lists and records recurse into the codecs of their parts. TypeRegistry owns the descriptions and
 * hands out plain pointers to them. Errors travel as strings, empty meaning success, and each
 * outer level puts its index, key or argument number in front, as in "argument 1: points: [2]: x:
 * ...".
 */
#pragma once
// Reflection: one registry of component types. Each type registers its fields and its bindable
// operations by the exact names the game uses; the scene loader, the UI bindings and the automation
// harness all read, write and call through it. Registration is explicit (src/app/type_list.cpp lists
// every type), never through static constructors.
#include <cstdint>
#include <functional>
#include <type_traits>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>
#include <cmath>
#include <limits>
#include <tuple>

#include "engine/component.hpp"
#include "engine/routine.hpp"
#include "engine/math.hpp"
#include "engine/value.hpp"

namespace rv {

enum class Kind { Bool, Int, Float, Text, Vec2, Vec3, Color, Rect, Enum, ObjectRef, ComponentRef, AssetRef, List, Record, Any };

struct EnumInfo;
struct RecordInfo;

// Which of the members below carry meaning depends on kind. The plain pointers refer to
// registry-owned descriptions or to static type_info, so copies are cheap and own nothing but
// their share of element.
struct FieldType {
    // Left implicit so that the codecs can write return {Kind::AssetRef, "clip"}.
    FieldType(Kind k = Kind::Int, std::string ref = {}) : kind(k), ref_type(std::move(ref)) {}
    Kind kind = Kind::Int;
    std::string ref_type;  // ComponentRef: the component type's name; AssetRef: the asset kind
    // Looked up while the field is being registered, so it stays null if the enumeration comes
    // later; cpp_type still identifies the enumeration then.
    const EnumInfo* enum_info = nullptr;
    // Also looked up at field registration, and null if the record was not registered by then.
    // Codec's get and set do not depend on it, because they look the record up again on each call.
    const RecordInfo* record = nullptr;
    // Held by pointer because a type cannot contain itself by value. A vector of vectors of int is
    // described as List, List, Int along this chain.
    std::shared_ptr<FieldType> element;  // List
    const std::type_info* cpp_type = nullptr;  // ComponentRef: the referenced C++ type; Enum: the enum's
    // Enum: its names and numbers (looked up when asked: a record may be registered before them).
    const EnumInfo* enumeration() const;
    std::string describe() const;
    // ComponentRef: the referenced component type (looked up when asked: types register in any order).
    const TypeInfo* component_type() const;
};

// The self pointer must be the address of the exact type the builder was made for, because the
// closures cast it straight back without a check. For a component, TypeInfo::self produces that
// address; static fields ignore it.
struct FieldInfo {
    std::string name;
    FieldType type;
    bool is_static = false;
    // Set for a property without a setter. Its set closure still exists and answers with an error,
    // so callers may call set without testing this flag first.
    bool read_only = false;
    std::function<Value(const void* self)> get;
    // Returns an empty string on success, else what is wrong with the value.
    std::function<std::string(void* self, const Value& v)> set;
};

struct EnumInfo {
    std::string name;
    // Numbers are held as int64_t whatever the underlying type, which is why enumeration() caps
    // the limits of a 64-bit unsigned type.
    std::vector<std::pair<std::string, int64_t>> values;
    // The numbers the enumeration's type can hold; a scene editor stores a value by its number.
    int64_t min = INT32_MIN, max = INT32_MAX;
    // A number without a name is kept as it is where the game gives such a value a meaning (a prompt
    // button that neither closes nor loads does nothing); elsewhere it is refused.
    bool keeps_unnamed = false;
    // Null when no name fits; Codec<E>::get then uses the number's digits as the name.
    const std::string* name_of(int64_t v) const;
    // Null when the name is unknown, which Codec<E>::set turns into a refusal.
    const int64_t* value_of(std::string_view n) const;
    // "" when `v` may be stored in a field of this enumeration, else why not.
    std::string refuses(int64_t v) const;
};

// The field closures expect the address of the record itself. Codec<R> applies them to a live
// record when reading and to a working copy when writing.
struct RecordInfo {
    std::string name;
    std::vector<FieldInfo> fields;
    // The untyped pointer still destroys the record properly, because the shared_ptr remembers the
    // deleter of the type it was made with.
    std::function<std::shared_ptr<void>()> make;  // a default record, for building values
    const FieldInfo* find(std::string_view n) const;
};

struct OpInfo {
    std::string name;
    std::vector<FieldType> params;
    std::vector<std::string> param_types;  // C++-side names for messages ("int", "TextInput")
    // Takes self under the same rule as FieldInfo. An empty string means that the function was
    // called; whatever it returned is dropped.
    std::function<std::string(void* self, const std::vector<Value>& args)> invoke;
};

// Starts out with every hook enabled and no fields; component<T>() narrows the hooks and then lets
// T::reflect fill the tables.
struct TypeInfo {
    std::string name;       // "ApplicationManager"
    std::string full_name;  // "Managers.ApplicationManager"
    bool engine = false;    // an engine component (Camera, Image, ...) rather than a game one
    std::function<std::unique_ptr<Component>()> create;
    // True for classes derived from the registered one as well, since it goes by dynamic_cast.
    std::function<bool(const Component*)> is_instance;
    // Gives the pointer to pass as self to the field and operation closures, or null when the
    // component is not of this type. Don't pass a Component pointer directly: with several base
    // classes the two addresses can differ.
    std::function<void*(Component*)> self;
    uint32_t hooks = HookAll;
    std::vector<FieldInfo> fields;
    std::vector<OpInfo> ops;
    const FieldInfo* find_field(std::string_view n) const;
    const OpInfo* find_op(std::string_view n) const;
};

// Descriptions are handed out by plain pointer or reference and stay valid as more types are
// added. Register each enumeration and record once: a second registration destroys the earlier
// description, which field types may still point at.
class TypeRegistry {
public:
    // Lookup by "Name" or "Namespace.Name".
    const TypeInfo* find(std::string_view name) const;
    const TypeInfo* find(const std::type_info& t) const;
    const std::vector<std::unique_ptr<TypeInfo>>& types() const { return types_; }
    const EnumInfo* find_enum(const std::type_info& t) const;
    const RecordInfo* find_record(const std::type_info& t) const;
    const RecordInfo* find_record(std::string_view name) const;

    template <typename T>
    TypeInfo& component(std::string ns, std::string name, bool engine = false);
    template <typename E>
    EnumInfo& enumeration(std::string name, std::vector<std::pair<std::string, int64_t>> values);
    template <typename R>
    RecordInfo& record(std::string name);

private:
    // Each TypeInfo has its own allocation so that its address survives growth of the vector;
    // by_type_ and callers hold such addresses.
    std::vector<std::unique_ptr<TypeInfo>> types_;
    // Owns nothing; it points into types_.
    std::map<std::type_index, TypeInfo*> by_type_;
    std::map<std::type_index, std::unique_ptr<EnumInfo>> enums_;
    std::map<std::type_index, std::unique_ptr<RecordInfo>> records_;
};

// The codecs have no registry parameter and always ask this one, so enumerations and records must
// be registered here to be found by them.
TypeRegistry& type_registry();

// ---- asset references: a name the services resolve (a material, a sound clip, a GUI skin) ----
struct MaterialRef {
    // An empty name stands for no asset; AssetCodec reads it as a none Value and writes none back
    // as an empty name.
    std::string name;
    bool operator==(const MaterialRef&) const = default;
    explicit operator bool() const { return !name.empty(); }
};
// A distinct type rather than an alias, so that overload and template selection can give each
// asset kind its own Codec.
struct ClipRef {
    std::string name;
    bool operator==(const ClipRef&) const = default;
    explicit operator bool() const { return !name.empty(); }
};
struct SkinRef {
    std::string name;
    bool operator==(const SkinRef&) const = default;
    explicit operator bool() const { return !name.empty(); }
};

// ---- codecs: how a C++ field type reads and writes as a Value ----
template <typename F, typename = void>
struct Codec;  // unsupported types fail to compile at registration

// Marks the types that pass the record codec's class test but have a codec of their own. Leaving
// one out would let two specialisations compete for it.
template <typename T>
struct is_ref_or_list : std::false_type {};
template <typename T>
struct is_ref_or_list<Ref<T>> : std::true_type {};
template <typename T>
struct is_ref_or_list<std::vector<T>> : std::true_type {};
template <>
struct is_ref_or_list<Value> : std::true_type {};

std::string expect_msg(const char* what, const Value& v);

// A value of any kind (a bound operation's arguments).
template <>
struct Codec<Value> {
    // Accepts whatever it is given, so a function with a Value parameter has to check the kind
    // itself.
    static FieldType type() { return {Kind::Any}; }
    static Value get(const Value& v) { return v; }
    static std::string set(Value& f, const Value& v) {
        f = v;
        return {};
    }
};
template <>
struct Codec<bool> {
    static FieldType type() { return {Kind::Bool}; }
    static Value get(const bool& v) { return Value::boolean(v); }
    static std::string set(bool& f, const Value& v) {
        // Numbers are not converted: an integer 1 is refused, not read as true.
        if (v.type != Value::Type::Bool) return expect_msg("true or false", v);
        f = v.b;
        return {};
    }
};
// One codec for all integer types except bool. A value is widened to int64_t first and then tested
// against the limits of the real type, so that nothing is cut off silently.
template <typename I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static FieldType type() { return {Kind::Int}; }
    static Value get(const I& v) { return Value::integer(int64_t(v)); }
    static std::string set(I& f, const Value& v) {
        int64_t x;
        if (v.type == Value::Type::Int) x = v.i;
        // The range test comes first: converting a double beyond 64 bits is undefined.
        else if (v.type == Value::Type::Float && v.f >= -9.2e18 && v.f <= 9.2e18 && v.f == std::trunc(v.f))
            x = int64_t(v.f);
        else return expect_msg("a whole number", v);
        // The lower bound is compared signed and the upper one unsigned, with x > 0 keeping
        // negatives from turning into huge unsigned numbers. For a uint8_t, -1 fails the first
        // test, 256 fails the second, and 255 passes.
        if (x < int64_t(std::numeric_limits<I>::min()) || (x > 0 && uint64_t(x) > uint64_t(std::numeric_limits<I>::max())))
            return "the number " + std::to_string(x) + " is out of range";
        f = I(x);
        return {};
    }
};
template <typename F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static FieldType type() { return {Kind::Float}; }
    static Value get(const F& v) { return Value::number(double(v)); }
    static std::string set(F& f, const Value& v) {
        if (!v.is_number()) return expect_msg("a number", v);
        const double d = v.as_double();
        // Converting a finite double beyond the target's range is undefined, so 1e39 is refused
        // for a float. Infinity and NaN skip this test and are stored as they are.
        if (std::isfinite(d) && std::abs(d) > double(std::numeric_limits<F>::max()))
            return "the number " + std::to_string(d) + " is out of range";
        f = F(d);
        return {};
    }
};
template <>
struct Codec<std::string> {
    static FieldType type() { return {Kind::Text}; }
    static Value get(const std::string& v) { return Value::text(v); }
    static std::string set(std::string& f, const Value& v) {
        if (v.type != Value::Type::Text) return expect_msg("a text", v);
        f = v.s;
        return {};
    }
};
// Callers pass the address of the first member and a count, so the floats must lie one after
// another in the listed order, such as r, g, b, a. Reordering the members of one of these types
// breaks its codec.
std::string numbers_into(const Value& v, float* out, size_t n, const char* what, bool alpha_default = false);
template <>
struct Codec<Vec2> {
    static FieldType type() { return {Kind::Vec2}; }
    static Value get(const Vec2& v) { return Value::numbers({v.x, v.y}); }
    static std::string set(Vec2& f, const Value& v) { return numbers_into(v, &f.x, 2, "a vector of 2 numbers"); }
};
template <>
struct Codec<Vec3> {
    static FieldType type() { return {Kind::Vec3}; }
    static Value get(const Vec3& v) { return Value::numbers({v.x, v.y, v.z}); }
    static std::string set(Vec3& f, const Value& v) { return numbers_into(v, &f.x, 3, "a vector of 3 numbers"); }
};
template <>
struct Codec<Color> {
    static FieldType type() { return {Kind::Color}; }
    static Value get(const Color& c) { return Value::numbers({c.r, c.g, c.b, c.a}); }
    static std::string set(Color& f, const Value& v) { return numbers_into(v, &f.r, 4, "a colour [r,g,b,a]", true); }
};
template <>
struct Codec<Rect> {
    static FieldType type() { return {Kind::Rect}; }
    static Value get(const Rect& r) { return Value::numbers({r.x, r.y, r.width, r.height}); }
    static std::string set(Rect& f, const Value& v) { return numbers_into(v, &f.x, 4, "a rectangle [x,y,width,height]"); }
};
// Shared reading and writing for the asset reference types; the derived codecs add only the asset
// kind.
template <typename A>
struct AssetCodec {
    static std::string set(A& f, const Value& v) {
        if (v.type == Value::Type::None) { f.name.clear(); return {}; }
        // A plain text is accepted beside an asset value. The name is not looked up here, so a
        // misspelt one is stored without an error.
        if (v.type != Value::Type::Text && v.type != Value::Type::Asset) return expect_msg("an asset name", v);
        f.name = v.s;
        return {};
    }
    static Value get(const A& a) { return a.name.empty() ? Value::none() : Value::asset(a.name); }
};
template <>
struct Codec<MaterialRef> : AssetCodec<MaterialRef> {
    static FieldType type() { return {Kind::AssetRef, "material"}; }
};
template <>
struct Codec<ClipRef> : AssetCodec<ClipRef> {
    static FieldType type() { return {Kind::AssetRef, "clip"}; }
};
template <>
struct Codec<SkinRef> : AssetCodec<SkinRef> {
    static FieldType type() { return {Kind::AssetRef, "skin"}; }
};
// Values carry the handle, not the pointer. Each refusal below returns before f is assigned, so a
// failed write leaves the old reference in place.
template <typename T>
struct Codec<Ref<T>> {
    static FieldType type() {
        if constexpr (std::is_same_v<T, SceneObject>) return {Kind::ObjectRef};
        else {
            FieldType t{Kind::ComponentRef};
            // Only the C++ type is noted and ref_type stays empty, because the referenced
            // component may not be registered yet.
            t.cpp_type = &typeid(T);
            return t;
        }
    }
    static Value get(const Ref<T>& r) { return r ? Value::reference(r.handle()) : Value::none(); }
    static std::string set(Ref<T>& f, const Value& v) {
        if (v.type == Value::Type::None) { f.reset(); return {}; }
        if (v.type != Value::Type::Ref) return expect_msg("a reference", v);
        // The handle is resolved at the moment of writing, so the target must already exist when a
        // reference to it is set.
        Object* o = handle_table().get(v.ref);
        if (!o) return "the reference points at nothing";
        // A handle says nothing about the type behind it. Without this test a Ref<T> could be made
        // from the handle of some other class.
        if (!dynamic_cast<T*>(o)) return "the reference points at the wrong kind of thing";
        f = Ref<T>::from_handle(v.ref);
        return {};
    }
};
template <typename E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static FieldType type() {
        FieldType t{Kind::Enum};
        t.enum_info = type_registry().find_enum(typeid(E));
        t.cpp_type = &typeid(E);
        return t;
    }
    static Value get(const E& e) {
        const EnumInfo* info = type_registry().find_enum(typeid(E));
        const std::string* n = info ? info->name_of(int64_t(e)) : nullptr;
        // The Value holds both name and number. A value 7 without a name reads as the name "7"
        // with the number 7.
        return Value::enumeration(n ? *n : std::to_string(int64_t(e)), int64_t(e));
    }
    static std::string set(E& f, const Value& v) {
        const EnumInfo* info = type_registry().find_enum(typeid(E));
        // In a registered enumeration the name decides, for texts and enumeration values alike,
        // and the number beside it is not consulted. An unknown name is refused here and does not
        // fall through to the number below.
        if ((v.type == Value::Type::Text || v.type == Value::Type::Enum) && info) {
            if (const int64_t* x = info->value_of(v.s)) { f = E(*x); return {}; }
            return "\"" + v.s + "\" is not a value of " + info->name;
        }
        if (v.type == Value::Type::Int || v.type == Value::Type::Enum) {
            // Registered enumerations apply their own rule about range and unnamed numbers.
            if (info) {
                if (std::string why = info->refuses(v.i); !why.empty()) return why;
            } else if (v.i < int64_t(std::numeric_limits<std::underlying_type_t<E>>::min()) ||
                       uint64_t(v.i) > uint64_t(std::numeric_limits<std::underlying_type_t<E>>::max())) {
                return std::to_string(v.i) + " is out of range";
            }
            f = E(v.i);
            return {};
        }
        return expect_msg("an enumeration name", v);
    }
};
template <typename E>
struct Codec<std::vector<E>> {
    static FieldType type() {
        FieldType t{Kind::List};
        // Described through the element's own codec, so an element type without a codec stops
        // compilation here.
        t.element = std::make_shared<FieldType>(Codec<E>::type());
        return t;
    }
    static Value get(const std::vector<E>& v) {
        std::vector<Value> out;
        out.reserve(v.size());
        for (auto& e : v) out.push_back(Codec<E>::get(e));
        return Value::list(std::move(out));
    }
    static std::string set(std::vector<E>& f, const Value& v) {
        if (v.type != Value::Type::List) return expect_msg("a list", v);
        // Elements are built afresh, so f keeps its old contents if any element fails. An element
        // record that leaves out a key gets that field's default, not the value from the old
        // element.
        std::vector<E> out(v.items.size());
        for (size_t i = 0; i < v.items.size(); ++i)
            if (auto err = Codec<E>::set(out[i], v.items[i]); !err.empty()) return "[" + std::to_string(i) + "]: " + err;
        f = std::move(out);
        return {};
    }
};
// Records: any other class type registered with TypeRegistry::record<R>.
template <typename R>
struct Codec<R, std::enable_if_t<std::is_class_v<R> && !is_ref_or_list<R>::value &&
                                 std::is_default_constructible_v<R> && std::is_copy_assignable_v<R>>> {
    // Asked again on each use because a record may be registered after the fields that hold it.
    // Null means not registered: get then yields an empty record and set an error.
    static const RecordInfo* info() { return type_registry().find_record(typeid(R)); }
    static FieldType type() {
        FieldType t{Kind::Record};
        t.record = info();
        return t;
    }
    static Value get(const R& r) {
        std::vector<std::pair<std::string, Value>> out;
        if (auto* ri = info())
            for (auto& f : ri->fields) out.emplace_back(f.name, f.get(&r));
        return Value::record(std::move(out));
    }
    // Updates only the keys that are present; fields not mentioned keep their values.
    static std::string set(R& r, const Value& v) {
        const RecordInfo* ri = info();
        if (!ri) return "record type is not registered";
        if (v.type != Value::Type::Record) return expect_msg("a record", v);
        // All changes go to a copy first. With one good key followed by an unknown one, the good
        // one reaches tmp only and r stays as it was.
        R tmp = r;
        for (auto& [k, fv] : v.fields) {
            const FieldInfo* f = ri->find(k);
            if (!f) return "\"" + k + "\" is not a field of " + ri->name;
            if (auto err = f->set(&tmp, fv); !err.empty()) return k + ": " + err;
        }
        r = std::move(tmp);
        return {};
    }
};

// ---- operation arguments ----
// A parameter of a component type (a text input, a dropdown) takes a reference to the real control,
// or a plain value from which the type builds a stand-in control (T::stand_in(const Value&)).
template <typename A>
struct ArgSlot {
    using D = std::remove_cvref_t<A>;
    // The converted argument lives here during the call. For a parameter such as const
    // std::string& this is a plain std::string, since D drops the reference and the const.
    D value{};
    std::string load(const Value& v) { return Codec<D>::set(value, v); }
    // Returns A itself, so for a reference parameter the result refers into this slot. The slot
    // must therefore outlive the call, which call() ensures by keeping its slots in a local tuple.
    A get() { return value; }
    static FieldType type() { return Codec<D>::type(); }
};
template <typename C>
struct ComponentArg {
    C* ptr = nullptr;
    std::unique_ptr<C> stand_in;
    std::string load(const Value& v) {
        if (v.type == Value::Type::Ref) {
            // The cast of a null pointer is null too, so a handle that no longer resolves gives
            // the same message as a wrong type.
            ptr = dynamic_cast<C*>(handle_table().get(v.ref));
            return ptr ? "" : "the argument does not refer to the right kind of control";
        }
        // Compiled only for types that offer stand_in; for the others anything but a reference is
        // an error.
        if constexpr (requires { C::stand_in(v); }) {
            stand_in = C::stand_in(v);
            ptr = stand_in.get();
            return ptr ? "" : expect_msg("a value for the control", v);
        }
        return expect_msg("a reference", v);
    }
    static FieldType type() {
        FieldType t{Kind::ComponentRef};
        t.cpp_type = &typeid(C);
        return t;
    }
};
// get() may be used only after load() succeeded, since ptr is null until then.
template <typename C>
    requires std::is_base_of_v<Component, C>
struct ArgSlot<C&> : ComponentArg<C> {
    C& get() { return *this->ptr; }
};
// The function receives a non-null pointer: load() reports an error whenever it ends without a
// control, so no argument value stands for null.
template <typename C>
    requires std::is_base_of_v<Component, C>
struct ArgSlot<C*> : ComponentArg<C> {
    C* get() { return this->ptr; }
};

// Handed to T::reflect, where the calls can be chained. The closures it makes capture member
// pointers, not the builder, so the builder may go away after registration.
template <typename T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}
    // C is deduced apart from T because naming an inherited member gives a pointer to a member of
    // the base class. The constraint still ties C to T.
    template <typename F, typename C>
        requires std::is_base_of_v<C, T>
    TypeBuilder& field(std::string name, F C::*member) {
        FieldInfo f;
        f.name = std::move(name);
        f.type = Codec<F>::type();
        f.get = [member](const void* s) { return Codec<F>::get(static_cast<const T*>(s)->*member); };
        f.set = [member](void* s, const Value& v) { return Codec<F>::set(static_cast<T*>(s)->*member, v); };
        info_.fields.push_back(std::move(f));
        return *this;
    }
    // The closures keep var itself, so it must stay alive as long as the registry. The self
    // argument is ignored.
    template <typename F>
    TypeBuilder& static_field(std::string name, F* var) {
        FieldInfo f;
        f.name = std::move(name);
        f.type = Codec<F>::type();
        f.is_static = true;
        f.get = [var](const void*) { return Codec<F>::get(*var); };
        f.set = [var](void*, const Value& v) { return Codec<F>::set(*var, v); };
        info_.fields.push_back(std::move(f));
        return *this;
    }
    // A computed property; without a setter it is read-only.
    template <typename F>
    TypeBuilder& property(std::string name, std::function<F(const T&)> getter,
                          std::function<void(T&, const F&)> setter = {}) {
        // The getter runs on each read, and its result is converted by F's codec like an ordinary
        // field.
        FieldInfo f;
        f.name = std::move(name);
        f.type = Codec<F>::type();
        f.read_only = !setter;
        f.get = [getter](const void* s) { return Codec<F>::get(getter(*static_cast<const T*>(s))); };
        if (setter)
            f.set = [setter](void* s, const Value& v) {
                // The setter gets a complete new value and runs only if the conversion succeeded.
                // For a record type, keys left out take their defaults here, not the current
                // values as they do in field().
                F tmp{};
                if (auto err = Codec<F>::set(tmp, v); !err.empty()) return err;
                setter(*static_cast<T*>(s), tmp);
                return std::string();
            };
        else
            f.set = [](void*, const Value&) { return std::string("the property is read-only"); };
        info_.fields.push_back(std::move(f));
        return *this;
    }
    // Deduces the parameter list from the member function pointer and makes one ArgSlot per
    // parameter. A const member function does not match this signature.
    template <typename R, typename C, typename... A>
        requires std::is_base_of_v<C, T>
    TypeBuilder& op(std::string name, R (C::*fn)(A...)) {
        OpInfo o;
        o.name = std::move(name);
        (o.params.push_back(ArgSlot<A>::type()), ...);
        o.invoke = [fn](void* s, const std::vector<Value>& args) -> std::string {
            // Must come before call(), which indexes args by parameter position without a bounds
            // check.
            if (args.size() != sizeof...(A))
                return "takes " + std::to_string(sizeof...(A)) + " argument(s), got " + std::to_string(args.size());
            return call(static_cast<T*>(s), fn, args, std::index_sequence_for<A...>{});
        };
        info_.ops.push_back(std::move(o));
        return *this;
    }
    TypeInfo& info() { return info_; }

private:
    // Expands the parameter list twice with the same indices: first to load the slots from left to
    // right, then to pass them to the function.
    template <typename R, typename C, typename... A, size_t... I>
    static std::string call(T* self, R (C::*fn)(A...), const std::vector<Value>& args, std::index_sequence<I...>) {
        std::tuple<ArgSlot<A>...> slots;
        std::string err;
        // Keeps the first error and skips the remaining arguments. With no parameters the fold
        // below is empty, hence maybe_unused.
        [[maybe_unused]] auto load_one = [&](auto& slot, size_t i) {
            if (!err.empty()) return;
            std::string e = slot.load(args[i]);
            if (!e.empty()) err = "argument " + std::to_string(i + 1) + ": " + e;
        };
        (load_one(std::get<I>(slots), I), ...);
        // The function is not entered unless every argument was converted, so a bad call has no
        // partial effect.
        if (!err.empty()) return err;
        if constexpr (std::is_same_v<R, Routine>) {
            // A routine returned to a caller that does not start it never runs, as in the scene editor.
            Routine r = (self->*fn)(std::get<I>(slots).get()...);
            (void)r;
        } else {
            (void)(self->*fn)(std::get<I>(slots).get()...);
        }
        return {};
    }
    TypeInfo& info_;
};

// The counterpart of TypeBuilder for records, with plain fields only. The member pointer must
// belong to R itself; one that names a base class member is not deduced.
template <typename R>
class RecordBuilder {
public:
    explicit RecordBuilder(RecordInfo& info) : info_(info) {}
    template <typename F>
    RecordBuilder& field(std::string name, F R::*member) {
        FieldInfo f;
        f.name = std::move(name);
        f.type = Codec<F>::type();
        f.get = [member](const void* s) { return Codec<F>::get(static_cast<const R*>(s)->*member); };
        f.set = [member](void* s, const Value& v) { return Codec<F>::set(static_cast<R*>(s)->*member, v); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

private:
    RecordInfo& info_;
};

// Registers T and returns its description, so the caller can still adjust it. Call it once per
// type: a second call adds another entry to types_ and redirects the lookup by C++ type to it.
template <typename T>
TypeInfo& TypeRegistry::component(std::string ns, std::string name, bool engine) {
    auto info = std::make_unique<TypeInfo>();
    info->name = name;
    info->full_name = ns.empty() ? name : ns + "." + name;
    info->engine = engine;
    info->hooks = hook_mask_of<T>();
    // Taken before the unique_ptr moves into types_; the object itself does not move.
    TypeInfo* raw = info.get();
    info->create = [raw]() -> std::unique_ptr<Component> { return std::make_unique<T>(); };
    info->is_instance = [](const Component* c) { return dynamic_cast<const T*>(c) != nullptr; };
    // The cast to T comes before the one to void*, so the address is that of the T object the
    // closures expect.
    info->self = [](Component* c) -> void* { return static_cast<void*>(dynamic_cast<T*>(c)); };
    types_.push_back(std::move(info));
    by_type_[std::type_index(typeid(T))] = raw;
    // reflect is optional. One whose parameter does not accept TypeBuilder<T>& is passed over
    // without a compile error, and the type then has no fields or operations. By now the type is
    // already listed, so reflect can look it up.
    if constexpr (requires(TypeBuilder<T>& b) { T::reflect(b); }) {
        TypeBuilder<T> b(*raw);
        T::reflect(b);
    }
    return *raw;
}

template <typename E>
EnumInfo& TypeRegistry::enumeration(std::string name, std::vector<std::pair<std::string, int64_t>> values) {
    auto& slot = enums_[std::type_index(typeid(E))];
    slot = std::make_unique<EnumInfo>();
    slot->name = std::move(name);
    slot->values = std::move(values);
    using U = std::underlying_type_t<E>;
    // The limits come from the underlying type, not from the listed values: an enumeration over
    // uint8_t gets 0 to 255.
    slot->min = int64_t(std::numeric_limits<U>::min());
    slot->max = uint64_t(std::numeric_limits<U>::max()) > uint64_t(INT64_MAX) ? INT64_MAX
                                                                             : int64_t(std::numeric_limits<U>::max());
    // The caller can use the reference to set keeps_unnamed.
    return *slot;
}

template <typename R>
RecordInfo& TypeRegistry::record(std::string name) {
    // The slot is in the map before R::reflect runs, so a record holding a list of its own type
    // finds this description. Map references stay valid if reflect registers further records.
    auto& slot = records_[std::type_index(typeid(R))];
    slot = std::make_unique<RecordInfo>();
    slot->name = std::move(name);
    slot->make = [] { return std::static_pointer_cast<void>(std::make_shared<R>()); };
    if constexpr (requires(RecordBuilder<R>& b) { R::reflect(b); }) {
        RecordBuilder<R> b(*slot);
        R::reflect(b);
    }
    return *slot;
}

}  // namespace rv
