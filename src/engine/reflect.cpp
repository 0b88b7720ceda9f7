/*
 * Answers lookups over the registered type, enum and record descriptions, and words the messages
 * for values that don't fit them. Lookups return pointers into the descriptions, with null for not
 * found, so callers must test before use. The checking functions work the other way round: they
 * return an empty string on success and the complaint otherwise. Field types resolve their enum or
 * component through the one shared registry at the time of the call, so an answer depends on what
 * is registered by then.
 */
#include "engine/reflect.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace rv {

TypeRegistry& type_registry() {
    static TypeRegistry r;
    return r;
}

const TypeInfo* find_type_info(const std::type_info& t) { return type_registry().find(t); }

const TypeInfo* TypeRegistry::find(std::string_view name) const {
    // Either the short or the full name matches, so when two types share a short name the first in
    // the list wins; the full name tells them apart only if no earlier entry matches it.
    for (auto& t : types_)
        if (t->name == name || t->full_name == name) return t.get();
    return nullptr;
}

const TypeInfo* TypeRegistry::find(const std::type_info& t) const {
    auto it = by_type_.find(std::type_index(t));
    return it == by_type_.end() ? nullptr : it->second;
}

const EnumInfo* TypeRegistry::find_enum(const std::type_info& t) const {
    auto it = enums_.find(std::type_index(t));
    return it == enums_.end() ? nullptr : it->second.get();
}

const RecordInfo* TypeRegistry::find_record(const std::type_info& t) const {
    auto it = records_.find(std::type_index(t));
    return it == records_.end() ? nullptr : it->second.get();
}

const RecordInfo* TypeRegistry::find_record(std::string_view name) const {
    for (auto& [k, r] : records_)
        if (r->name == name) return r.get();
    return nullptr;
}

const FieldInfo* TypeInfo::find_field(std::string_view n) const {
    for (auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}

const OpInfo* TypeInfo::find_op(std::string_view n) const {
    for (auto& o : ops)
        if (o.name == n) return &o;
    return nullptr;
}

const FieldInfo* RecordInfo::find(std::string_view n) const {
    for (auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}

const std::string* EnumInfo::name_of(int64_t v) const {
    // When several names share one number, the first listed is the one reported.
    for (auto& [n, x] : values)
        if (x == v) return &n;
    return nullptr;
}

std::string EnumInfo::refuses(int64_t v) const {
    // The range is tested before anything else, so it binds even an enum that keeps unnamed
    // numbers: with a range of 0 to 255, 300 is refused either way, while an unnamed 7 passes only
    // if keeps_unnamed is set.
    if (v < min || v > max)
        return std::to_string(v) + " cannot be held by " + name + " (its numbers run from " + std::to_string(min) +
               " to " + std::to_string(max) + ")";
    if (keeps_unnamed || name_of(v)) return {};
    std::string names;
    for (auto& [n, x] : values) names += (names.empty() ? "" : ", ") + n + " " + std::to_string(x);
    return std::to_string(v) + " is not a value of " + name + " (" + names + ")";
}

// Returns a pointer rather than the number, since 0 or a negative can be a real value and could
// not also mean an unknown name.
const int64_t* EnumInfo::value_of(std::string_view name) const {
    for (auto& [n, x] : values)
        if (n == name) return &x;
    return nullptr;
}

const EnumInfo* FieldType::enumeration() const {
    if (kind != Kind::Enum) return nullptr;
    // A C++ type takes precedence: if it isn't registered the result is null, with no fallback to
    // enum_info.
    if (cpp_type) return type_registry().find_enum(*cpp_type);
    return enum_info;
}

const TypeInfo* FieldType::component_type() const {
    return cpp_type ? type_registry().find(*cpp_type) : nullptr;
}

std::string FieldType::describe() const {
    switch (kind) {
        case Kind::Bool: return "a bool";
        case Kind::Int: return "an int";
        case Kind::Float: return "a number";
        case Kind::Text: return "a text";
        case Kind::Vec2: return "a vector of 2 numbers";
        case Kind::Vec3: return "a vector of 3 numbers";
        case Kind::Color: return "a colour";
        case Kind::Rect: return "a rectangle";
        case Kind::Enum: return enumeration() ? "a value of " + enumeration()->name : "an enumeration";
        case Kind::ObjectRef: return "an object path";
        case Kind::ComponentRef: {
            const TypeInfo* t = component_type();
            return "a path to an object with " + (t ? t->name : std::string("a component"));
        }
        case Kind::AssetRef: return "a " + ref_type + " name";
        case Kind::List: return "a list";
        case Kind::Record: return record ? "a " + record->name + " record" : "a record";
        case Kind::Any: return "a value";
    }
    return "a value";
}

static std::string describe_value(const Value& v) {
    switch (v.type) {
        case Value::Type::None: return "nothing";
        case Value::Type::Bool: return v.b ? "true" : "false";
        case Value::Type::Int: return std::to_string(v.i);
        case Value::Type::Float: return fmt::format("{}", v.f);
        case Value::Type::Text: return "the text \"" + v.s + "\"";
        case Value::Type::Numbers: return std::to_string(v.nums.size()) + " numbers";
        case Value::Type::Ref: return "a reference";
        case Value::Type::Asset: return "the asset " + v.s;
        case Value::Type::Enum: return v.s;
        case Value::Type::List: return "a list";
        case Value::Type::Record: return "a record";
    }
    return "a value";
}

std::string expect_msg(const char* what, const Value& v) {
    return std::string("expected ") + what + ", got " + describe_value(v);
}

std::string numbers_into(const Value& v, float* out, size_t n, const char* what, bool alpha_default) {
    if (v.type != Value::Type::Numbers) return expect_msg(what, v);
    size_t have = v.nums.size();
    // With alpha_default one missing last number is accepted: for n = 4, both 3 and 4 numbers
    // pass, 2 or 5 don't.
    if (have != n && !(alpha_default && have == n - 1)) return expect_msg(what, v);
    // Finite numbers too big for a float, such as 1e39, are refused here; infinities and NaN pass
    // through. Checking all of them before the first write leaves out untouched on failure.
    for (size_t i = 0; i < have && i < n; ++i)
        if (std::isfinite(v.nums[i]) && std::abs(v.nums[i]) > double(std::numeric_limits<float>::max()))
            return expect_msg(what, v);
    // Only the allowed missing last slot gets the 1.0, so 0.2, 0.4, 0.6 with n = 4 ends in 1.0.
    for (size_t i = 0; i < n; ++i) out[i] = i < have ? float(v.nums[i]) : 1.0f;
    return {};
}

}  // namespace rv
