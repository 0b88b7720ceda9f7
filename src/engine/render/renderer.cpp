/*
 * Turns meshes, textures and materials into OpenGL objects and draws a frame from them, with fog,
 * sun shadows, a sky and blended effects. Uploads hand out ids that are a list position plus one,
 * and the draw calls only queue work by those ids. A frame runs begin_frame(), the camera and draw
 * calls, render_scene(), optionally begin_overlay() for a UI of another size, end_frame() and
 * present(). render_scene() first draws the shadows of moving things, then culls and sorts the
 * queue and issues the GL calls. Impl holds the shared state: GL names, the per-frame queues, and
 * whether the frame goes to the window or to an offscreen target.
 */
#include "engine/render/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <glm/gtc/matrix_access.hpp>

#include "engine/log.hpp"
#include "engine/render/culling.hpp"
#include "engine/render/effects.hpp"
#include "engine/render/gl_api.hpp"
#include "engine/render/ribbon.hpp"
#include "engine/render/shader_program.hpp"
#include "engine/render/shaders.hpp"
#include "engine/render/surface_textures.hpp"

namespace rv {

namespace {

// 32 bytes: the city alone is nearly a million vertices, held by the driver for the whole run. The
// normal goes up as signed shorts (the shaders normalise it), the layer as a whole number beside it.
struct Vertex {
    // The members sit at byte offsets 0, 12, 18, 20 and 24 with no padding between them.
    // set_vertex_layout() takes the offsets from here, but its component counts and GL types are
    // written out by hand and must change along with a member.
    float position[3];
    std::int16_t normal[3];
    std::int16_t layer;  // of the layered surface texture
    std::uint8_t color[4];
    float uv[2];
};
// The size is the stride in every vertex buffer, and prepare_mesh() copies vertices as raw bytes
// of this size, so a member that brings in padding should stop the build here.
static_assert(sizeof(Vertex) == 32);

// Maps -1..1 to -32767..32767 with rounding: 1 gives 32767, 0.5 gives 16384, and 1.2 is clamped to
// 1 first, so an overlong normal component cannot wrap round to the opposite sign.
std::int16_t to_snorm16(float v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

// The Frame uniform block, laid out as std140 (every member a vec4 or mat4).
struct FrameBlock {
    // The struct is copied into the uniform buffer in one piece, so the order and types here must
    // match the Frame block the shaders declare. Keep to Vec4 and Mat4: std140 aligns a vec3 to 16
    // bytes, which a 12-byte C++ member would not follow.
    Mat4 view_proj;
    Mat4 inv_view_proj;
    Vec4 camera_pos;
    Vec4 sun_dir;
    Vec4 sun_color;
    Vec4 sky_ambient;
    Vec4 ground_ambient;
    Vec4 fog_color;
    Vec4 fog_range;
    Vec4 sky_zenith;
    Vec4 sky_horizon;
    Vec4 sky_ground;
    Mat4 sun_map;
    Vec4 moving_rect;
    Vec4 shadow_params;
};

Vec4 v4(Color c) {
    return {c.r, c.g, c.b, c.a};
}

// Rounds to the nearest step: 0.5 * 255 + 0.5 = 128. Values above 1 saturate at 255, which is why
// light baked into vertex colours has to be scaled down before it gets here.
std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Packs one vertex and fills in the defaults for arrays the mesh leaves empty. A non-empty array
// is indexed without a check, so the mesh must have passed validate(), which sees to it that the
// arrays agree in length.
Vertex vertex_of(const MeshData& m, std::size_t i) {
    Vertex v{};
    const Vec3 p = m.positions[i];
    const Vec3 n = m.normals.empty() ? Vec3(0, 1, 0) : m.normals[i];
    const Color c = m.colors.empty() ? Color{} : m.colors[i];
    const Vec2 uv = m.uvs.empty() ? Vec2(0, 0) : m.uvs[i];
    v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z;
    v.normal[0] = to_snorm16(n.x), v.normal[1] = to_snorm16(n.y), v.normal[2] = to_snorm16(n.z);
    v.color[0] = to_byte(c.r), v.color[1] = to_byte(c.g), v.color[2] = to_byte(c.b),
    v.color[3] = to_byte(c.a);
    v.uv[0] = uv.x, v.uv[1] = uv.y;
    // Rounded rather than truncated, so a layer stored as 2.9999 still becomes 3.
    v.layer = m.layers.empty() ? std::int16_t(0) : static_cast<std::int16_t>(std::lround(m.layers[i]));
    return v;
}

// Each layer of a stack of square RGBA textures halved by averaging 2 x 2 texels (an odd side drops
// its last row and column).
void half_layers(const std::vector<std::uint8_t>& in, int size, int layers, std::vector<std::uint8_t>& out) {
    // An odd side rounds down, the same rule GL uses for mip sizes: 5 gives 2, and the fifth row
    // and column are not read.
    const int h = size / 2;
    out.assign(std::size_t(h) * h * layers * 4, 0);
    for (int l = 0; l < layers; ++l) {
        const std::uint8_t* src = in.data() + std::size_t(l) * size * size * 4;
        std::uint8_t* dst = out.data() + std::size_t(l) * h * h * 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < h; ++x) {
                // a points at the upper left texel of the 2 x 2 block and b at the one a row
                // further on; adding 4 steps to the right-hand neighbour, as a texel is four
                // bytes.
                const std::uint8_t* a = src + (std::size_t(2 * y) * size + 2 * x) * 4;
                const std::uint8_t* b = a + std::size_t(size) * 4;
                for (int c = 0; c < 4; ++c)
                    dst[(std::size_t(y) * h + x) * 4 + c] = std::uint8_t((a[c] + a[c + 4] + b[c] + b[c + 4] + 2) / 4);
            }
    }
}

// Appends rather than replaces, which lets add_dynamic() gather many small meshes in one array.
// Indices are not touched, so a caller that appends behind other vertices has to shift its own.
void to_vertices(const MeshData& m, std::vector<Vertex>& out) {
    out.reserve(out.size() + m.positions.size());
    for (std::size_t i = 0; i < m.positions.size(); ++i) out.push_back(vertex_of(m, i));
}

// Describes Vertex to the vertex array that is bound now. glVertexAttribPointer also records the
// current GL_ARRAY_BUFFER, so both the vertex array and its buffer must be bound before the call.
// The locations 0 to 4 are position, normal, colour, uv and layer, and the shaders have to use the
// same numbers.
void set_vertex_layout() {
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    // GL_TRUE makes GL scale the shorts back to -1..1, undoing to_snorm16().
    glVertexAttribPointer(1, 3, GL_SHORT, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(4);
    // Not normalised, unlike the normal: layer 3 reaches the shader as 3.0 and not as 3 / 32767.
    glVertexAttribPointer(4, 1, GL_SHORT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, layer)));
}

// Looks for known names of CPU rasterisers anywhere in the driver's renderer string, matching
// case. The answer steers multisampling, texture filtering and how often work is flushed, so a
// missed name costs speed and does not stop anything from drawing.
bool names_software_renderer(const std::string& name) {
    for (const char* s : {"llvmpipe", "softpipe", "swrast", "SwiftShader", "lavapipe", "Software"})
        if (name.find(s) != std::string::npos) return true;
    return false;
}

// The GL objects of one mesh. alive turns false on release while the slot stays in the list,
// because ids are positions and removing a slot would shift the later ones.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ebo = 0;
    GLsizei index_count = 0;
    std::size_t vertex_count = 0;
    BoundingSphere bounds;
    bool alive = false;
};

struct GpuTexture {
    // 0 after release_texture(); Impl::tex() passes that on, and the material then draws without a
    // texture.
    GLuint name = 0;
    int width = 0, height = 0;
    bool layered = false;  // a 2D array: surface detail, sampled by (u, v, layer)
};

// What a material's texture is to the surface shader.
enum Texturing { kFlat = 0, kTextured = 1, kLayered = 2 };

// Alpha covers what is behind in proportion to alpha; Additive adds light on top and does not
// darken.
enum class Blend { Alpha, Additive };

// A piece of per-frame geometry (ribbons, effects, shadows) in the shared stream buffer.
struct DynamicDraw {
    // Counted in indices, not bytes; render_scene() turns it into a byte offset. The range stays
    // right when the draws are sorted, because just these records move and not the index array.
    GLsizei first_index = 0;
    GLsizei index_count = 0;
    int mode = shaders::kModeUnlit;
    Color color;
    Color emissive{0, 0, 0, 1};
    TextureId texture = 0;
    Blend blend = Blend::Alpha;
    int order = 0;  // shadows 0, ribbons 1, effects 2
};

struct Queued {
    // Points into Impl::items, so nothing may be queued between filling these lists and drawing
    // them.
    const DrawItem* item;
    float distance;       // the sort key
    bool moving = false;  // it may catch a moving shadow: its variant looks the moving map up
};

// An opaque thing whose sphere is larger than this and holds the camera is drawn after the nearer
// ones. Its sort key becomes kBackdropOrder plus its radius, far above an ordinary distance in
// metres.
constexpr float kBackdropRadius = 150;  // metres
constexpr float kBackdropOrder = 1e7f;
// On a software renderer the queue is flushed once this many triangles have been submitted since
// the last flush.
constexpr int kFlushTriangles = 3000;
// The mask is a set of two bits, which gives the values 0 to 3: none, static, moving, both.
constexpr int kShadowMasks = 4;          // SHADOWED: static 1, moving 2
constexpr float kNormalOffset = 0.35f;   // metres
constexpr float kShadowBias = 0.08f;     // metres of height a lookup is raised by

