// Reading a city description: the shipped city reads cleanly; a broken one gets one line per problem,
// naming the file and the tile, and is refused whole, also when a scene brings it in.
#include "city/city_description.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "city_test_support.hpp"
#include "engine/scene_loader.hpp"

namespace rvtest {
namespace {

using nlohmann::json;

// A small town that reads cleanly: a square of streets round a 2 x 2 lot and some grass, every level
// starting in the north-west corner.
json small_town() {
    // Level l lands at index l - 1, so the edits below that touch levels[3] change level 4.
    json levels = json::array();
    for (int l = 1; l <= 9; ++l)
        levels.push_back({{"level", l}, {"tile", {0, 0}}, {"facing", "east"}, {"destination", "Shop"}});
    // Tiles are given as column, then row, from the top left. The lot covers the four 's' tiles in
    // columns 1 and 2 of rows 1 and 2, and its gate (1, 0) is the street tile just above its first
    // column. Facing east from (0, 0) works because row 0 is street all along.
    return {
        {"map", {"#######", "#ss...#", "#ss...#", "#.....#", "#######"}},
        {"places",
         {{{"name", "Shop"}, {"kind", "shop"}, {"sign", "SHOP"}, {"tiles", {1, 1, 2, 2}}, {"gate", {1, 0}}}}},
        {"levels", levels}};
}

// Goes through text rather than handing over the json object, so the parser sees what it would
// read from a file; the name passed in is the one its problem lines start with.
std::vector<std::string> problems_of(const json& doc) {
    std::vector<std::string> problems;
    auto d = rv::city::parse_city_description(doc.dump(), "town.json", &problems);
    // Checked for each document that comes through here: there is a description exactly when there
    // are no problems, so a faulty city is never handed out in part.
    EXPECT_EQ(d.has_value(), problems.empty());
    return problems;
}

TEST(CityDescription, TheSmallTownAndTheShippedCityReadCleanly) {
    EXPECT_EQ(problems_of(small_town()), std::vector<std::string>{});
    std::vector<std::string> problems;
    auto d = rv::city::load_city_description(ROADVANE_SOURCE_ASSETS "/city/city.json", &problems);
    ASSERT_TRUE(d) << (problems.empty() ? "" : problems.front());
    EXPECT_EQ(d->levels.size(), 9u);
}

// One way to spoil the small town. `edit` changes a fresh copy in place, and `line` need only be
// part of the reported line.
struct BadCase {
    const char* what;
    std::function<void(json&)> edit;
    const char* line;  // what the one problem line says
};

// Each edit has to break one rule and leave the others intact, since the test accepts exactly one
// problem line. In "road to nowhere", for example, the '#' at column 4 of row 2 has grass on all
// four sides, so it alone is at fault.
const BadCase kBad[] = {
    {"unknown tile", [](json& j) { j["map"][0] = "##X####"; },
     "town.json: $.map[0]: tile (col 2, row 0) 'X': unknown tile"},
    {"ragged row", [](json& j) { j["map"][1] = "#ss...#."; },
     "town.json: $.map[1]: row 1 has 8 tiles; row 0 has 7"},
    {"road to nowhere", [](json& j) { j["map"][2] = "#ss.#.#"; },
     "tile (col 4, row 2) (street): a road that leads nowhere"},
    {"bridge over land", [](json& j) { j["map"][4] = "###B###"; },
     "tile (col 3, row 4) (bridge): a bridge must run straight between two roads with water on both sides"},
    {"highway side street",
     [](json& j) {
         // The highway runs along row 4 from column 1 to 5, and the extra '=' in row 3 sits right
         // above its column 5, which makes a side branch.
         j["map"][4] = "#=====#";
         j["map"][3] = "#....=#";
     },
     "the highway must run straight"},
    {"ramp onto a street", [](json& j) { j["map"][4] = "###^###"; },
     "tile (col 3, row 4) (ramp): a ramp needs the highway on one side"},
    {"lot over water", [](json& j) { j["map"][2] = "#s~...#"; },
     "$.places[0].tiles: tile (col 2, row 2) (water) is no building ground"},
    {"gate away from the lot",
     [](json& j) {
         // Still a street tile, so only the distance is wrong: the lot ends at column 2, and on
         // row 0 just columns 1 and 2 touch it.
         j["places"][0]["gate"] = {4, 0};
     },
     "$.places[0].gate: tile (col 4, row 0) does not touch a side of the lot"},
    {"shallow lot",
     [](json& j) {
         // Leaves only row 1 of the lot. The gate above it still touches, so the depth is the one
         // thing to complain about.
         j["places"][0]["tiles"] = {1, 1, 2, 1};
     },
     "the lot must reach at least 2 tiles back"},
    {"level missing", [](json& j) { j["levels"].erase(8); }, "town.json: $.levels: level 9 is missing"},
    {"start facing off the road", [](json& j) { j["levels"][0]["facing"] = "north"; },
     "$.levels[0].facing: the road on tile (col 0, row 0) does not go on to the north"},
    {"unknown destination", [](json& j) { j["levels"][3]["destination"] = "Moon"; },
     "$.levels[3].destination: must name one of the places"},
    {"depot that is a shop",
     [](json& j) {
         // The tile and facing go, so that the depot is the level's only start. "Shop" does exist,
         // so the complaint is about its kind and not about an unknown name.
         j["levels"][0].erase("tile");
         j["levels"][0].erase("facing");
         j["levels"][0]["depot"] = "Shop";
     },
     "$.levels[0].depot: must name a place of kind depot"},
    {"misspelt key",
     [](json& j) {
         // The correct `gate` stays beside it, so the line comes from the extra key and not from a
         // missing gate.
         j["places"][0]["gates"] = {1, 0};
     },
     "$.places[0].gates: unknown key"},
    {"sign in lower case", [](json& j) { j["places"][0]["sign"] = "shop"; },
     "$.places[0].sign: must be 1 to 24 capitals"},
    {"feature kind not a text",
     [](json& j) {
         // An empty array where a text belongs: the parser has to answer with a line of its own
         // instead of letting a JSON type error escape.
         j["features"] = json::array({{{"kind", json::array()}, {"tile", {1, 1}}}});
     },
     "$.features[0].kind: must be crash or sign"},
};

class BadCity : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCity, GetsOneLineNamingTheFileAndThePlaceAndIsRefused) {
    json doc = small_town();
    GetParam().edit(doc);
    const auto problems = problems_of(doc);
    // An ASSERT, because the checks after it call front(), which needs a line to be there.
    ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "no problem reported" : problems.front());
    // rfind from position 0 can match only at the start, so this asks whether the line begins with
    // the file name.
    EXPECT_EQ(problems.front().rfind("town.json: ", 0), 0u) << problems.front();
    EXPECT_NE(problems.front().find(GetParam().line), std::string::npos) << problems.front();
}

