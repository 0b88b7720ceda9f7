#pragma once
// The 3D renderer on OpenGL 3.3 core. It owns meshes, textures and materials by id and draws one
// frame's list with frustum and per-layer distance culling. A frame of the window's own size (and
// without multisampling) is drawn straight into the window; any other (a render scale, multisampling,
// a hidden window, the harness's screenshots) goes into an off-screen target that present() shows.
// The look (set_look) adds the standing city's baked sun map and a per-frame map of moving shadows
// (docs/look.md).
// Needs a current GL context (Window::open makes one); every call runs on the main thread.
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/render/camera_view.hpp"
#include "engine/render/city_light.hpp"
#include "engine/render/look.hpp"
#include "engine/render/image.hpp"
#include "engine/render/mesh_data.hpp"
#include "engine/render/render_types.hpp"

namespace rv {

// A mesh already in the form its GPU buffers take, made without a GL call (on any thread): uploading
// it is then one copy per buffer, cheap enough to spread over the frames of a load.
struct PreparedMesh {
    std::vector<std::byte> vertices;  // interleaved, the renderer's own vertex layout
    std::vector<std::uint32_t> indices;
    BoundingSphere bounds;
    std::size_t bytes() const { return vertices.size() + indices.size() * sizeof(std::uint32_t); }
};

struct RendererOptions {
    int msaa_samples = -1;  // -1: 4 on a GPU, none on a software rasteriser; 0 turns it off
};

class Renderer {
  public:
    // nullptr plus a one-line reason when the GL context lacks what the renderer needs.
    static std::unique_ptr<Renderer> create(const RendererOptions& options, std::string* reason);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // --- resources ---
    // 0 (and a logged line) for a mesh that fails MeshData::validate().
    MeshId upload_mesh(const MeshData& mesh);
    bool update_mesh(MeshId id, const MeshData& mesh);
    // Null (and a logged line) for a mesh that fails MeshData::validate(). Safe off the main thread.
    static std::shared_ptr<PreparedMesh> prepare_mesh(const MeshData& mesh);
    MeshId upload_prepared(const PreparedMesh& mesh);
    // Writes new vertex colours into an uploaded mesh and leaves the rest of its vertices as they are
    // (one colour per vertex it was uploaded with; false, and nothing written, otherwise).
    bool rewrite_mesh_colors(MeshId id, const std::vector<Color>& colors);
    // The positions of `count` vertices from `first` of an uploaded mesh (empty when out of range),
    // and new positions for them; the rest of each vertex stays as it is.
    std::vector<Vec3> read_mesh_positions(MeshId id, std::size_t first, std::size_t count) const;
    bool write_mesh_positions(MeshId id, std::size_t first, const std::vector<Vec3>& positions);
    void release_mesh(MeshId id);
    BoundingSphere mesh_bounds(MeshId id) const;
    std::size_t mesh_triangles(MeshId id) const;

    TextureId upload_texture(int width, int height, const std::uint8_t* rgba,
                             const TextureOptions& options = {});
    // A stack of `layers` square textures of `size` texels (layer after layer, rows bottom up), sampled
    // by a mesh's uvs and per-vertex layer: the surface detail of merged city geometry.
    TextureId upload_texture_layers(int size, int layers, const std::uint8_t* rgba,
                                    const TextureOptions& options = {});
    // Surface detail on or off: off, every material with a layered texture draws as if it had none
    // (the plain look at the plain cost). On by default.
    void set_surface_detail(bool on);
    bool surface_detail() const;
    // 0 (and a logged line naming the file) when the image cannot be read.
    TextureId load_texture(const std::filesystem::path& png, const TextureOptions& options = {});
    void release_texture(TextureId id);
    // The GL name behind a texture, for the UI painter (0 for none or unknown).
    std::uintptr_t native_texture(TextureId id) const;

    MaterialId create_material(const Material& material);
    bool update_material(MaterialId id, const Material& material);
    const Material* material(MaterialId id) const;

    Environment& environment() { return env_; }

    // --- the look (graphics preset) ---
    void set_look(const LookSettings& look);
    const LookSettings& look() const;
    // The standing city's baked light (its sun map is uploaded once); null drops it.
    void set_city_light(std::shared_ptr<const CityLight> light);
    bool has_city_light() const;
    // Where the map of moving shadows is centred this frame (the player's truck, or what the camera
    // looks at).
    void set_moving_shadow_focus(Vec3 point);

    // --- one frame ---
    // Starts a frame of the given size in pixels (the off-screen target follows it). `time` drives the
    // animated looks (ribbon chevrons); pass the game's clock so runs repeat exactly.
    void begin_frame(int width, int height, float time_seconds);
    // The size of the window's drawable: frames of exactly that size are drawn into the window's own
    // framebuffer. 0 x 0 (the default) keeps every frame off screen.
    void set_window_size(int width, int height);
    // The frame in progress goes straight to the window (read_frame() is then valid until the swap).
    bool drawing_to_window() const;
    void set_camera(const CameraView& camera);
    void draw(const DrawItem& item);
    // The route ribbon through `points`, with the material's colour (or a plain colour).
    void draw_polyline(std::span<const Vec3> points, float width, MaterialId material);
    void draw_polyline(std::span<const Vec3> points, float width, Color color);
    // The spawn look at `position`, `t` seconds after it started (nothing outside its duration).
    void draw_spawn_effect(Vec3 position, float t, Color color, float scale = 1.0f);
    void draw_blob_shadow(Vec3 position, Vec2 half_extents, float yaw_degrees, float opacity = 0.55f);
    // Culls and draws the sky and everything queued. The UI draws on top of the target after this.
    void render_scene();
    // Binds what the UI draws into, at `width` x `height` (the window's drawable). A frame drawn smaller
    // (a render scale below 1) is first scaled up into a target of that size, so that only the 3D view
    // is scaled and the menus and text stay sharp; screenshot() and present() then read that target.
    void begin_overlay(int width, int height);
    // Completes the frame (resolves multisampling); screenshot() and present() read the result.
    void end_frame();
    // Shows the finished frame in the default framebuffer of the current window, scaled to fit.
    void present(int window_width, int window_height);
    // Waits until the GPU has finished everything asked of it (honest frame timings).
    void finish();

    // The last finished frame as a PNG; empty string on success, else a one-line reason. A frame drawn
    // into the window can only be read before the window's buffers are swapped.
    std::string screenshot(const std::filesystem::path& path) const;
    ImageRgba read_frame() const;

    const FrameStats& stats() const { return stats_; }
    // What the renderer holds, for soaks that look for growth: live meshes and textures (each a few GL
    // objects), the ids ever handed out for them (ids are not reused), and materials.
    struct Resources {
        std::size_t meshes = 0, mesh_ids = 0, textures = 0, texture_ids = 0, materials = 0;
    };
    Resources resources() const;
    int frame_width() const { return width_; }
    int frame_height() const { return height_; }
    const std::string& gpu_name() const { return gpu_name_; }
    bool software_renderer() const { return software_; }

    struct Impl;

  private:
    Renderer();
    // Draws this frame's casters into the map of moving shadows (nothing when the look has none).
    void render_moving_shadows();
    std::unique_ptr<Impl> impl_;
    Environment env_;
    FrameStats stats_;
    int width_ = 0, height_ = 0;
    std::string gpu_name_;
    bool software_ = false;
};

}  // namespace rv