// A tiling noise of a few octaves for the clouds, made once at start-up (no picture files).
std::vector<std::uint8_t> cloud_noise(int size) {
    // Sums four octaves, with 4, 8, 16 and 32 lattice cells per side, each at half the strength of
    // the one before. The fixed seed makes the picture the same on every run.
    std::vector<float> acc(std::size_t(size) * size, 0.0f);
    std::uint32_t seed = 12345;
    auto rnd = [&] {
        // The unsigned arithmetic wraps by design. The top 24 bits are used and divided by 2^24,
        // which gives a value from 0 up to but not including 1.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    float amplitude = 1, total = 0;
    for (int cells = 4; cells <= 32; cells *= 2) {
        std::vector<float> lattice(std::size_t(cells) * cells);
        for (float& v : lattice) v = rnd();
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const float fx = float(x) * float(cells) / float(size), fy = float(y) * float(cells) / float(size);
                const int x0 = int(fx), y0 = int(fy);
                float tx = fx - float(x0), ty = fy - float(y0);
                // Smooths the blend weight so that its slope is zero at the lattice points, which
                // hides the creases a straight blend would leave: 0.25 becomes 0.15625 and 0.5
                // stays 0.5.
                tx = tx * tx * (3 - 2 * tx);
                ty = ty * ty * (3 - 2 * ty);
                // The modulo joins the right edge to the left and the bottom to the top. With 256
                // texels and 4 cells, x = 255 lies in cell 3 and blends towards cell 4, which
                // wraps to 0, so the texture repeats without a seam.
                auto at = [&](int i, int j) { return lattice[std::size_t(j % cells) * cells + std::size_t(i % cells)]; };
                const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
                const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
                acc[std::size_t(y) * size + x] += (a + (b - a) * ty) * amplitude;
            }
        total += amplitude;
        amplitude *= 0.5f;
    }
    std::vector<std::uint8_t> out(acc.size());
    // total is 1 + 0.5 + 0.25 + 0.125 = 1.875, the largest the sum could approach, so dividing by
    // it keeps the result within 0..1.
    for (std::size_t i = 0; i < acc.size(); ++i) out[i] = to_byte(acc[i] / total);
    return out;
}

// Makes a square depth texture whose lookups return the result of a comparison instead of the
// depth. A null texels pointer reserves storage without filling it, which is how the moving-shadow
// map starts out.
GLuint make_depth_texture(int size, GLenum format, const void* texels) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // Rows of 16-bit texels are packed to two bytes. With GL's default alignment of 4, a map with
    // an odd side, such as the one-texel empty map, would be read as if its rows were padded.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage2D(GL_TEXTURE_2D, 0, format, size, size, 0, GL_DEPTH_COMPONENT,
                 format == GL_DEPTH_COMPONENT16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, texels);
    // With a comparison mode set, linear filtering generally blends the results of neighbouring
    // comparisons, which softens shadow edges. A plain, non-mipmap filter is also required because
    // the texture has a single level.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Lit where the point stands at least as high as the map's highest point on its sun ray.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    // Passes when the looked-up height is at least the stored one. A stored 0 therefore means lit
    // for every height, and both the empty map and the cleared moving map rely on this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// The frame of the sun map when no city light is loaded: what moves still casts its shadow.
SunSpace default_sun_space(Vec3 sun) {
    SunSpace s;
    s.sun_direction = glm::normalize(sun);
    // Origin and extent span -1500 to 1500 on both ground axes, and the heights run from -30 to
    // 230.
    s.origin = Vec2(-1500);
    s.extent = 3000;
    s.y_min = -30;
    s.y_max = 230;
    return s;
}

}  // namespace

// Owns the GL objects and the queues of the frame being built. Its members are created and deleted
// with GL calls, so the context must be current when it is used and when it is destroyed.
struct Renderer::Impl {
    RendererOptions options;
    std::vector<GpuMesh> meshes;
    std::vector<GpuTexture> textures;
    // Materials have no release: ids stay valid for the renderer's life, and update_material()
    // changes one in place.
    std::vector<Material> materials;
    // One surface program per look (mode), texturing and sidedness, compiled on first use: a software
    // rasteriser runs every branch of an uber-shader for every pixel, so each variant keeps only its path.
    std::array<std::unique_ptr<ShaderProgram>, 54 * kShadowMasks> surface_variants;
    // Null means that the program GL has bound is not known to be a surface variant. It must be
    // reset whenever other code binds a program, or apply_material() could skip a glUseProgram it
    // needs.
    ShaderProgram* surface = nullptr;                             // the bound variant
    std::unordered_map<const ShaderProgram*, Mat4> model_values;  // u_model as each variant last got it
    ShaderProgram sky;
    ShaderProgram sky_clouds;
    ShaderProgram present;
    ShaderProgram caster;
    GLuint cloud_texture = 0;
    LookSettings look;
    // The standing city's sun map (unit 2) and the map of what moves (unit 3); a 1-texel map stands in
    // for a missing one, so every shadowed variant always has both bound.
    std::shared_ptr<const CityLight> city_light;
    // Follows the city's light when there is one and default_sun_space() otherwise, so moving
    // shadows have a frame to work in either way.
    SunSpace sun_space;
    GLuint sun_map = 0, empty_map = 0;
    int sun_map_size = 0;
    // The sun map of the last light while a look goes without it: a look that brings the same light
    // back finds it uploaded (the driver's copy is freed late, so a new upload each time held two).
    std::shared_ptr<const CityLight> parked_light;
    GLuint parked_map = 0;
    GLuint moving_map = 0, moving_fbo = 0;
    int moving_size = 0;
    Vec3 moving_focus{0, 0, 0};
    // x and y scale and z and w shift a sun-map coordinate into the moving map. Worked out in
    // render_moving_shadows() and handed to the shaders in the Frame block.
    Vec4 moving_rect{0, 0, 0, 0};
    // True when the moving map was drawn for this frame. While it is false, the map's contents and
    // the square's bounds are stale and must not be used.
    bool moving_drawn = false;
    GLuint frame_ubo = 0;
    // The core profile refuses to draw without a vertex array, even for the sky and present
    // passes, which read no vertex attributes.
    GLuint empty_vao = 0;
    GLuint dyn_vao = 0, dyn_vbo = 0, dyn_ebo = 0;

    // With multisampling the scene goes into the msaa buffers and is then resolved into the
    // resolve texture; without it the scene is drawn into the resolve target directly.
    GLuint msaa_fbo = 0, msaa_color = 0, msaa_depth = 0;
    GLuint resolve_fbo = 0, resolve_color = 0, resolve_depth = 0;
    int target_w = 0, target_h = 0;
    // The window-sized picture a scaled frame is blown up into before the UI goes on top.
    GLuint overlay_fbo = 0, overlay_color = 0;
    int overlay_w = 0, overlay_h = 0;
    bool overlaid = false;  // this frame's result is in the overlay target
    bool anisotropy = false;
    bool surface_detail = true;  // layered textures drawn; off: those materials draw flat
    // Frames of the window's own size go straight into its framebuffer: copying a finished frame
    // across costs a software rasteriser as much as drawing a third of the city.
    int window_w = 0, window_h = 0;
    bool direct = false;
    int window_alpha_bits = -1;  // asked once: a window with an alpha channel gets it set to opaque

    CameraView camera;
    float time = 0;
    std::vector<DrawItem> items;
    // The shared stream of this frame's ribbons, effects and blob shadows. The three arrays are
    // filled together by add_dynamic() and emptied in begin_frame().
    std::vector<Vertex> dyn_vertices;
    std::vector<std::uint32_t> dyn_indices;
    std::vector<DynamicDraw> dyn_draws;

    // glDelete calls ignore the name 0, so this also cleans up after a create() that gave up
    // halfway, when some of these objects were not made yet.
    ~Impl() {
        for (GpuMesh& m : meshes) {
            if (!m.alive) continue;
            glDeleteVertexArrays(1, &m.vao);
            glDeleteBuffers(1, &m.vbo);
            glDeleteBuffers(1, &m.ebo);
        }
        for (GpuTexture& t : textures)
            if (t.name) glDeleteTextures(1, &t.name);
        release_targets();
        glDeleteBuffers(1, &frame_ubo);
        glDeleteVertexArrays(1, &empty_vao);
        glDeleteVertexArrays(1, &dyn_vao);
        glDeleteBuffers(1, &dyn_vbo);
        glDeleteBuffers(1, &dyn_ebo);
        glDeleteTextures(1, &cloud_texture);
        glDeleteTextures(1, &sun_map);
        glDeleteTextures(1, &parked_map);
        glDeleteTextures(1, &empty_map);
        release_moving_map();
    }

    void release_moving_map() {
        glDeleteFramebuffers(1, &moving_fbo);
        glDeleteTextures(1, &moving_map);
        moving_fbo = moving_map = 0;
        moving_size = 0;
    }

