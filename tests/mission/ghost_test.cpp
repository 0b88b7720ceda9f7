// The ghost of a level's best run: a win that beats the best keeps the run's poses in the data
// directory, and the next play of the level shows a translucent copy of the truck that follows them to
// the bit; a damaged ghost file is set aside; the options' switch hides it; nothing takes it for a truck.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "mission/ghost.hpp"
#include "app/player_truck.hpp"
#include "vehicle/truck_lights.hpp"
#include "engine/atomic_file.hpp"
#include "guidance/autopilot.hpp"
#include "mission_fixture.hpp"

namespace rvtest {
namespace {

std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

class GhostTest : public MissionTest {
  public:
    GhostTest() {
        clear_ghosts();
        // Also what the scene's start-up writes, which play() leaves out of `logs`.
        rv::set_log_observer([this](rv::LogLevel, std::string_view m) {
            logs.emplace_back(m);
            all_logs.emplace_back(m);
        });
    }
    ~GhostTest() override {
        runtime.reset();
        clear_ghosts();
    }
    static void clear_ghosts() {
        std::error_code ec;
        fs::remove_all(shared_dir() / "ghosts", ec);
    }
    static fs::path file(int level) { return rv::Ghost::file_of(shared_dir(), level); }
    static std::string text_of(const fs::path& p) { return rv::read_file(p).value_or("<none>"); }

    std::vector<std::string> all_logs;

