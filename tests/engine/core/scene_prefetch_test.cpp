// A scene read ahead of time: the next asynchronous load of it takes what was read, and a load of
// another scene still reads its own file.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "engine/scene_loader.hpp"
#include "fixture.hpp"

using namespace rvtest;

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

class PrefetchTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A folder of its own: CTest runs these tests as parallel processes.
        std::string tmpl = (fs::temp_directory_path() / "rv-prefetch-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        write(dir / "scenes/Boot.json", R"({"objects": [{"name": "BootThing"}]})");
        write(dir / "scenes/Menu.json", R"({"objects": [{"name": "Read"}]})");
        write(dir / "scenes/Level.json", R"({"objects": [{"name": "LevelThing"}]})");
        rv::EngineOptions o;
        o.assets_dir = dir;
        o.build_list = {"Boot", "Menu", "Level"};
        engine = std::make_unique<rv::Engine>(o);
        ASSERT_TRUE(engine->boot());
    }
    void TearDown() override {
        engine.reset();
        fs::remove_all(dir);
        EngineTest::TearDown();
    }
    fs::path dir;
};

TEST_F(PrefetchTest, TheNextAsyncLoadTakesWhatWasReadAhead) {
    engine->prefetch_scene(1);
    EXPECT_TRUE(engine->prefetching(1));
    for (int i = 0; i < 2000 && !engine->prefetched(1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(engine->prefetched(1));
    engine->frame();
    // Written after the read ahead: the load below must not see it.
    write(dir / "scenes/Menu.json", R"({"objects": [{"name": "Changed"}]})");
    auto op = engine->load_scene_async(1);
    EXPECT_FALSE(engine->prefetching(1));
    for (int i = 0; i < 3 && !op->is_done(); ++i) engine->frame();
    ASSERT_TRUE(op->is_done());
    EXPECT_NE(engine->find("/Read"), nullptr);
    EXPECT_EQ(engine->find("/Changed"), nullptr);

    // Nothing read ahead: the file as it is now.
    auto again = engine->load_scene_async(1);
    for (int i = 0; i < 3 && !again->is_done(); ++i) engine->frame();
    EXPECT_NE(engine->find("/Changed"), nullptr);
}

TEST_F(PrefetchTest, ALoadOfAnotherSceneReadsItsOwnFileAndTheReadAheadWaits) {
    engine->prefetch_scene(1);
    auto op = engine->load_scene_async(2);
    for (int i = 0; i < 3 && !op->is_done(); ++i) engine->frame();
    EXPECT_NE(engine->find("/LevelThing"), nullptr);
    EXPECT_TRUE(engine->prefetching(1));
    engine->prefetch_scene(7);  // outside the build list: ignored
    EXPECT_TRUE(engine->prefetching(1));
    engine->shutdown();  // waits for the read ahead rather than leaving it running
    EXPECT_FALSE(engine->prefetching(1));
}


// The reading thread makes passing objects (a probe of a component's type, a surface's fields read from
// the file) while the game fills and empties the handle table with its own: those take no slot, so the
// game's objects keep handles that find them.
TEST_F(PrefetchTest, ObjectsMadeWhileASceneIsReadTakeNoHandleFromTheGame) {
    std::atomic<bool> reading{true};
    std::atomic<int> handed{0};
    engine->scene_preparer = [&](const rv::SceneData&) {
        for (int i = 0; i < 20000; ++i) {
            Recorder passing;
            if (passing.handle()) ++handed;
        }
        reading = false;
    };
    const size_t live = rv::handle_table().live_count();
    engine->prefetch_scene(1);
    int lost = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reading && std::chrono::steady_clock::now() < give_up) {
        std::vector<std::unique_ptr<rv::Object>> made;
        for (int i = 0; i < 64; ++i) made.push_back(std::make_unique<rv::Object>());
        for (auto& o : made) lost += rv::handle_table().get(o->handle()) != o.get();
    }
    ASSERT_FALSE(reading) << "the read never finished";
    EXPECT_EQ(handed, 0);
    EXPECT_EQ(lost, 0) << "a game object's handle found another object";
    EXPECT_EQ(rv::handle_table().live_count(), live);
    // The read still gives its scene.
    auto op = engine->load_scene_async(1);
    for (int i = 0; i < 3 && !op->is_done(); ++i) engine->frame();
    EXPECT_NE(engine->find("/Read"), nullptr);
}

}  // namespace
