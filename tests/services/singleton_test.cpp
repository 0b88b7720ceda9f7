// Singleton<T>'s three ways of finding its instance, the quitting refusal, and a restart's reset.
#include "app/type_list.hpp"
#include "services/ads/simulated_ads.hpp"
#include "engine/scene.hpp"
#include "engine/statics.hpp"
#include "services/game_services.hpp"
#include "services_fixture.hpp"

using namespace rvtest;
using Lines = std::vector<std::string>;

namespace {

// A singleton that keeps the base's destroy hook.
class SingletonProbe : public rv::Singleton<SingletonProbe> {};

// No engine exists until a test calls boot() with the scene it wants; SetUp only fills the type
// registry and clears what the test before left in the statics.
class SingletonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rv::register_all_types();
        // The fixture is built anew for each test, but the registry lives as long as the process,
        // so a static flag keeps the probe from being registered a second time.
        static bool probe_registered = false;
        if (!probe_registered) rv::type_registry().component<SingletonProbe>("", "SingletonProbe");
        probe_registered = true;
        // Statics outlast a test. Without this, the quitting mark left by a destroyed probe would
        // make the next Instance() call return null.
        rv::reset_statics();
    }
    // A bare engine whose build list starts with `boot`, over the services fixture scenes.
    void boot(const std::string& boot_scene) {
        rv::EngineOptions o;
        o.assets_dir = fixture_assets();
        o.build_list = {boot_scene, "MainMenu", "MainScene"};
        engine = std::make_unique<rv::Engine>(o);
        // The configuration and the simulated ads, as a run of the game has them.
        game = rv::install_game_services(*engine, fixture_assets(), {}, true);
        ASSERT_TRUE(engine->boot());
    }
    // Copies the matching lines and leaves cap.logs as it was, so a test can still count every
    // captured line afterwards; take_logs() empties it.
    std::vector<LogLine> logs_of(rv::LogLevel level) {
        std::vector<LogLine> out;
        for (auto& l : cap.logs)
            if (l.level == level) out.push_back(l);
        return out;
    }
    // Members are destroyed in reverse order of declaration, so the capture is still alive while
    // the engine and then the services go down.
    Capture cap;
    std::unique_ptr<rv::GameServices> game;  // outlives the engine, as in the Runtime
    std::unique_ptr<rv::Engine> engine;
};

}  // namespace

TEST_F(SingletonTest, ContainerInTheBootSceneIsFoundOnFirstAccessAndLoggedOnce) {
    boot("Boot");
    engine->frame();  // start-up: the menu replaces the boot scene
    ASSERT_EQ(engine->active_scene()->name(), "MainMenu");
    // Drops the lines logged during start-up, so that the comparison below sees just what the
    // first access logs.
    cap.take_logs();
    rv::GameContainer* first = rv::GameContainer::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->object().name(), "GameContainer");
    EXPECT_EQ(cap.take_logs(), (Lines{"[Singleton] Using instance already created: GameContainer"}));
    EXPECT_EQ(rv::GameContainer::Instance(), first);
    engine->frame();
    EXPECT_EQ(rv::GameContainer::Instance(), first);
    EXPECT_TRUE(cap.take_logs().empty());
}

TEST_F(SingletonTest, NoContainerAnywhereCreatesOneThatSurvivesAndRunsItsOwnStartUp) {
    boot("Plain");
    cap.take_traces();
    rv::GameContainer* c = rv::GameContainer::Instance();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(cap.take_logs().empty());
    EXPECT_EQ(c->object().name(), "(singleton) GameContainer");
    EXPECT_TRUE(c->object().survives_scene_loads());
    EXPECT_EQ(c->object().path(), "/(singleton) GameContainer");
    // This trace comes from within Instance(), before any frame has run; the mediation's start and
    // the menu load follow in the next frame.
    EXPECT_EQ(cap.take_traces(), (Lines{"ads.mediation.tracking true"}));
    engine->frame();
    Lines t = cap.take_traces();
    // An ASSERT, since the lines below index t[0] to t[2].
    ASSERT_EQ(t.size(), 3u);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // line is left open.
    EXPECT_EQ(t[0].rfind("ads.mediation.init ", 0), 0u) << t[0];
    EXPECT_EQ(t[1], "ads.mediation.tracking true");
    EXPECT_EQ(t[2], "scene.load MainMenu");
    EXPECT_EQ(engine->active_scene()->name(), "MainMenu");
    EXPECT_EQ(rv::GameContainer::Instance(), c);  // recorded: no search, no line
    EXPECT_TRUE(cap.take_logs().empty());
    EXPECT_EQ(game->ads.mediation().events().total_registrations(), 28u);
}

TEST_F(SingletonTest, TwoContainersLogTheErrorAndTheFirstFoundIsUsed) {
    boot("TwoContainers");
    cap.take_logs();
    rv::GameContainer* c = rv::GameContainer::Instance();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->object().name(), "First");
    auto errors = logs_of(rv::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(
        errors[0].text,
        "[Singleton] Something went really wrong  - there should never be more than 1 singleton! Reopening "
        "the scene might fix it.");
    // Counts lines of every level: the error stands alone, without the "Using instance already
    // created" line that a single container gives.
    EXPECT_EQ(cap.logs.size(), 1u);
    // Both are left alone.
    EXPECT_EQ(engine->find_all<rv::GameContainer>().size(), 2u);
}

TEST_F(SingletonTest, DestroyedRecordedInstanceCountsAsAbsent) {
    boot("Boot");
    rv::GameContainer* c = rv::GameContainer::Instance();
    ASSERT_NE(c, nullptr);
    rv::destroy(c->object());
    engine->frame();
    cap.take_logs();
    // The container's destroy hook replaces the base's: the application is not quitting.
    rv::GameContainer* fresh = rv::GameContainer::Instance();
    ASSERT_NE(fresh, nullptr);
    // The "(singleton) " prefix tells a created container from a found one, which keeps its scene
    // name, plain "GameContainer".
    EXPECT_EQ(fresh->object().name(), "(singleton) GameContainer");
}

TEST_F(SingletonTest, BaseDestroyHookMarksQuittingUntilARestartResetsTheStatics) {
    boot("Plain");
    SingletonProbe* p = SingletonProbe::Instance();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->object().name(), "(singleton) SingletonProbe");
    rv::destroy(p->object());
    engine->frame();
    cap.take_logs();
    EXPECT_EQ(SingletonProbe::Instance(), nullptr);
    auto warnings = logs_of(rv::LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(
        warnings[0].text,
        "[Singleton] Instance 'SingletonProbe' already destroyed on application quit. Won't create again - "
        "returning null.");
    // Refusing must also leave the scene as it was: no probe may have been made on the way to
    // returning null.
    EXPECT_TRUE(rv::engine().find_all<SingletonProbe>().empty());
    rv::reset_statics();
    // The search above found no probe, so a non-null result here means that a new one was created
    // once the mark was cleared.
    EXPECT_NE(SingletonProbe::Instance(), nullptr);
}