    bool ensure_moving_map(int size) {
        // A map of the right size is kept from frame to frame; another size frees the old one
        // before making the new.
        if (size == moving_size && moving_fbo) return true;
        release_moving_map();
        if (size <= 0) return false;
        moving_map = make_depth_texture(size, GL_DEPTH_COMPONENT16, nullptr);
        glGenFramebuffers(1, &moving_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, moving_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, moving_map, 0);
        // The framebuffer has depth and no colour, so colour output has to be switched off, or GL
        // 3.3 would report it as incomplete in the check below.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Leaves the window's framebuffer bound, one reason render_scene() binds its own target
        // after the shadow pass and not before.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!ok) {
            log_warning("render: the moving-shadow map ({}x{}) cannot be drawn into; no moving shadows", size, size);
            release_moving_map();
            return false;
        }
        moving_size = size;
        return true;
    }

    // The shadowed variant a lit draw takes this frame (0: none). Only draws that reach into the
    // square of moving shadows pay for its lookup.
    int shadow_mask(bool near_moving) const {
        int m = 0;
        // Both conditions matter: a light whose sun map could not be read is kept, but has no
        // texture. With a static map and a moving one in reach, the mask comes to 1 + 2 = 3.
        if (look.city_light && sun_map) m |= 1;
        if (moving_drawn && near_moving) m |= 2;
        return m;
    }

    // Whether a sphere's shadow-catching surfaces may fall inside the square of moving shadows.
    Vec2 moving_lo{0, 0}, moving_hi{0, 0};
    bool touches_moving(const BoundingSphere& s) const {
        if (!moving_drawn) return false;
        // Compares in the sun's ground coordinates, the same ones the square was laid out in. The
        // reach is widened because the surface is projected along slanting rays: a sphere of
        // radius 2 m counts from 5 m outside the square.
        const Vec2 g = sun_space.ground_point(s.center);
        const float reach = s.radius * 2.5f;
        return g.x + reach >= moving_lo.x && g.y + reach >= moving_lo.y && g.x - reach <= moving_hi.x &&
               g.y - reach <= moving_hi.y;
    }

    // Frees the overlay as well, since its picture comes from these targets. The zeroed names and
    // sizes make the next ensure_targets() build everything anew.
    void release_targets() {
        glDeleteFramebuffers(1, &msaa_fbo);
        glDeleteRenderbuffers(1, &msaa_color);
        glDeleteRenderbuffers(1, &msaa_depth);
        glDeleteFramebuffers(1, &resolve_fbo);
        glDeleteTextures(1, &resolve_color);
        glDeleteRenderbuffers(1, &resolve_depth);
        msaa_fbo = msaa_color = msaa_depth = resolve_fbo = resolve_color = resolve_depth = 0;
        target_w = target_h = 0;
        release_overlay();
    }

    void release_overlay() {
        glDeleteFramebuffers(1, &overlay_fbo);
        glDeleteTextures(1, &overlay_color);
        overlay_fbo = overlay_color = 0;
        overlay_w = overlay_h = 0;
        overlaid = false;
    }

    // Called from begin_overlay(), which leaves the frame's own target in use for the UI when this
    // returns false.
    bool ensure_overlay(int w, int h) {
        if (w == overlay_w && h == overlay_h && overlay_fbo) return true;
        release_overlay();
        glGenFramebuffers(1, &overlay_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, overlay_fbo);
        glGenTextures(1, &overlay_color);
        glBindTexture(GL_TEXTURE_2D, overlay_color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Set explicitly because GL's default minifying filter expects mipmaps; with the single
        // level made here the texture would otherwise be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, overlay_color, 0);
        const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!ok) {
            log_error("render: cannot create a {}x{} UI target", w, h);
            release_overlay();
            return false;
        }
        overlay_w = w;
        overlay_h = h;
        return true;
    }

    // Makes the offscreen buffers of a frame, or keeps them when the size is unchanged. On failure
    // resolve_fbo is 0, has_target() turns false, and the later steps of the frame return without
    // drawing.
    bool ensure_targets(int w, int h) {
        if (w == target_w && h == target_h && resolve_fbo) return true;
        release_targets();
        glGenFramebuffers(1, &resolve_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, resolve_fbo);
        glGenTextures(1, &resolve_color);
        glBindTexture(GL_TEXTURE_2D, resolve_color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolve_color, 0);
        glGenRenderbuffers(1, &resolve_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, resolve_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  resolve_depth);
        bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (ok && options.msaa_samples > 0) {
            GLint max_samples = 0;
            glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
            // Asking for more samples than the driver supports is a GL error, so a request of 8 on
            // a driver that offers 4 becomes 4.
            const GLsizei samples = std::min(options.msaa_samples, static_cast<int>(max_samples));
            glGenFramebuffers(1, &msaa_fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo);
            glGenRenderbuffers(1, &msaa_color);
            glBindRenderbuffer(GL_RENDERBUFFER, msaa_color);
            // Colour format and size equal those of the resolve texture, which GL demands when a
            // multisampled buffer is resolved with a blit.
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaa_color);
            glGenRenderbuffers(1, &msaa_depth);
            glBindRenderbuffer(GL_RENDERBUFFER, msaa_depth);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      msaa_depth);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                // Fall back to the plain target rather than drawing nothing.
                log_warning("render: multisampled target {}x{} incomplete; drawing without multisampling", w,
                            h);
                glDeleteFramebuffers(1, &msaa_fbo);
                glDeleteRenderbuffers(1, &msaa_color);
                glDeleteRenderbuffers(1, &msaa_depth);
                msaa_fbo = msaa_color = msaa_depth = 0;
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!ok) {
            log_error("render: cannot create a {}x{} frame target", w, h);
            release_targets();
            return false;
        }
        target_w = w;
        target_h = h;
        return true;
    }

    // A direct frame uses framebuffer 0, the window's own. Otherwise the multisampled buffer comes
    // first, if there is one.
    GLuint draw_target() const { return direct ? 0 : msaa_fbo ? msaa_fbo : resolve_fbo; }
    bool has_target() const { return direct || resolve_fbo != 0; }

    // Null for 0, an id out of range or a released mesh. The pointer goes into the meshes vector,
    // so a later upload may invalidate it.
    const GpuMesh* mesh(MeshId id) const {
        if (id == 0 || id > meshes.size() || !meshes[id - 1].alive) return nullptr;
        return &meshes[id - 1];
    }
    const Material* mat(MaterialId id) const {
        if (id == 0 || id > materials.size()) return nullptr;
        return &materials[id - 1];
    }
    GLuint tex(TextureId id) const {
        if (id == 0 || id > textures.size()) return 0;
        return textures[id - 1].name;
    }
    // Tells whether the texture is an array, which has to be bound to a different GL target and
    // unit than a plain one.
    bool layered(TextureId id) const { return id != 0 && id <= textures.size() && textures[id - 1].layered; }

    // Adds a mesh to the frame's shared stream and remembers its range. The draw record is taken
    // by value, so a caller can change its copy and queue another draw with it.
    void add_dynamic(const MeshData& m, DynamicDraw d) {
        if (m.indices.empty()) return;
        const auto base = static_cast<std::uint32_t>(dyn_vertices.size());
        to_vertices(m, dyn_vertices);
        d.first_index = static_cast<GLsizei>(dyn_indices.size());
        d.index_count = static_cast<GLsizei>(m.indices.size());
        // The mesh counts its vertices from 0, so its indices move up by the number already in the
        // stream: behind 40 vertices, index 3 becomes 43.
        for (std::uint32_t i : m.indices) dyn_indices.push_back(base + i);
        dyn_draws.push_back(d);
    }

    // sides: 0 one-sided, 1 two-sided, 2 one-sided with the light already in the vertex colours.
    // shadow: the SHADOWED mask (lit looks only).
    ShaderProgram* variant(int mode, int texturing, int sides, int shadow = 0) {
        // Folding settings that make no difference onto one slot avoids compiling the same program
        // several times.
        if (mode != shaders::kModeLit) sides = shadow = 0;  // only the lit look tells the faces apart
        if (mode != shaders::kModeLit && texturing == kLayered) texturing = kFlat;
        // Works as a number with mixed digits: 9 combinations per mode, 3 per texturing, then the
        // shadow mask. Mode 1, layered, prelit, mask 3 gives (9 + 6 + 2) * 4 + 3 = 71. The array
        // has room for modes 0 to 5; a further mode needs a larger array.
        auto& slot = surface_variants[static_cast<std::size_t>((mode * 9 + texturing * 3 + sides) * kShadowMasks +
                                                               shadow)];
        if (slot) return slot.get();
        auto p = std::make_unique<ShaderProgram>();
        // The choices are compiled in as macros, ahead of the shared shader text, because #version
        // has to be the first directive.
        const std::string header = fmt::format(
            "#version 330 core\n#define MODE {}\n#define TEXTURED {}\n#define LAYERED {}\n#define TWO_SIDED "
            "{}\n#define PRELIT {}\n#define WATER_LAYER {}.0\n#define SHADOWED {}\n",
            mode, texturing == kTextured ? 1 : 0, texturing == kLayered ? 1 : 0, sides == 1 ? 1 : 0,
            sides == 2 ? 1 : 0, int(SurfaceLayer::Water), shadow);
        const char* kind = texturing == kTextured ? " textured" : texturing == kLayered ? " layered" : "";
        const std::string error = p->build(fmt::format("surface {}{}{}{}", mode, kind,
                                                       sides == 1   ? " two-sided"
                                                       : sides == 2 ? " prelit"
                                                                    : "",
                                                       shadow ? fmt::format(" shadowed {}", shadow) : ""),
                                           header + shaders::kFrameBlock + shaders::kSurfaceVertex,
                                           header + shaders::kFrameBlock + shaders::kSurfaceFragment);
        if (!error.empty()) {
            // The slot stays empty after a failure, so a later request for the same look tries the
            // build again.
            log_error("render: {}", error);
            return nullptr;
        }
        const GLuint block = glGetUniformBlockIndex(p->id(), "Frame");
        // Binding point 0 is where render_scene() attaches the frame buffer. The index is invalid
        // when the linker dropped an unused block, and there is nothing to connect then.
        if (block != GL_INVALID_INDEX) glUniformBlockBinding(p->id(), block, 0);
        glUseProgram(p->id());
        // Sampler units are part of a program's state, so setting them once after the build is
        // enough. The plain texture and the array have separate units because samplers of
        // different types may not share one in a draw.
        glUniform1i(p->uniform("u_texture"), 0);
        glUniform1i(p->uniform("u_layers"), 1);
        if (shadow) {
            glUniform1i(p->uniform("u_sun_map_texture"), 2);
            glUniform1i(p->uniform("u_moving_map_texture"), 3);
        }
        slot = std::move(p);
        return slot.get();
    }

    void set_model(const Mat4& model) {
        // Batches and per-frame geometry all sit at the identity: a repeated matrix is not sent again,
        // which spares a software driver its constant-buffer update and state check for that draw.
        auto [last, fresh] = model_values.try_emplace(surface, model);
        // Uniforms keep their value in the program, also across frames, so the record per variant
        // stays true even after another variant has been in use.
        if (!fresh && last->second == model) return;
        last->second = model;
        // The inverse transpose keeps normals at right angles to the surface under uneven scale: a
        // model stretched by 2 along x needs the normal's x halved. The shader normalises the
        // result.
        const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(model)));
        glUniformMatrix4fv(surface->uniform("u_model"), 1, GL_FALSE, glm::value_ptr(model));
        glUniformMatrix3fv(surface->uniform("u_normal_matrix"), 1, GL_FALSE, glm::value_ptr(nm));
    }

    // Binds the material's surface variant and sets its uniforms; false when no program could be built.
    bool apply_material(const Material& m, int mode_override = -1, bool near_moving = false) {
        // Three things can leave a material flat: no texture id, a released texture, or a layered
        // texture while surface detail is off.
        GLuint t = tex(m.texture);
        const bool layers = t && layered(m.texture);
        if (layers && !surface_detail) t = 0;
        const int mode =
            mode_override >= 0 ? mode_override : (m.unlit ? shaders::kModeUnlit : shaders::kModeLit);
        const int texturing = !t ? kFlat : layers ? kLayered : kTextured;
        // Two-sided wins over prelit, and an unlit material ignores prelit. Just the lit mode asks
        // for shadows, so the others need no shadowed variants.
        ShaderProgram* p = variant(mode, texturing, m.double_sided ? 1 : (m.prelit && !m.unlit ? 2 : 0),
                                   mode == shaders::kModeLit ? shadow_mask(near_moving) : 0);
        if (!p) return false;
        // Skips the bind when the variant is unchanged. This relies on surface being null or the
        // program that is really bound.
        if (p != surface) glUseProgram(p->id());
        surface = p;
        glUniform4f(surface->uniform("u_base_color"), m.base_color.r, m.base_color.g, m.base_color.b,
                    m.base_color.a);
        glUniform3f(surface->uniform("u_emissive"), m.emissive.r, m.emissive.g, m.emissive.b);
        if (t && layers) {
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D_ARRAY, t);
            // Back to unit 0, because other code here binds textures without choosing a unit
            // first.
            glActiveTexture(GL_TEXTURE0);
        } else if (t) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, t);
        }
        // Culling is set on each call, since the material before this one may have had the other
        // setting.
        if (m.double_sided)
            glDisable(GL_CULL_FACE);
        else
            glEnable(GL_CULL_FACE);
        return true;
    }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

