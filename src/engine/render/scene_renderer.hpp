#pragma once
// Draws the live scene each frame: the enabled Camera with the highest depth on an active object (its
// lens and per-layer cull distances), every running MeshRenderer (primitive or built-in model, material
// from the MaterialTable tinted by its colour), the PolylineRenderers as route ribbons and the
// SpawnEffects. Meshes are built once per shape and size and materials once per name and tint, so a
// frame only walks the object tree and queues draws; renderers that stay put are merged into a few
// batches per cell of the world (StaticBatcher). GL-free: it speaks to the Renderer only.
#include <array>
#include <cstring>
#include <filesystem>
#include <deque>
#include <functional>
#include <future>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/mesh_library.hpp"
#include "engine/render/camera_view.hpp"
#include "engine/render/look.hpp"
#include "engine/render/material_table.hpp"
#include "engine/render/render_types.hpp"
#include "engine/render/static_batcher.hpp"
#include "engine/render/surface_textures.hpp"

namespace rv {

class Camera;
class Component;
class Engine;
class Renderer;
struct TypeInfo;
class SceneObject;
struct MeshData;
struct PreparedMesh;
struct SceneData;

// The built-in shapes a MeshRenderer may name. Primitives take `size` in metres ("box" full size,
// "cylinder" diameter x height, "plane" x by z, "sphere" diameter); models take it as a scale.
// nullopt for an unknown name.
std::unique_ptr<MeshData> build_named_mesh(const std::string& name, Vec3 size);

// A material's "texture" naming the city's surface-detail stack (made by code, not read from a file).
inline constexpr const char* kSurfaceTexturesName = "generated:surfaces";
inline constexpr int kSurfaceTextureSize = 256;  // texels per layer side

struct SceneRenderInfo {
    bool has_camera = false;
    int meshes = 0, ribbons = 0, effects = 0;
    CameraView camera;
};

class SceneRenderer {
  public:
    // Reads assets_dir/materials.json; textures come from assets_dir/textures/.
    SceneRenderer(Renderer& renderer, const std::filesystem::path& assets_dir,
                  const StaticBatchSettings& batching = {});
    ~SceneRenderer();

    // Queues the frame's 3D content into the renderer (after Renderer::begin_frame) and draws it
    // (Renderer::render_scene). `time` is the game clock that animates effects.
    SceneRenderInfo render(const Engine& engine, float time);

    MaterialId material(const std::string& name, Color tint);
    // Where generated textures are kept between runs (empty: made at every start, kept nowhere).
    // Set before the first frame: the city's textures are read (or made, the first time) on a thread
    // of their own from then on, so the first level's first frame does not wait for them.
    void set_cache_dir(const std::filesystem::path& dir);
    MeshId mesh(const std::string& name, Vec3 size);
    const MaterialTable& materials() const { return table_; }
    const StaticBatcher& batcher() const { return *batcher_; }
    // Run on a loading thread with a scene as read, before it is taken in: the generated meshes its
    // renderers will draw (the city's cells), not uploaded yet, are made ready for the GPU there, so
    // the scene's first frame finds them uploaded instead of making 900,000 vertices in one frame.
    // The function holds no reference to this renderer.
    std::function<void(const SceneData&)> mesh_preparer();
    // Uploads what the preparer made ready, for up to `budget_seconds` of this frame (at least one
    // mesh); true when nothing is left waiting. Main thread.
    bool upload_prepared(double budget_seconds);
    bool uploads_waiting() const;
    // Another scene renderer has drawn with the renderer: the city's light is set again next frame.
    void forget_light() { light_stale_ = true; }
    // The one scene renderer of a window lets the city's vertices go once they are uploaded: they
    // stay in the renderer's buffers, and what a change of look needs (the colours without the city's
    // occlusion) is kept in a few bytes a vertex. Off by default: a renderer that may be made after
    // another one has let go would find nothing to upload.
    void set_releases_uploaded_meshes(bool on) { releases_uploaded_ = on; }
    // Whether it let any go: whoever made them makes them again for a later renderer.
    bool released_meshes() const { return !released_.empty(); }

  private:
    // Body: a rigid body's type, classified again on every visit (see kind_of).
    enum class Kind : std::uint8_t { Other, Mover, Mesh, Polyline, Spawn, Camera, Body };
    struct Effect {
        Vec3 position;
        float t;
        Color color;
        float scale;
    };
    // One frame's walk over the object tree.
    struct Walk {
        SceneRenderInfo info;
        float time = 0;
        const Engine* engine = nullptr;
        const Camera* camera = nullptr;  // the running one with the highest depth so far
        bool interpolated = false;       // under a body drawn between its last two fixed steps
        std::vector<Effect> effects;
        std::vector<Kind> kinds;  // per component of the objects on the current path
        bool moving_shadows = false;  // the look draws what moves into a shadow map
    };
    // A renderer's mesh name as a record keeps it: inside the record when short (a city's mesh names
    // are), so comparing it each frame reads the renderer's text and not a second block of the heap.
    class NameCopy {
      public:
        bool same(const std::string& s) const {
            if (size_ != kLong) return s.size() == size_ && std::memcmp(s.data(), text_.data(), size_) == 0;
            return s == long_;
        }
        void set(const std::string& s) {
            if (s.size() < text_.size()) {
                size_ = static_cast<std::uint8_t>(s.size());
                std::memcpy(text_.data(), s.data(), s.size());
                long_.clear();
            } else {
                size_ = kLong;
                long_ = s;
            }
        }

