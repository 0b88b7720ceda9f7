/*
 * Bakes, stores and shares the fixed light of a city: a square height map seen along the sunlight,
 * which tells what lies in shadow, and one openness byte per mesh vertex. load_or_bake_city_light
 * tries a shipped file, then the cache file, and otherwise bakes on several threads and saves the
 * result. Both parts of the bake use the same height field rasteriser, along the sun and straight
 * down. A light can drop its height map and keep its file name; sun_map_texels then reads the map
 * back. Finished lights are shared by city key through a registry behind a mutex.
 */
#include "engine/render/city_light.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/atomic_file.hpp"
#include "engine/log.hpp"
#include "engine/mesh_library.hpp"

namespace rv {

namespace {

// Exactly eight characters with no closing zero, so sizeof is the length both when writing and
// when comparing.
constexpr char kMagic[8] = {'R', 'V', 'L', 'I', 'G', 'H', 'T', '1'};
// Part of the file name's key and of the header, so after a bump old files are not looked for, and
// one that turns up anyway is refused.
constexpr std::uint32_t kBakeVersion = 1;  // bumped whenever the bake or the file layout changes

// A height field over the ground seen along one direction: the shared core of the sun map (along the
// sunlight) and the occlusion bake (straight down).
struct HeightField {
    // Heights are stored as 16-bit fractions of the range y_min to y_max, row by row, size rows of
    // size texels.
    SunSpace space;
    int size = 0;
    std::vector<std::uint16_t> texels;