// Checks the context, compiles the fixed programs and makes the shared buffers. Needs a current GL
// context. On failure it returns null, stores the cause in reason if that was given, and the
// half-built renderer is destroyed along the way, taking its GL objects with it.
std::unique_ptr<Renderer> Renderer::create(const RendererOptions& options, std::string* reason) {
    auto fail = [&](std::string why) {
        if (reason) *reason = std::move(why);
        return nullptr;
    };
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Version 3.2 gives 32 and is refused; 3.3 and 4.1 give 33 and 41 and pass.
    if (major * 10 + minor < 33)
        return fail(fmt::format("OpenGL 3.3 is needed, the context offers {}.{}", major, minor));

    std::unique_ptr<Renderer> r(new Renderer());
    Impl& im = *r->impl_;
    im.options = options;
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    r->gpu_name_ = name ? name : "unknown";
    r->software_ = names_software_renderer(r->gpu_name_);
    // Multisampling doubles a software frame's cost; hardware gets it for free.
    if (im.options.msaa_samples < 0) im.options.msaa_samples = r->software_ ? 0 : 4;
    // Anisotropic filtering stalls software rasterisers for seconds; only hardware gets it.
    GLint ext_count = 0;
    // The core profile has no single extension string, so the names are asked for one at a time. A
    // software renderer skips the loop and leaves anisotropy off.
    glGetIntegerv(GL_NUM_EXTENSIONS, &ext_count);
    for (GLint i = 0; i < ext_count && !r->software_; ++i) {
        const auto* ext = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (ext && (std::strcmp(ext, "GL_EXT_texture_filter_anisotropic") == 0 ||
                    std::strcmp(ext, "GL_ARB_texture_filter_anisotropic") == 0))
            im.anisotropy = true;
    }

    const std::string header = "#version 330 core\n";
    std::string error = im.sky.build("sky", header + shaders::kFrameBlock + shaders::kSkyVertex,
                                     header + shaders::kFrameBlock + shaders::kSkyFragment);
    if (!error.empty()) return fail(error);
    const GLuint sky_block = glGetUniformBlockIndex(im.sky.id(), "Frame");
    if (sky_block != GL_INVALID_INDEX) glUniformBlockBinding(im.sky.id(), sky_block, 0);
    const std::string clouds = "#version 330 core\n#define CLOUDS 1\n";
    error = im.sky_clouds.build("sky with clouds", clouds + shaders::kFrameBlock + shaders::kSkyVertex,
                                clouds + shaders::kFrameBlock + shaders::kSkyFragment);
    if (!error.empty()) return fail(error);
    if (GLuint b = glGetUniformBlockIndex(im.sky_clouds.id(), "Frame"); b != GL_INVALID_INDEX)
        glUniformBlockBinding(im.sky_clouds.id(), b, 0);
    glUseProgram(im.sky_clouds.id());
    // Unit 4 is where render_scene() binds the cloud texture.
    glUniform1i(im.sky_clouds.uniform("u_clouds"), 4);
    error = im.caster.build("moving shadow", header + shaders::kCasterVertex, header + shaders::kCasterFragment);
    if (!error.empty()) return fail(error);
    {
        constexpr int kCloudSize = 256;
        const std::vector<std::uint8_t> noise = cloud_noise(kCloudSize);
        glGenTextures(1, &im.cloud_texture);
        glBindTexture(GL_TEXTURE_2D, im.cloud_texture);
        // One byte per texel with no padding between rows. The setting is global GL state, so each
        // upload sets the alignment it needs.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kCloudSize, kCloudSize, 0, GL_RED, GL_UNSIGNED_BYTE, noise.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        // One mip level per pixel: a software rasteriser pays for every tap across the sky.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // Depth 0 is the lowest point of the map, so every comparison against this texel comes out
        // as lit.
        const std::uint16_t none = 0;
        im.empty_map = make_depth_texture(1, GL_DEPTH_COMPONENT16, &none);
    }
    im.sun_space = default_sun_space(r->env_.sun_direction);
    error = im.present.build("present", header + shaders::kPresentVertex, header + shaders::kPresentFragment);
    if (!error.empty()) return fail(error);
    glUseProgram(im.present.id());
    glUniform1i(im.present.uniform("u_frame"), 0);
    // The plain lit look is what nearly everything uses; building it now also proves the shaders compile.
    if (!im.variant(shaders::kModeLit, kFlat, 0))
        return fail("the surface shader does not compile (see the log)");
    glUseProgram(0);

    glGenBuffers(1, &im.frame_ubo);
    glBindBuffer(GL_UNIFORM_BUFFER, im.frame_ubo);
    // Reserves the storage once; render_scene() overwrites the contents each frame.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(FrameBlock), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glGenVertexArrays(1, &im.empty_vao);

    glGenVertexArrays(1, &im.dyn_vao);
    glGenBuffers(1, &im.dyn_vbo);
    glGenBuffers(1, &im.dyn_ebo);
    glBindVertexArray(im.dyn_vao);
    glBindBuffer(GL_ARRAY_BUFFER, im.dyn_vbo);
    // The index buffer binding is stored in the vertex array, so it has to be bound while dyn_vao
    // is. Binding dyn_vao in render_scene() brings it back, and that is why the index upload there
    // names no buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, im.dyn_ebo);
    set_vertex_layout();
    glBindVertexArray(0);
    return r;
}

// Creates the GL objects and the slot, then lets update_mesh() fill them. Returns 0 for a mesh
// that validate() rejects; nothing has been created at that point.
MeshId Renderer::upload_mesh(const MeshData& data) {
    if (std::string why = data.validate(); !why.empty()) {
        log_error("render: mesh refused: {}", why);
        return 0;
    }
    GpuMesh m;
    m.alive = true;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ebo);
    impl_->meshes.push_back(m);
    // The size after the push is the new position plus one, so the first mesh is 1 and 0 stays
    // free for none.
    const auto id = static_cast<MeshId>(impl_->meshes.size());
    update_mesh(id, data);
    return id;
}

// Replaces the whole contents under the same id; the new mesh may have a different size. Refused
// data leaves the old mesh as it was.
bool Renderer::update_mesh(MeshId id, const MeshData& data) {
    if (id == 0 || id > impl_->meshes.size() || !impl_->meshes[id - 1].alive) return false;
    if (std::string why = data.validate(); !why.empty()) {
        log_error("render: mesh {} update refused: {}", id, why);
        return false;
    }
    GpuMesh& m = impl_->meshes[id - 1];
    std::vector<Vertex> verts;
    to_vertices(data, verts);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(Vertex)), verts.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)), data.indices.data(),
                 GL_STATIC_DRAW);
    set_vertex_layout();
    glBindVertexArray(0);
    m.index_count = static_cast<GLsizei>(data.indices.size());
    m.vertex_count = data.positions.size();
    // Kept for culling draws that bring no bounds of their own, so it has to follow the new
    // positions.
    m.bounds = data.bounds();
    return true;
}