      private:
        static constexpr std::uint8_t kLong = 0xFF;
        std::array<char, 46> text_{};
        std::uint8_t size_ = 0;
        std::string long_;
    };
    // What a MeshRenderer's fields resolved to, so a frame does not look its shape up again.
    struct Resolved {
        std::uint32_t generation = 0;  // of the renderer's handle
        NameCopy mesh_name;
        Vec3 size{0};
        std::string material_name;
        Color color;
        MeshId mesh = 0;
        MaterialId material = 0;
        bool generated = false;  // a mesh made by code while loading: merged already
        bool truck = false;      // the old box truck model, which brings its blob shadow
        const std::string* city = nullptr;  // the city a generated mesh belongs to, in cities_
        bool changing = false;   // a generated mesh published again as it changes (kChangingMeshPrefix)
        std::uint64_t seen_frame = 0;
    };

    using MeshKey = std::tuple<std::string, float, float, float>;
    // Shared with the loading threads: meshes made ready and the keys that need no preparing again.
    struct Prepared {
        struct Ready {
            MeshKey key;
            std::shared_ptr<PreparedMesh> mesh;
            bool occluded = false;
            std::vector<VertexRun> hidden;  // the runs left out when it was made
        };
        mutable std::mutex mutex;
        std::deque<Ready> ready;
        std::set<MeshKey> known;  // uploaded, or waiting in `ready`
        std::atomic<bool> city_light{false};  // the look's, as the main thread last saw it
    };

    MeshId upload_ready(Prepared::Ready& r);
    Kind kind_of(const Component& c);
    // A named mesh's geometry, with the baked occlusion of the city in its colours when the look has it.
    std::unique_ptr<MeshData> lit_mesh(const std::string& name, Vec3 size, bool* occluded);
    void update_city_light();
    // Uploads again the generated meshes whose hidden vertex runs changed since they were uploaded.
    void update_hidden_vertices();
    void visit(const SceneObject& obj, const Mat4& parent_world, bool parent_moves, Walk& walk);

    Renderer& renderer_;
    std::filesystem::path assets_dir_;
    std::filesystem::path cache_dir_;
    std::future<SurfaceTextures> surfaces_;  // being read or made; taken by the first city material
    MaterialTable table_;
    std::map<std::tuple<std::string, float, float, float>, MeshId> meshes_;
    std::map<MeshId, std::tuple<std::string, float, float, float>> mesh_shapes_;  // to rebuild geometry
    std::unique_ptr<StaticBatcher> batcher_;
    std::unordered_map<const TypeInfo*, Kind> kinds_;  // component type -> what the walk does with it
    const TypeInfo* last_type_ = nullptr;
    Kind last_kind_ = Kind::Other;
    std::vector<Resolved> resolved_;  // by the renderer's handle index
    std::uint64_t frame_ = 0;
    std::map<std::tuple<std::string, float, float, float, float>, MaterialId> materials_;
    std::map<std::string, TextureId> textures_;
    std::set<std::string> warned_;
    std::string city_key_;  // the city whose light is applied
    // The cities of the generated meshes met (city_key_of), kept once: the walk only compares their
    // addresses, and notes the one drawn this frame.
    std::set<std::string> cities_;
    const std::string* walk_city_ = nullptr;
    LookSettings applied_look_;
    bool light_stale_ = false;
    std::set<MeshId> occluded_;  // meshes uploaded with the city's occlusion in their colours
    std::shared_ptr<Prepared> prepared_ = std::make_shared<Prepared>();
    // A released city mesh's colours before its occlusion: the distinct colours and one index a
    // vertex, so its colours can be written again, with or without the occlusion, to the bit.
    struct ReleasedColors {
        std::vector<Color> palette;
        std::vector<std::uint16_t> index;
        // The positions under each run hidden now, as they were before it was hidden.
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<Vec3>> hidden;
    };
    std::unordered_map<MeshId, ReleasedColors> released_;
    bool releases_uploaded_ = false;
    void release_uploaded(const std::string& name, MeshId id);
    std::map<MeshId, std::vector<VertexRun>> hidden_drawn_;  // generated meshes' runs hidden as uploaded
    std::uint64_t hidden_changes_ = 0;
    // The version of each changing mesh last uploaded (held, so its address is not taken by another).
    std::map<MeshId, std::shared_ptr<const GeneratedMesh>> changing_;
};

}  // namespace rv