    // Rounds to the nearest step. In a range of 0 to 100, height 50 gives 0.5 * 65535 + 0.5 =
    // 32768, which decodes to about 50.0008. The range must not be empty; fit_space sees to that.
    std::uint16_t encode(float y) const {
        const float t = (y - space.y_min) / (space.y_max - space.y_min);
        return static_cast<std::uint16_t>(std::clamp(t, 0.0f, 1.0f) * 65535.0f + 0.5f);
    }
    float decode(std::uint16_t v) const { return space.y_min + (space.y_max - space.y_min) * float(v) / 65535.0f; }
    float at(Vec2 ground) const {
        const Vec2 t = (ground - space.origin) / space.extent * float(size);
        // floor, not a plain cast: a cast would turn -0.5 into 0 and count a point just outside as
        // inside.
        const int x = static_cast<int>(std::floor(t.x)), y = static_cast<int>(std::floor(t.y));
        // Outside the field there is nothing to hide behind, so the answer is the lowest height.
        if (x < 0 || y < 0 || x >= size || y >= size) return space.y_min;
        return decode(texels[std::size_t(y) * size + x]);
    }
};

// Bounds of the city's ground points along `dir`, and its height range.
SunSpace fit_space(const std::vector<LitMesh>& meshes, Vec3 dir, float margin) {
    SunSpace s;
    s.sun_direction = dir;
    Vec2 lo(1e30f), hi(-1e30f);
    float y_lo = 1e30f, y_hi = -1e30f;
    for (const LitMesh& m : meshes) {
        if (!m.mesh) continue;
        for (const Vec3& v : m.mesh->positions) {
            const Vec3 p = v + m.offset;
            const Vec2 g = s.ground_point(p);
            lo = glm::min(lo, g);
            hi = glm::max(hi, g);
            y_lo = std::min(y_lo, p.y);
            y_hi = std::max(y_hi, p.y);
        }
    }
    // Without any points the bounds are still inverted. They collapse to zero here, leaving a
    // field of twice the margin and a height range of -1 to 1.
    if (lo.x > hi.x) lo = hi = Vec2(0), y_lo = y_hi = 0;
    s.origin = lo - Vec2(margin);
    // The field is square, so the longer side decides: 300 by 200 with a margin of 10 gives 320.
    // The shorter side has its spare room at the far end.
    s.extent = std::max(hi.x - lo.x, hi.y - lo.y) + 2 * margin;
    // One unit of slack at each end keeps the range above zero even for flat ground; encode and
    // matrix divide by it.
    s.y_min = y_lo - 1;
    s.y_max = y_hi + 1;
    return s;
}

// Rasterises every triangle into the rows [row_begin, row_end) of the field, keeping the highest
// point per texel centre.
void rasterise(HeightField& f, const std::vector<LitMesh>& meshes, int row_begin, int row_end) {
    // Texels per world unit. Only rows inside the given band are written, which lets several
    // threads share one field without a lock.
    const float scale = float(f.size) / f.space.extent;
    for (const LitMesh& m : meshes) {
        if (!m.mesh) continue;
        const auto& pos = m.mesh->positions;
        const auto& idx = m.mesh->indices;
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
            Vec2 t[3];
            float h[3];
            for (int k = 0; k < 3; ++k) {
                const Vec3 p = pos[idx[i + k]] + m.offset;
                t[k] = (f.space.ground_point(p) - f.space.origin) * scale;
                h[k] = p.y;
            }
            // Twice the signed area. Its sign goes into inv, so triangles of either winding give
            // positive weights inside.
            const float area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
            // Triangles seen edge-on, such as upright walls from above, shrink to a line and cover
            // no area; dividing by it would blow up.
            if (std::abs(area) < 1e-8f) continue;
            const int x0 = std::max(0, int(std::floor(std::min({t[0].x, t[1].x, t[2].x}))));
            const int x1 = std::min(f.size - 1, int(std::ceil(std::max({t[0].x, t[1].x, t[2].x}))));
            // Columns are clamped to the whole field but rows to this band, so a triangle crossing
            // bands is drawn piecewise by several threads.
            const int y0 = std::max(row_begin, int(std::floor(std::min({t[0].y, t[1].y, t[2].y}))));
            const int y1 = std::min(row_end - 1, int(std::ceil(std::max({t[0].y, t[1].y, t[2].y}))));
            const float inv = 1.0f / area;
            for (int y = y0; y <= y1; ++y) {
                const float py = float(y) + 0.5f;
                std::uint16_t* row = f.texels.data() + std::size_t(y) * f.size;
                for (int x = x0; x <= x1; ++x) {
                    const float px = float(x) + 0.5f;
                    // Barycentric weights; a small tolerance keeps shared edges free of cracks.
                    const float w0 = ((t[1].x - px) * (t[2].y - py) - (t[2].x - px) * (t[1].y - py)) * inv;
                    const float w1 = ((t[2].x - px) * (t[0].y - py) - (t[0].x - px) * (t[2].y - py)) * inv;
                    const float w2 = 1 - w0 - w1;
                    if (w0 < -1e-4f || w1 < -1e-4f || w2 < -1e-4f) continue;
                    // The projection is parallel, so height varies linearly across the projected
                    // triangle and the weights give it directly.
                    const std::uint16_t v = f.encode(w0 * h[0] + w1 * h[1] + w2 * h[2]);
                    // Taking the maximum makes the order of triangles irrelevant, and the result
                    // the same for any number of threads.
                    row[x] = std::max(row[x], v);
                }
            }
        }
    }
}

HeightField bake_field(const std::vector<LitMesh>& meshes, const SunSpace& space, int size, int threads) {
    HeightField f;
    f.space = space;
    f.size = size;
    // Zero decodes to y_min, so a texel that no triangle touches reads as empty.
    f.texels.assign(std::size_t(size) * size, 0);
    threads = std::max(threads, 1);
    std::vector<std::thread> pool;
    // Rounded up so that the bands cover all rows. With 10 rows and 4 threads a band is 3 and the
    // last thread gets one row; surplus threads get an empty range.
    const int band = (size + threads - 1) / threads;
    // Counts from 1 because the calling thread does band 0 itself. t is captured by value since
    // the loop goes on changing it.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back([&, t] { rasterise(f, meshes, std::min(size, t * band), std::min(size, (t + 1) * band)); });
    rasterise(f, meshes, 0, std::min(size, band));
    // The workers write into the local f, so they must finish before it is returned.
    for (auto& th : pool) th.join();
    return f;
}

// Directions the occlusion looks along: a ring just below and just above the horizon, straight up and
// straight down. Each counts by how squarely the vertex faces it.
std::vector<Vec3> occlusion_directions() {
    std::vector<Vec3> d;
    for (float elevation : {-0.5f, 0.5f})
        for (int a = 0; a < 8; ++a) {
            // Eight steps of 45 degrees. The upper ring is turned by half a step, 22.5 degrees, so
            // that the two rings look between each other's directions.
            const float az = float(a) * 0.785398f + (elevation > 0 ? 0.3927f : 0.0f);
            d.push_back(glm::normalize(Vec3(std::cos(az) * std::cos(elevation), std::sin(elevation),
                                            std::sin(az) * std::cos(elevation))));
        }
    d.emplace_back(0, 1, 0);
    d.emplace_back(0, -1, 0);
    return d;
}

// The share of what a vertex faces that is open, 0..1, by marching a few metres along each direction
// over the top-down height field. The march starts a little off the surface so a wall does not hide
// behind itself.
float openness(const HeightField& top, Vec3 p, Vec3 n, const std::vector<Vec3>& dirs) {
    constexpr float kSteps[] = {0.8f, 1.8f, 3.2f, 5.0f, 8.0f};  // metres
    const Vec3 start = p + n * 0.6f;
    float open = 0, total = 0;
    for (const Vec3& d : dirs) {
        const float w = glm::dot(d, n);
        // Directions behind the surface or nearly along it say little about what it faces and are
        // left out of the total too.
        if (w <= 0.05f) continue;
        total += w;
        bool blocked = false;
        for (float s : kSteps) {
            const Vec3 q = start + d * s;
            // The field knows only the highest surface, so a point under a roof or bridge counts
            // as blocked even if the space there is open. The 0.05 absorbs rounding in the
            // heights.
            if (q.y < top.at({q.x, q.z}) - 0.05f) {
                blocked = true;
                break;
            }
        }
        if (!blocked) open += w;
    }
    // Level ground with its normal up counts the eight upper directions at 0.479 each and straight
    // up at 1, together 4.835. If a wall blocks four of the ring, 2.918 / 4.835 leaves 0.60. With
    // no direction counted, as for a zero normal, the vertex is taken as open.
    return total > 0 ? open / total : 1.0f;
}

// Guards against accidental damage only. Words are read in the machine's byte order, as put writes
// them.
std::uint64_t checksum(const std::uint8_t* data, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    std::size_t i = 0;
    // Eight bytes at a time: a cache of many megabytes is checked on every warm load.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        h = (h ^ w) * 1099511628211ull;
        // Multiplication carries changes only towards higher bits; this folds them back into the
        // lower ones.
        h ^= h >> 29;
    }
    // The tail that does not fill a word: 20 bytes are two words and four single bytes.
    for (; i < n; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// Copies the raw bytes of v, so T must be a plain type without pointers or padding.
template <class T>
void put(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

struct Reader {
    // A reference, so the text must outlive the reader.
    const std::string& in;
    std::size_t at = 0;
    bool ok = true;
    template <class T>
    T get() {
        T v{};
        // A read past the end returns zero and clears ok, which is not set again. A run of reads
        // can therefore be checked once at the end.
        if (at + sizeof v > in.size()) {
            ok = false;
            return v;
        }
        std::memcpy(&v, in.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
};

struct Registry {
    // Guards both members below. Lights are shared as const, so one that was looked up stays alive
    // and unchanged after another replaces it.
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const CityLight>> lights;
    CityLightBaking baking;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

Mat4 SunSpace::matrix() const {
    // u = (x - y * dx / dy - ox) / extent, v likewise with z, w = (y - y_min) / (y_max - y_min).
    Mat4 m(0.0f);
    // Needs a nonzero extent and height range, and a sun direction that is not level.
    const float e = 1.0f / extent, h = 1.0f / (y_max - y_min);
    m[0][0] = e;
    // Matrices are indexed by column first, so m[1][0] is what height adds to u. For a direction
    // of (0.6, -0.8, 0) a point 10 up slides 7.5 along x, to where its shadow falls.
    m[1][0] = -sun_direction.x / sun_direction.y * e;
    m[3][0] = -origin.x * e;
    m[2][1] = e;
    m[1][1] = -sun_direction.z / sun_direction.y * e;
    m[3][1] = -origin.y * e;
    m[1][2] = h;
    m[3][2] = -y_min * h;
    m[3][3] = 1;
    return m;
}

// Clamps to the edge texels, unlike HeightField::at. depth must be present: a light from
// without_sun_map has a size but no texels.
float CityLight::height_at(Vec2 uv) const {
    if (size <= 0) return space.y_min;
    const int x = std::clamp(int(uv.x * float(size)), 0, size - 1);
    const int y = std::clamp(int(uv.y * float(size)), 0, size - 1);
    return space.y_min + (space.y_max - space.y_min) * float(depth[std::size_t(y) * size + x]) / 65535.0f;
}

bool CityLight::sunlit(Vec3 p, float bias) const {
    const Vec3 m = space.to_map(p);
    // Nothing outside the map casts a shadow, so such points are lit.
    if (m.x < 0 || m.y < 0 || m.x >= 1 || m.y >= 1) return true;
    // The map holds the highest surface along the same sun ray. bias lifts the point a little so
    // that a surface does not shade itself through texel rounding.
    return p.y + bias >= height_at({m.x, m.y});
}

// Counts the payload only, not container overhead; saving uses it to reserve its buffer.
std::size_t CityLight::bytes() const {
    std::size_t n = depth.size() * sizeof(std::uint16_t);
    for (const auto& [name, ao] : occlusion) n += ao.size() + name.size();
    return n;
}

CityLight bake_city_light(const std::vector<LitMesh>& meshes, Vec3 sun_direction, const CityLightSettings& s) {
    CityLight light;
    Vec3 dir = glm::normalize(sun_direction);
    // Also replaces a sun only just above the horizon. The limit keeps ground points from sliding
    // more than 20 units per unit of height, which would stretch the map without end. The changed
    // direction is the one stored in the space.
    if (!(dir.y < -0.05f)) dir = glm::normalize(Vec3(dir.x, -0.05f, dir.z));  // a sun below the horizon
    light.space = fit_space(meshes, dir, s.margin);
    light.size = std::max(s.size, 16);
    HeightField sun = bake_field(meshes, light.space, light.size, s.threads);
    light.depth = std::move(sun.texels);

    // Occlusion goes by a coarse top-down field (1 m), enough for wall feet, yards and undersides.
    SunSpace down = fit_space(meshes, Vec3(0, -1, 0), 10);
    // One texel per unit, up to 4096. A field 8000 wide keeps its extent and gets texels of about
    // 2 units.
    const int top_size = std::clamp(int(std::ceil(down.extent)), 16, 4096);
    const HeightField top = bake_field(meshes, down, top_size, s.threads);
    const std::vector<Vec3> dirs = occlusion_directions();
    // All entries are created before the threads start, so the workers only look them up and never
    // change the map's structure. Mesh names must be unique, since each entry is sized for one
    // mesh.
    for (const LitMesh& m : meshes)
        if (m.mesh) light.occlusion[m.name].resize(m.mesh->positions.size());
    // Deals the meshes out in turn: with three threads the first takes 0, 3, 6 and the second 1,
    // 4, 7.
    auto occlude = [&](std::size_t first, std::size_t step) {
        for (std::size_t i = first; i < meshes.size(); i += step) {
            const LitMesh& m = meshes[i];
            if (!m.mesh) continue;
            auto& out = light.occlusion.at(m.name);
            for (std::size_t v = 0; v < m.mesh->positions.size(); ++v) {
                // A vertex without a normal is treated as facing up.
                const Vec3 n = m.mesh->normals.size() > v ? m.mesh->normals[v] : Vec3(0, 1, 0);
                const float o = openness(top, m.mesh->positions[v] + m.offset, n, dirs);
                out[v] = static_cast<std::uint8_t>(std::clamp(o, 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        }
    };
    std::vector<std::thread> pool;
    const int threads = std::max(s.threads, 1);
    for (int t = 1; t < threads; ++t) pool.emplace_back(occlude, std::size_t(t), std::size_t(threads));
    occlude(0, std::size_t(threads));
    for (auto& th : pool) th.join();
    return light;
}

std::filesystem::path city_light_file(const std::filesystem::path& cache_dir, const std::string& city_key,
                                      Vec3 sun, const CityLightSettings& s) {
    // Lists what shapes the result. The thread count is left out because it does not. city_key has
    // to change when the geometry does, since loading compares only names and vertex counts.
    const std::string key = fmt::format("{}|{:.4f},{:.4f},{:.4f}|{}|{}|{}", city_key, sun.x, sun.y, sun.z, s.size,
                                        s.margin, kBakeVersion);
    // The value of std::hash is not fixed by the standard, so another standard library may look
    // for a different name.
    return cache_dir / fmt::format("citylight-{:016x}.bin", std::hash<std::string>()(key));
}

// load_city_light reads the fields back in this same order; change both together, along with
// kBakeVersion. Returns the reason on failure.
std::string save_city_light(const std::filesystem::path& file, const CityLight& light) {
    std::string out;
    out.reserve(light.bytes() + 4096);
    out.append(kMagic, sizeof kMagic);
    put(out, kBakeVersion);
    put(out, std::uint32_t(light.size));
    const SunSpace& s = light.space;
    for (float f : {s.sun_direction.x, s.sun_direction.y, s.sun_direction.z, s.origin.x, s.origin.y, s.extent,
                    s.y_min, s.y_max})
        put(out, f);
    // Sorted by name so the same light always writes the same bytes.
    std::vector<const std::string*> names;
    for (const auto& [name, ao] : light.occlusion) names.push_back(&name);
    std::sort(names.begin(), names.end(), [](auto* a, auto* b) { return *a < *b; });
    put(out, std::uint32_t(names.size()));
    for (const std::string* name : names) {
        const auto& ao = light.occlusion.at(*name);
        put(out, std::uint32_t(name->size()));
        out.append(*name);
        put(out, std::uint32_t(ao.size()));
        out.append(reinterpret_cast<const char*>(ao.data()), ao.size());
    }
    // Written without a count, because the reader derives it from size. The sun map must therefore
    // be in memory when saving.
    out.append(reinterpret_cast<const char*>(light.depth.data()), light.depth.size() * sizeof(std::uint16_t));
    // Covers all bytes before it, so it has to be appended last.
    put(out, checksum(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    std::error_code ec;
    // An error here is not examined; the write below fails and reports in that case.
    std::filesystem::create_directories(file.parent_path(), ec);
    return write_file_atomic(file, out);
}

// Fills out only after all checks have passed; otherwise returns the reason and leaves it alone.
std::string load_city_light(const std::filesystem::path& file, const std::vector<LitMesh>& meshes, CityLight* out) {
    std::string err;
    auto body = read_file(file, &err, std::size_t(256) << 20);
    if (!body) return err.empty() ? "cannot be read" : err;
    const std::string& in = *body;
    // The minimum length also keeps the subtraction of 8 below from wrapping round.
    if (in.size() < sizeof kMagic + 16 || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0)
        return "not a city light cache";
    std::uint64_t stored = 0;
    std::memcpy(&stored, in.data() + in.size() - 8, 8);
    if (checksum(reinterpret_cast<const std::uint8_t*>(in.data()), in.size() - 8) != stored)
        return "checksum mismatch (a torn or changed file)";
    Reader r{in, sizeof kMagic};
    if (r.get<std::uint32_t>() != kBakeVersion) return "made by another version of the bake";
    CityLight light;
    const std::uint32_t size = r.get<std::uint32_t>();
    if (size == 0 || size > 16384) return fmt::format("a sun map of {} texels a side", size);
    light.size = int(size);
    SunSpace& s = light.space;
    s.sun_direction.x = r.get<float>();
    s.sun_direction.y = r.get<float>();
    s.sun_direction.z = r.get<float>();
    s.origin.x = r.get<float>();
    s.origin.y = r.get<float>();
    s.extent = r.get<float>();
    s.y_min = r.get<float>();
    s.y_max = r.get<float>();
    const std::uint32_t count = r.get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && r.ok; ++i) {
        const std::uint32_t len = r.get<std::uint32_t>();
        // Lengths come from the file, so each is checked against the remaining bytes before
        // anything is copied.
        if (!r.ok || r.at + len > in.size()) return "truncated";
        std::string name = in.substr(r.at, len);
        r.at += len;
        const std::uint32_t n = r.get<std::uint32_t>();
        if (!r.ok || r.at + n > in.size()) return "truncated";
        light.occlusion[name].assign(in.begin() + std::ptrdiff_t(r.at), in.begin() + std::ptrdiff_t(r.at + n));
        r.at += n;
    }
    const std::size_t texels = std::size_t(light.size) * std::size_t(light.size);
    // An exact match: what remains must be the texels and the 8-byte checksum, so surplus bytes
    // are refused as well as missing ones.
    if (!r.ok || light.size <= 0 || r.at + texels * 2 + 8 != in.size()) return "truncated";
    light.depth.resize(texels);
    std::memcpy(light.depth.data(), in.data() + r.at, texels * 2);
    // With an empty list this check is skipped, which sun_map_texels relies on.
    for (const LitMesh& m : meshes) {
        auto it = light.occlusion.find(m.name);
        if (!m.mesh || it == light.occlusion.end() || it->second.size() != m.mesh->positions.size())
            return fmt::format("made for other meshes ({} differs)", m.name);
    }
    *out = std::move(light);
    return {};
}

// Trouble with a file is logged and costs a new bake, not the light. The light returned is not
// published; that is a separate call.
std::shared_ptr<const CityLight> load_or_bake_city_light(const std::string& city_key,
                                                         const std::vector<LitMesh>& meshes, Vec3 sun,
                                                         const std::filesystem::path& cache_dir,
                                                         const CityLightSettings& settings, CityLightInfo* info,
                                                         const std::filesystem::path& shipped_dir) {
    const auto started = std::chrono::steady_clock::now();
    CityLightInfo out;
    auto light = std::make_shared<CityLight>();
    // The light baked when the game was built, then this player's cache.
    if (!shipped_dir.empty()) {
        const std::filesystem::path file = city_light_file(shipped_dir, city_key, sun, settings);
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) {
            const std::string why = load_city_light(file, meshes, light.get());
            if (why.empty()) {
                out.from_cache = true;
                // Set only on success, so a fresh bake is not written into the shipped folder.
                out.file = file;
            } else {
                log_warning("city light {}: {}; using the cache", file.string(), why);
                *light = CityLight{};
            }
        }
    }
    if (!out.from_cache && !cache_dir.empty()) {
        // Set before testing that the file exists, because the same path tells the bake below
        // where to save.
        out.file = city_light_file(cache_dir, city_key, sun, settings);
        std::error_code ec;
        if (std::filesystem::exists(out.file, ec)) {
            const std::string why = load_city_light(out.file, meshes, light.get());
            if (why.empty())
                out.from_cache = true;
            else
                log_warning("city light cache {}: {}; baking it again", out.file.string(), why);
        }
    }
    if (!out.from_cache) {
        *light = bake_city_light(meshes, sun, settings);
        if (!out.file.empty())
            if (std::string why = save_city_light(out.file, *light); !why.empty())
                log_warning("city light cache {}: cannot write ({}); the light is kept in memory only",
                            out.file.string(), why);
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Having a file is what permits the sun map to be dropped later, so it is recorded only if one
    // exists on disk.
    if (out.from_cache || (!out.file.empty() && std::filesystem::exists(out.file))) light->file = out.file;
    if (info) *info = out;
    return light;
}

std::shared_ptr<const CityLight> without_sun_map(const CityLight& light) {
    // Without a file the texels could not be fetched again, so the caller gets null and has to
    // keep the full light.
    if (light.file.empty()) return nullptr;
    auto out = std::make_shared<CityLight>();
    out->space = light.space;
    // size stays although depth is empty; the mismatch is how sun_map_texels notices that the map
    // was dropped.
    out->size = light.size;
    out->occlusion = light.occlusion;
    out->file = light.file;
    return out;
}

// Lights without a file equal only themselves. Exact float comparison works because the file holds
// the raw bits; texels and occlusion are not compared.
bool same_light(const CityLight& a, const CityLight& b) {
    const SunSpace &x = a.space, &y = b.space;
    return &a == &b || (!a.file.empty() && a.file == b.file && a.size == b.size &&
                        x.sun_direction == y.sun_direction && x.origin == y.origin && x.extent == y.extent &&
                        x.y_min == y.y_min && x.y_max == y.y_max);
}

std::vector<std::uint16_t> sun_map_texels(const CityLight& light, std::string* why) {
    const std::size_t texels = std::size_t(std::max(light.size, 0)) * std::size_t(std::max(light.size, 0));
    // Also true for size 0, which returns an empty map without touching why.
    if (light.depth.size() == texels) return light.depth;
    if (light.file.empty()) {
        *why = "its sun map was let go and it has no file";
        return {};
    }
    CityLight again;
    if (std::string e = load_city_light(light.file, {}, &again); !e.empty()) {
        *why = light.file.string() + ": " + e;
        return {};
    }
    // Loading does not fill in file, and same_light would say no without it.
    again.file = light.file;
    // The file may have been replaced by another bake since the map was dropped.
    if (!same_light(light, again)) {
        *why = light.file.string() + ": holds another light now";
        return {};
    }
    // The move is needed because returning a member would otherwise copy the whole map.
    return std::move(again.depth);
}

// Replaces an earlier light under the same key; whoever still holds that one keeps it.
void publish_city_light(const std::string& city_key, std::shared_ptr<const CityLight> light) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.lights[city_key] = std::move(light);
}

std::shared_ptr<const CityLight> find_city_light(const std::string& city_key) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.lights.find(city_key);
    return it == r.lights.end() ? nullptr : it->second;
}

void set_city_light_baking(const CityLightBaking& baking) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.baking = baking;
}

// Returns a copy made under the lock, so the caller can read it at leisure.
CityLightBaking city_light_baking() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.baking;
}

}  // namespace rv
