#pragma once
// Finds what a REF or VALUE expression names in the running game. Live instances are components not
// destroyed (nor asked to be), on objects active or not. Every failure is one line saying which part of
// the expression did not resolve; nothing here changes the game.
#include <string>
#include <vector>

#include "app/harness/expr.hpp"
#include "engine/value.hpp"

namespace rv {
class Engine;
class SceneObject;
class Component;
struct TypeInfo;
}  // namespace rv

namespace rv::script {

// The live components of a type, in creation order.
std::vector<Component*> live_instances(Engine& engine, const TypeInfo& type);

// An object (REF). A field holding a component reference names that component's object.
std::string resolve_object(Engine& engine, const Expr& x, SceneObject*& out);
// The component that TYPE or REF:TYPE names (on that object itself, never a descendant).
std::string resolve_component(Engine& engine, const Expr& x, Component*& out);
// A value (VALUE); an expression that ends on an object reads as a reference to it.
std::string resolve_value(Engine& engine, const Expr& x, Value& out);

}  // namespace rv::script
