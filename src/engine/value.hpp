#pragma once
// Value: what reflection reads from and writes to a field, an operation's argument, a scene file's
// field or a harness literal. Fat but simple; it is never on the per-frame path.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/handle.hpp"

namespace rv {

struct Value {
    enum class Type { None, Bool, Int, Float, Text, Numbers, Ref, Asset, Enum, List, Record };
    Type type = Type::None;
    bool b = false;
    int64_t i = 0;
    double f = 0;
    std::string s;               // Text, Asset name, Enum name, and for Ref an unresolved path
    std::vector<double> nums;    // Numbers: vectors, colours, rectangles
    Handle ref;                  // Ref: object or component
    std::vector<Value> items;    // List
    std::vector<std::pair<std::string, Value>> fields;  // Record

    // Declared here and defined below the struct: a member that is a list of (name, Value) pairs cannot
    // have its copies and destructor made while Value itself is still incomplete (clang refuses).
    Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    static Value none();
    static Value boolean(bool v);
    static Value integer(int64_t v);
    static Value number(double v);
    static Value text(std::string v);
    static Value numbers(std::vector<double> v);
    static Value reference(Handle h);
    static Value asset(std::string name);
    static Value enumeration(std::string name, int64_t v);
    static Value list(std::vector<Value> v);
    static Value record(std::vector<std::pair<std::string, Value>> v);

    bool is_number() const { return type == Type::Int || type == Type::Float; }
    double as_double() const { return type == Type::Int ? double(i) : type == Type::Float ? f : type == Type::Bool ? (b ? 1 : 0) : 0; }
    const Value* field(std::string_view name) const {
        for (auto& [k, v] : fields)
            if (k == name) return &v;
        return nullptr;
    }
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

inline Value Value::none() { return {}; }
inline Value Value::boolean(bool v) { Value x; x.type = Type::Bool; x.b = v; return x; }
inline Value Value::integer(int64_t v) { Value x; x.type = Type::Int; x.i = v; return x; }
inline Value Value::number(double v) { Value x; x.type = Type::Float; x.f = v; return x; }
inline Value Value::text(std::string v) { Value x; x.type = Type::Text; x.s = std::move(v); return x; }
inline Value Value::numbers(std::vector<double> v) { Value x; x.type = Type::Numbers; x.nums = std::move(v); return x; }
inline Value Value::reference(Handle h) { Value x; x.type = Type::Ref; x.ref = h; return x; }
inline Value Value::asset(std::string name) { Value x; x.type = Type::Asset; x.s = std::move(name); return x; }
inline Value Value::enumeration(std::string name, int64_t v) { Value x; x.type = Type::Enum; x.s = std::move(name); x.i = v; return x; }
inline Value Value::list(std::vector<Value> v) { Value x; x.type = Type::List; x.items = std::move(v); return x; }
inline Value Value::record(std::vector<std::pair<std::string, Value>> v) { Value x; x.type = Type::Record; x.fields = std::move(v); return x; }

}  // namespace rv
