// The replay file: what is written reads back to the bit, and a file from another version or a
// damaged one is refused with one line naming the file, the line and what is wrong.
#include "replay/replay_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "app/runtime.hpp"
#include "services/game_config.hpp"
#include "services/game_service_set.hpp"

namespace rv {
namespace {

// Gives the bit pattern of a float, so that a test can tell 0 from -0, which compare equal as
// floats: 0.0f gives 0 and -0.0f gives 0x80000000. The bytes are copied with memcpy because
// reading a float through an integer pointer is undefined behaviour.
std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Every frame of a replay, runs unfolded.
std::vector<ReplayFrame> frames_of(const Replay& r) {
    std::vector<ReplayFrame> out;
    // The cursor hands a run out frame by frame, so a run of 300 equal frames becomes 300 entries.
    // Two replays whose runs are cut at different places but play alike therefore give the same
    // vector.
    ReplayCursor c(r);
    while (!c.done()) out.push_back(c.next());
    return out;
}

// Builds 8 + 300 + 5 + 1 + 1 = 315 frames with one event due at frame 308 and one at frame 314.
// The round trip and cursor tests hold these numbers as literals, so a frame added or taken away
// here changes what they must expect.
Replay sample() {
    Replay r;
    // The second seed is 2^64 - 1, which neither a signed 64-bit integer nor a double can hold
    // exactly. It comes back right only if the seed is read as an unsigned whole number.
    r.seeds = {{"ads", 1}, {"traffic", std::numeric_limits<std::uint64_t>::max()}};
    // Awkward floats: a third, the smallest normal, a denormal, a negative zero, the ends of the ranges.
    const float awkward[] = {1.0f / 3,
                             std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::denorm_min(),
                             -0.0f,
                             1,
                             -1,
                             0.1f,
                             0.99999994f};
    // The throttle and the brake go through abs because the parser refuses values outside 0..1 for
    // them, while the steer may run from -1 to 1. The offsets 5 and 3 give the three controls
    // different values in one frame: i = 0 has throttle 1/3, brake |-1| = 1 and steer 0. At i = 1
    // the handbrake, horn and reset are all down, and later frames mix them.
    for (int i = 0; i < 8; ++i)
        r.add_frame({1.0f / 60,
                     {std::abs(awkward[i]), std::abs(awkward[(i + 5) % 8]), -awkward[(i + 3) % 8], i % 2 == 1,
                      i % 3 == 1, i % 4 == 1}});
    // Three hundred equal frames make the long run that the writer must fold into a frame line and
    // a repeat line. The last awkward frame has a throttle just below 1, so it does not join this
    // run.
    for (int i = 0; i < 300; ++i) r.add_frame({1.0f / 60, {1, 0, 0}});
    // An event takes the number of frames added so far, here 8 + 300 = 308. As frames count from
    // 0, that means it comes before frame 308, the next one added.
    r.add_event(ReplayEventType::AdClosed, "interstitial");
    for (int i = 0; i < 5; ++i) r.add_frame({1.0f / 60, {1, 0, 0}});  // same controls, after an event
    r.add_frame({0.25f, {0, 1, 0.5f, true, true, true}});
    r.add_event(ReplayEventType::AdClosed, "video");
    // This frame has to follow the second event: the parser refuses a file in which an event comes
    // after the last frame.
    r.add_frame({0.0166f, {0, 0, 0}});
    return r;
}

// Takes the sample through replay_text and parse_replay and compares the unfolded frames, the
// seeds and the events with what went in. The floats are compared by their bits, because a replay
// only drives the same way if its input is exactly the same.
TEST(ReplayFile, RoundTripsToTheBit) {
    const Replay r = sample();
    EXPECT_EQ(r.frame_count(), 315u);
    const std::string text = replay_text(r);
    std::string error;
    std::optional<Replay> back = parse_replay(text, "run.rvr", &error);
    // An assertion that ends the test, because the lines below dereference the result. The
    // parser's message is printed with the failure.
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->seeds.size(), 2u);
    EXPECT_EQ(back->seeds[1].name, "traffic");
    EXPECT_EQ(back->seeds[1].value, std::numeric_limits<std::uint64_t>::max());
    const auto a = frames_of(r), b = frames_of(*back);
    // The sizes have to agree before the loop, which indexes both vectors by the length of the
    // first.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bits(a[i].dt), bits(b[i].dt));
        EXPECT_EQ(bits(a[i].controls.throttle), bits(b[i].controls.throttle));
        EXPECT_EQ(bits(a[i].controls.steer), bits(b[i].controls.steer));
        EXPECT_EQ(bits(a[i].controls.brake), bits(b[i].controls.brake));
        EXPECT_EQ(a[i].controls.handbrake, b[i].controls.handbrake);
        EXPECT_EQ(a[i].controls.horn, b[i].controls.horn);
        EXPECT_EQ(a[i].controls.reset, b[i].controls.reset);
    }
    ASSERT_EQ(back->events.size(), 2u);
    // 8 awkward frames and 300 held ones come before this event, and 5 + 1 more before the next
    // one at 314. The frame is not written in the event's record: it follows from where the record
    // stands among the frame lines.
    EXPECT_EQ(back->events[0].frame, 308u);
    EXPECT_EQ(back->events[0].detail, "interstitial");
    EXPECT_EQ(back->events[1].frame, 314u);
    // Written again, the same text: nothing was lost or added on the way.
    EXPECT_EQ(replay_text(*back), text);
    // Held controls cost one line, not a line a frame.
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 25);
}

