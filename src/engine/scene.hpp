#pragma once
// A loaded scene: its name, build index and root objects. Objects marked to survive scene loads live in
// a scene of their own that is never unloaded.
#include <memory>
#include <string>
#include <vector>

#include "engine/scene_object.hpp"

namespace rv {

class Scene {
public:
    Scene(std::string name, int build_index) : name_(std::move(name)), build_index_(build_index) {}
    const std::string& name() const { return name_; }
    int build_index() const { return build_index_; }
    const std::vector<std::unique_ptr<SceneObject>>& roots() const { return roots_; }
    SceneObject* find_root(std::string_view name) const;

private:
    friend class SceneObject;
    friend class Engine;
    std::string name_;
    int build_index_;
    std::vector<std::unique_ptr<SceneObject>> roots_;
};

}  // namespace rv
