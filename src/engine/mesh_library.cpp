#include "engine/mesh_library.hpp"

#include <mutex>
#include <unordered_map>

namespace rv {
namespace {

struct Library {
    std::mutex mutex;
    // A released name maps to null.
    std::unordered_map<std::string, std::shared_ptr<const GeneratedMesh>> meshes;
};

Library& library() {
    static Library l;
    return l;
}

}  // namespace

void publish_mesh(const std::string& name, std::shared_ptr<const GeneratedMesh> mesh) {
    Library& l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.meshes[name] = std::move(mesh);
}

std::shared_ptr<const GeneratedMesh> find_generated_mesh(const std::string& name) {
    Library& l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.meshes.find(name);
    return it == l.meshes.end() ? nullptr : it->second;
}

bool is_generated_mesh(const std::string& name) {
    Library& l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.meshes.count(name) > 0;
}

void release_generated_mesh(const std::string& name) {
    std::shared_ptr<const GeneratedMesh> gone;
    Library& l = library();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        auto it = l.meshes.find(name);
        if (it == l.meshes.end()) return;
        gone = std::move(it->second);
        it->second = nullptr;
    }
    // The vertices are freed here, outside the lock, when this was the last holder.
}

}  // namespace rv
