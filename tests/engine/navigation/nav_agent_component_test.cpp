// The NavAgent component in a running engine: it walks its route's corners at its speed in scaled
// time, holds still while disabled and, enabled again, goes on from where its object is.
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/engine_types.hpp"
#include "engine/log.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/reflect.hpp"
#include "engine/scene_loader.hpp"

namespace rv {
namespace {

// Routes go north to z = 10, then east: an L with one inner corner.
class LRoutes : public NavigationService {
  public:
    std::vector<Vec3> find_path(Vec3 from, Vec3 to) override {
        ++requests;
        if (to.x > 100) return {};  // off the mesh
        if (from.z < 10 - 1e-3f) return {from, Vec3(from.x, 0, 10), to};
        return {from, to};
    }
    int requests = 0;
};

class NavAgentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) register_engine_types(type_registry());
        registered = true;
        set_log_sink([this](LogLevel, std::string_view m) { logs.emplace_back(m); });
        engine = std::make_unique<Engine>(EngineOptions{});
        engine->services().navigation = &routes;
        auto d = parse_scene_text(
            R"({"objects": [{"name": "Guide", "components": [{"type": "NavAgent", "speed": 2}]}]})",
            "test.json", "Test", 1);
        ASSERT_TRUE(d && engine->activate_scene(d));
        agent = engine->find("/Guide")->get_component<NavAgent>();
        engine->frame();
    }
    void TearDown() override {
        engine.reset();
        set_log_sink({});
    }
    void run(float seconds) {
        for (int i = 0; i < int(seconds * 60 + 0.5f); ++i) engine->frame();
    }
    Vec3 at() { return agent->transform().position(); }

    LRoutes routes;
    std::unique_ptr<Engine> engine;
    NavAgent* agent = nullptr;
    std::vector<std::string> logs;
};

TEST_F(NavAgentTest, FollowsTheCornersAtItsSpeedInScaledTime) {
    ASSERT_TRUE(agent->set_destination(Vec3(10, 0, 10)));
    EXPECT_EQ(agent->corners.size(), 3u);
    run(1.0f);
    EXPECT_NEAR(at().z, 2.0f, 0.05f);
    run(5.5f);  // 13 m along: 10 north, then 3 east
    EXPECT_NEAR(at().z, 10.0f, 0.01f);
    EXPECT_NEAR(at().x, 3.0f, 0.05f);
    set_time_scale(0);
    run(1.0f);
    EXPECT_NEAR(at().x, 3.0f, 0.05f);
    set_time_scale(1);
    run(10.0f);
    EXPECT_NEAR(glm::length(at() - Vec3(10, 0, 10)), 0.0f, 1e-3f);  // arrived and stays
}

TEST_F(NavAgentTest, HoldsStillWhileDisabledOrStopped) {
    ASSERT_TRUE(agent->set_destination(Vec3(0, 0, 8)));
    agent->set_enabled(false);
    run(2.0f);
    EXPECT_EQ(at(), Vec3(0));
    agent->set_enabled(true);
    agent->stopped = true;
    run(1.0f);
    EXPECT_EQ(at(), Vec3(0));
    agent->stopped = false;
    run(1.0f);
    EXPECT_NEAR(at().z, 2.0f, 0.05f);
}

TEST_F(NavAgentTest, EnabledAgainItGoesOnFromWhereItsObjectIsNow) {
    ASSERT_TRUE(agent->set_destination(Vec3(10, 0, 10)));
    run(6.0f);  // past the inner corner, heading east
    ASSERT_NEAR(at().z, 10.0f, 0.01f);
    agent->set_enabled(false);
    // Carried along by its truck while disabled.
    agent->transform().set_position(Vec3(5, 0, 10));
    agent->set_enabled(true);
    run(0.5f);
    // On east from x = 5 towards the destination, not back to the corner it had passed.
    EXPECT_NEAR(at().z, 10.0f, 0.01f);
    EXPECT_NEAR(at().x, 6.0f, 0.05f);
    EXPECT_EQ(agent->corners.front(), Vec3(5, 0, 10));
}

TEST_F(NavAgentTest, ARouteOffTheMeshKeepsTheAgentAndItsLastPath) {
    ASSERT_TRUE(agent->set_destination(Vec3(0, 0, 8)));
    const auto before = agent->corners;
    EXPECT_FALSE(agent->set_destination(Vec3(500, 0, 0)));
    EXPECT_EQ(agent->corners, before);
    run(1.0f);
    EXPECT_NEAR(at().z, 2.0f, 0.05f);
}

}  // namespace
}  // namespace rv
