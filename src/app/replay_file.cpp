/*
 * Builds a recording of frames in memory, steps through it, and turns it into line-based text and
 * back. Equal frames in a row are folded into one run with a count, while events and poses point
 * at frames by their index from the start. Writing walks runs, events and poses together in frame
 * order; parsing reads the same records line by line and stops at the first that breaks a rule.
 * Writer and parser have to change together, because the parser checks order, ranges and the final
 * frame count. In playback, a frame's events have to be fetched before the cursor steps past it.
 */
#include "app/replay_file.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/atomic_file.hpp"

namespace rv {
namespace {

constexpr std::string_view kMagic = "roadvane-replay";
// The cap also keeps the parser's 64-bit frame sum from wrapping.
constexpr std::uint64_t kMaxFrames = std::uint64_t(1) << 40;  // far beyond any run; keeps counts sane

// The names that may stand as one word on a line: 1 to 64 letters, digits, '_', '-' or '.'. The
// cast matters because isalnum is undefined for a negative char.
bool is_word(std::string_view w) {
    if (w.empty() || w.size() > 64) return false;
    for (char c : w)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// The shortest text that reads back as the same float.
void put_float(std::string& out, float v) {
    // The shortest form of a float is far below 32 characters (-1.17549435e-38 has 15), so
    // to_chars has room and its error code is not looked at.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Compares bit patterns instead of values, because a run keeps one frame for all its repeats and
// merging must lose nothing: 0.0 and -0.0 are equal as floats but differ here, so they stay in
// separate runs.
bool same_bits(const ReplayFrame& a, const ReplayFrame& b) {
    auto bits = [](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    const ReplayControls &x = a.controls, &y = b.controls;
    return bits(a.dt) == bits(b.dt) && bits(x.throttle) == bits(y.throttle) &&
           bits(x.brake) == bits(y.brake) && bits(x.steer) == bits(y.steer) && x.handbrake == y.handbrake &&
           x.horn == y.horn && x.reset == y.reset;
}

// The words are views into the line, so they are valid only as long as its text is. Spaces and
// tabs in a row count as one gap, and a blank line gives no words.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

// The number has to fill the whole word: "12x" stops at the x and fails, as do an empty word, a
// sign and a value too large for 64 bits.
bool read_uint(std::string_view w, std::uint64_t& out) {
    auto r = std::from_chars(w.data(), w.data() + w.size(), out);
    return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

// from_chars also accepts "inf" and "nan"; the isfinite test turns them away, so the range checks
// in parse_replay never meet a NaN.
bool read_float(std::string_view w, float& out) {
    auto r = std::from_chars(w.data(), w.data() + w.size(), out);
    return r.ec == std::errc() && r.ptr == w.data() + w.size() && std::isfinite(out);
}

// Prepares a word from the file for an error message: cut to 40 characters, with unprintable bytes
// shown as '?', so a damaged file cannot garble the output.
std::string quoted(std::string_view w) {
    std::string s = "\"";
    for (char c : w.substr(0, 40)) s += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return s + (w.size() > 40 ? "...\"" : "\"");
}

}  // namespace

// These names are the record words in the file, used by both replay_text and parse_replay.
// Renaming one makes recordings that hold the old word unreadable.
const char* replay_event_name(ReplayEventType type) {
    switch (type) {
        case ReplayEventType::AdClosed:
            return "ad-closed";
        case ReplayEventType::Ui:
            return "ui";
    }
    return "?";
}

bool is_replay_ui_step(std::string_view step) {
    for (const char* s : kReplayUiSteps)
        if (step == s) return true;
    return false;
}

// Sums the counts without walking all runs on each call. The cache covers every run but the last,
// which may still grow: with counts 3, 1 and 5 it holds 4 and the result is 4 + 5 = 9. It relies
// on the counts of runs before the last staying as they are.
std::uint64_t Replay::frame_count() const {
    // Fewer runs than were counted means the list was cut or replaced, so the sum starts over.
    if (counted_runs_ > runs.size()) counted_runs_ = 0, counted_frames_ = 0;
    while (counted_runs_ + 1 < runs.size()) counted_frames_ += runs[counted_runs_++].count;
    return runs.empty() ? 0 : counted_frames_ + runs.back().count;
}

// Appends a frame, growing the last run when nothing has to be written between the two frames.
void Replay::add_frame(const ReplayFrame& f) {
    const std::uint64_t n = frame_count();
    // An event numbered n was added after the last frame and comes in just before this one, so
    // this frame opens a new run.
    const bool event_here = !events.empty() && events.back().frame == n;
    // A frame with a pose is written on its own line, its pose after it.
    const bool posed_before = !poses.empty() && poses.back().frame + 1 == n;
    if (!runs.empty() && !event_here && !posed_before && same_bits(runs.back().frame, f))
        ++runs.back().count;
    else
        runs.push_back({f, 1});
}

// Attaches a pose to the frame added last, so add_frame has to come first. Without a frame, or
// when that frame already has a pose, the call does nothing.
void Replay::add_pose(float time, Vec3 position, Quat rotation) {
    const std::uint64_t n = frame_count();
    if (n == 0 || (!poses.empty() && poses.back().frame + 1 == n)) return;
    // Splits the posed frame off its run, since a pose line must directly follow a single frame
    // line. A run of 5 over frames 0 to 4 becomes runs of 4 and 1, and the pose gets frame 4.
    if (ReplayRun& last = runs.back(); last.count > 1) {
        --last.count;
        runs.push_back({last.frame, 1});
    }
    poses.push_back({n - 1, time, position, rotation});
}

// The event is numbered with the frame still to come: after 10 frames (0 to 9) it carries 10 and
// is due before the eleventh.
void Replay::add_event(ReplayEventType type, std::string detail) {
    events.push_back({frame_count(), type, std::move(detail)});
}

// Hands out the current frame and moves on. It must not be called once the runs are used up, as
// the index is not checked. The reference points into the replay and not into the cursor, so it
// outlives the step.
const ReplayFrame& ReplayCursor::next() {
    const ReplayRun& r = replay_->runs[run_];
    ++frame_;
    while (event_ < replay_->events.size() && replay_->events[event_].frame < frame_) ++event_;
    // With a count of 3, the third call brings in_run_ to 3 and the next call starts on the
    // following run.
    if (++in_run_ >= r.count) {
        ++run_;
        in_run_ = 0;
    }
    return r.frame;
}

// Lists the events that come in before the frame next() will return. Calling it again without
// next() gives the same list; the pointers hold only while the replay's events are not changed.
std::vector<const ReplayEvent*> ReplayCursor::events_due() const {
    std::vector<const ReplayEvent*> due;
    for (size_t i = event_; i < replay_->events.size() && replay_->events[i].frame == frame_; ++i)
        due.push_back(&replay_->events[i]);
    return due;
}

std::string replay_text(const Replay& replay) {
    std::string out = std::string(kMagic) + " " + std::to_string(kReplayVersion) + "\n";
    // A space or line break inside a name would split the record, so such a name is written as
    // "?", which the parser then refuses.
    auto word = [](const std::string& w) { return is_word(w) ? w : std::string("?"); };
    for (const ReplaySeed& s : replay.seeds)
        out += "seed " + word(s.name) + " " + std::to_string(s.value) + "\n";
    if (replay.level > 0) out += "level " + std::to_string(replay.level) + "\n";
    if (replay.ghost > 0) out += "ghost " + std::to_string(replay.ghost) + "\n";
    std::uint64_t frame = 0;
    size_t ev = 0, pose = 0;
    // Writes the events due up to frame f; ev only moves forward, so each is written once. It runs
    // only ahead of a frame line, so an event numbered after the last frame is left out, and
    // parse_replay would refuse it there.
    auto events_before = [&](std::uint64_t f) {
        for (; ev < replay.events.size() && replay.events[ev].frame <= f; ++ev)
            out += std::string(replay_event_name(replay.events[ev].type)) + " " +
                   word(replay.events[ev].detail) + "\n";
    };
    for (const ReplayRun& r : replay.runs) {
        std::uint64_t left = r.count;
        while (left > 0) {
            events_before(frame);
            // A run is cut where an event comes in.
            std::uint64_t n = left;
            // events_before has already written what is due at this frame, so the next event lies
            // further on and n is at least 1. A run of 5 from frame 0 with an event at 3 becomes
            // frame, repeat 2, the event, frame, repeat 1.
            if (ev < replay.events.size() && replay.events[ev].frame < frame + n)
                n = replay.events[ev].frame - frame;
            const ReplayControls& c = r.frame.controls;
            out += "frame ";
            put_float(out, r.frame.dt);
            for (float v : {c.throttle, c.brake, c.steer}) {
                out += ' ';
                put_float(out, v);
            }
            for (bool b : {c.handbrake, c.horn, c.reset}) out += b ? " 1" : " 0";
            out += '\n';
            // The frame line itself stands for one frame, so repeat holds the others.
            if (n > 1) out += "repeat " + std::to_string(n - 1) + "\n";
            frame += n;
            left -= n;
            for (; pose < replay.poses.size() && replay.poses[pose].frame < frame; ++pose) {
                const ReplayPose& p = replay.poses[pose];
                // A pose inside a longer run cannot be placed; add_pose never makes one.
                if (p.frame + 1 != frame) continue;
                out += "pose ";
                put_float(out, p.time);
                for (float v : {p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y,
                                p.rotation.z, p.rotation.w}) {
                    out += ' ';
                    put_float(out, v);
                }
                out += '\n';
            }
        }
    }
    // The total lets the parser tell a complete file from one that was cut short.
    out += "end " + std::to_string(frame) + "\n";
    return out;
}

// Reads the records in one pass, with frames as the running count that numbers events and poses.
// Any failure returns nothing and, if error is given, sets it to the file, line and reason.
std::optional<Replay> parse_replay(std::string_view text, const std::string& file, std::string* error) {
    Replay r;
    int line_no = 0;
    auto fail = [&](const std::string& why) -> std::optional<Replay> {
        if (error) *error = file + ":" + std::to_string(line_no) + ": " + why;
        return std::nullopt;
    };
    bool version_seen = false, ended = false;
    bool after_frame = false;  // the record before was a frame line
    std::uint64_t frames = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++line_no;
        // Accepts files whose line ends were turned into CR LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos) return fail("a NUL byte: the file is damaged");
        const std::vector<std::string_view> w = split_words(line);
        if (!version_seen) {
            std::uint64_t version = 0;
            if (w.size() != 2 || w[0] != kMagic || !read_uint(w[1], version))
                return fail("not a replay file (its first line must be \"roadvane-replay " +
                            std::to_string(kReplayVersion) + "\")");
            if (version < std::uint64_t(kOldestReplayVersion) || version > std::uint64_t(kReplayVersion))
                return fail("a replay of format version " + std::string(w[1]) +
                            "; this build plays versions " + std::to_string(kOldestReplayVersion) + " to " +
                            std::to_string(kReplayVersion));
            version_seen = true;
            continue;
        }
        // Skipping happens before after_frame is updated, so a blank or comment line may stand
        // between a frame and its repeat or pose. Such lines are also allowed after the end line,
        // but not before the first.
        if (w.empty() || w[0][0] == '#') continue;
        if (ended) return fail(quoted(w[0]) + " after the end line");
        const std::string_view kind = w[0];
        const bool follows_frame = after_frame;
        after_frame = kind == "frame";
        // Writes the error itself because it returns a bool; its callers return nullopt directly.
        auto count_is = [&](size_t n, const char* form) -> bool {
            if (w.size() == n) return true;
            if (error)
                *error = file + ":" + std::to_string(line_no) + ": " + std::string(kind) + " takes " + form;
            return false;
        };
        if (kind == "seed") {
            if (!count_is(3, "a name and a value (seed NAME N)")) return std::nullopt;
            if (!r.runs.empty()) return fail("a seed after the first frame; seeds come before the frames");
            std::uint64_t v = 0;
            if (!is_word(w[1])) return fail("the seed name " + quoted(w[1]) + " is not one word");
            if (!read_uint(w[2], v))
                return fail("the seed " + quoted(w[2]) + " is not a whole number from 0");
            for (const ReplaySeed& s : r.seeds)
                if (s.name == w[1]) return fail("a second seed \"" + s.name + "\"");
            r.seeds.push_back({std::string(w[1]), v});
        } else if (kind == "level") {
            if (!count_is(2, "the level's number (level N)")) return std::nullopt;
            if (!r.runs.empty()) return fail("a level after the first frame; it comes before the frames");
            if (r.level != 0) return fail("a second level line");
            std::uint64_t n = 0;
            if (!read_uint(w[1], n) || n < 1 || n > 9)
                return fail("the level " + quoted(w[1]) + " is not 1 to 9");
            r.level = int(n);
        } else if (kind == "ghost") {
            if (!count_is(2, "the level's number (ghost N)")) return std::nullopt;
            if (!r.runs.empty()) return fail("a ghost line after the first frame; it comes before the frames");
            if (r.ghost != 0) return fail("a second ghost line");
            std::uint64_t n = 0;
            if (!read_uint(w[1], n) || n < 1 || n > 9)
                return fail("the level " + quoted(w[1]) + " is not 1 to 9");
            r.ghost = int(n);
        } else if (kind == "pose") {
            if (!count_is(9, "TIME X Y Z QX QY QZ QW")) return std::nullopt;
            if (!follows_frame) return fail("a pose must follow its frame line directly");
            static const char* const names[] = {"time", "x", "y", "z", "qx", "qy", "qz", "qw"};
            float v[8];
            for (int i = 0; i < 8; ++i)
                if (!read_float(w[size_t(i) + 1], v[i]))
                    return fail(std::string("the pose's ") + names[i] + " " + quoted(w[size_t(i) + 1]) +
                                " is not a number");
            if (v[0] < 0) return fail("the pose's time " + quoted(w[1]) + " is below 0");
            if (!r.poses.empty() && v[0] < r.poses.back().time)
                return fail("the pose's time " + quoted(w[1]) + " is before the pose before it");
            // The line carries w last, but the constructor takes it first.
            const Quat q(v[7], v[4], v[5], v[6]);
            if (std::fabs(glm::length(q) - 1.0f) > 1e-3f)
                return fail("the pose's rotation is not of unit length");
            // follows_frame guarantees at least one frame, so frames - 1 cannot wrap.
            r.poses.push_back({frames - 1, v[0], {v[1], v[2], v[3]}, q});
        } else if (kind == "frame") {
            if (!count_is(8, "DT THROTTLE BRAKE STEER HANDBRAKE HORN RESET")) return std::nullopt;
            static const char* const names[] = {"frame time", "throttle", "brake", "steer"};
            float v[4];
            for (int i = 0; i < 4; ++i)
                if (!read_float(w[size_t(i) + 1], v[i]))
                    return fail(std::string("the ") + names[i] + " " + quoted(w[size_t(i) + 1]) +
                                " is not a number");
            if (!(v[0] > 0 && v[0] <= 1))
                return fail("the frame time " + quoted(w[1]) + " is not above 0 and at most 1 s");
            if (v[1] < 0 || v[1] > 1) return fail("the throttle " + quoted(w[2]) + " is outside 0..1");
            if (v[2] < 0 || v[2] > 1) return fail("the brake " + quoted(w[3]) + " is outside 0..1");
            if (v[3] < -1 || v[3] > 1) return fail("the steer " + quoted(w[4]) + " is outside -1..1");
            static const char* const flags[] = {"handbrake", "horn", "reset"};
            bool on[3];
            for (int i = 0; i < 3; ++i) {
                const std::string_view f = w[size_t(i) + 5];
                if (f != "0" && f != "1")
                    return fail(std::string("the ") + flags[i] + " " + quoted(f) + " is not 0 or 1");
                on[i] = f == "1";
            }
            if (frames >= kMaxFrames) return fail("too many frames");
            ReplayFrame f;
            f.dt = v[0];
            f.controls = {v[1], v[2], v[3], on[0], on[1], on[2]};
            // Equal neighbouring frame lines are not merged here; only a repeat line raises a
            // count.
            r.runs.push_back({f, 1});
            ++frames;
        } else if (kind == "repeat") {
            if (!count_is(2, "a count (repeat N)")) return std::nullopt;
            std::uint64_t n = 0;
            if (!read_uint(w[1], n) || n == 0)
                return fail("the count " + quoted(w[1]) + " is not a whole number from 1");
            // A repeat after a pose, an event or another repeat is refused, because follows_frame
            // holds only right after a frame line.
            if (r.runs.empty() || r.runs.back().count != 1 || !follows_frame ||
                (!r.events.empty() && r.events.back().frame == frames))
                return fail("repeat must follow a frame line");
            // Compares by subtraction, as frames + n could wrap for a huge n and pass.
            if (n > kMaxFrames - frames) return fail("too many frames");
            r.runs.back().count += n;
            frames += n;
        } else if (kind == replay_event_name(ReplayEventType::AdClosed)) {
            if (!count_is(2, "which ad closed (ad-closed WHICH)")) return std::nullopt;
            if (!is_word(w[1])) return fail("the ad " + quoted(w[1]) + " is not one word");
            r.events.push_back({frames, ReplayEventType::AdClosed, std::string(w[1])});
        } else if (kind == replay_event_name(ReplayEventType::Ui)) {
            if (!count_is(2, "the press (ui close-instructions or ui rate-later)")) return std::nullopt;
            if (!is_replay_ui_step(w[1]))
                return fail("the UI press " + quoted(w[1]) + " is not one this build makes");
            // The level line has to come before the first UI press, since it is looked up here and
            // not at the end.
            if (r.level == 0) return fail("a UI press in a run that went into no level (no level line)");
            r.events.push_back({frames, ReplayEventType::Ui, std::string(w[1])});
        } else if (kind == "end") {
            if (!count_is(2, "the number of frames (end N)")) return std::nullopt;
            std::uint64_t n = 0;
            if (!read_uint(w[1], n))
                return fail("the frame count " + quoted(w[1]) + " is not a whole number");
            if (n != frames)
                return fail("the end line counts " + std::string(w[1]) + " frames, the file holds " +
                            std::to_string(frames));
            // An event is due before the frame with its number, and here no such frame follows.
            if (!r.events.empty() && r.events.back().frame == frames)
                return fail("an event after the last frame");
            ended = true;
        } else {
            return fail("unknown record " + quoted(kind));
        }
    }
    if (!version_seen) {
        line_no = 1;
        return fail("an empty file, not a replay");
    }
    if (!ended) return fail("the file ends without its end line (it was cut short)");
    return r;
}

// Returns an empty string on success, else the reason.
std::string save_replay(const Replay& replay, const std::filesystem::path& path) {
    return write_file_atomic(path, replay_text(replay));
}

std::optional<Replay> load_replay(const std::filesystem::path& path, std::string* error) {
    std::string why;
    std::optional<std::string> text = read_file(path, &why);
    if (!text) {
        if (error) *error = why.empty() ? path.string() + ": cannot be read" : why;
        return std::nullopt;
    }
    return parse_replay(*text, path.string(), error);
}

}  // namespace rv