INSTANTIATE_TEST_SUITE_P(Cases, BadCity, ::testing::ValuesIn(kBad), [](const auto& info) {
    std::string n;
    // GoogleTest takes only letters, digits and underscores in these names, so "road to nowhere"
    // becomes road_to_nowhere. The cast is needed because isalnum is undefined for negative char
    // values.
    for (char c : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

TEST(CityDescription, EveryProblemIsReportedNotJustTheFirst) {
    // Three faults in separate entries, one line for each: a facing with no road, an unknown
    // destination and an empty sign, which is below the minimum of one capital.
    json doc = small_town();
    doc["levels"][0]["facing"] = "north";
    doc["levels"][1]["destination"] = "Moon";
    doc["places"][0]["sign"] = "";
    EXPECT_EQ(problems_of(doc).size(), 3u);
    std::vector<std::string> problems;
    // Text that is not JSON stops at the syntax error with one line. The text is 9 bytes long, and
    // the parser counts from 1, so running out of input is reported at byte 10.
    EXPECT_FALSE(rv::city::parse_city_description("{\"map\": [", "town.json", &problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("town.json: byte 10: broken JSON", 0), 0u) << problems[0];
}

TEST(CityDescription, ASceneWithABrokenCityIsRefusedWithTheCitysLines) {
    register_city_test_types();
    // Its own folder: other test runs on this machine may be in this test at the same moment.
    std::string tmpl = (std::filesystem::temp_directory_path() / "rv-city-scene-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    std::filesystem::create_directories(dir / "city");
    json doc = small_town();
    // The same fault as the first entry of kBad, this time reached through a scene.
    doc["map"][0] = "##X####";
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // scene reads it.
    std::ofstream(dir / "city" / "bad.json") << doc.dump();
    // A city that is faulty, one that does not exist, and a path that climbs out of the assets
    // folder.
    struct Case {
        const char* city;
        const char* says;
    } cases[] = {
        {"city/bad.json", "'X': unknown tile"},
        {"city/none.json", "none.json"},
        {"../outside.json", "must be a path inside the assets folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.city);
        std::vector<std::string> problems;
        const std::string text =
            std::string(R"({"objects": [{"name": "City", "city": ")") + c.city + R"("}]})";
        auto scene = rv::parse_scene_text(text, "Main.json", "Main", 2, &problems, dir);
        EXPECT_FALSE(scene);
        // The city's own line comes first, then one from the scene that names the field which
        // brought the city in.
        ASSERT_EQ(problems.size(), 2u);
        EXPECT_NE(problems[0].find(c.says), std::string::npos) << problems[0];
        EXPECT_EQ(problems[1].rfind("Main.json: $.objects[0].city: ", 0), 0u) << problems[1];
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rvtest