TEST(ReplayFile, TheCursorHandsOutEachFrameWithTheEventsThatComeBeforeIt) {
    const Replay r = sample();
    ReplayCursor c(r);
    std::vector<std::pair<std::uint64_t, std::string>> seen;
    while (!c.done()) {
        // The events are asked for before next(), since next() moves the cursor past the frame
        // they are due at. A player has to keep the same order, or an event would act one frame
        // late.
        for (const ReplayEvent* e : c.events_due()) seen.emplace_back(c.frame(), e->detail);
        c.next();
    }
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::uint64_t, std::string>>{{308, "interstitial"}, {314, "video"}}));
    // After the last next() the cursor's frame equals the frame count, one past the last index of
    // 314.
    EXPECT_EQ(c.frame(), 315u);
}

TEST(ReplayFile, AnEventInsideARunCutsTheRunWhenWritten) {
    Replay r;
    // The run and the event are pushed straight into the vectors, without add_frame and add_event,
    // so that one run of 10 frames really spans the event at frame 4.
    r.runs.push_back({{1.0f / 60, {1, 0, 0}}, 10});
    r.events.push_back({4, ReplayEventType::AdClosed, "interstitial"});
    const std::string text = replay_text(r);
    // A repeat counts the frames after the first one. Frames 0 to 3 are thus a frame line and
    // "repeat 3", then comes the event, and a new frame line opens the remaining 6 frames. Without
    // the cut the event would move to the start or the end of the run.
    EXPECT_NE(text.find("repeat 3\nad-closed interstitial\nframe"), std::string::npos) << text;
    std::string error;
    auto back = parse_replay(text, "x", &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->frame_count(), 10u);
    EXPECT_EQ(back->events[0].frame, 4u);
}

// A level's run keeps its level and the frames its pop-ups were closed in.
TEST(ReplayFile, KeepsTheLevelAndTheUiPressesOfALevelRun) {
    Replay r;
    // The level has to be set for the events below to be readable: the parser refuses a UI press
    // in a file that has no level line before it.
    r.level = 8;
    for (int i = 0; i < 3; ++i) r.add_frame({1.0f / 60, {}});
    r.add_event(ReplayEventType::Ui, "close-instructions");
    for (int i = 0; i < 4; ++i) r.add_frame({1.0f / 60, {}});
    r.add_event(ReplayEventType::Ui, "rate-later");
    r.add_frame({1.0f / 60, {1, 0, 0, false, true, false}});
    const std::string text = replay_text(r);
    EXPECT_NE(text.find("\nlevel 8\n"), std::string::npos) << text;
    std::string error;
    std::optional<Replay> back = parse_replay(text, "run.rvr", &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->level, 8);
    ASSERT_EQ(back->events.size(), 2u);
    EXPECT_EQ(back->events[0].type, ReplayEventType::Ui);
    EXPECT_EQ(back->events[0].detail, "close-instructions");
    // Three frames come before the first press and 3 + 4 = 7 before the second, so the equal
    // frames on both sides of a press must not be joined across it.
    EXPECT_EQ(back->events[0].frame, 3u);
    EXPECT_EQ(back->events[1].detail, "rate-later");
    EXPECT_EQ(back->events[1].frame, 7u);
    EXPECT_TRUE(back->runs.back().frame.controls.horn);
    EXPECT_EQ(replay_text(*back), text);
    // A file of version 2, which brought these records, plays as it did.
    ASSERT_EQ(text.rfind("roadvane-replay 5\n", 0), 0u);
    // The first line, "roadvane-replay 5" with its line end, is 18 characters long, so substr(18)
    // is the rest of the file. Only the version number changes, and the records are parsed by the
    // rules for version 2.
    std::optional<Replay> v2 = parse_replay("roadvane-replay 2\n" + text.substr(18), "run.rvr", &error);
    ASSERT_TRUE(v2) << error;
    // Its steers read turned (zeros too, to the bit: the truck turns by minus the steer).
    for (auto& run : v2->runs) run.frame.controls.steer = -run.frame.controls.steer;
    // The text can only match if the zero steers are turned back as well: the writer keeps the
    // sign of a zero, so a steer left at -0 would be written as "-0" instead of "0".
    EXPECT_EQ(replay_text(*v2), text);
}

