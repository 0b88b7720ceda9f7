// The horn's subscribers as doors are enabled and disabled, and the damage bar from full health.
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"
#include "props/door_trigger.hpp"
#include "props/truck_health.hpp"
#include "props_fixture.hpp"

namespace rvtest {
namespace {

using rv::Managers::GameManagerMaster;
using rv::Managers::LevelManager;

// The horn event is static and outlives each engine, so counts are compared with the number found
// at the start instead of with 0.
TEST_F(PropsTest, ADoorHearsTheHornOnceWhileEnabledAndNotAfterItIsGone) {
    const size_t before = GameManagerMaster::OnHorned.subscriber_count();
    load(R"({"name": "Door", "components": [{"type": "Animator"}]},
            {"name": "Zone", "components": [{"type": "Collider", "is_trigger": true}, {"type": "DoorTrigger", "Door": "/Door"}]},
            {"name": "Truck", "tag": "Truck", "components": [{"type": "Collider"}]})");
    auto& door = comp<rv::DoorTrigger>("/Zone");
    EXPECT_EQ(GameManagerMaster::OnHorned.subscriber_count(), before + 1);
    door.set_enabled(false);
    EXPECT_EQ(GameManagerMaster::OnHorned.subscriber_count(), before);
    // Switching on, off and on again must leave exactly one subscription; one that was not removed
    // on disabling would show as before + 2.
    door.set_enabled(true);
    door.set_enabled(false);
    door.set_enabled(true);
    EXPECT_EQ(GameManagerMaster::OnHorned.subscriber_count(), before + 1);
    // The truck enters first and the horn sounds second; the door's "Open" flag is read after
    // both.
    trigger("/Zone", "/Truck");
    GameManagerMaster::OnHorned.invoke();
    EXPECT_TRUE(comp<rv::Animator>("/Door").get_bool("Open"));
    EXPECT_TRUE(logged("no instructions to show"));
    engine->destroy(obj("/Zone"));
    // Destruction is given a frame to complete before the subscribers are counted again.
    frames(1);
    EXPECT_EQ(GameManagerMaster::OnHorned.subscriber_count(), before);
    GameManagerMaster::OnHorned.invoke();  // nothing left to call
}

constexpr const char* kBumper = R"(
    {"name": "LevelManager", "components": [{"type": "LevelManager"}]},
    {"name": "Bar", "components": [{"type": "Image"}]},
    {"name": "Bumper", "components": [{"type": "Collider", "is_trigger": true},
        {"type": "TruckHealth", "bar": "/Bar"}]},
    {"name": "Cone", "components": [{"type": "Collider"}]})";

// A hit costs 5 health and the bar shows health / 100: three hits leave 85 and a fill of 0.85,
// twenty leave 0 and 0. Reaching 0 does not end the level yet; the 21st hit does, and health stays
// at 0 instead of going to -5.
TEST_F(PropsTest, TheDamageBarFromFullHealthEmptiesAfterTwentyHitsAndTheNextFailsTheLevel) {
    load(kBumper);
    auto& health = comp<rv::TruckHealth>("/Bumper");
    auto& bar = comp<rv::Image>("/Bar");
    auto& lm = comp<LevelManager>("/LevelManager");
    EXPECT_FLOAT_EQ(health.health, 100);
    for (int i = 0; i < 3; ++i) trigger("/Bumper", "/Cone");
    EXPECT_FLOAT_EQ(health.health, 85);
    EXPECT_FLOAT_EQ(bar.fill_amount, 0.85f);
    // Starting at 3 counts the hits already made, so this adds 17 for a total of 20.
    for (int i = 3; i < 20; ++i) trigger("/Bumper", "/Cone");
    EXPECT_FLOAT_EQ(health.health, 0);
    EXPECT_FLOAT_EQ(bar.fill_amount, 0);
    EXPECT_FALSE(lm.level_ended());
    trigger("/Bumper", "/Cone");
    EXPECT_TRUE(lm.level_ended());
    EXPECT_FLOAT_EQ(health.health, 0);
}

TEST_F(PropsTest, AnEmptyDamageBarAfterAWinFailsNothing) {
    load(kBumper);
    auto& lm = comp<LevelManager>("/LevelManager");
    // With health already at 0, the next hit is the one that would fail a running level.
    comp<rv::TruckHealth>("/Bumper").health = 0;
    lm.LevelSuccessfull();
    // The count is taken after the win, so only lines logged by the hit itself can make the
    // comparison fail.
    const size_t lines = logs.size();
    trigger("/Bumper", "/Cone");
    EXPECT_TRUE(lm.level_ended());
    EXPECT_EQ(logs.size(), lines) << "the failure is refused quietly: the level has already ended";
}

}  // namespace
}  // namespace rvtest
