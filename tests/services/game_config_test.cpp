// The configuration: the shipped values, the forms they must have, and a data-directory file that
// overrides single values.
#include "services/game_config.hpp"

#include <fstream>

#include "engine/atomic_file.hpp"
#include "services_fixture.hpp"
#include "services/game_service_set.hpp"

using namespace rvtest;

// The empty data directory means no override, so this reads the shipped values alone. A check
// function returns an empty text for a good value and the complaint otherwise.
TEST(GameConfigTest, ShippedConfigIsCompleteAndEveryValueHasItsForm) {
    Capture cap;
    rv::GameConfig c = rv::load_game_config(ROADVANE_SOURCE_ASSETS, {});
    // The text after << is evaluated when the check fails, so front() is not reached on an empty
    // log.
    EXPECT_TRUE(cap.logs.empty()) << cap.logs.front().text;
    EXPECT_EQ(rv::check_app_key(c.mediation_app_key), "");
    EXPECT_EQ(rv::check_placement_id(c.direct_placement_id), "");
    EXPECT_EQ(rv::check_store_link(c.menu_store_link), "");
    EXPECT_EQ(rv::check_store_link(c.rate_us_store_link), "");
    EXPECT_NE(c.menu_store_link.find("id=com.roadvane.truckdelivery"), std::string::npos);
    // Headless runs stay scripted unless told otherwise.
    EXPECT_FALSE(c.ads_simulation.self_running());
    EXPECT_DOUBLE_EQ(c.ads_simulation.fill_rate, 1.0);
}

// One value for one check function; `good` means that the function returns no complaint.
struct FormCase {
    std::string (*check)(const std::string&);
    const char* value;
    bool good;
};

// An app key has exactly 8 characters, so the 7 of 3fa9c2e and the 9 of 3fa9c2e1a fail, as do
// capitals and the letter g. A placement id is two digit groups around one underscore: 15 and 15
// digits pass, 14 and 15 do not. A store link needs https, a host, the exact path and an id with a
// dotted package name, which may follow other parameters.
TEST(GameConfigTest, ValueFormsAreChecked) {
    const FormCase cases[] = {
        {rv::check_app_key, "3fa9c2e1", true},
        {rv::check_app_key, "3FA9C2E1", false},
        {rv::check_app_key, "3fa9c2e", false},
        {rv::check_app_key, "3fa9c2e1a", false},
        {rv::check_app_key, "3fa9c2eg", false},
        {rv::check_placement_id, "284716530927184_619305827461930", true},
        {rv::check_placement_id, "28471653092718_619305827461930", false},
        {rv::check_placement_id, "284716530927184-619305827461930", false},
        {rv::check_placement_id, "284716530927184_61930582746193x", false},
        {rv::check_placement_id, "284716530927184_619305827461930_1", false},
        {rv::check_store_link, "https://play.google.com/store/apps/details?id=com.roadvane.truckdelivery",
         true},
        {rv::check_store_link,
         "https://play.google.com/store/apps/details?hl=en&id=com.roadvane.truckdelivery", true},
        {rv::check_store_link, "http://play.google.com/store/apps/details?id=com.roadvane.truckdelivery",
         false},
        {rv::check_store_link, "https://play.google.com/store/apps/detail?id=com.roadvane.truckdelivery",
         false},
        {rv::check_store_link, "https://play.google.com/store/apps/details?id=", false},
        {rv::check_store_link, "https://play.google.com/store/apps/details?id=roadvane", false},
        {rv::check_store_link, "https://play.google.com/store/apps/details?id=com.roadvane; rm -rf", false},
        {rv::check_store_link, "https:///store/apps/details?id=com.roadvane.truckdelivery", false},
        {rv::check_store_link, "javascript:alert(1)", false},
    };
    for (const FormCase& c : cases) EXPECT_EQ(c.check(c.value).empty(), c.good) << c.value;
}

// The want_ columns hold the fixture's own values wherever the file gives none or a refused one,
// and `warning` leaves out the path prefix that the test adds.
struct OverrideCase {
    const char* name;
    const char* file;          // the data directory's config.json
    const char* want_app_key;  // after loading
    const char* want_rate_link;
    int want_latency_frames;
    const char* warning;  // the one expected line, or nullptr
};

class ConfigOverrideTest : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(ConfigOverrideTest, DataDirectoryFileOverridesSingleValues) {
    const OverrideCase& p = GetParam();
    TempDir dir;
    ASSERT_EQ(rv::write_file_atomic(dir.path() / "config.json", p.file), "");
    Capture cap;
    rv::GameConfig c = rv::load_game_config(fixture_assets(), dir.path());
    EXPECT_EQ(c.mediation_app_key, p.want_app_key);
    EXPECT_EQ(c.rate_us_store_link, p.want_rate_link);
    // No case sets this link, so it must come through unchanged whatever happens to the others.
    EXPECT_EQ(c.menu_store_link, "https://play.google.com/store/apps/details?id=com.roadvane.fixture");
    EXPECT_EQ(c.ads_simulation.load_latency_frames, p.want_latency_frames);
    // A null warning demands complete silence; otherwise there must be exactly one line, so a
    // refused value may not be reported twice.
    if (!p.warning) {
        EXPECT_TRUE(cap.logs.empty()) << cap.logs.front().text;
        return;
    }
    ASSERT_EQ(cap.logs.size(), 1u);
    EXPECT_EQ(cap.logs[0].level, rv::LogLevel::Warning);
    EXPECT_EQ(cap.logs[0].text, (dir.path() / "config.json").string() + ": " + p.warning);
}