// Does the packing part of an upload and makes no GL calls, so the costly loop can run apart from
// the moment the buffers are filled. upload_prepared() does the rest. Null for a mesh that
// validate() rejects.
std::shared_ptr<PreparedMesh> Renderer::prepare_mesh(const MeshData& data) {
    if (std::string why = data.validate(); !why.empty()) {
        log_error("render: mesh refused: {}", why);
        return nullptr;
    }
    auto out = std::make_shared<PreparedMesh>();
    out->vertices.resize(data.positions.size() * sizeof(Vertex));
    for (std::size_t i = 0; i < data.positions.size(); ++i) {
        const Vertex v = vertex_of(data, i);
        // The prepared vertices are a plain byte buffer, so each one is copied in at its stride,
        // in exactly the form the GL buffer takes.
        std::memcpy(out->vertices.data() + i * sizeof(Vertex), &v, sizeof(Vertex));
    }
    out->indices = data.indices;
    out->bounds = data.bounds();
    return out;
}

// Expects bytes packed by prepare_mesh(), which has validated the mesh, and copies them straight
// into new buffers. The result is an ordinary mesh that can be updated and released like the
// others.
MeshId Renderer::upload_prepared(const PreparedMesh& p) {
    GpuMesh m;
    m.alive = true;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ebo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.vertices.size()), p.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.indices.size() * sizeof(std::uint32_t)),
                 p.indices.data(), GL_STATIC_DRAW);
    set_vertex_layout();
    glBindVertexArray(0);
    m.index_count = static_cast<GLsizei>(p.indices.size());
    // Recovered from the byte count: 3200 bytes are 100 vertices of 32 bytes.
    m.vertex_count = p.vertices.size() / sizeof(Vertex);
    m.bounds = p.bounds;
    impl_->meshes.push_back(m);
    return static_cast<MeshId>(impl_->meshes.size());
}

// Overwrites the colours in place, which spares packing and sending positions, normals and uvs
// again. There must be exactly one colour per vertex.
bool Renderer::rewrite_mesh_colors(MeshId id, const std::vector<Color>& colors) {
    const GpuMesh* m = impl_->mesh(id);
    if (!m || colors.size() != m->vertex_count) return false;
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, m->vbo);
    const auto bytes = static_cast<GLsizeiptr>(colors.size() * sizeof(Vertex));
    // Mapped for writing without invalidating: every other attribute keeps its bytes.
    auto* verts = static_cast<Vertex*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT));
    if (!verts) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return false;
    }
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const Color c = colors[i];
        verts[i].color[0] = to_byte(c.r), verts[i].color[1] = to_byte(c.g), verts[i].color[2] = to_byte(c.b),
        verts[i].color[3] = to_byte(c.a);
    }
    // Unmapping reports false when the driver lost the buffer's contents in the meantime. The data
    // is then undefined, and the caller is told through the result.
    const bool ok = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return ok;
}

std::vector<Vec3> Renderer::read_mesh_positions(MeshId id, std::size_t first, std::size_t count) const {
    const GpuMesh* m = impl_->mesh(id);
    std::vector<Vec3> out;
    // Written as a subtraction after first is known to be in range, so that a huge count cannot
    // wrap the sum. With 100 vertices and first 90, a count of 10 passes and 20 is refused.
    if (!m || count == 0 || first >= m->vertex_count || count > m->vertex_count - first) return out;
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, m->vbo);
    const auto* verts = static_cast<const Vertex*>(
        glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(first * sizeof(Vertex)),
                         static_cast<GLsizeiptr>(count * sizeof(Vertex)), GL_MAP_READ_BIT));
    // A failed mapping falls through to an empty result, the same answer as for a bad range.
    if (verts) {
        out.resize(count);
        for (std::size_t i = 0; i < count; ++i) out[i] = {verts[i].position[0], verts[i].position[1], verts[i].position[2]};
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
}

// Changes positions in place within a range, all or nothing: a range that does not fit writes no
// vertex. Normals and the stored bounding sphere keep their values from the last full upload, and
// culling goes on using that sphere.
bool Renderer::write_mesh_positions(MeshId id, std::size_t first, const std::vector<Vec3>& positions) {
    const GpuMesh* m = impl_->mesh(id);
    const std::size_t count = positions.size();
    if (!m || count == 0 || first >= m->vertex_count || count > m->vertex_count - first) return false;
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, m->vbo);
    auto* verts = static_cast<Vertex*>(glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(first * sizeof(Vertex)),
                                                        static_cast<GLsizeiptr>(count * sizeof(Vertex)),
                                                        GL_MAP_WRITE_BIT));
    if (!verts) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i)
        verts[i].position[0] = positions[i].x, verts[i].position[1] = positions[i].y,
        verts[i].position[2] = positions[i].z;
    const bool ok = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return ok;
}

void Renderer::release_mesh(MeshId id) {
    if (id == 0 || id > impl_->meshes.size() || !impl_->meshes[id - 1].alive) return;
    GpuMesh& m = impl_->meshes[id - 1];
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ebo);
    // The slot stays behind, blank, and its id is not handed out again. A draw that still names it
    // is skipped, because mesh() returns null for it.
    m = GpuMesh{};
}

BoundingSphere Renderer::mesh_bounds(MeshId id) const {
    const GpuMesh* m = impl_->mesh(id);
    return m ? m->bounds : BoundingSphere{};
}

std::size_t Renderer::mesh_triangles(MeshId id) const {
    const GpuMesh* m = impl_->mesh(id);
    return m ? static_cast<std::size_t>(m->index_count / 3) : 0;
}

