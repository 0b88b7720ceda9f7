// The game changes scene by name only; the names map to the build list the runtime gives the engine.
#include "services/scenes.hpp"

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "services_fixture.hpp"

namespace rvtest {
namespace {

TEST(Scenes, ChangeByNameFollowsTheBuildListAndRefusesOtherNames) {
    // Declared before the engine so that it is destroyed after it and its observers see the
    // engine's whole life.
    Capture capture;
    rv::EngineOptions o;
    o.assets_dir = fixture_assets();
    o.build_list = rv::scenes::build_list();
    rv::Engine engine(o);
    EXPECT_EQ(engine.build_index_of(rv::scenes::kMainScene), 2);
    EXPECT_TRUE(rv::scenes::change(rv::scenes::kMainMenu));
    auto load = rv::scenes::change_async(rv::scenes::kMainScene);
    // The request is traced with the build index, not the name, hence the 2 checked above.
    EXPECT_NE(std::find(capture.traces.begin(), capture.traces.end(), "scene.load_async 2"),
              capture.traces.end());
    // The load completes over frames; the bound makes a stuck load fail the test instead of
    // hanging it.
    for (int i = 0; i < 5 && !load->is_done(); ++i) engine.frame();
    EXPECT_TRUE(load->is_done());
    ASSERT_NE(engine.active_scene(), nullptr);
    EXPECT_EQ(engine.active_scene()->name(), "MainScene");

    // Drops the lines of the good loads, so that the first one left comes from a refused change.
    capture.take_logs();
    auto none = rv::scenes::change_async("Garage");
    EXPECT_FALSE(rv::scenes::change("Garage"));
    for (int i = 0; i < 3; ++i) engine.frame();
    // A refused load still hands back an object to poll, but it does not report done.
    EXPECT_FALSE(none->is_done());
    EXPECT_EQ(engine.active_scene()->name(), "MainScene");
    const auto logs = capture.take_logs();
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs.front().find("Garage"), std::string::npos) << logs.front();
}

}  // namespace
}  // namespace rvtest