// A window's run keeps what its input gave the game, the window's sizes and focus and the frame a load
// was taken in, in order, to the bit.
TEST(ReplayFile, KeepsAWindowRunsInputSizesAndLoads) {
    Replay r;
    // The window is 1280 by 720 and its drawable twice that each way, as on a high-density
    // display. With two different pairs a mix-up of the two sizes shows. The window must be set,
    // because the parser refuses input records in a file without a window line before them.
    r.window = ReplayWindowSize{1280, 720, 2560, 1440};
    const InputChange changes[] = {
        InputChange::mouse({-0.0f, 1.0f / 3}, {640.5f, 359.25f}),
        InputChange::mouse_button(MouseButton::Left, true),
        InputChange::key(Key::Escape, true),
        InputChange::key(Key::Escape, false),
        InputChange::wheel({0, -1.5f}),
        InputChange::typed("Bob's 50% \xC3\xA9"),  // a blank, a quote, a percent sign, UTF-8
        InputChange::pad_connect(3),
        InputChange::pad_button(3, PadButton::Y, true),
        InputChange::pad_axis(3, PadAxis::TriggerRight, 0.70001221f),
        InputChange::pad_disconnect(3),
        InputChange::joy_connect(5),  // a wheel
        InputChange::joy_axis(5, 0, -0.49998474f),
        InputChange::joy_button(5, 31, true),
        InputChange::joy_disconnect(5),
        InputChange::release_all(),
    };
    // No frame has been added yet, so the whole list falls due at frame 0. The order within one
    // frame matters too: a key's press and release are both in the list, and swapped they would
    // leave the key held.
    for (const InputChange& c : changes) {
        ReplayEvent e;
        e.type = ReplayEventType::Input;
        e.input = c;
        r.add_event(e);
    }
    r.add_frame({0.0171234f, {}});
    ReplayEvent resize;
    resize.type = ReplayEventType::Window;
    resize.window = {800, 600, 800, 600};
    // The four events from here on come after one frame and so belong to frame 1. The frame added
    // after them is needed, as a file may not end in events.
    r.add_event(resize);
    r.add_event(ReplayEventType::Focus, "lost");
    r.add_event(ReplayEventType::Loaded, "");
    r.add_event(ReplayEventType::AdClosed, "video");
    r.add_frame({0.25f, {}});
    const std::string text = replay_text(r);
    // The numbers are written with enough digits to read back as the same float: 1.0f / 3 becomes
    // 0.33333334. The sign of -0 is kept as well.
    EXPECT_NE(text.find("\nwindow 1280 720 2560 1440\ninput mouse -0 0.33333334 640.5 359.25\n"), std::string::npos)
        << text;
    // Blanks separate the fields of a record, so a blank in the typed text is written as %20, and
    // the percent sign itself as %25 to keep the code unambiguous. The accented letter is two
    // UTF-8 bytes and is coded byte by byte, as %C3%A9.
    EXPECT_NE(text.find("\ninput text Bob%27s%2050%25%20%C3%A9\n"), std::string::npos) << text;
    std::string error;
    std::optional<Replay> back = parse_replay(text, "run.rvr", &error);
    ASSERT_TRUE(back) << error;
    ASSERT_TRUE(back->window);
    EXPECT_EQ(*back->window, *r.window);
    // The 15 input changes are followed by the resize, the focus, the load and the ad, 19 events
    // in all.
    ASSERT_EQ(back->events.size(), std::size(changes) + 4);
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        const InputChange &a = changes[i], &b = back->events[i].input;
        EXPECT_EQ(back->events[i].type, ReplayEventType::Input);
        EXPECT_EQ(back->events[i].frame, 0u);
        EXPECT_EQ(int(a.kind), int(b.kind));
        EXPECT_EQ(a.code, b.code);
        EXPECT_EQ(a.pad, b.pad);
        EXPECT_EQ(a.down, b.down);
        EXPECT_EQ(bits(a.position.x), bits(b.position.x));
        EXPECT_EQ(bits(a.position.y), bits(b.position.y));
        EXPECT_EQ(bits(a.reference.x), bits(b.reference.x));
        EXPECT_EQ(bits(a.value), bits(b.value));
        EXPECT_EQ(a.text, b.text);
    }
    // Points at the first event after the input changes, so tail[0] to tail[3] are the four events
    // of frame 1 in the order they were added.
    const ReplayEvent* tail = &back->events[std::size(changes)];
    EXPECT_EQ(tail[0].type, ReplayEventType::Window);
    EXPECT_EQ(tail[0].window, (ReplayWindowSize{800, 600, 800, 600}));
    EXPECT_EQ(tail[1].detail, "lost");
    EXPECT_EQ(tail[2].type, ReplayEventType::Loaded);
    EXPECT_EQ(tail[3].type, ReplayEventType::AdClosed);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tail[i].frame, 1u);
    EXPECT_EQ(replay_text(*back), text);
}