// Takes tightly packed RGBA bytes, four per pixel, and returns 0 for an empty size or a null
// pointer.
TextureId Renderer::upload_texture(int w, int h, const std::uint8_t* rgba, const TextureOptions& o) {
    if (w <= 0 || h <= 0 || !rgba) {
        log_error("render: texture refused: {}x{} pixels", w, h);
        return 0;
    }
    GpuTexture t{0, w, h};
    glGenTextures(1, &t.name);
    glBindTexture(GL_TEXTURE_2D, t.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    const GLint wrap = o.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    if (o.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    const GLint mag = o.nearest ? GL_NEAREST : GL_LINEAR;
    // Without mipmaps the minifying filter must be a plain one, or GL treats the texture as
    // incomplete. With them, the default options give trilinear filtering, and nearest stays on a
    // single texel of a single level.
    const GLint min = o.mipmaps ? (o.nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR) : mag;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    if (impl_->anisotropy && o.mipmaps) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, 8.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
    impl_->textures.push_back(t);
    return static_cast<TextureId>(impl_->textures.size());
}

TextureId Renderer::upload_texture_layers(int size, int layers, const std::uint8_t* rgba,
                                         const TextureOptions& o) {
    if (size <= 0 || layers <= 0 || !rgba) {
        log_error("render: layered texture refused: {} layers of {}x{}", layers, size, size);
        return 0;
    }
    // The final true marks the texture as an array, which makes apply_material() bind it to unit 1
    // and pick a layered variant.
    GpuTexture t{0, size, size, true};
    glGenTextures(1, &t.name);
    glBindTexture(GL_TEXTURE_2D_ARRAY, t.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, size, size, layers, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    const GLint wrap = o.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, wrap);
    if (o.mipmaps) {
        // The smaller levels are averaged here rather than by glGenerateMipmap: a software rasteriser
        // takes over 100 ms to make them for the city's stack, all in the first frame that uses it.
        std::vector<std::uint8_t> level(rgba, rgba + std::size_t(size) * size * layers * 4), next;
        // Starts from a copy of the full-size stack, and each round halves the level before it. A
        // side of 256 takes 8 rounds, down to 1; a side of 6 goes to 3 and then to 1.
        int s = size, mip = 0;
        while (s > 1) {
            const int h = s / 2;
            half_layers(level, s, layers, next);
            // The level just made becomes the source of the next round, and the old buffer is
            // reused for output.
            level.swap(next);
            s = h;
            glTexImage3D(GL_TEXTURE_2D_ARRAY, ++mip, GL_RGBA8, s, s, layers, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         level.data());
        }
        // Ends the chain at the last level supplied here.
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, mip);
    }
    // A software rasteriser reads one mip level per pixel (half the texel reads of blending two);
    // hardware blends them and, where it has it, filters along the view for crisp far markings.
    const GLint min = !o.mipmaps ? GL_LINEAR : software_ ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (impl_->anisotropy && o.mipmaps) glTexParameterf(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_ANISOTROPY, 8.0f);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    impl_->textures.push_back(t);
    return static_cast<TextureId>(impl_->textures.size());
}

// Takes effect on the next material applied; nothing is freed or reloaded. set_look() sets the
// same switch, so the later of the two calls wins.
void Renderer::set_surface_detail(bool on) {
    impl_->surface_detail = on;
}

bool Renderer::surface_detail() const {
    return impl_->surface_detail;
}

TextureId Renderer::load_texture(const std::filesystem::path& png, const TextureOptions& o) {
    ImageRgba img;
    if (std::string why = load_png(png, img); !why.empty()) {
        log_error("render: {}", why);
        return 0;
    }
    return upload_texture(img.width, img.height, img.pixels.data(), o);
}

// Materials that name this texture keep the id; tex() then yields 0 for it and they draw in their
// plain colour. As with meshes, the slot is not reused.
void Renderer::release_texture(TextureId id) {
    if (id == 0 || id > impl_->textures.size()) return;
    GpuTexture& t = impl_->textures[id - 1];
    if (t.name) glDeleteTextures(1, &t.name);
    t = GpuTexture{};
}

// mesh_ids and texture_ids count the slots ever handed out, while meshes and textures count those
// still alive, so the difference is what has been released.
Renderer::Resources Renderer::resources() const {
    Resources r;
    r.mesh_ids = impl_->meshes.size();
    r.texture_ids = impl_->textures.size();
    r.materials = impl_->materials.size();
    for (const GpuMesh& m : impl_->meshes) r.meshes += m.alive;
    for (const GpuTexture& t : impl_->textures) r.textures += t.name != 0;
    return r;
}

std::uintptr_t Renderer::native_texture(TextureId id) const {
    return impl_->tex(id);
}

// Stores a copy. Growing the list may move it, so a pointer obtained from material() should not be
// kept across this call.
MaterialId Renderer::create_material(const Material& material) {
    impl_->materials.push_back(material);
    return static_cast<MaterialId>(impl_->materials.size());
}

bool Renderer::update_material(MaterialId id, const Material& material) {
    if (id == 0 || id > impl_->materials.size()) return false;
    impl_->materials[id - 1] = material;
    return true;
}

const Material* Renderer::material(MaterialId id) const {
    return impl_->mat(id);
}

// Starts a frame by dropping the last one's queue and choosing where to draw. Must come before the
// draw calls, since what was queued earlier is discarded here.
void Renderer::begin_frame(int width, int height, float time_seconds) {
    // A minimised window may report 0; at least 1 keeps the aspect ratio and the buffer sizes
    // valid.
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    impl_->time = time_seconds;
    impl_->items.clear();
    impl_->dyn_vertices.clear();
    impl_->dyn_indices.clear();
    impl_->dyn_draws.clear();
    stats_ = FrameStats{};
    Impl& im = *impl_;
    im.overlaid = false;
    // Drawing straight into the window needs an equal size and no multisampling here, as the
    // window's buffer takes the place of the resolve target. The choice holds for the whole frame.
    im.direct = im.window_w == width_ && im.window_h == height_ && im.options.msaa_samples == 0;
    if (im.direct)
        im.release_targets();
    else
        im.ensure_targets(width_, height_);
}

void Renderer::set_window_size(int width, int height) {
    // Used at the next begin_frame(). A size of 0 matches no frame, since frames are at least 1 x
    // 1, so drawing stays offscreen until a real size is set.
    impl_->window_w = std::max(width, 0);
    impl_->window_h = std::max(height, 0);
}

bool Renderer::drawing_to_window() const {
    return impl_->direct;
}

void Renderer::set_camera(const CameraView& camera) {
    impl_->camera = camera;
}

// Copies the item and postpones everything else to render_scene(); an unknown mesh or material is
// counted as submitted here and skipped there.
void Renderer::draw(const DrawItem& item) {
    ++stats_.submitted;
    impl_->items.push_back(item);
}

// Builds the ribbon's triangles at once, so the points need not outlive the call. The material's
// colour, glow and texture are copied too, and an id that names no material falls back to the
// default colour without a texture.
void Renderer::draw_polyline(std::span<const Vec3> points, float width, MaterialId material) {
    const Material* m = impl_->mat(material);
    DynamicDraw d;
    d.mode = shaders::kModeRibbon;
    d.color = m ? m->base_color : Color{};
    d.emissive = m ? m->emissive : Color{0, 0, 0, 1};
    d.texture = m ? m->texture : 0;
    d.order = 1;
    impl_->add_dynamic(build_ribbon(points, {width, 0.06f}), d);
}

void Renderer::draw_polyline(std::span<const Vec3> points, float width, Color color) {
    DynamicDraw d;
    d.mode = shaders::kModeRibbon;
    d.color = color;
    d.order = 1;
    impl_->add_dynamic(build_ribbon(points, {width, 0.06f}), d);
}

void Renderer::draw_spawn_effect(Vec3 position, float t, Color color, float scale) {
    // The sparks are turned towards the viewer with the camera's right and up axes as they are
    // now, so set_camera() has to come before this call in the frame.
    const Quat q = impl_->camera.rotation;
    SpawnEffectGeometry g =
        build_spawn_effect(position, t, color, scale, q * Vec3(1, 0, 0), q * Vec3(0, 1, 0));
    DynamicDraw d;
    d.blend = Blend::Additive;
    d.order = 2;
    // Ring and sparks share their blending and order but use different shader modes, so one record
    // is queued twice with the mode changed in between.
    d.mode = shaders::kModeBand;
    impl_->add_dynamic(g.ring, d);
    d.mode = shaders::kModeDisc;
    impl_->add_dynamic(g.sparks, d);
}

void Renderer::draw_blob_shadow(Vec3 position, Vec2 half_extents, float yaw_degrees, float opacity) {
    DynamicDraw d;
    d.mode = shaders::kModeBlob;
    // The lowest order: shadows go onto the ground first, and ribbons and effects are then blended
    // over them.
    d.order = 0;
    impl_->add_dynamic(build_blob_shadow(position, half_extents, yaw_degrees, opacity), d);
}

void Renderer::set_look(const LookSettings& look) {
    impl_->look = look;
    impl_->surface_detail = look.surface_detail;
    // Switching moving shadows off frees their map at once. A changed size is left to
    // ensure_moving_map(), which rebuilds the map the next time something casts a shadow.
    if (look.moving_shadow_size <= 0) impl_->release_moving_map();
}

const LookSettings& Renderer::look() const {
    return impl_->look;
}

// Swaps the city's light and its sun map. The outgoing map is parked instead of deleted, so
// toggling between no light and the same light costs no upload. Passing null removes the light and
// returns to the default sun frame.
void Renderer::set_city_light(std::shared_ptr<const CityLight> light) {
    Impl& im = *impl_;
    if (light == im.city_light) return;
    if (light && im.city_light && im.sun_map && same_light(*light, *im.city_light)) {
        im.city_light = std::move(light);  // the same light without its texels: the texture stays
        return;
    }
    if (im.sun_map) {
        // There is one parking place, so a map parked earlier makes room for the one now going out
        // of use.
        glDeleteTextures(1, &im.parked_map);
        im.parked_map = im.sun_map;
        im.parked_light = im.city_light;
    }
    im.sun_map = 0;
    im.sun_map_size = 0;
    im.city_light = std::move(light);
    im.sun_space = default_sun_space(env_.sun_direction);
    if (!im.city_light || im.city_light->size <= 0) return;
    im.sun_space = im.city_light->space;
    im.sun_map_size = im.city_light->size;
    if (im.parked_map && im.parked_light && same_light(*im.parked_light, *im.city_light)) {
        // Takes the parked texture over. Clearing the parked name at the end of the function is
        // what keeps one texture from being owned, and later deleted, twice.
        im.sun_map = im.parked_map;
    } else {
        glDeleteTextures(1, &im.parked_map);
        im.parked_map = 0;
        const CityLight& l = *im.city_light;
        std::vector<std::uint16_t> read_back;
        const std::uint16_t* texels = l.depth.data();
        // A light may come without its texels in memory; they are then fetched through
        // sun_map_texels(). read_back lives until the upload below, as texels points into it.
        if (l.depth.size() != std::size_t(l.size) * std::size_t(l.size)) {
            std::string why;
            read_back = sun_map_texels(l, &why);
            if (read_back.empty()) {
                log_warning("render: the city's light has no sun map ({}); drawing it without shadows", why);
                // The light itself stays set, but with sun_map at 0 shadow_mask() leaves out the
                // static shadows and has_city_light() says no.
                im.sun_map_size = 0;
                return;
            }
            texels = read_back.data();
        }
        im.sun_map = make_depth_texture(im.sun_map_size, GL_DEPTH_COMPONENT16, texels);
    }
    im.parked_map = 0;
    im.parked_light.reset();
}

bool Renderer::has_city_light() const {
    return impl_->sun_map != 0;
}

void Renderer::set_moving_shadow_focus(Vec3 point) {
    impl_->moving_focus = point;
}

// Draws the moving casters, seen from the sun, into a square depth map round the focus point.
// Leaves moving_drawn true only if the map was really drawn; the frame's materials then look it up
// where touches_moving() allows.
void Renderer::render_moving_shadows() {
    Impl& im = *impl_;
    im.moving_drawn = false;
    const LookSettings& look = im.look;
    if (look.moving_shadow_size <= 0 || look.moving_shadow_span <= 0) return;
    std::vector<const DrawItem*> casters;
    const SunSpace& space = im.sun_space;
    const float span = look.moving_shadow_span;
    const float texel = span / float(look.moving_shadow_size);
    // The square follows the focus in whole texels, so standing shadows do not crawl as it moves.
    Vec2 centre = space.ground_point(im.moving_focus);
    // With a span of 100 m over 1000 texels a texel is 0.1 m, and a focus at 12.37 snaps down to
    // 12.3.
    centre = glm::floor(centre / texel) * texel;
    const Vec2 lo = centre - Vec2(span * 0.5f);
    im.moving_lo = lo;
    im.moving_hi = lo + Vec2(span);
    for (const DrawItem& it : im.items) {
        if (!it.casts_moving_shadow) continue;
        const GpuMesh* m = im.mesh(it.mesh);
        const Material* mat = im.mat(it.material);
        // Skips what render_scene() would blend, by the same alpha limit of 0.999, and unlit
        // things.
        if (!m || !mat || m->index_count == 0 || mat->transparent || mat->base_color.a < 0.999f || mat->unlit)
            continue;
        BoundingSphere sphere{it.bounds_center, it.bounds_radius};
        if (it.bounds_radius <= 0) sphere = transform_sphere(m->bounds, it.model);
        const Vec2 g = space.ground_point(sphere.center);
        // A caster's shadow reaches as far along the ground as its height over the sun's slope.
        const float reach = sphere.radius * (1 + glm::length(Vec2(space.sun_direction.x, space.sun_direction.z)) /
                                                     std::abs(space.sun_direction.y));
        if (g.x + reach < lo.x || g.y + reach < lo.y || g.x - reach > lo.x + span || g.y - reach > lo.y + span)
            continue;
        casters.push_back(&it);
    }
    // With nothing to cast, the pass and its clear are skipped, and the frame binds the empty map
    // instead.
    if (casters.empty() || !im.ensure_moving_map(look.moving_shadow_size)) return;
    const int size = im.moving_size;
    // Sun map (u, v) -> this map's 0..1: the shaders look both up from the one interpolated position.
    const float scale = space.extent / span;
    // Takes the square's low corner to 0 and its high corner to 1. With extent 3000, origin -1500,
    // span 100 and low corner -50, the scale is 30 and the offset -14.5: ground -50 has u =
    // 0.4833, which gives 14.5 - 14.5 = 0, and ground 50 gives 15.5 - 14.5 = 1.
    const Vec2 offset = -(lo - space.origin) / span;
    im.moving_rect = Vec4(scale, scale, offset.x, offset.y);
    // Applies that mapping and then stretches 0..1 to GL's clip range of -1..1, in depth too. GL's
    // depth range turns the depth back into 0..1, so both shadow maps store heights on the same
    // scale.
    Mat4 to_clip(1.0f);
    to_clip[0][0] = 2 * scale;
    to_clip[1][1] = 2 * scale;
    to_clip[2][2] = 2;
    to_clip[3] = Vec4(2 * offset.x - 1, 2 * offset.y - 1, -1, 1);
    const Mat4 clip_from_world = to_clip * space.matrix();
    glBindFramebuffer(GL_FRAMEBUFFER, im.moving_fbo);
    glViewport(0, 0, size, size);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    // Cleared to 0, the lowest height, because the test below keeps the greatest. The usual value
    // of 1 is put back right after, as render_scene() clears its depth without setting it.
    glClearDepth(0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    // A border of one texel stays empty: lookups outside the square clamp to it and find sunlight.
    glEnable(GL_SCISSOR_TEST);
    // Set after the clear, so the clear covers the border as well and leaves it at 0.
    glScissor(1, 1, size - 2, size - 2);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);  // the highest point on each sun ray
    // Both faces are drawn, so single-sided and open meshes cast a shadow whichever way they face
    // the sun.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glUseProgram(im.caster.id());
    const GLint where = im.caster.uniform("u_clip_from_model");
    for (const DrawItem* it : casters) {
        const GpuMesh& m = *im.mesh(it->mesh);
        const Mat4 mvp = clip_from_world * it->model;
        glUniformMatrix4fv(where, 1, GL_FALSE, glm::value_ptr(mvp));
        glBindVertexArray(m.vao);
        glDrawElements(GL_TRIANGLES, m.index_count, GL_UNSIGNED_INT, nullptr);
        // The shadow pass counts in the draw call and triangle totals, so these can exceed what
        // the drawn items alone would give.
        ++stats_.draw_calls;
        stats_.triangles += m.index_count / 3;
    }
    glDisable(GL_SCISSOR_TEST);
    // Puts back the usual comparison, so no later draw runs with the reversed test of this pass.
    glDepthFunc(GL_LEQUAL);
    glBindVertexArray(0);
    im.moving_drawn = true;
}

// Draws the queued frame in a fixed order: moving shadows, opaque things, sky, per-frame geometry,
// transparent things. Later steps are blended over or depth-tested against the earlier ones. Does
// nothing when no target could be made.
void Renderer::render_scene() {
    Impl& im = *impl_;
    if (!im.has_target()) return;
    render_moving_shadows();
    glBindFramebuffer(GL_FRAMEBUFFER, im.draw_target());
    glViewport(0, 0, width_, height_);
    glDisable(GL_SCISSOR_TEST);
    // glClear obeys the write masks and the scissor, and whatever drew before may have left them
    // changed, so they are reset before clearing.
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(env_.clear_color.r, env_.clear_color.g, env_.clear_color.b, 1);
    // Stencil is cleared with depth although nothing uses it: clearing depth alone makes a software
    // rasteriser keep the stencil bits of every pixel, a read-modify-write of the whole buffer. The
    // colour needs no clearing under a sky, which fills every pixel nothing else covers.
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear((env_.sky ? 0 : GL_COLOR_BUFFER_BIT) | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    const CameraView& cam = im.camera;
    const Mat4 view = cam.view();
    const Mat4 proj = cam.projection(static_cast<float>(width_) / static_cast<float>(height_));
    const Mat4 view_proj = proj * view;
    FrameBlock fb{};
    fb.view_proj = view_proj;
    fb.inv_view_proj = glm::inverse(view_proj);
    // The fourth component carries the time to the shaders, so the block needs no member for it.
    fb.camera_pos = Vec4(cam.position, im.time);
    fb.sun_dir = Vec4(glm::normalize(env_.sun_direction), 0);
    fb.sun_color = v4(env_.sun_color);
    fb.sky_ambient = v4(env_.sky_ambient);
    fb.ground_ambient = v4(env_.ground_ambient);
    fb.fog_color = v4(env_.fog_color);
    // Keeps the division below finite when fog_end is not beyond fog_start.
    const float fog_span = std::max(env_.fog_end - env_.fog_start, 0.001f);
    // The last two values turn a distance d into a fog amount with one multiply and one add, d * z
    // + w. With fog from 80 to 450 the span is 370, and d = 265 gives 265 / 370 - 80 / 370 = 0.5.
    fb.fog_range = Vec4(env_.fog_start, env_.fog_end, 1 / fog_span, -env_.fog_start / fog_span);
    fb.sky_zenith = v4(env_.sky_zenith);
    fb.sky_horizon = v4(env_.sky_horizon);
    fb.sky_ground = v4(env_.sky_ground);
    {
        // A copy is lowered, so the frame used for culling and for drawing the maps is unchanged.
        // With both height limits 0.08 m down, a point reads as 0.08 m higher than it is, which
        // keeps a surface from shadowing itself through rounding.
        SunSpace lifted = im.sun_space;
        lifted.y_min -= kShadowBias;
        lifted.y_max -= kShadowBias;
        fb.sun_map = lifted.matrix();
        fb.moving_rect = im.moving_rect;
        fb.shadow_params = Vec4(kNormalOffset, 0, 0, 0);
    }
    // Units 2 to 4 are the light's (0 the surface texture, 1 the surface-detail stack).
    glActiveTexture(GL_TEXTURE2);
    // These bindings hold for the whole scene, since apply_material() touches units 0 and 1 alone.
    glBindTexture(GL_TEXTURE_2D, im.sun_map ? im.sun_map : im.empty_map);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, im.moving_drawn ? im.moving_map : im.empty_map);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, im.cloud_texture);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_UNIFORM_BUFFER, im.frame_ubo);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof fb, &fb);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, im.frame_ubo);

    glDisable(GL_BLEND);

    // Cull, then split: opaque grouped by material and mesh to save state changes, transparent far to near.
    const Frustum frustum = Frustum::from_matrix(view_proj);
    // Past the fog's end a thing is drawn in the fog colour alone; where that colour is the sky's at
    // the horizon, the sky drawn instead shows the same pixels, so such draws are skipped. Fog goes by
    // the clip-space w (the view depth): its smallest value over a sphere is the centre's less the
    // radius times the length of w's gradient.
    const Vec4 w_row = glm::row(view_proj, 3);
    const float w_gradient = glm::length(Vec3(w_row));
    auto same = [](Color a, Color b) {
        // A tolerance of 0.02 per channel, about 5 steps of 255; a larger difference would show as
        // things popping in front of the sky.
        return std::abs(a.r - b.r) < 0.02f && std::abs(a.g - b.g) < 0.02f && std::abs(a.b - b.b) < 0.02f;
    };
    const bool fog_hides = env_.sky && same(env_.fog_color, env_.sky_horizon) && env_.fog_end < cam.far_clip;
    std::vector<Queued> opaque, transparent;
    opaque.reserve(im.items.size());
    for (const DrawItem& it : im.items) {
        const GpuMesh* m = im.mesh(it.mesh);
        const Material* mat = im.mat(it.material);
        // Items without a live mesh, a material or indices count as submitted but in none of the
        // culled totals.
        if (!m || !mat || m->index_count == 0) continue;
        BoundingSphere s{it.bounds_center, it.bounds_radius};
        if (it.bounds_radius <= 0) s = transform_sphere(m->bounds, it.model);
        switch (cull_sphere(frustum, cam, it.layer, s.center, s.radius)) {
            case CullResult::OutsideFrustum:
                ++stats_.culled_frustum;
                continue;
            case CullResult::BeyondLayerDistance:
                ++stats_.culled_distance;
                continue;
            case CullResult::Visible:
                break;
        }
        // With the fog ending at 450 and a centre at w = 480, a sphere of radius 20 has its
        // nearest point at 460 and is skipped; with radius 40 it starts at 440 and is drawn.
        if (fog_hides && glm::dot(Vec3(w_row), s.center) + w_row.w - s.radius * w_gradient >= env_.fog_end) {
            ++stats_.culled_fog;
            continue;
        }
        const float dist = glm::length(s.center - cam.position);
        const bool near_moving = im.touches_moving(s);
        // A faded base colour makes a material transparent for sorting and blending even if its
        // flag is not set.
        if (mat->transparent || mat->base_color.a < 0.999f) {
            transparent.push_back({&it, dist, near_moving});
        } else {
            // Something so large that the camera stands inside it (the ground, a road network) is
            // under or behind nearly everything else: it goes last, after all the nearer things.
            const bool backdrop = s.radius > kBackdropRadius && dist < s.radius;
            // The radius is added so that, of several backdrops, the larger is drawn later: radius
            // 900 sorts at 10,000,900, behind everything keyed by plain distance.
            opaque.push_back({&it, backdrop ? kBackdropOrder + s.radius : dist, near_moving});
        }
    }
    // Near to far: on a software rasteriser shading is the cost, and the depth test then rejects
    // hidden pixels before they are shaded. State changes are cheap next to that.
    std::sort(opaque.begin(), opaque.end(),
              [](const Queued& a, const Queued& b) { return a.distance < b.distance; });
    // Blending depends on order, so the farthest goes first and nearer things cover it.
    std::sort(transparent.begin(), transparent.end(),
              [](const Queued& a, const Queued& b) { return a.distance > b.distance; });

    // The shadow pass, or drawing outside this class, may have bound another program since the
    // last frame; null makes the first material bind its own.
    im.surface = nullptr;
    glEnable(GL_DEPTH_TEST);
    // Equality has to pass: the sky lies at the far plane, the very depth the buffer was cleared
    // to.
    glDepthFunc(GL_LEQUAL);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    int pending_triangles = 0;
    // Draws a sorted list, skipping material and vertex array changes when two neighbours share
    // them. The remembered ids start at 0, which no item that passed culling has, so the first one
    // sets everything.
    auto draw_list = [&](const std::vector<Queued>& list) {
        MaterialId bound_material = 0;
        MeshId bound_mesh = 0;
        bool bound_moving = false;
        for (const Queued& q : list) {
            const DrawItem& it = *q.item;
            // The moving flag counts as well as the id, because one material uses a different
            // shader variant inside the square of moving shadows.
            if (it.material != bound_material || q.moving != bound_moving) {
                // A failed material leaves the remembered id as it was, so the next item with it
                // tries again and is not drawn with the wrong program.
                if (!im.apply_material(*im.mat(it.material), -1, q.moving)) continue;
                bound_material = it.material;
                bound_moving = q.moving;
            }
            const GpuMesh& m = *im.mesh(it.mesh);
            if (it.mesh != bound_mesh) {
                glBindVertexArray(m.vao);
                bound_mesh = it.mesh;
            }
            // Comes after apply_material(), as the matrix goes into the variant bound there.
            im.set_model(it.model);
            glDrawElements(GL_TRIANGLES, m.index_count, GL_UNSIGNED_INT, nullptr);
            // A software rasteriser only starts on what it has been handed: passing the work on in
            // slices lets its threads fill pixels while this thread still sets up the farther draws.
            if (software_ && (pending_triangles += m.index_count / 3) >= kFlushTriangles) {
                glFlush();
                pending_triangles = 0;
            }
            ++stats_.drawn;
            ++stats_.draw_calls;
            stats_.triangles += m.index_count / 3;
        }
    };
    glDepthMask(GL_TRUE);
    draw_list(opaque);

    // The sky goes in after the opaque world, at the far plane, so it only shades the pixels that
    // still show background: on a software rasteriser a full-screen pass costs milliseconds.
    if (env_.sky) {
        // The depth test stays on and just the writing is off, so the sky fills the gaps and
        // leaves the depth of the opaque world for the blended passes.
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glUseProgram(im.look.clouds ? im.sky_clouds.id() : im.sky.id());
        glBindVertexArray(im.empty_vao);
        // Three vertices with no attributes bound.
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats_.draw_calls;
        // The sky's program is bound now, so the next material must not assume that its own still
        // is.
        im.surface = nullptr;
    }

    // Per-frame geometry: one upload, then shadows, ribbons and effects over the opaque world.
    if (!im.dyn_draws.empty()) {
        // Bound before the uploads, because this is what selects the index buffer that the second
        // glBufferData fills.
        glBindVertexArray(im.dyn_vao);
        glBindBuffer(GL_ARRAY_BUFFER, im.dyn_vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(im.dyn_vertices.size() * sizeof(Vertex)),
                     im.dyn_vertices.data(), GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(im.dyn_indices.size() * sizeof(std::uint32_t)),
                     im.dyn_indices.data(), GL_STREAM_DRAW);
        // A stable sort keeps the calling order among draws of the same kind, so overlapping
        // ribbons do not swap places between frames.
        std::stable_sort(im.dyn_draws.begin(), im.dyn_draws.end(),
                         [](const DynamicDraw& a, const DynamicDraw& b) { return a.order < b.order; });
        const Mat4 identity(1.0f);
        glEnable(GL_BLEND);
        // These shapes are tested against the scene but do not hide one another or the transparent
        // things drawn after them.
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        // Ground-hugging geometry wins the depth test against the road it lies on.
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Negative values pull the geometry towards the viewer in depth without moving it on
        // screen.
        glPolygonOffset(-2.0f, -8.0f);
        for (const DynamicDraw& d : im.dyn_draws) {
            // In the Alpha case the alpha channel has its own factors, so that an opaque target
            // stays opaque: drawing alpha 0.3 over 1 gives 0.3 + 1 * 0.7 = 1.
            if (d.blend == Blend::Additive)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            else
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            // A temporary material lets these draws share apply_material(). Two-sided keeps
            // culling off, as ribbons and discs can be seen from either face.
            Material m;
            m.base_color = d.color;
            m.emissive = d.emissive;
            m.texture = d.texture;
            m.double_sided = true;
            if (!im.apply_material(m, d.mode)) continue;
            im.set_model(identity);
            glDrawElements(
                GL_TRIANGLES, d.index_count, GL_UNSIGNED_INT,
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(d.first_index) * sizeof(std::uint32_t)));
            ++stats_.draw_calls;
            stats_.triangles += d.index_count / 3;
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    if (!transparent.empty()) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // Transparent things do not write depth, so one cannot cut away another behind it; the
        // order of drawing does that work.
        glDepthMask(GL_FALSE);
        draw_list(transparent);
    }

    // Depth writes go back on, and blending, culling and the depth test go off, giving the UI and
    // the next frame a known state.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
    // The target stays bound: the UI pass draws over it before end_frame().
}

