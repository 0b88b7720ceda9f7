/*
 * Keeps a built city in one binary file and reads it back. Saving gathers the meshes that the
 * city's JSON objects name, then writes a header, the objects as CBOR, one record per mesh and a
 * checksum. Loading walks the file once to check its lengths and note where each record starts,
 * decodes the parts in parallel, and publishes the meshes only after the checks have passed. The
 * writer, the length walk and the mesh decoder repeat one field order, so they must change
 * together, along with kFormatVersion.
 */
#include "city/city_cache.hpp"

#include <fmt/format.h>

#include <cstring>
#include <set>
#include <type_traits>
#include <vector>

#include "engine/atomic_file.hpp"
#include "engine/data_dir.hpp"
#include "engine/math.hpp"
#include "engine/mesh_library.hpp"
#include "engine/parallel.hpp"

namespace rv::city {

namespace {

constexpr char kMagic[8] = {'R', 'V', 'C', 'I', 'T', 'Y', '\0', '\1'};
constexpr std::uint32_t kFormatVersion = 1;
// A drawn city is about 70 MB; anything far larger is not one of ours.
constexpr std::size_t kMaxFileBytes = std::size_t(512) << 20;

// Vectors of these types are written as raw memory, so their sizes are part of the file format.
static_assert(sizeof(Vec3) == 12 && sizeof(Vec2) == 8 && sizeof(Color) == 16);

// Mixes whole 64-bit words first, then the last n % 8 bytes singly: 21 bytes make two words and
// five single steps. Words are in the machine's own byte order.
std::uint64_t checksum(const char* data, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    std::size_t i = 0;
    // Eight bytes at a time: tens of megabytes are checked on every start.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        h = (h ^ w) * 1099511628211ull;
        // A multiplication carries changes only towards higher bits; this folds the high bits back
        // into the low ones.
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ std::uint8_t(data[i])) * 1099511628211ull;
    return h;
}

template <class T>
void put(std::string& out, const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
void put_array(std::string& out, const std::vector<T>& v) {
    put(out, std::uint64_t(v.size()));
    if (!v.empty()) out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

void put_text(std::string& out, const std::string& s) {
    put(out, std::uint32_t(s.size()));
    out.append(s);
}

// A cursor over bytes [at, end) of a string it does not own. at must not pass end, or end - at
// would wrap around. Once a read does not fit, ok stays false and later reads give zero or empty
// values, so a caller may read several fields and test ok once.
struct Reader {
    const std::string& in;
    std::size_t at = 0;
    std::size_t end = 0;
    bool ok = true;

    template <class T>
    T get() {
        T v{};
        if (!ok || end - at < sizeof v) {
            ok = false;
            return v;
        }
        std::memcpy(&v, in.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    template <class T>
    std::vector<T> array() {
        const auto n = get<std::uint64_t>();
        std::vector<T> v;
        // Dividing the bytes left avoids the overflow that n * sizeof(T) could have with a damaged
        // count, and refuses it before resize asks for memory. With 30 bytes left and T of 12
        // bytes, n may be at most 2.
        if (!ok || n > (end - at) / sizeof(T)) {
            ok = false;
            return v;
        }
        v.resize(std::size_t(n));
        if (n) std::memcpy(v.data(), in.data() + at, std::size_t(n) * sizeof(T));
        at += std::size_t(n) * sizeof(T);
        return v;
    }
    std::string text() {
        const auto n = get<std::uint32_t>();
        if (!ok || n > end - at) {
            ok = false;
            return {};
        }
        std::string s = in.substr(at, n);
        at += n;
        return s;
    }
};

// Every generated mesh the objects name, each once, in a fixed order.
void mesh_names(const nlohmann::json& objects, const std::string& key, std::set<std::string>& out) {
    for (const auto& o : objects) {
        if (!o.is_object()) continue;
        if (auto cs = o.find("components"); cs != o.end() && cs->is_array())
            for (const auto& c : *cs)
                if (auto m = c.find("mesh"); m != c.end() && m->is_string()) {
                    const std::string& name = m->get_ref<const std::string&>();
                    // Names without the key as prefix are left out of the file. The set drops
                    // repeats and sorts the rest, which fixes the order of the records.
                    if (name.compare(0, key.size(), key) == 0) out.insert(name);
                }
        if (auto ch = o.find("children"); ch != o.end() && ch->is_array()) mesh_names(*ch, key, out);
    }
}

// What a mesh read back must hold for the renderer, the physics and the navigation to take it.
std::string mesh_problem(const GeneratedMesh& m) {
    // Empty attributes are accepted; others need one entry per position. A mesh without positions
    // passes only if it has no triangles.
    const std::size_t n = m.positions.size();
    if ((!m.normals.empty() && m.normals.size() != n) || (!m.colors.empty() && m.colors.size() != n) ||
        (!m.uvs.empty() && m.uvs.size() != n) || (!m.layers.empty() && m.layers.size() != n))
        return "a vertex attribute of another length than the positions";
    if (m.indices.size() % 3 != 0) return "a partial triangle";
    for (std::uint32_t i : m.indices)
        if (i >= n) return "a triangle naming a vertex it does not have";
    return {};
}

}  // namespace

std::filesystem::path city_cache_file(const std::filesystem::path& dir, const std::string& key) {
    // The hash only shortens the key to hex digits for a file name. Two keys could share one, so
    // the full key is also stored in the file and compared on loading.
    return dir / fmt::format("city-{:016x}.bin", std::hash<std::string>()(key));
}

std::string save_city_cache(const std::filesystem::path& file, const std::string& key, const nlohmann::json& children) {
    std::set<std::string> names;
    mesh_names(children, key, names);
    std::vector<std::pair<std::string, std::shared_ptr<const GeneratedMesh>>> meshes;
    for (const std::string& name : names) {
        auto m = find_generated_mesh(name);
        if (!m) return fmt::format("the mesh {} is not published", name);
        meshes.emplace_back(name, std::move(m));
    }
    const std::vector<std::uint8_t> objects = nlohmann::json::to_cbor(children);
    std::string out;
    std::size_t bytes = objects.size() + 4096;
    // An estimate on the high side, to avoid regrowing the string: 52 bytes a vertex is 12 + 12 +
    // 16 + 8 + 4 for the five attributes, and 64 covers the 4-byte name length and six 8-byte
    // counts.
    for (const auto& [name, m] : meshes)
        bytes += name.size() + 64 + m->positions.size() * 52 + m->indices.size() * 4;
    out.reserve(bytes);
    out.append(kMagic, sizeof kMagic);
    put(out, kFormatVersion);
    put_text(out, key);
    put(out, std::uint64_t(objects.size()));
    out.append(reinterpret_cast<const char*>(objects.data()), objects.size());
    put(out, std::uint32_t(meshes.size()));
    for (const auto& [name, m] : meshes) {
        put_text(out, name);
        put_array(out, m->positions);
        put_array(out, m->normals);
        put_array(out, m->colors);
        put_array(out, m->uvs);
        put_array(out, m->layers);
        put_array(out, m->indices);
    }
    // The argument is evaluated before put appends, so the sum covers every byte ahead of it and
    // not itself.
    put(out, checksum(out.data(), out.size()));
    std::string err;
    if (!ensure_dir(file.parent_path(), &err)) return err;
    if (std::string why = write_file_atomic(file, out); !why.empty()) return why;
    // One city's worth: the files of cities this build no longer has go.
    std::error_code ec;
    // Comes after the new file is in place, so a failed write leaves the older files alone. The
    // pattern is that of city_cache_file.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const std::string n = entry.path().filename().string();
        if (entry.path() != file && n.starts_with("city-") && n.ends_with(".bin") && entry.is_regular_file(ec))
            std::filesystem::remove(entry.path(), ec);
    }
    return {};
}

std::optional<nlohmann::json> load_city_cache(const std::filesystem::path& file, const std::string& key,
                                              std::string* why) {
    auto fail = [why](std::string reason) -> std::optional<nlohmann::json> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return fail({});
    std::string err;
    auto body = read_file(file, &err, kMaxFileBytes);
    if (!body) return fail(err.empty() ? "cannot be read" : err);
    const std::string& in = *body;
    // At least 16 bytes must be there, or in.size() - 8 below would fall short of the magic's end
    // and break the Reader's rule.
    if (in.size() < sizeof kMagic + 8 || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0)
        return fail("not a city cache");
    Reader r{in, sizeof kMagic, in.size() - 8};
    if (r.get<std::uint32_t>() != kFormatVersion) return fail("written by another version of the game");
    if (r.text() != key || !r.ok) return fail("made for another city");
    const auto object_bytes = r.get<std::uint64_t>();
    if (!r.ok || object_bytes > r.end - r.at) return fail("truncated");
    const std::size_t objects_at = r.at;
    r.at += std::size_t(object_bytes);
    // Where each mesh's record starts; the records are then read side by side.
    const auto count = r.get<std::uint32_t>();
    std::vector<std::size_t> records;
    for (std::uint32_t i = 0; i < count && r.ok; ++i) {
        records.push_back(r.at);
        r.text();
        // Steps over an array without copying it. The element sizes below follow the order of the
        // put_array calls.
        auto skip = [&r](std::size_t element) {
            const auto n = r.get<std::uint64_t>();
            if (!r.ok || n > (r.end - r.at) / element) {
                r.ok = false;
                return;
            }
            r.at += std::size_t(n) * element;
        };
        for (std::size_t element : {sizeof(Vec3), sizeof(Vec3), sizeof(Color), sizeof(Vec2), sizeof(float),
                                    sizeof(std::uint32_t)})
            skip(element);
    }
    // Exact equality also refuses left-over bytes between the last record and the checksum.
    if (!r.ok || r.at != r.end) return fail("truncated");

    // Tens of megabytes: the checksum, the objects and the meshes are worked on at once, the two
    // longest first.
    std::uint64_t sum = 0;
    nlohmann::json children;
    std::vector<std::pair<std::string, std::shared_ptr<GeneratedMesh>>> meshes(records.size());
    std::vector<std::string> problems(records.size());
    // Each item writes only its own result: sum, children or slot item - 2 of the two vectors,
    // which have their full size beforehand. That is why no lock is needed.
    parallel_items(records.size() + 2, [&](std::size_t item) {
        if (item == 0) {
            sum = checksum(in.data(), in.size() - 8);
        } else if (item == 1) {
            // The last two arguments ask for all bytes to be used up and for no exceptions: broken
            // CBOR yields a discarded value, which the is_array test below refuses.
            children = nlohmann::json::from_cbor(in.begin() + std::ptrdiff_t(objects_at),
                                                 in.begin() + std::ptrdiff_t(objects_at + object_bytes), true, false);
        } else {
            const std::size_t i = item - 2;
            Reader m{in, records[i], in.size() - 8};
            auto mesh = std::make_shared<GeneratedMesh>();
            std::string name = m.text();
            mesh->positions = m.array<Vec3>();
            mesh->normals = m.array<Vec3>();
            mesh->colors = m.array<Color>();
            mesh->uvs = m.array<Vec2>();
            mesh->layers = m.array<float>();
            mesh->indices = m.array<std::uint32_t>();
            if (name.compare(0, key.size(), key) != 0)
                problems[i] = fmt::format("a mesh of another city ({})", name);
            else if (std::string p = mesh_problem(*mesh); !p.empty())
                problems[i] = fmt::format("mesh {}: {}", name, p);
            meshes[i] = {std::move(name), std::move(mesh)};
        }
    });
    std::uint64_t stored = 0;
    std::memcpy(&stored, in.data() + in.size() - 8, 8);
    if (sum != stored) return fail("checksum mismatch (a torn or changed file)");
    if (!children.is_array()) return fail("its objects cannot be read");
    for (const std::string& p : problems)
        if (!p.empty()) return fail(p);
    std::set<std::string> names;
    mesh_names(children, key, names);
    if (names.size() != meshes.size()) return fail("its objects name meshes it does not hold");
    for (const auto& [name, m] : meshes)
        if (!names.count(name)) return fail("its objects name meshes it does not hold");
    // Comes last, when nothing can be refused any more: a rejected file publishes no meshes.
    for (auto& [name, m] : meshes) publish_mesh(name, std::move(m));
    return children;
}

}  // namespace rv::city
