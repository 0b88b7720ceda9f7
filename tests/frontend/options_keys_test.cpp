// Rebinding a key on the options screen: a key that another action uses moves over, and that action
// takes the key given up, so no key ever drives two actions; the player is told what moved.
#include <gtest/gtest.h>

#include "vehicle/game_actions.hpp"
#include "frontend/options_screen.hpp"

namespace rv {
namespace {

// The game's actions, as the game registers them before it reads a mapping.
class GameActions : public ::testing::Environment {
  public:
    void SetUp() override { actions::register_game_actions(); }
};
[[maybe_unused]] ::testing::Environment* const kGameActions = ::testing::AddGlobalTestEnvironment(new GameActions);

std::vector<Key> keys_of(const InputMapping& m, Action a) {
    std::vector<Key> out;
    for (const Binding& b : m.bindings(a))
        if (b.kind == Binding::Kind::Key) out.push_back(b.key);
    return out;
}

int actions_on(const InputMapping& m, Key k) {
    int n = 0;
    for (int i = 0; i < rv::actions::kCount; ++i)
        for (const Binding& b : m.bindings(Action(i))) n += b == Binding::of_key(k);
    return n;
}

TEST(OptionsKeys, AKeyBoundTwiceIsSwappedWithAMessage) {
    const struct {
        const char* what;
        Action action;
        Key key;
        Action other;                // the action that had the key
        std::vector<Key> own_after;  // the rebound action's keys afterwards
        std::vector<Key> other_after;
        const char* message;
    } cases[] = {
        {"the horn onto the gas's W: the gas takes H", rv::actions::Horn, Key::W, rv::actions::Throttle, {Key::W},
         {Key::Up, Key::H}, "W was the key of Gas: Gas now uses H"},
        {"the reset onto the back key: the back key takes R", rv::actions::ResetVehicle, Key::Escape, rv::actions::Pause,
         {Key::Escape}, {Key::R}, "ESCAPE was the key of Back / pause: Back / pause now uses R"},
        {"the gas onto the handbrake's space: the handbrake takes Up", rv::actions::Throttle, Key::Space,
         rv::actions::Handbrake, {Key::Space, Key::W}, {Key::Up}, "SPACE was the key of Handbrake: Handbrake now uses UP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InputMapping m;
        EXPECT_EQ(assign_key(m, c.action, c.key), c.message);
        EXPECT_EQ(keys_of(m, c.action), c.own_after);
        EXPECT_EQ(keys_of(m, c.other), c.other_after);
        EXPECT_EQ(actions_on(m, c.key), 1);
    }
}

TEST(OptionsKeys, AFreeKeyOrTheActionsOwnMovesNothingElse) {
    InputMapping m;
    EXPECT_EQ(assign_key(m, rv::actions::Horn, Key::J), "");
    EXPECT_EQ(keys_of(m, rv::actions::Horn), std::vector<Key>{Key::J});
    const InputMapping before = m;
    // Pressing a key the action already has (its second one) changes nothing at all.
    EXPECT_EQ(assign_key(m, rv::actions::Throttle, Key::W), "");
    EXPECT_EQ(m.to_json(), before.to_json());
}

TEST(OptionsKeys, AnActionWithoutAKeyTakesOneFromAnotherThatKeepsItsOthers) {
    InputMapping m;
    while (!keys_of(m, rv::actions::Horn).empty()) ASSERT_TRUE(m.unbind(rv::actions::Horn, 0));
    // Nothing to give back: the gas loses W and keeps Up.
    EXPECT_EQ(assign_key(m, rv::actions::Horn, Key::W), "W was the key of Gas, which now has its other keys");
    EXPECT_EQ(keys_of(m, rv::actions::Throttle), std::vector<Key>{Key::Up});
    EXPECT_EQ(keys_of(m, rv::actions::Horn), std::vector<Key>{Key::W});
}

}  // namespace
}  // namespace rv