// Lets the UI be drawn at another size than the 3D picture: resolves the frame, scales it into the
// overlay target and leaves that bound. Call it after render_scene() and before the UI. When
// nothing needs scaling or the target cannot be made, the UI goes into the frame's own target.
void Renderer::begin_overlay(int width, int height) {
    Impl& im = *impl_;
    if (im.direct || !im.resolve_fbo || (width == width_ && height == height_) || width < 1 || height < 1)
        return;  // the UI draws into the frame's own target, as bound
    if (!im.ensure_overlay(width, height)) return;
    // Two steps, because GL cannot scale while it resolves a multisampled buffer: first to the
    // same size, then stretched with linear filtering below.
    if (im.msaa_fbo) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, im.msaa_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, im.resolve_fbo);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, im.resolve_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, im.overlay_fbo);
    // A blit is cut by the scissor rectangle as well, so it has to be off for the whole picture to
    // arrive.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, im.overlay_fbo);
    glViewport(0, 0, width, height);
    im.overlaid = true;
}

// Completes the picture after the UI and unbinds the target. Without an overlay the multisampled
// buffer is resolved here, so the UI drawn into it is included.
void Renderer::end_frame() {
    Impl& im = *impl_;
    if (im.overlaid) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;  // the 3D picture was resolved and scaled up before the UI
    }
    if (im.direct) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (im.window_alpha_bits < 0) {
            GLint bits = 0;
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                                  GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &bits);
            im.window_alpha_bits = bits;
        }
        if (im.window_alpha_bits > 0) {
            // The UI's blending leaves alpha below 1; a compositor would let the desktop show through.
            glDisable(GL_SCISSOR_TEST);
            // Just the alpha channel is writable during this clear, so the picture's colours stay.
            // It runs after the UI, whose blending is what lowers the alpha.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        return;
    }
    if (!im.resolve_fbo) return;
    // Needed before present() and read_frame(), which read the resolve texture and not the
    // multisampled buffer.
    if (im.msaa_fbo) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, im.msaa_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, im.resolve_fbo);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws the finished picture over the window, stretched if the sizes differ. Call it after
