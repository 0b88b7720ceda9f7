#pragma once
// Merges the draws that stay put into a few meshes per look, layer and cell of the world, so a city
// view costs tens of draw calls instead of hundreds (a software rasteriser pays per draw and per
// state change on the main thread). A source counts as settled once its mesh, material, layer and
// world matrix have not changed for a number of frames; any change, or a frame without it (disabled,
// destroyed), takes it out of its batch again and the batch is rebuilt without it. Only opaque looks
// are merged: transparent draws keep their far-to-near order. Lit single-sided batches carry their
// sun and ambient light in the vertex colours (rebuilt when the environment's light changes).
// GL-free: it speaks to the Renderer only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/math.hpp"
#include "engine/render/mesh_data.hpp"
#include "engine/render/render_types.hpp"

namespace rv {

class Renderer;

struct StaticBatchSettings {
    float cell_size = 64;   // metres; a batch covers one cell, so culling stays per cell
    int settle_frames = 8;  // unchanged frames before a source joins a batch
    bool enabled = true;
};

// One draw as the scene describes it this frame.
struct BatchSource {
    std::uint64_t id = 0;  // stable per source (e.g. the component's handle)
    MeshId mesh = 0;
    MaterialId material = 0;
    Mat4 model{1.0f};
    int layer = 0;
    bool may_move = false;  // driven by physics or animation: never merged
    // Already one merged mesh (a city cell): merging it again would only hold a second copy of it.
    bool premerged = false;
};

class StaticBatcher {
  public:
    // `geometry` gives the CPU-side shape of a mesh id (nullptr when unknown: never merged).
    using GeometrySource = std::function<std::unique_ptr<MeshData>(MeshId)>;
    StaticBatcher(Renderer& renderer, GeometrySource geometry, StaticBatchSettings settings = {});
    ~StaticBatcher();
    StaticBatcher(const StaticBatcher&) = delete;
    StaticBatcher& operator=(const StaticBatcher&) = delete;

    void begin_frame();
    // True when the source is drawn as part of a batch this frame (the caller then skips its own draw).
    bool add(const BatchSource& source);
    // Rebuilds the batches whose members changed and queues one draw per batch into the renderer;
    // `cast_shadows` marks those draws as casting into the map of moving shadows.
    void submit(bool cast_shadows = false);
    // Makes the batch look of a material now rather than when a first source of it settles.
    void prepare(MaterialId material) { look_for(material); }
    // Drops every batch (their sources draw one by one until they settle again).
    void clear();

    int batch_count() const { return static_cast<int>(batches_.size()); }
    int batched_sources() const;
    int rebuilds() const { return rebuilds_; }  // batch meshes built since construction

  private:
    // Cell x, cell z, layer, look (the batch material).
    using BatchKey = std::tuple<int, int, int, MaterialId>;
    struct Tracked {
        Mat4 model{1.0f};
        MeshId mesh = 0;
        MaterialId material = 0;
        int layer = 0;
        int still_frames = 0;
        int breaks = 0;  // times it moved after settling: it waits longer before joining again
        std::uint64_t seen_frame = 0;
        bool batched = false;
        BatchKey batch{};
    };
    struct Batch {
        std::vector<std::uint64_t> members;
        MeshId mesh = 0;
        MaterialId material = 0;
        int layer = 0;
        BoundingSphere bounds;
        bool dirty = true;
    };

    MaterialId look_for(MaterialId material);
    BatchKey key_for(const Tracked& t);
    void leave_batch(std::uint64_t id, Tracked& t);
    void rebuild(Batch& b);

    Renderer& renderer_;
    GeometrySource geometry_;
    StaticBatchSettings settings_;
    std::uint64_t frame_ = 0;
    int rebuilds_ = 0;
    std::unordered_map<std::uint64_t, Tracked> tracked_;
    std::map<BatchKey, Batch> batches_;
    // Source material -> the white batch material of its look (0: the look cannot be merged).
    std::unordered_map<MaterialId, MaterialId> looks_;
    std::map<std::tuple<bool, bool, TextureId, float, float, float>, MaterialId> look_materials_;
    std::array<float, 12> lighting_{};  // sun and ambient the batches were lit with
};

}  // namespace rv