// A ghost file: the poses after their frames, read back to the bit; a frame with a pose stands alone.
TEST(ReplayFile, KeepsTheTrucksPoseAfterEachFrameToTheBit) {
    Replay r;
    r.ghost = 4;
    for (int i = 0; i < 3; ++i) r.add_frame({1.0f / 60, {}});  // before the level's time runs: one run
    // The pose goes to the last frame added, frame 2. Its quaternion is given here with w first,
    // as glm's constructor takes it, but the file holds x, y, z, w: that is why 0.7071068 stands
    // first here and last in the expected pose line.
    r.add_pose(0, {312.5f, -0.0f, -265.5f}, {0.7071068f, 1.6121532e-05f, -0.7071068f, 1.6121532e-05f});
    const float awkward[] = {1.0f / 3, std::numeric_limits<float>::denorm_min(), -0.0f, 0.99999994f};
    for (int i = 0; i < 4; ++i) {
        r.add_frame({1.0f / 60, {}});  // the same controls every frame: the poses keep them apart
        // The values stay within what the parser takes: the times rise from 1/60 to 4/60, the
        // largest coordinate is about 1e4 m where the limit is 100000 m, and the rotation is
        // normalised because one that is not of unit length is refused.
        r.add_pose(float(i + 1) / 60, {awkward[i], -awkward[(i + 1) % 4], 1e4f * awkward[(i + 2) % 4]},
                   glm::normalize(Quat(1, awkward[i], 0, -awkward[(i + 3) % 4])));
    }
    r.add_pose(9, {}, {});  // a second pose for the same frame is not taken
    r.add_frame({1.0f / 60, {}});
    r.add_frame({1.0f / 60, {}});
    // One pose for frame 2 and four for frames 3 to 6. The pose with time 9 is not among them; had
    // it been stored, there would be six.
    ASSERT_EQ(r.poses.size(), 5u);
    EXPECT_EQ(r.poses[0].frame, 2u);
    EXPECT_EQ(r.poses[4].frame, 6u);
    EXPECT_EQ(r.frame_count(), 9u);

    const std::string text = replay_text(r);
    // A pose must directly follow its own frame line, so the first run of three is cut: frames 0
    // and 1 become a frame line with "repeat 1", and frame 2 gets a line of its own with the pose
    // after it.
    EXPECT_NE(text.find("\nghost 4\nframe 0.016666668 0 0 0 0 0 0\nrepeat 1\nframe 0.016666668 0 0 0 0 0 0\n"
                        "pose 0 312.5 -0 -265.5 1.6121532e-05 -0.7071068 1.6121532e-05 0.7071068\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("pose 0.06666667 "), std::string::npos) << text;
    // The two frames without a pose at the end may share a run again, and the end line counts 3 +
    // 4 + 2 = 9 frames.
    EXPECT_NE(text.find("\nrepeat 1\nend 9\n"), std::string::npos) << text;
    std::string error;
    std::optional<Replay> back = parse_replay(text, "level4.rvr", &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->ghost, 4);
    // A ghost line sets only the ghost's level. The level of the run itself stays 0, which stands
    // for no level line, as the file format takes 1 to 9.
    EXPECT_EQ(back->level, 0);
    EXPECT_EQ(back->frame_count(), 9u);
    ASSERT_EQ(back->poses.size(), r.poses.size());
    for (size_t i = 0; i < r.poses.size(); ++i) {
        SCOPED_TRACE(i);
        const ReplayPose &a = r.poses[i], &b = back->poses[i];
        EXPECT_EQ(a.frame, b.frame);
        EXPECT_EQ(bits(a.time), bits(b.time));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(bits(a.position[k]), bits(b.position[k]));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(bits(a.rotation[k]), bits(b.rotation[k]));
    }
    EXPECT_EQ(replay_text(*back), text);
    // The frames play as any replay's do.
    EXPECT_EQ(frames_of(*back).size(), 9u);
}

// The physics state's hashes after their frames: a hashed frame stands alone, after its pose if it has
// one, and reads back to the bit.
TEST(ReplayFile, KeepsThePhysicsHashesAfterTheirFrames) {
    Replay r;
    r.ghost = 2;
    for (int i = 0; i < 5; ++i) r.add_frame({1.0f / 60, {}});
    // The hash goes to the last frame added, frame 4. Its top bit is set, so it has to be kept and
    // read as an unsigned 64-bit number.
    r.add_hash(0xfedcba9876543210ull);
    r.add_hash(1);  // a second hash for the same frame is not taken
    r.add_frame({1.0f / 60, {}});
    r.add_pose(0.5f, {1, 2, 3}, {1, 0, 0, 0});
    // A small value with leading zeros: the file must hold 16 digits, so it is written as
    // 00000000000000ff. The parser refuses a shorter form such as "12".
    r.add_hash(0x00000000000000ffull);
    r.add_frame({1.0f / 60, {}});
    ASSERT_EQ(r.hashes.size(), 2u);
    EXPECT_EQ(r.hashes[0].frame, 4u);
    EXPECT_EQ(r.hashes[1].frame, 5u);
    EXPECT_EQ(r.hash_at(4), 0xfedcba9876543210ull);
    // A frame without a hash gives nullopt and not 0, since 0 is itself a possible hash value.
    EXPECT_EQ(r.hash_at(3), std::nullopt);
    const std::string text = replay_text(r);
    // Frames 0 to 3 stay one run, a frame line and "repeat 3", and the hashed frame 4 is cut off
    // from it. Frame 5 has both records, the pose first; the other way round the pose would no
    // longer follow its frame line directly.
    EXPECT_NE(text.find("\nrepeat 3\nframe 0.016666668 0 0 0 0 0 0\nhash fedcba9876543210\n"
                        "frame 0.016666668 0 0 0 0 0 0\npose 0.5 1 2 3 0 0 0 1\nhash 00000000000000ff\n"
                        "frame 0.016666668 0 0 0 0 0 0\nend 7\n"),
              std::string::npos)
        << text;
    std::string error;
    std::optional<Replay> back = parse_replay(text, "run.rvr", &error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->hashes.size(), 2u);
    EXPECT_EQ(back->hashes[0].frame, 4u);
    EXPECT_EQ(back->hashes[1].value, 0xffu);
    EXPECT_EQ(replay_text(*back), text);
}

// Each case is a small file and the whole message expected for it, so changing the wording of a
// message in the parser means changing it here too.
TEST(ReplayFile, RefusesAnotherVersionOrADamagedFileWithItsLine) {
    const std::string head = "roadvane-replay 1\n";
    const std::string ok_frame = "frame 0.016666668 1 0 0 0 0 0\n";
    const std::string win = "roadvane-replay 3\nwindow 1280 720 1280 720\n";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "run.rvr:1: an empty file, not a replay"},
        {"roadvane-replay 6\n" + ok_frame + "end 1\n",
         "run.rvr:1: a replay of format version 6; this build plays versions 1 to 5"},
        {"roadvane-replay 0\n" + ok_frame + "end 1\n",
         "run.rvr:1: a replay of format version 0; this build plays versions 1 to 5"},
        {"{\"objects\": []}\n",
         "run.rvr:1: not a replay file (its first line must be \"roadvane-replay 5\")"},
        {head + ok_frame, "run.rvr:2: the file ends without its end line (it was cut short)"},
        {head + ok_frame + "frame 0.016666668 1 0",
         "run.rvr:3: frame takes DT THROTTLE BRAKE STEER HANDBRAKE HORN RESET"},
        {head + ok_frame + "end 2\n", "run.rvr:3: the end line counts 2 frames, the file holds 1"},
        {head + ok_frame + "end 1\n" + ok_frame, "run.rvr:4: \"frame\" after the end line"},
        {head + "frame 0.016666668 1.5 0 0 0 0 0\nend 1\n",
         "run.rvr:2: the throttle \"1.5\" is outside 0..1"},
        {head + "frame 0.016666668 -1 0 0 0 0 0\nend 1\n", "run.rvr:2: the throttle \"-1\" is outside 0..1"},
        {head + "frame 0.016666668 0 -0.5 0 0 0 0\nend 1\n", "run.rvr:2: the brake \"-0.5\" is outside 0..1"},
        {head + "frame 0.016666668 1 0 -2 0 0 0\nend 1\n", "run.rvr:2: the steer \"-2\" is outside -1..1"},
        {head + "frame 0.016666668 1 0 0 yes 0 0\nend 1\n", "run.rvr:2: the handbrake \"yes\" is not 0 or 1"},
        {head + "frame 0.016666668 1 0 0 0 2 0\nend 1\n", "run.rvr:2: the horn \"2\" is not 0 or 1"},
        {head + "frame 0.016666668 1 0 0 0 0 -\nend 1\n", "run.rvr:2: the reset \"-\" is not 0 or 1"},
        {head + "frame 0 1 0 0 0 0 0\nend 1\n",
         "run.rvr:2: the frame time \"0\" is not above 0 and at most 1 s"},
        {head + "frame 2 1 0 0 0 0 0\nend 1\n",
         "run.rvr:2: the frame time \"2\" is not above 0 and at most 1 s"},
        {head + "frame nan 1 0 0 0 0 0\nend 1\n", "run.rvr:2: the frame time \"nan\" is not a number"},
        {head + "frame 0.016666668 1e999 0 0 0 0 0\nend 1\n",
         "run.rvr:2: the throttle \"1e999\" is not a number"},
        {head + "frame 0.01x 1 0 0 0 0 0\nend 1\n", "run.rvr:2: the frame time \"0.01x\" is not a number"},
        {head + "repeat 5\nend 5\n", "run.rvr:2: repeat must follow a frame line"},
        {head + ok_frame + "repeat 0\nend 1\n", "run.rvr:3: the count \"0\" is not a whole number from 1"},
        {head + ok_frame + "repeat 99999999999999999999\nend 1\n",
         "run.rvr:3: the count \"99999999999999999999\" is not a whole number from 1"},
        {head + ok_frame + "repeat 1099511627776\nend 1\n",
         "run.rvr:3: more than 1000000000 frames, the most a run may take"},
        // No more frames than --frames may ask for: one past it is a file of a few bytes that ran for years.
        {head + ok_frame + "repeat 1000000000\nend 1000000001\n",
         "run.rvr:3: more than 1000000000 frames, the most a run may take"},
        {head + ok_frame + "seed ads 1\nend 1\n",
         "run.rvr:3: a seed after the first frame; seeds come before the frames"},
        {head + "seed ads 1\nseed ads 2\n" + ok_frame + "end 1\n", "run.rvr:3: a second seed \"ads\""},
        {head + "seed ads -1\n" + ok_frame + "end 1\n",
         "run.rvr:2: the seed \"-1\" is not a whole number from 0"},
        {head + ok_frame + "ad-closed inter/stitial\nend 1\n",
         "run.rvr:3: the ad \"inter/stitial\" is not one word"},
        {head + ok_frame + "ad-closed interstitial\nend 1\n", "run.rvr:4: an event after the last frame"},
        {head + ok_frame + "steer 1\nend 1\n", "run.rvr:3: unknown record \"steer\""},
        {head + "level 10\n" + ok_frame + "end 1\n", "run.rvr:2: the level \"10\" is not 1 to 9"},
        {head + "level 0\n" + ok_frame + "end 1\n", "run.rvr:2: the level \"0\" is not 1 to 9"},
        {head + "level 8\nlevel 2\n" + ok_frame + "end 1\n", "run.rvr:3: a second level line"},
        {head + ok_frame + "level 8\nend 1\n",
         "run.rvr:3: a level after the first frame; it comes before the frames"},
        {head + "level 8\nui open-shop\n" + ok_frame + "end 1\n",
         "run.rvr:3: the UI press \"open-shop\" is not one this build makes"},
        {head + "ui close-instructions\n" + ok_frame + "end 1\n",
         "run.rvr:2: a UI press in a run that went into no level (no level line)"},
        {head + "window 1280 0 1280 720\n" + ok_frame + "end 1\n", "run.rvr:2: the size \"0\" is not 1 to 65535"},
        {head + "window 1280 720 1280\n" + ok_frame + "end 1\n",
         "run.rvr:2: window takes the window's size and its drawable's (window W H DW DH)"},
        {head + ok_frame + "window 1280 720 1280 720\nend 1\n",
         "run.rvr:3: the window's first size after the first frame"},
        {head + "input key a 1\n" + ok_frame + "end 1\n",
         "run.rvr:2: input in a run without a window (no window line before it)"},
        {head + "loaded\n" + ok_frame + "end 1\n",
         "run.rvr:2: loaded in a run without a window (no window line before it)"},
        {win + "input key hyper 1\n" + ok_frame + "end 1\n",
         "run.rvr:3: the key \"hyper\" is not one this build knows"},
        {win + "input key a 2\n" + ok_frame + "end 1\n", "run.rvr:3: the state \"2\" is not 0 (up) or 1 (down)"},
        {win + "input mouse 1 2 3\n" + ok_frame + "end 1\n",
         "run.rvr:3: input mouse takes X Y in the window's pixels and on the reference screen (input mouse X Y RX RY)"},
        {win + "input mouse 1 2 3 inf\n" + ok_frame + "end 1\n", "run.rvr:3: the number \"inf\" is not one"},
        {win + "input button thumb 1\n" + ok_frame + "end 1\n",
         "run.rvr:3: the mouse button \"thumb\" is not left, right or middle"},
        {win + "input text a%2\n" + ok_frame + "end 1\n",
         "run.rvr:3: the text \"a%2\" is not letters, digits, _-. and %XX"},
        {win + "input pad-axis 0 left_x 1.5\n" + ok_frame + "end 1\n",
         "run.rvr:3: the axis \"1.5\" is outside -1..1"},
        {win + "input pad-button -1 a 1\n" + ok_frame + "end 1\n",
         "run.rvr:3: the controller \"-1\" is not a whole number from 0"},
        {win + "input joy-axis 0 16 0.5\n" + ok_frame + "end 1\n",
         "run.rvr:3: the joystick axis \"16\" is not one from 0 to 15"},
        {win + "input joy-button 0 3\n" + ok_frame + "end 1\n",
         "run.rvr:3: input joy-button takes a joystick, its button and 0 or 1 (input joy-button 0 3 1)"},
        {win + "input jump\n" + ok_frame + "end 1\n", "run.rvr:3: unknown input \"jump\""},
        {win + "focus away\n" + ok_frame + "end 1\n", "run.rvr:3: the focus \"away\" is not lost or gained"},
        {win + "loaded now\n" + ok_frame + "end 1\n", "run.rvr:3: loaded takes nothing (loaded)"},
        {head + std::string("frame 0.016666668 1 0 0 0 0 0\0\nend 1\n", 37),
         "run.rvr:2: a NUL byte: the file is damaged"},
        {head + "pose 0 1 2 3 0 0 0 1\n" + ok_frame + "end 1\n", "run.rvr:2: a pose must follow its frame line directly"},
        // Finite, but beyond anything a truck reaches: refused where it is read.
        {head + ok_frame + "pose 0 1e30 2 3 0 0 0 1\nend 1\n",
         "run.rvr:3: the pose's x \"1e30\" is outside the world (at most 100000 m from its centre)"},
        {head + ok_frame + "pose 0 1 2 -3.4e38 0 0 0 1\nend 1\n",
         "run.rvr:3: the pose's z \"-3.4e38\" is outside the world (at most 100000 m from its centre)"},
        {head + ok_frame + "pose 3e38 1 2 3 0 0 0 1\nend 1\n", "run.rvr:3: the pose's time \"3e38\" is past the run's end"},
        {head + ok_frame + "repeat 2\npose 0 1 2 3 0 0 0 1\nend 3\n",
         "run.rvr:4: a pose must follow its frame line directly"},
        {head + ok_frame + "pose 0 1 2 3 0 0 0 1\npose 0 1 2 3 0 0 0 1\nend 1\n",
         "run.rvr:4: a pose must follow its frame line directly"},
        {head + ok_frame + "pose 0 1 2 3 0 0 0 1\nrepeat 2\nend 3\n", "run.rvr:4: repeat must follow a frame line"},
        {head + ok_frame + "pose 0 1 2 3 0 0 1\nend 1\n", "run.rvr:3: pose takes TIME X Y Z QX QY QZ QW"},
        {head + ok_frame + "pose 0 1 nan 3 0 0 0 1\nend 1\n", "run.rvr:3: the pose's y \"nan\" is not a number"},
        {head + ok_frame + "pose -1 1 2 3 0 0 0 1\nend 1\n", "run.rvr:3: the pose's time \"-1\" is below 0"},
        {head + ok_frame + "pose 0.5 1 2 3 0 0 0 1\n" + ok_frame + "pose 0.25 1 2 3 0 0 0 1\nend 2\n",
         "run.rvr:5: the pose's time \"0.25\" is before the pose before it"},
        {head + ok_frame + "pose 0 1 2 3 0 0 0 2\nend 1\n", "run.rvr:3: the pose's rotation is not of unit length"},
        {head + ok_frame + "pose 0 1 2 3 0 0 0 0\nend 1\n", "run.rvr:3: the pose's rotation is not of unit length"},
        {head + "hash 0123456789abcdef\n" + ok_frame + "end 1\n",
         "run.rvr:2: a hash must follow its frame line (or its pose) directly"},
        {head + ok_frame + "repeat 1\nhash 0123456789abcdef\nend 2\n",
         "run.rvr:4: a hash must follow its frame line (or its pose) directly"},
        {head + ok_frame + "hash 0123456789ABCDEF\nend 1\n",
         "run.rvr:3: the hash \"0123456789ABCDEF\" is not 16 lowercase hexadecimal digits"},
        {head + ok_frame + "hash 12\nend 1\n", "run.rvr:3: the hash \"12\" is not 16 lowercase hexadecimal digits"},
        {head + ok_frame + "hash 0123456789abcdef\nhash 0123456789abcdef\nend 1\n",
         "run.rvr:4: a hash must follow its frame line (or its pose) directly"},
        {head + ok_frame + "hash 0123456789abcdef\nrepeat 2\nend 3\n", "run.rvr:4: repeat must follow a frame line"},
        {head + "ghost 0\n" + ok_frame + "end 1\n", "run.rvr:2: the level \"0\" is not 1 to 9"},
        {head + "ghost 8\nghost 8\n" + ok_frame + "end 1\n", "run.rvr:3: a second ghost line"},
        {head + ok_frame + "ghost 8\nend 1\n",
         "run.rvr:3: a ghost line after the first frame; it comes before the frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Declared inside the loop, so a message left by the case before cannot pass for this
        // one's.
        std::string error;
        // A failed expectation does not end the test, so one run shows every case that is wrong,
        // each with its file text from the trace.
        EXPECT_FALSE(parse_replay(c.text, "run.rvr", &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(ReplayFile, ReadsCommentsBlankLinesAndWindowsLineEnds) {
    std::string error;
    auto r = parse_replay(
        "roadvane-replay 1\r\n# recorded by hand\r\n\r\nframe 0.5 0 0 0 1 0 0\r\nrepeat 2\r\nend 3\r\n", "x",
        &error);
    ASSERT_TRUE(r) << error;
    // One frame line and "repeat 2" make 3 frames. The carriage return has to be dropped before
    // the fields are read, or it would stick to the last one: the reset, the repeat count and the
    // end count all stand right before a line end.
    EXPECT_EQ(r->frame_count(), 3u);
    EXPECT_TRUE(r->runs[0].frame.controls.handbrake);
}

TEST(ReplayFile, FilesFromBeforeTheSteersTurnDriveAsTheyDid) {
    // Up to version 3 a positive steer turned the truck to the left of the picture.
    for (int version = 1; version <= 4; ++version) {
        SCOPED_TRACE(version);
        std::string error;
        auto r = parse_replay("roadvane-replay " + std::to_string(version) + "\nframe 0.5 1 0 0.25 0 0 0\nend 1\n",
                              "x", &error);
        ASSERT_TRUE(r) << error;
        // The file says 0.25 in all four versions. Versions 1 to 3 are turned to -0.25 on reading
        // and version 4 is taken as it is. A quarter is exact in binary, so plain equality will
        // do.
        EXPECT_EQ(r->runs[0].frame.controls.steer, version < 4 ? -0.25f : 0.25f);
        // Written again, it is a file of today's version that drives the same way.
        auto again = parse_replay(replay_text(*r), "x", &error);
        ASSERT_TRUE(again) << error;
        // The writer puts the current version in the first line, so the steer is not turned a
        // second time. If it kept the old number, a version 1 file would read back as +0.25 after
        // one save.
        EXPECT_EQ(again->runs[0].frame.controls.steer, r->runs[0].frame.controls.steer);
    }
}

TEST(ReplayFile, SavesAndLoadsAFileAndNamesAMissingOne) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("rv_replay_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const Replay r = sample();
    // save_replay returns its error as text, and an empty string means the file was written.
    ASSERT_EQ(save_replay(r, dir / "run.rvr"), "");
    std::string error;
    auto back = load_replay(dir / "run.rvr", &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(replay_text(*back), replay_text(r));
    EXPECT_FALSE(load_replay(dir / "none.rvr", &error));
    // The message gives the full path and has no line number, as there was no file to read a line
    // from.
    EXPECT_EQ(error, "cannot open " + (dir / "none.rvr").string());
    std::filesystem::remove_all(dir);
}

TEST(ReplayFile, ARunDrawsFromTheSeedItIsGiven) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("rv_replay_seed_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    RuntimeOptions ro;
    ro.data_dir = dir;
    ro.assets_dir = RV_FIXTURE_ASSETS;
    {
        // The block ends this runtime before the second one is made, so the two do not use the
        // same data directory at the same time.
        Runtime configured(ro);
        ASSERT_NE(game_services(configured.engine()).config, nullptr);
        EXPECT_EQ(game_services(configured.engine()).config->ads_simulation.seed, 1u);  // the configuration's
    }
    // The option takes the place of the configuration's seed of 1. The value is above 2147483647,
    // the largest signed 32-bit number, so a signed conversion on the way to the service would
    // show.
    ro.ads_seed = 4000000000u;
    {
        Runtime replayed(ro);
        ASSERT_NE(game_services(replayed.engine()).config, nullptr);
        EXPECT_EQ(game_services(replayed.engine()).config->ads_simulation.seed, 4000000000u);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rv