// end_frame(). It does not swap the window's buffers.
void Renderer::present(int window_width, int window_height) {
    Impl& im = *impl_;
    if (im.direct || !im.resolve_fbo) return;  // a frame drawn in the window is already there
    const int src_w = im.overlaid ? im.overlay_w : width_, src_h = im.overlaid ? im.overlay_h : height_;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, window_width, window_height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(im.present.id());
    // Tells the shader whether picture and window have the same size, so that no scaling is
    // involved.
    glUniform1i(im.present.uniform("u_exact"), window_width == src_w && window_height == src_h ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, im.overlaid ? im.overlay_color : im.resolve_color);
    glBindVertexArray(im.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
}

void Renderer::finish() {
    glFinish();
}

// Copies the finished frame back as RGBA with the top row first. Call it after end_frame(), when a
// multisampled frame has been resolved. Without a target the image is empty.
ImageRgba Renderer::read_frame() const {
    ImageRgba img;
    const Impl& im = *impl_;
    if (!im.has_target()) return img;
    img.width = im.overlaid ? im.overlay_w : width_;
    img.height = im.overlaid ? im.overlay_h : height_;
    img.pixels.resize(static_cast<std::size_t>(img.width) * img.height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, im.direct ? 0 : im.overlaid ? im.overlay_fbo : im.resolve_fbo);
    // A direct frame lives in the window's back buffer, whose contents GL leaves undefined after a
    // swap, so it has to be read before that.
    if (im.direct) glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // GL rows start at the bottom; and the UI's blending leaves alpha below 1 where nothing should show
    // through.
    img.flip_rows();
    // Starts at the fourth byte and steps by pixel, setting just the alpha.
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

// Returns a message when there is no frame to save, otherwise whatever write_png() reports.
std::string Renderer::screenshot(const std::filesystem::path& path) const {
    const ImageRgba img = read_frame();
    if (img.empty()) return fmt::format("{}: no frame has been rendered", path.string());
    return write_png(path, img);
}

}  // namespace rv
