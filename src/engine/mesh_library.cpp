/*
 * Keeps a process-wide table of meshes by name behind one mutex. Publishing swaps a shared
 * pointer, so a holder of the replaced mesh keeps it alive until it lets go.
 */
#include "engine/mesh_library.hpp"

#include <mutex>
#include <unordered_map>

namespace rv {
namespace {

struct Library {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const GeneratedMesh>> meshes;
};

Library& library() {
    // Built on first use; C++ makes that initialisation thread-safe.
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

}  // namespace rv