    rv::Ghost& ghost() {
        auto all = engine().find_all<rv::Ghost>();
        EXPECT_EQ(all.size(), 1u);
        return *all.at(0);
    }
    rv::SceneObject& truck() { return *lm().player(); }
    bool success_shown() { return shown(hud().m_SuccessPopUp); }
    int logged(const std::string& prefix) const {
        return int(std::count_if(logs.begin(), logs.end(),
                                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    // Closes the instructions, lets the autopilot drive and runs until the success pop-up opens;
    // each frame `each` is called after it ran.
    void win_with_the_autopilot(int level, const std::function<void()>& each = {}) {
        drive_level(level);
        truck().add_component<rv::Autopilot>();
        for (int i = 0; i < 30000 && !success_shown(); ++i) {
            frames(1);
            if (each) each();
        }
        ASSERT_TRUE(success_shown()) << "the autopilot did not win level " << level;
    }
    // A quick win: the level is won after `after` seconds of driving nowhere, then its pop-up waits.
    void win_at_once(int level, double after = 1) {
        drive_level(level);
        seconds(after);
        lm().LevelSuccessfull();
        for (int i = 0; i < 600 && !success_shown(); ++i) frames(1);
        ASSERT_TRUE(success_shown());
        frames(2);
    }
};

TEST_F(GhostTest, AWinIsKeptAndTheNextPlayFollowsItToTheBit) {
    // The first play: the autopilot wins level 8; the truck's pose after each frame is remembered by
    // the level's time the ghost had reached.
    std::map<std::uint32_t, std::pair<rv::Vec3, rv::Quat>> driven;
    win_with_the_autopilot(8, [&] {
        driven.try_emplace(bits(ghost().clock()), truck().transform().position(), truck().transform().rotation());
    });
    EXPECT_EQ(logged("ghost of level 8 kept: "), 1);
    const rv::Replay recorded = ghost().recording();
    frames(2);  // the best time is kept from the pop-up too
    ASSERT_GE(prefs().best_time(8), 0);
    ASSERT_TRUE(fs::exists(file(8)));
    std::string why;
    std::optional<rv::Replay> saved = rv::load_replay(file(8), &why);
    ASSERT_TRUE(saved) << why;
    EXPECT_EQ(saved->ghost, 8);
    EXPECT_EQ(saved->level, 0);
    ASSERT_EQ(saved->poses.size(), recorded.poses.size());
    ASSERT_GT(saved->poses.size(), 1000u);
    // The file holds the truck's poses as it drove, to the bit.
    std::size_t matched = 0;
    for (const rv::ReplayPose& p : saved->poses) {
        auto it = driven.find(bits(p.time));
        if (it == driven.end()) continue;  // before the autopilot took the wheel
        ++matched;
        const auto& [at, q] = it->second;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(bits(p.position[k]), bits(at[k])) << "time " << p.time;
        for (int k = 0; k < 4; ++k) ASSERT_EQ(bits(p.rotation[k]), bits(q[k])) << "time " << p.time;
    }
    EXPECT_GT(matched + 10, saved->poses.size());

    // The second play is the same drive: each frame the ghost stands exactly where the truck does, and
    // on the pose of the file for the level's time it has reached.
    const std::string before = text_of(file(8));
    int compared = 0, shown_frames = 0;
    win_with_the_autopilot(8, [&] {
        rv::Ghost& g = ghost();
        rv::SceneObject* copy = g.ghost_truck();
        ASSERT_NE(copy, nullptr);
        if (!g.shown()) return;
        ++shown_frames;
        const rv::Vec3 at = copy->transform().local_position();
        const rv::Quat q = copy->transform().local_rotation();
        const rv::Vec3 want = truck().transform().position();
        const rv::Quat want_q = truck().transform().rotation();
        for (int k = 0; k < 3; ++k) ASSERT_EQ(bits(at[k]), bits(want[k])) << "frame " << compared << " axis " << k;
        for (int k = 0; k < 4; ++k) ASSERT_EQ(bits(q[k]), bits(want_q[k])) << "frame " << compared << " q" << k;
        const auto p = std::find_if(saved->poses.begin(), saved->poses.end(),
                                    [&](const rv::ReplayPose& x) { return bits(x.time) == bits(g.clock()); });
        if (!lm().level_ended()) {
            ASSERT_NE(p, saved->poses.end()) << "no pose for the time " << g.clock();
            ASSERT_EQ(bits(p->position.x), bits(at.x));
        }
        ++compared;
    });
    EXPECT_GT(shown_frames, 1000);
    EXPECT_TRUE(ghost().following());
    // The same time left does not beat the best: the file stays as it was.
    EXPECT_EQ(logged("ghost of level 8 kept: "), 0);
    EXPECT_EQ(text_of(file(8)), before);
}

TEST_F(GhostTest, OnlyAWinThatBeatsTheBestIsKept) {
    struct Case {
        const char* what;
        double best;  // negative: none kept
        bool kept;
    };
    const Case cases[] = {
        {"the first win", -1, true},
        {"a win with more time left", 5, true},
        {"a win with less time left", 180, false},  // the level's whole time limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_ghosts();
        std::error_code ec;
        fs::remove(shared_dir() / rv::Prefs::kFileName, ec);
        if (c.best >= 0) seed([&](rv::Prefs& p) { p.offer_best_time(2, c.best); });
        win_at_once(2);
        EXPECT_EQ(fs::exists(file(2)), c.kept);
        EXPECT_EQ(logged("ghost of level 2 kept: "), c.kept ? 1 : 0);
    }
    // A lost level keeps nothing.
    clear_ghosts();
    drive_level(2);
    seconds(1);
    lm().LevelFailed();
    seconds(7);
    ASSERT_TRUE(shown(hud().m_FailPopUp));
    EXPECT_FALSE(fs::exists(file(2)));
}

TEST_F(GhostTest, ADamagedGhostFileIsSetAsideAndTheLevelPlaysWithout) {
    const std::string frame = "frame 0.016666668 0 0 0 0 0 0\n";
    struct Case {
        const char* what;
        std::string text;
        std::string line;  // the start of the warning
    };
    const Case cases[] = {
        {"cut short", "roadvane-replay 2\nghost 5\n" + frame + "pose 0 1 2 3 0 0 0 1\n" + frame,
         ":5: the file ends without its end line (it was cut short)"},
        {"not a replay", "\x7f" "ELF\x02\x01", ":1: not a replay file"},
        {"a plain replay", "roadvane-replay 2\n" + frame + "end 1\n", ": not a ghost of level 5"},
        {"another level's", "roadvane-replay 2\nghost 4\n" + frame + "pose 0 1 2 3 0 0 0 1\nend 1\n",
         ": not a ghost of level 5"},
        {"no pose", "roadvane-replay 2\nghost 5\n" + frame + "end 1\n", ": a ghost without a single pose"},
        {"a FIFO", "", " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_ghosts();
        fs::create_directories(file(5).parent_path());
        const bool fifo = c.text.empty();
        if (fifo)
            ASSERT_EQ(::mkfifo(file(5).c_str(), 0600), 0);
        else
            std::ofstream(file(5), std::ios::binary) << c.text;
        all_logs.clear();
        play(5);
        frames(2);
        const std::string want = file(5).string() + c.line;
        const auto n = std::count_if(all_logs.begin(), all_logs.end(),
                                     [&](const std::string& l) { return l.rfind(want, 0) == 0; });
        ASSERT_EQ(n, 1) << ::testing::PrintToString(all_logs);
        const std::string& line = *std::find_if(all_logs.begin(), all_logs.end(),
                                                [&](const std::string& l) { return l.rfind(want, 0) == 0; });
        EXPECT_NE(line.find("; set aside as level5.rvr.bad; level 5 plays without a ghost"), std::string::npos)
            << line;
        EXPECT_FALSE(fs::exists(file(5)));
        const fs::path aside = file(5).string() + ".bad";
        if (fifo)
            EXPECT_TRUE(fs::is_fifo(aside));
        else
            EXPECT_EQ(text_of(aside), c.text);
        EXPECT_FALSE(ghost().following());
        EXPECT_EQ(ghost().ghost_truck(), nullptr);
    }
}

TEST_F(GhostTest, TheSwitchHidesTheGhostAndItIsNeverTakenForATruck) {
    win_at_once(6, 3);
    ASSERT_TRUE(fs::exists(file(6)));

    rv::GameOptions o;
    o.ghost = false;
    {
        rv::OptionsStore store;
        store.load(shared_dir());
        store.set_options(o);
    }
    play(6);
    hud().HideInstructions();
    frames(30);
    rv::Ghost& g = ghost();
    ASSERT_TRUE(g.following());
    ASSERT_NE(g.ghost_truck(), nullptr);
    EXPECT_FALSE(g.shown());
    // Still recorded while hidden, so that a later best is kept.
    EXPECT_GT(g.recorded_poses(), 20);

    o.ghost = true;
    options().set_options(o);
    frames(1);
    EXPECT_TRUE(g.shown());
    rv::SceneObject& copy = *g.ghost_truck();
    // Only drawn: no body, no collider, no controller, no tag anywhere in the copy; translucent.
    std::vector<rv::SceneObject*> all{&copy};
    for (std::size_t i = 0; i < all.size(); ++i)
        for (const auto& ch : all[i]->children()) all.push_back(ch.get());
    int meshes = 0;
    for (rv::SceneObject* obj : all) {
        SCOPED_TRACE(obj->path());
        EXPECT_EQ(obj->tag(), "");
        for (const auto& c : obj->components()) {
            if (dynamic_cast<rv::TruckLights*>(c.get())) continue;  // its lamps, lit by its own motion
            auto* mr = dynamic_cast<rv::MeshRenderer*>(c.get());
            ASSERT_NE(mr, nullptr) << "a component that is not a mesh renderer";
            EXPECT_LT(mr->color.a, 1.0f);
            ++meshes;
        }
    }
    EXPECT_GT(meshes, 5);
    EXPECT_EQ(engine().find_all<rv::VehicleController>().size(), 6u);
    EXPECT_EQ(rv::find_player_truck(engine()), truck().get_component<rv::VehicleController>());
    // Where the truck starts, the ghost starts: standing in it, it does not push it.
    const rv::Vec3 at = truck().transform().position();
    frames(60);
    EXPECT_LT(glm::length(truck().transform().position() - at), 0.05f);
}

}  // namespace
}  // namespace rvtest
