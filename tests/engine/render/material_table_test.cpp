// The material table read from assets/materials.json: good entries load, each bad one is reported with
// its place and left out, and the shipped file is clean.
#include "engine/render/material_table.hpp"

#include <gtest/gtest.h>

#include "engine/log.hpp"
#include "engine/render/mesh_data.hpp"
#include "engine/render/scene_renderer.hpp"

namespace rv {
namespace {

TEST(MaterialTable, ReadsEntriesAndReportsEachBadOneWithItsPlace) {
    MaterialTable t;
    // parse returns the number of problems. Three entries are bad: neon has a component above 1,
    // odd has an unknown key, and flag has a string where a boolean belongs.
    const int problems = t.parse(R"({"materials": {
        "asphalt": {"color": [0.2, 0.2, 0.25]},
        "marker": {"color": [0.2, 1, 0.4, 0.35], "unlit": true, "transparent": true},
        "neon": {"color": [1, 2, 0]},
        "odd": {"colour": [1, 1, 1]},
        "flag": {"unlit": "yes"}}})",
                                 "materials.json");
    EXPECT_EQ(problems, 3);
    ASSERT_NE(t.find("asphalt"), nullptr);
    EXPECT_FLOAT_EQ(t.find("asphalt")->color.b, 0.25f);
    // Asphalt gives three components, so alpha falls back to 1.
    EXPECT_FLOAT_EQ(t.find("asphalt")->color.a, 1.0f);
    ASSERT_NE(t.find("marker"), nullptr);
    EXPECT_TRUE(t.find("marker")->unlit);
    EXPECT_TRUE(t.find("marker")->transparent);
    // A bad entry is dropped whole and not kept with defaults, while its good neighbours still
    // load.
    for (const char* bad : {"neon", "odd", "flag"}) EXPECT_EQ(t.find(bad), nullptr) << bad;
}

TEST(MaterialTable, BrokenDocumentsAreOneProblemAndAnEmptyTable) {
    // Text that is not JSON, a root that is not an object, and materials that are not an object
    // each count as one problem.
    for (const char* text : {"{", "[]", R"({"materials": []})"}) {
        MaterialTable t;
        EXPECT_EQ(t.parse(text, "m.json"), 1) << text;
        EXPECT_TRUE(t.all().empty());
    }
}

TEST(MaterialTable, ShippedFileHasNoProblems) {
    MaterialTable t;
    EXPECT_EQ(t.load(std::filesystem::path(ROADVANE_SOURCE_ASSETS) / "materials.json"), 0);
    // Names that must stay in the shipped file; renaming one there fails here.
    for (const char* used : {"asphalt", "grass", "route", "marker", "truck", "wall"})
        EXPECT_NE(t.find(used), nullptr) << used;
}

TEST(NamedMeshes, PrimitivesTakeTheirSizeAndUnknownNamesGiveNothing) {
    auto box = build_named_mesh("box", {2, 4, 6});
    ASSERT_NE(box, nullptr);
    // The bounding radius is half the box's diagonal: half sizes 1, 2 and 3 give the root of 14,
    // about 3.742.
    EXPECT_NEAR(box->bounds().radius, std::sqrt(1 + 4 + 9.0f), 1e-3);
    for (const char* name : {"cylinder", "plane", "sphere", "truck", "tree", "building"}) {
        auto m = build_named_mesh(name, {1, 1, 1});
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->validate(), "") << name;
    }
    // A bad size falls back to 1 m instead of a degenerate mesh.
    auto flat = build_named_mesh("box", {0, -1, NAN});
    ASSERT_NE(flat, nullptr);
    // Zero, negative and NaN are each replaced by 1, so the result is a unit cube with a radius of
    // about 0.866.
    EXPECT_NEAR(flat->bounds().radius, std::sqrt(0.75f), 1e-3);
    EXPECT_EQ(build_named_mesh("spaceship", {1, 1, 1}), nullptr);
}

}  // namespace
}  // namespace rv
