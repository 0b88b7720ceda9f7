// Copying an object tree: the structure first, then the fields (so references inside the tree can be
// pointed at the copies), then one activation that runs the lifecycle as for a freshly loaded object.
#include <map>


#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/reflect.hpp"

namespace rv {
namespace {

struct HandleLess {
    bool operator()(const Handle& a, const Handle& b) const {
        return a.index != b.index ? a.index < b.index : a.generation < b.generation;
    }
};
using HandleMap = std::map<Handle, Handle, HandleLess>;

struct CopyPlan {
    HandleMap remap;  // source object or component -> its copy
    std::vector<std::pair<const Component*, Component*>> components;
    std::vector<std::pair<SceneObject*, bool>> actives;  // copies and the source's own active flag
};

void remap_refs(Value& v, const HandleMap& remap) {
    if (v.type == Value::Type::Ref) {
        auto it = remap.find(v.ref);
        if (it != remap.end()) v.ref = it->second;
    }
    for (Value& item : v.items) remap_refs(item, remap);
    for (auto& [name, field] : v.fields) remap_refs(field, remap);
}

}  // namespace

SceneObject& Engine::copy_object(const SceneObject& source, Vec3 position, Quat rotation, SceneObject* parent) {
    CopyPlan plan;
    auto build = [&](auto& self, const SceneObject& src, SceneObject* under) -> SceneObject& {
        SceneObject& copy = create_object(src.name(), under);
        // Held inactive until everything is in place; the root's own flag is set last.
        copy.active_ = false;
        copy.set_tag(src.tag());
        copy.set_layer(src.layer());
        copy.transform().set_local_position(src.transform().local_position());
        copy.transform().set_local_rotation(src.transform().local_rotation());
        copy.transform().set_local_scale(src.transform().local_scale());
        plan.remap[src.handle()] = copy.handle();
        plan.actives.emplace_back(&copy, src.active_self());
        for (const auto& c : src.components()) {
            if (c->destroy_requested()) continue;
            if (!c->type()) {
                log_warning("copy of {}: a component of an unlisted type is left out", src.path());
                continue;
            }
            Component* cc = copy.add_component_deferred(*c->type());
            plan.remap[c->handle()] = cc->handle();
            plan.components.emplace_back(c.get(), cc);
        }
        for (const auto& ch : src.children())
            if (!ch->destroy_requested()) self(self, *ch, &copy);
        return copy;
    };
    SceneObject& root = build(build, source, parent);
    root.transform().set_position(position);
    root.transform().set_rotation(rotation);

    for (auto& [src, copy] : plan.components) {
        const TypeInfo& ti = *src->type();
        const void* from = ti.self(const_cast<Component*>(src));
        void* to = ti.self(copy);
        for (const FieldInfo& f : ti.fields) {
            if (f.is_static || f.read_only) continue;
            Value v = f.get(from);
            remap_refs(v, plan.remap);
            if (std::string err = f.set(to, v); !err.empty())
                log_warning("copy of {}: {}.{} not copied: {}", source.path(), ti.name, f.name, err);
        }
        // Not running yet: the flag is set without hooks.
        if (!src->enabled()) copy->set_enabled(false);
    }
    // Every copy but the root gets its own flag back now; while the root is held inactive no hook runs.
    for (size_t i = 1; i < plan.actives.size(); ++i) plan.actives[i].first->active_ = plan.actives[i].second;
    if (source.active_self()) root.set_active(true);
    return root;
}

SceneObject& copy_object(const SceneObject& source, Vec3 position, Quat rotation, SceneObject* parent) {
    return engine().copy_object(source, position, rotation, parent);
}

}  // namespace rv
