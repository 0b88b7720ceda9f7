#pragma once
// A truck with its guide agent, a destination 1 km ahead, a route line and a disabled
// DrawNavigationPath, on a bare engine whose navigation answers with a path the test chooses and
// records when it was asked.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/type_list.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/services.hpp"
#include "engine/time.hpp"
#include "guidance/draw_navigation_path.hpp"
#include "guidance/nav_speed_matcher.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rvtest {

// Answers with `path` when set, else the straight line; records the frame of every request.
class ScriptedNavigation : public rv::NavigationService {
  public:
    std::vector<rv::Vec3> find_path(rv::Vec3 from, rv::Vec3 to) override {
        requests.push_back(rv::frame_count());
        if (path) return *path;
        return {from, to};
    }
    std::optional<std::vector<rv::Vec3>> path;
    std::vector<uint64_t> requests;
};

class RouteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rv::set_log_sink([](rv::LogLevel, std::string_view) {});
        rv::register_all_types();
        rv::EngineOptions o;
        o.assets_dir = RV_GUIDANCE_FIXTURES;
        o.build_list = {"Route"};
        engine = std::make_unique<rv::Engine>(o);
        engine->services().navigation = &nav;
        ASSERT_TRUE(engine->boot());
        truck = engine->find("/Truck")->get_component<rv::VehicleController>();
        agent = engine->find("/Truck/Navigator")->get_component<rv::NavAgent>();
        line = engine->find("/Route")->get_component<rv::PolylineRenderer>();
        draw = engine->find("/GameManager")->get_component<rv::DrawNavigationPath>();
        ASSERT_TRUE(truck && agent && line && draw);
    }
    void TearDown() override {
        engine.reset();
        rv::set_time_scale(1);
        rv::set_log_sink({});
    }
    void run_until_frame(uint64_t f) {
        while (rv::frame_count() < f) engine->frame();
    }
    // What the level set-up does: target, agent, then enable. It starts in the next frame.
    void point_at_destination() {
        draw->target = engine->find("/Destination");
        draw->agent = agent;
        draw->set_enabled(true);
    }
    int count() const {
        const rv::FieldInfo* f = draw->type()->find_field("count");
        return int(f->get(draw->type()->self(draw)).i);
    }

    ScriptedNavigation nav;
    std::unique_ptr<rv::Engine> engine;
    rv::VehicleController* truck = nullptr;
    rv::NavAgent* agent = nullptr;
    rv::PolylineRenderer* line = nullptr;
    rv::DrawNavigationPath* draw = nullptr;
};

}  // namespace rvtest
