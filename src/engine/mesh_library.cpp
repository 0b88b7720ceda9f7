/*
 * Keeps one process-wide table of meshes by name and a second one of the vertex runs left out of
 * their drawing, both guarded by the same mutex. Readers get shared pointers, so a mesh replaced
 * or released here lives on while someone still holds it. Hides are counted per run, and a change
 * counter moves when the set of hidden runs changes, which a drawer can poll without taking the
 * lock.
 */
#include "engine/mesh_library.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

namespace rv {
namespace {

struct Library {
    std::mutex mutex;
    // A released name maps to null.
    std::unordered_map<std::string, std::shared_ptr<const GeneratedMesh>> meshes;
    // Per mesh: how many times each run (first, count) is hidden now.
    std::unordered_map<std::string, std::map<std::pair<std::uint32_t, std::uint32_t>, int>> hidden;
    // Raised under the mutex but read without it, hence atomic.
    std::atomic<std::uint64_t> changes{0};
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
    // Old runs index the old vertices, so they go; the counter moves only if there were some.
    if (l.hidden.erase(name)) ++l.changes;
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

// Hidden runs stay recorded; it is publishing that clears them.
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

void hide_vertices(const std::string& name, VertexRun run) {
    if (run.count == 0) return;
    Library& l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    // A missing count starts at 0, so the first hide gives 1 and moves the counter, while a second
    // gives 2 and changes nothing drawn. Runs match by exact first and count; overlapping ones are
    // counted apart.
    if (++l.hidden[name][{run.first, run.count}] == 1) ++l.changes;
}

void show_vertices(const std::string& name, VertexRun run) {
    Library& l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto mesh = l.hidden.find(name);
    if (mesh == l.hidden.end()) return;
    auto it = mesh->second.find({run.first, run.count});
    if (it == mesh->second.end()) return;
    // After two hides the first show leaves 1 and stops here. Entries at 0 are erased, so whatever
    // is in the map is hidden.
    if (--it->second > 0) return;
    mesh->second.erase(it);
    if (mesh->second.empty()) l.hidden.erase(mesh);
    ++l.changes;
}

std::vector<VertexRun> hidden_vertices(const std::string& name) {
    Library& l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    std::vector<VertexRun> out;
    if (auto mesh = l.hidden.find(name); mesh != l.hidden.end())
        for (const auto& [run, times] : mesh->second) out.push_back({run.first, run.second});
    return out;
}

std::uint64_t hidden_vertices_changes() {
    return library().changes.load();
}

}  // namespace rv
