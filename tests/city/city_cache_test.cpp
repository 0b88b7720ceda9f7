// The built city kept on disk: what is read back is what was built, a damaged or foreign file is
// refused with its reason and leaves the published meshes alone, and the folder keeps one city.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "city_test_support.hpp"
#include "city/city_builder.hpp"
#include "city/city_cache.hpp"
#include "city/city_meshes.hpp"
#include "city/city_scene.hpp"
#include "engine/atomic_file.hpp"
#include "engine/mesh_library.hpp"
#include "engine/scene_loader.hpp"

namespace rvtest {
namespace {

namespace fs = std::filesystem;

// Puts a built city through save_city_cache and load_city_cache and compares the two sides. One
// build of the shipped city, made on first use and shared from then on, supplies the object tree
// and reference copies of its meshes. The tree only names its meshes; the mesh library holds them,
// so a save is handed the tree alone and a load has to publish the meshes again. Each test works
// in a temporary folder of its own. The last one goes through the scene loader instead, with the
// cache folder set before the first load and reset after the second.
constexpr const char* kKey = "city:cachetest:1";

// Has vectors of its own, so the reference stays as built when a load publishes another mesh under
// the same name. The defaulted comparison uses exact float equality: a value rounded on its way
// through the file counts as a difference.
struct Mesh {
    std::vector<rv::Vec3> positions, normals;
    std::vector<rv::Color> colors;
    std::vector<rv::Vec2> uvs;
    std::vector<float> layers;
    std::vector<std::uint32_t> indices;
    bool operator==(const Mesh&) const = default;
};

// The braces fill Mesh by position, so their order must follow its fields; positions and normals
// share a type, and swapping them would still compile.
Mesh copy_of(const rv::GeneratedMesh& m) {
    return {m.positions, m.normals, m.colors, m.uvs, m.layers, m.indices};
}

// Goes down the tree depth first. The set folds a mesh named by several objects into one entry.
void names_under(const nlohmann::json& objects, std::set<std::string>& out) {
    for (const auto& o : objects) {
        for (const auto& c : o.value("components", nlohmann::json::array()))
            if (c.contains("mesh")) out.insert(c["mesh"].get<std::string>());
        if (o.contains("children")) names_under(o["children"], out);
    }
}

// The shipped city built once under a key of its own, its objects and a copy of each mesh.
struct Built {
    nlohmann::json children;
    std::map<std::string, Mesh> meshes;
};

const Built& built() {
    // A static local runs the build on the first call only; later calls get the same object.
    static const Built b = [] {
        std::vector<std::string> problems;
        auto d = rv::city::load_city_for_scene("city/city.json", ROADVANE_SOURCE_ASSETS, problems);
        EXPECT_TRUE(d) << (problems.empty() ? "" : problems.front());
        Built out;
        rv::city::CityObjects parts = rv::city::build_city_parts(*d);
        // The callback answers a default colour whatever name it is given. That is enough here,
        // since the tests compare what was saved with what was read, not with real colours.
        out.children = rv::city::merge_city_meshes(parts, kKey, [](const std::string&) { return rv::Color{}; });
        std::set<std::string> names;
        names_under(out.children, names);
        for (const std::string& n : names)
            if (auto m = rv::find_generated_mesh(n)) out.meshes[n] = copy_of(*m);
        return out;
    }();
    return b;
}

class CityCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        register_city_test_types();
        // mkdtemp overwrites the six X's in place, so it needs a writable string, and the folder's
        // real name is in tmpl only after the call.
        std::string tmpl = (fs::temp_directory_path() / "rv-city-cache-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        file_ = rv::city::city_cache_file(dir_, kKey);
    }
    void TearDown() override {
        // With an error_code remove_all reports a failure there rather than throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_, file_;
};

TEST_F(CityCacheTest, ReadsBackTheObjectsAndEveryMeshTheyName) {
    const Built& b = built();
    // Without this floor an empty mesh map would let the loops below pass without checking
    // anything.
    ASSERT_GT(b.meshes.size(), 1000u);  // drawn cells, solid cells and the walkable surface
    ASSERT_EQ(rv::city::save_city_cache(file_, kKey, b.children), "");
    // Published again from the file, not left as they were: each name gets a mesh of its own.
    std::map<std::string, std::shared_ptr<const rv::GeneratedMesh>> before;
    // Holding the old pointers keeps those meshes alive, so a new mesh cannot land on an old
    // address and look like the same one.
    for (const auto& [name, m] : b.meshes) before[name] = rv::find_generated_mesh(name);
    std::string why;
    auto children = rv::city::load_city_cache(file_, kKey, &why);
    ASSERT_TRUE(children) << why;
    EXPECT_EQ(*children, b.children);
    for (const auto& [name, m] : b.meshes) {
        auto now = rv::find_generated_mesh(name);
        ASSERT_TRUE(now) << name;
        // Compares pointers, not contents: a load that published nothing would still pass the
        // content check on the next line.
        EXPECT_NE(now, before[name]) << name;
        EXPECT_TRUE(copy_of(*now) == m) << name;
    }
}

TEST_F(CityCacheTest, RefusesADamagedOrForeignFileWithItsReason) {
    ASSERT_EQ(rv::city::save_city_cache(file_, kKey, built().children), "");
    const std::string good = *rv::read_file(file_, nullptr, std::size_t(512) << 20);
    struct Case {
        const char* what;
        // Takes its text by value, so each case starts from the undamaged bytes in `good`.
        std::function<std::string(std::string)> damage;
        const char* key;
        const char* reason;
    };
    // XOR with 0x40 flips one bit, so that byte differs whatever it held. The cut keeps the first
    // third, 300 bytes of 900 for example. The last case leaves the file whole and only asks for
    // it under another key.
    const Case cases[] = {
        {"a byte changed in a mesh", [](std::string s) { s[s.size() / 2] ^= 0x40; return s; }, kKey, "checksum"},
        {"cut short", [](std::string s) { return s.substr(0, s.size() / 3); }, kKey, "truncated"},
        {"not ours at all", [](std::string) { return std::string("hello"); }, kKey, "not a city cache"},
        {"another city's key", [](std::string s) { return s; }, "city:othercity:1", "another city"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(rv::write_file_atomic(file_, c.damage(good)), "");
        const std::string name = built().meshes.begin()->first;
        // Taken before the load, so that the same pointer afterwards shows the mesh was not
        // replaced.
        auto kept = rv::find_generated_mesh(name);
        std::string why;
        EXPECT_FALSE(rv::city::load_city_cache(file_, c.key, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(rv::find_generated_mesh(name), kept) << "a refused file publishes nothing";
    }
    // Filled beforehand, so the check below proves that the load empties it.
    std::string why = "unchanged";
    EXPECT_FALSE(rv::city::load_city_cache(dir_ / "city-none.bin", kKey, &why));
    EXPECT_EQ(why, "") << "a missing file is no problem to report";
}

TEST_F(CityCacheTest, TheFolderKeepsOnlyTheCityLastWritten) {
    // Each temporary stream closes at the end of its statement, so both files are complete on disk
    // before the save clears the folder.
    for (const char* other : {"city-00000000000000aa.bin", "notes.txt"}) std::ofstream(dir_ / other) << "x";
    ASSERT_EQ(rv::city::save_city_cache(file_, kKey, built().children), "");
    EXPECT_TRUE(fs::exists(file_));
    EXPECT_FALSE(fs::exists(dir_ / "city-00000000000000aa.bin"));
    EXPECT_TRUE(fs::exists(dir_ / "notes.txt"));
}

// Through the scene loader as a level load goes: the first load builds and writes the file, a
// later one in a fresh run (the city forgotten) reads it and makes the same objects.
TEST_F(CityCacheTest, ASceneLoadWritesTheCityAndALaterOneReadsItBack) {
    rv::city::set_city_cache({.cache_dir = dir_});
    auto load = [] {
        std::vector<std::string> problems;
        auto scene = rv::parse_scene_text(R"({"objects": [{"name": "City", "city": "city/city.json"}]})",
                                          "test.json", "CityTest", 2, &problems, ROADVANE_SOURCE_ASSETS);
        EXPECT_TRUE(problems.empty()) << problems.front();
        return scene;
    };
    // A lambda cannot name itself, so it is passed in as `self`. An object with two childless
    // children counts 1 + 1 + 1 = 3.
    auto count = [](const rv::ObjectSpec& o, auto& self) -> std::size_t {
        std::size_t n = 1;
        for (const auto& c : o.children) n += self(c, self);
        return n;
    };
    // A city still in memory from earlier could be used here, and then nothing would be built or
    // written.
    rv::city::forget_built_cities();
    auto first = load();
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) files += e.path().filename().string().starts_with("city-");
    EXPECT_EQ(files, 1u);
    // Without this the second load could be answered from memory and never touch the file.
    rv::city::forget_built_cities();
    auto again = load();
    // Reset before the ASSERTs, which leave the test at once on failure; later loads would
    // otherwise keep pointing at a folder that TearDown removes.
    rv::city::set_city_cache({});
    ASSERT_TRUE(first && again);
    ASSERT_EQ(first->roots.size(), 1u);
    EXPECT_EQ(count(first->roots[0], count), count(again->roots[0], count));
    EXPECT_GT(count(again->roots[0], count), 1000u);
}

}  // namespace
}  // namespace rvtest