// This key and the rate link below repeat what the configuration in the fixture assets holds and
// must change with it.
const char* kFixtureKey = "0badc0de";
const char* kFixtureRate = "https://play.google.com/store/apps/details?id=com.roadvane.fixture.rate";
// Also written out inside the JSON of TwoGoodValues, since a raw string cannot take in a constant;
// change both together.
const char* kOtherRate = "https://play.google.com/store/apps/details?id=org.example.other";

// A refused value costs only itself: in WrongType the key is a number and falls back, yet the
// latency of 2 from the same file counts. A file that is not JSON, here for want of its closing
// brace, or whose top level is an array loses everything. A nested setting is named with a dot in
// its warning. The case names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigOverrideTest,
    ::testing::Values(
        OverrideCase{"OneGoodValue", R"({"mediation_app_key": "aaaa0000"})", "aaaa0000", kFixtureRate, 0,
                     nullptr},
        OverrideCase{
            "TwoGoodValues",
            R"({"rate_us_store_link": "https://play.google.com/store/apps/details?id=org.example.other",
                         "ads_simulation": {"load_latency_frames": 5}})",
            kFixtureKey, kOtherRate, 5, nullptr},
        OverrideCase{
            "BadKeyForm", R"({"mediation_app_key": "ABC"})", kFixtureKey, kFixtureRate, 0,
            "mediation_app_key: \"ABC\" is not 8 lowercase hexadecimal characters; the built-in value is "
            "used"},
        OverrideCase{"WrongType",
                     R"({"mediation_app_key": 12345678, "ads_simulation": {"load_latency_frames": 2}})",
                     kFixtureKey, kFixtureRate, 2,
                     "mediation_app_key: expected a text, got 12345678; the built-in value is used"},
        OverrideCase{
            "BadLink", R"({"rate_us_store_link": "http://example.org/x"})", kFixtureKey, kFixtureRate, 0,
            "rate_us_store_link: \"http://example.org/x\" is not an https link to the store's app-details "
            "page (https://HOST/store/apps/details?id=PACKAGE); the built-in value is used"},
        OverrideCase{
            "BadSimulationValue", R"({"ads_simulation": {"load_latency_frames": -1}})", kFixtureKey,
            kFixtureRate, 0,
            "ads_simulation.load_latency_frames: expected a whole number of frames from 0 to 1000000, got "
            "-1; the built-in value is used"},
        OverrideCase{"UnknownKey", R"({"mediation_app_keys": "aaaa0000"})", kFixtureKey, kFixtureRate, 0,
                     "mediation_app_keys: unknown setting; ignored"},
        OverrideCase{"NotJson", R"({"mediation_app_key": "aaaa0000")", kFixtureKey, kFixtureRate, 0,
                     "not valid JSON; none of its values is used"},
        OverrideCase{"NotAnObject", R"(["aaaa0000"])", kFixtureKey, kFixtureRate, 0,
                     "expected an object of settings; none of its values is used"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file is a normal state, unlike one that does not parse, so not even a warning appears.
TEST(GameConfigTest, MissingDataFileLeavesTheShippedValuesSilently) {
    TempDir dir;
    Capture cap;
    rv::GameConfig c = rv::load_game_config(fixture_assets(), dir.path());
    EXPECT_EQ(c.mediation_app_key, kFixtureKey);
    EXPECT_TRUE(cap.logs.empty());
}

// Follows the value all the way: from the file into the running game's configuration, and on to
// the init call that hands it to the mediation.
TEST(GameConfigTest, RuntimeUsesTheDataDirectoryOverride) {
    TempDir dir;
    ASSERT_EQ(rv::write_file_atomic(dir.path() / "config.json", R"({"mediation_app_key": "cafe0123"})"), "");
    Capture cap;
    {
        rv::RuntimeOptions o;
        o.data_dir = dir.path();
        o.assets_dir = fixture_assets();
        rv::Runtime rt(o);
        ASSERT_TRUE(rt.boot());
        rt.engine().frame();
        EXPECT_EQ(game_services(rt.engine()).config->mediation_app_key, "cafe0123");
    }
    // The captured lines outlast the runtime, which is gone by now. The init is expected as the
    // second trace of the run, so a trace added ahead of it moves the index.
    ASSERT_GE(cap.traces.size(), 2u);
    EXPECT_EQ(cap.traces[1], "ads.mediation.init cafe0123 rewardedvideo,interstitial,banner");
}
