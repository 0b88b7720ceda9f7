/*
 * Keeps a run of the game as frames grouped into runs of identical input, and turns it into
 * line-based text and back. While recording, add_frame, add_event, add_pose and add_hash extend a
 * Replay, with frame_count giving the index at which the next thing belongs. replay_text writes
 * that as records and save_replay stores it; load_replay reads a file and hands it to
 * parse_replay, which checks each line and gives up at the first bad one. ReplayCursor then steps
 * through the frames, with the events due before a frame read ahead of next(). Poses, hashes and
 * events refer to frames by index and must stay in rising order.
 */
#include "replay/replay_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/atomic_file.hpp"
#include "engine/input/input_codes.hpp"

namespace rv {
namespace {

constexpr std::string_view kMagic = "roadvane-replay";
// Unsigned like the frame counters it is compared with, so the limit checks in parse_replay mix no
// signed and unsigned values.
constexpr std::uint64_t kMaxFrames = std::uint64_t(kMaxRunFrames);
// The city spans about 1.5 km; this leaves room for any world the game will have.
constexpr float kMaxPoseCoordinate = 100000.0f;

// Accepts 1 to 64 letters, digits, '_', '-' or '.'. Such a name holds no blank or line break, so
// split_words gives it back as exactly one word.
bool is_word(std::string_view w) {
    if (w.empty() || w.size() > 64) return false;
    for (char c : w)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// The shortest text that reads back as the same float.
void put_float(std::string& out, float v) {
    // Thirty-two bytes hold the shortest form of any float, sign and exponent included, which is
    // why the result's error code is not looked at.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Compares the floats by their bits and not by value: 0 and -0 are equal as values but differ
// here. Frames merged into one run are played back from a single stored copy, so anything less
// than identical bits would change the run.
bool same_bits(const ReplayFrame& a, const ReplayFrame& b) {
    auto bits = [](float f) {
        std::uint32_t u;
        // Copying the bytes is the defined way to see a float's bits; reading it through a pointer
        // of another type would not be.
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    const ReplayControls &x = a.controls, &y = b.controls;
    return bits(a.dt) == bits(b.dt) && bits(x.throttle) == bits(y.throttle) &&
           bits(x.brake) == bits(y.brake) && bits(x.steer) == bits(y.steer) && x.handbrake == y.handbrake &&
           x.horn == y.horn && x.reset == y.reset;
}

// Cuts at spaces and tabs, and a row of them counts as one gap, so no empty word comes out. The
// words are views into the line and live only as long as its text; whatever is kept must be
// copied.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        // At trailing blanks j equals i, and nothing is added.
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

// The number must fill the whole word: "12" passes, while "12x", "-1", "+1" and an empty word
// fail. A value too large for 64 bits fails as well instead of wrapping.
bool read_uint(std::string_view w, std::uint64_t& out) {
    auto r = std::from_chars(w.data(), w.data() + w.size(), out);
    return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

// As strict as read_uint about the whole word. from_chars also understands "inf" and "nan", so the
// finite check is what keeps them out; the range checks of the callers can then rely on ordinary
// numbers. On failure out may already have been changed.
bool read_float(std::string_view w, float& out) {
    auto r = std::from_chars(w.data(), w.data() + w.size(), out);
    return r.ec == std::errc() && r.ptr == w.data() + w.size() && std::isfinite(out);
}

// Typed text as one word: bytes other than letters, digits, '_', '-' and '.' as %XX.
std::string escape_text(std::string_view text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // The byte must be unsigned before it is shifted or classified: a negative char would
        // index outside the hex table below.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            out += ch;
        } else {
            out += '%';
            // High half first: a space is byte 32, 32 >> 4 is 2 and 32 & 15 is 0, which gives %20.
            // A character of several UTF-8 bytes becomes several such groups.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The reverse of escape_text, but it also takes lowercase hex digits. A plain character that
// escape_text would have escaped is refused, and so is a word that yields no text. On failure out
// holds what was decoded up to that point.
bool unescape_text(std::string_view word, std::string& out) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < word.size(); ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        if (word[i] == '%') {
            // Both digits must lie inside the word. In "%20" with i at 0, 2 is below the size 3
            // and it passes; in "%2" the size is 2 and it fails.
            if (i + 2 >= word.size()) return false;
            const int hi = digit(word[i + 1]), lo = digit(word[i + 2]);
            if (hi < 0 || lo < 0) return false;
            // For %20 the digits are 2 and 0, so 2 * 16 + 0 gives byte 32, a space.
            out += char(hi * 16 + lo);
            // Skips the two digits; the loop's own step then passes the '%'.
            i += 2;
        } else if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            out += word[i];
        } else {
            return false;
        }
    }
    return !out.empty();
}

// Makes a word from the file fit for an error message: at most 40 characters, with unprintable
// ones shown as '?', so a damaged file cannot flood or garble the message. A longer word ends in
// "..." inside the quotes.
std::string quoted(std::string_view w) {
    std::string s = "\"";
    for (char c : w.substr(0, 40)) s += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return s + (w.size() > 40 ? "...\"" : "\"");
}

// Takes exactly "0" or "1"; for anything else out keeps its value.
bool read_flag(std::string_view w, bool& out) {
    if (w != "0" && w != "1") return false;
    out = w == "1";
    return true;
}

// The words of an `input` line (the first is "input"); nullopt with why when they are not one.
std::optional<InputChange> parse_input(const std::vector<std::string_view>& w, std::string& why) {
    using K = InputChange::Kind;
    InputChange c;
    const std::string_view what = w.size() > 1 ? w[1] : std::string_view();
    // Checks the number of words, "input" and the kind included. Each branch calls it before
    // touching w[2] and beyond, as those words may not be there.
    auto form = [&](size_t n, const char* text) {
        if (w.size() == n) return true;
        why = "input " + std::string(what) + " takes " + text;
        return false;
    };
    auto flag = [&](std::string_view f) {
        if (read_flag(f, c.down)) return true;
        why = "the state " + quoted(f) + " is not 0 (up) or 1 (down)";
        return false;
    };
    auto number = [&](std::string_view f, float& v) {
        if (read_float(f, v)) return true;
        why = "the number " + quoted(f) + " is not one";
        return false;
    };
    auto pad = [&](std::string_view f) {
        std::uint64_t n = 0;
        // The limit is the largest 32-bit int, so the conversion on the next line cannot overflow.
        // Joysticks use this check for their number too.
        if (read_uint(f, n) && n <= 2147483647u) {
            c.pad = int(n);
            return true;
        }
        why = "the controller " + quoted(f) + " is not a whole number from 0";
        return false;
    };
    if (what == "key") {
        c.kind = K::Key;
        if (!form(4, "a key and 0 or 1 (input key NAME 0)")) return std::nullopt;
        const auto k = key_from_name(w[2]);
        if (!k) {
            why = "the key " + quoted(w[2]) + " is not one this build knows";
            return std::nullopt;
        }
        c.code = int(*k);
        if (!flag(w[3])) return std::nullopt;
    } else if (what == "mouse") {
        c.kind = K::Mouse;
        if (!form(6, "X Y in the window's pixels and on the reference screen (input mouse X Y RX RY)"))
            return std::nullopt;
        // Both points are kept: where the mouse was in the window, and the matching point on the
        // reference screen.
        if (!number(w[2], c.position.x) || !number(w[3], c.position.y) || !number(w[4], c.reference.x) ||
            !number(w[5], c.reference.y))
            return std::nullopt;
    } else if (what == "button") {
        c.kind = K::MouseButton;
        if (!form(4, "a mouse button and 0 or 1 (input button left 1)")) return std::nullopt;
        const auto b = mouse_button_from_name(w[2]);
        if (!b) {
            why = "the mouse button " + quoted(w[2]) + " is not left, right or middle";
            return std::nullopt;
        }
        c.code = int(*b);
        if (!flag(w[3])) return std::nullopt;
    } else if (what == "wheel") {
        // A wheel change has no position of its own and carries its steps across and away in the
        // position field; put_input writes them from there.
        c.kind = K::Wheel;
        if (!form(4, "the steps across and away (input wheel X Y)")) return std::nullopt;
        if (!number(w[2], c.position.x) || !number(w[3], c.position.y)) return std::nullopt;
    } else if (what == "text") {
        c.kind = K::Text;
        if (!form(3, "the typed text, %XX for other bytes (input text Hello%20you)")) return std::nullopt;
        if (!unescape_text(w[2], c.text)) {
            why = "the text " + quoted(w[2]) + " is not letters, digits, _-. and %XX";
            return std::nullopt;
        }
    } else if (what == "pad-connect" || what == "pad-disconnect") {
        c.kind = what == "pad-connect" ? K::PadConnect : K::PadDisconnect;
        // The word count is tested first, and || stops there when it is wrong, so w[2] is read
        // only if it exists.
        if (!form(3, "the controller's number (input pad-connect 0)") || !pad(w[2])) return std::nullopt;
    } else if (what == "pad-button") {
        c.kind = K::PadButton;
        if (!form(5, "a controller, its button and 0 or 1 (input pad-button 0 a 1)") || !pad(w[2]))
            return std::nullopt;
        const auto b = pad_button_from_name(w[3]);
        if (!b) {
            why = "the controller button " + quoted(w[3]) + " is not one this build knows";
            return std::nullopt;
        }
        c.code = int(*b);
        if (!flag(w[4])) return std::nullopt;
    } else if (what == "pad-axis") {
        c.kind = K::PadAxis;
        if (!form(5, "a controller, its axis and -1..1 (input pad-axis 0 left_x 0.5)") || !pad(w[2]))
            return std::nullopt;
        const auto a = pad_axis_from_name(w[3]);
        if (!a) {
            why = "the controller axis " + quoted(w[3]) + " is not one this build knows";
            return std::nullopt;
        }
        c.code = int(*a);
        if (!number(w[4], c.value)) return std::nullopt;
        // NaN would slip through both comparisons, but read_float has already turned it away.
        if (c.value < -1 || c.value > 1) {
            why = "the axis " + quoted(w[4]) + " is outside -1..1";
            return std::nullopt;
        }
    } else if (what == "joy-connect" || what == "joy-disconnect") {
        c.kind = what == "joy-connect" ? K::JoyConnect : K::JoyDisconnect;
        if (!form(3, "the joystick's number (input joy-connect 0)") || !pad(w[2])) return std::nullopt;
    } else if (what == "joy-button" || what == "joy-axis") {
        const bool axis = what == "joy-axis";
        c.kind = axis ? K::JoyAxis : K::JoyButton;
        if (!form(5, axis ? "a joystick, its axis and -1..1 (input joy-axis 0 2 0.5)"
                          : "a joystick, its button and 0 or 1 (input joy-button 0 3 1)") ||
            !pad(w[2]))
            return std::nullopt;
        // Joystick axes and buttons go by number and not by name. Reading into an unsigned 64-bit
        // value and comparing before the cast to int keeps a huge number from wrapping into the
        // valid range; with a count of 8, for example, 0 to 7 would pass.
        std::uint64_t n = 0;
        const int count = axis ? InputState::kJoystickAxes : InputState::kJoystickButtons;
        if (!read_uint(w[3], n) || n >= std::uint64_t(count)) {
            why = std::string("the joystick ") + (axis ? "axis " : "button ") + quoted(w[3]) +
                  " is not one from 0 to " + std::to_string(count - 1);
            return std::nullopt;
        }
        c.code = int(n);
        // From here the two forms differ: an axis carries a number in -1..1, a button carries 0 or
        // 1 in c.down.
        if (axis) {
            if (!number(w[4], c.value)) return std::nullopt;
            if (c.value < -1 || c.value > 1) {
                why = "the axis " + quoted(w[4]) + " is outside -1..1";
                return std::nullopt;
            }
        } else if (!flag(w[4])) {
            return std::nullopt;
        }
    } else if (what == "release-all") {
        c.kind = K::ReleaseAll;
        if (!form(2, "nothing more (input release-all)")) return std::nullopt;
    } else {
        // The kind is empty when the line holds nothing but "input"; the message then shows the
        // forms instead of quoting an empty word.
        why = what.empty() ? std::string("input takes what changed (input key NAME 0, input mouse X Y RX RY, ...)")
                           : "unknown input " + quoted(what);
        return std::nullopt;
    }
    return c;
}

}  // namespace

// These names are the record words of the file format: put_event writes some of them and
// parse_replay compares against all six. Changing one makes existing files with that record
// unreadable.
const char* replay_event_name(ReplayEventType type) {
    switch (type) {
        case ReplayEventType::AdClosed:
            return "ad-closed";
        case ReplayEventType::Ui:
            return "ui";
        case ReplayEventType::Input:
            return "input";
        case ReplayEventType::Window:
            return "window";
        case ReplayEventType::Focus:
            return "focus";
        case ReplayEventType::Loaded:
            return "loaded";
    }
    // Reached only by a value outside the enumeration; no record is called "?".
    return "?";
}

bool is_replay_ui_step(std::string_view step) {
    for (const char* s : kReplayUiSteps)
        if (step == s) return true;
    return false;
}

// Sums the runs without walking them all on each call, since every add function asks for the
// count. The total of the runs before the last one is cached. The last run is read afresh, because
// add_frame may still raise its count and add_pose or add_hash may lower it. With runs of 3, 2 and
// 4 frames the cache holds 5 and the result is 9. A run that is no longer the last must therefore
// keep its count.
std::uint64_t Replay::frame_count() const {
    if (counted_runs_ > runs.size()) counted_runs_ = 0, counted_frames_ = 0;
    while (counted_runs_ + 1 < runs.size()) counted_frames_ += runs[counted_runs_++].count;
    return runs.empty() ? 0 : counted_frames_ + runs.back().count;
}

void Replay::add_frame(const ReplayFrame& f) {
    // The index the new frame will get, as frames count from 0.
    const std::uint64_t n = frame_count();
    // Events at index n happen before frame n, so that frame opens a new run and the events fall
    // on a run's edge.
    const bool event_here = !events.empty() && events.back().frame == n;
    // A frame with a pose is written on its own line, its pose after it.
    const bool posed_before = (!poses.empty() && poses.back().frame + 1 == n) ||
                              (!hashes.empty() && hashes.back().frame + 1 == n);
    // Extends the last run only if nothing marks the border between the two frames. If frame 4 has
    // a pose, frame 5 starts a new run even with the same input; otherwise the pose would end up
    // in the middle of a run, where replay_text cannot place it.
    if (!runs.empty() && !event_here && !posed_before && same_bits(runs.back().frame, f))
        ++runs.back().count;
    else
        runs.push_back({f, 1});
}

// Attaches the pose to the frame added last, so it must be called after that frame's add_frame.
// Without a frame it does nothing, and a second pose for the same frame is dropped.
void Replay::add_pose(float time, Vec3 position, Quat rotation) {
    const std::uint64_t n = frame_count();
    if (n == 0 || (!poses.empty() && poses.back().frame + 1 == n)) return;
    // Gives the posed frame a run of its own: a run of 5 becomes one of 4 and one of 1, and the
    // total stays the same. Lowering the count is safe for frame_count's cache, which never
    // includes the last run.
    if (ReplayRun& last = runs.back(); last.count > 1) {
        --last.count;
        // The new run is built from last before the vector grows. Afterwards last may refer to
        // freed storage and must not be used.
        runs.push_back({last.frame, 1});
    }
    poses.push_back({n - 1, time, position, rotation});
}

// Works like add_pose, for the frame added last and once per frame. If that frame already has a
// pose, its run has a count of 1 and is not split again, so the order of the two calls does not
// matter.
void Replay::add_hash(std::uint64_t value) {
    const std::uint64_t n = frame_count();
    if (n == 0 || (!hashes.empty() && hashes.back().frame + 1 == n)) return;
    if (ReplayRun& last = runs.back(); last.count > 1) {
        --last.count;
        runs.push_back({last.frame, 1});
    }
    hashes.push_back({n - 1, value});
}

// A binary search, which relies on the hashes being in rising frame order; add_hash and
// parse_replay both append them that way. Frames without a hash give nullopt.
std::optional<std::uint64_t> Replay::hash_at(std::uint64_t frame) const {
    auto it = std::lower_bound(hashes.begin(), hashes.end(), frame,
                               [](const ReplayHash& h, std::uint64_t f) { return h.frame < f; });
    if (it == hashes.end() || it->frame != frame) return std::nullopt;
    return it->value;
}

// Places the event before the frame that will be added next. Several events at one frame keep the
// order in which they were added.
void Replay::add_event(ReplayEventType type, std::string detail) {
    events.push_back({frame_count(), type, std::move(detail)});
}

void Replay::add_event(ReplayEvent event) {
    // Whatever frame the caller set is overwritten; an event added out of order would break the
    // walks over events, which expect rising frames.
    event.frame = frame_count();
    events.push_back(std::move(event));
}

// Returns the next frame and moves past it. There is no check for the end: the caller may ask only
// while frames are left. The reference points into the replay and holds as long as its runs are
// not changed. Events due before this frame must be fetched with events_due first, because this
// call skips them.
const ReplayFrame& ReplayCursor::next() {
    const ReplayRun& r = replay_->runs[run_];
    ++frame_;
    while (event_ < replay_->events.size() && replay_->events[event_].frame < frame_) ++event_;
    // In a run of 3 the counter goes to 1 and 2, and at 3 the cursor moves to the next run. r
    // still refers to the run just played, so the return below is not affected.
    if (++in_run_ >= r.count) {
        ++run_;
        in_run_ = 0;
    }
    return r.frame;
}

// Lists the events that belong before the frame next() would return, in recorded order. It moves
// nothing, so asking twice gives the same list. The pointers lead into the replay's own events and
// end with them.
std::vector<const ReplayEvent*> ReplayCursor::events_due() const {
    std::vector<const ReplayEvent*> due;
    for (size_t i = event_; i < replay_->events.size() && replay_->events[i].frame == frame_; ++i)
        due.push_back(&replay_->events[i]);
    return due;
}

namespace {

// Keeps the line's shape: a name with a blank or line break in it would add words or records to
// the file. The "?" put in its place is itself no word, so parse_replay refuses such a line
// instead of reading it as something else.
std::string word_or_mark(const std::string& w) {
    return is_word(w) ? w : std::string("?");
}

// Serves both the size the run started with and later changes; parse_replay tells them apart by
// order, the first window line being the start size.
void put_window(std::string& out, const ReplayWindowSize& w) {
    out += "window " + std::to_string(w.width) + " " + std::to_string(w.height) + " " +
           std::to_string(w.drawable_width) + " " + std::to_string(w.drawable_height) + "\n";
}

// Must mirror parse_input: the same kind words, the same order of values and the same number of
// words. A change to one needs the same change in the other.
void put_input(std::string& out, const InputChange& c) {
    using K = InputChange::Kind;
    auto floats = [&out](std::initializer_list<float> vs) {
        for (float v : vs) {
            out += ' ';
            put_float(out, v);
        }
    };
    // Brings its own leading space, so the kinds with an up or down state just append it.
    const char* down = c.down ? " 1" : " 0";
    out += "input ";
    switch (c.kind) {
        case K::Key:
            out += "key " + std::string(key_name(Key(c.code))) + down;
            break;
        case K::Mouse:
            out += "mouse";
            floats({c.position.x, c.position.y, c.reference.x, c.reference.y});
            break;
        case K::MouseButton:
            out += "button " + std::string(mouse_button_name(MouseButton(c.code))) + down;
            break;
        case K::Wheel:
            out += "wheel";
            floats({c.position.x, c.position.y});
            break;
        case K::Text:
            // Empty text would leave the line one word short, so "?" marks it. It cannot be
            // confused with typed text, where a question mark is written as %3F; the parser
            // refuses the bare mark.
            out += "text " + (c.text.empty() ? std::string("?") : escape_text(c.text));
            break;
        case K::PadConnect:
            out += "pad-connect " + std::to_string(c.pad);
            break;
        case K::PadDisconnect:
            out += "pad-disconnect " + std::to_string(c.pad);
            break;
        case K::PadButton:
            out += "pad-button " + std::to_string(c.pad) + " " +
                   std::string(pad_button_name(PadButton(c.code))) + down;
            break;
        case K::PadAxis:
            out += "pad-axis " + std::to_string(c.pad) + " " + std::string(pad_axis_name(PadAxis(c.code)));
            floats({c.value});
            break;
        case K::ReleaseAll:
            out += "release-all";
            break;
        case K::JoyConnect:
            out += "joy-connect " + std::to_string(c.pad);
            break;
        case K::JoyDisconnect:
            out += "joy-disconnect " + std::to_string(c.pad);
            break;
        case K::JoyButton:
            out += "joy-button " + std::to_string(c.pad) + " " + std::to_string(c.code) + down;
            break;
        case K::JoyAxis:
            out += "joy-axis " + std::to_string(c.pad) + " " + std::to_string(c.code);
            floats({c.value});
            break;
    }
    out += '\n';
}

void put_event(std::string& out, const ReplayEvent& e) {
    switch (e.type) {
        case ReplayEventType::Input:
            put_input(out, e.input);
            return;
        case ReplayEventType::Window:
            put_window(out, e.window);
            return;
        case ReplayEventType::Loaded:
            out += "loaded\n";
            return;
        case ReplayEventType::AdClosed:
        case ReplayEventType::Ui:
        case ReplayEventType::Focus:
            out += std::string(replay_event_name(e.type)) + " " + word_or_mark(e.detail) + "\n";
            return;
    }
}

}  // namespace

// Writes the header records first, since parse_replay refuses seeds, the level, the ghost and the
// first window size once a frame has been read. Then it walks runs, events, poses and hashes side
// by side, each list moving forward only, so each must be sorted by frame. Events at or past the
// total frame count are not written, which matches the parser's refusal of an event after the last
// frame.
std::string replay_text(const Replay& replay) {
    // The header names this build's version even for a run loaded from an older file; parse_replay
    // has already brought the steer of such a run to the present direction.
    std::string out = std::string(kMagic) + " " + std::to_string(kReplayVersion) + "\n";
    for (const ReplaySeed& s : replay.seeds)
        out += "seed " + word_or_mark(s.name) + " " + std::to_string(s.value) + "\n";
    if (replay.level > 0) out += "level " + std::to_string(replay.level) + "\n";
    if (replay.window) put_window(out, *replay.window);
    if (replay.ghost > 0) out += "ghost " + std::to_string(replay.ghost) + "\n";
    std::uint64_t frame = 0;
    size_t ev = 0, pose = 0, hash = 0;
    // Writes the events at or before frame f that have not been written yet; ev remembers how far
    // it got.
    auto events_before = [&](std::uint64_t f) {
        for (; ev < replay.events.size() && replay.events[ev].frame <= f; ++ev) put_event(out, replay.events[ev]);
    };
    for (const ReplayRun& r : replay.runs) {
        std::uint64_t left = r.count;
        while (left > 0) {
            events_before(frame);
            // A run is cut where an event comes in.
            std::uint64_t n = left;
            // The next event lies after this frame, as earlier ones have just been written, so n
            // is at least 1 and the loop moves on. A run of 10 from frame 0 with an event at frame
            // 4 becomes a frame line with "repeat 3", the event, then the same frame line with
            // "repeat 5".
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
            // The frame line stands for one frame itself, so the repeat counts the others.
            if (n > 1) out += "repeat " + std::to_string(n - 1) + "\n";
            frame += n;
            left -= n;
            // Poses go out before hashes: the parser takes a hash after a pose, but a pose only
            // right after its frame line.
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
            for (; hash < replay.hashes.size() && replay.hashes[hash].frame < frame; ++hash) {
                // Like a pose, a hash stands after its own frame's line; add_hash never puts one inside a run.
                if (replay.hashes[hash].frame + 1 != frame) continue;
                // The text takes 22 characters and its ending zero. The hash is padded to 16
                // lowercase digits because the parser accepts no other length or case.
                char hex[24];
                std::snprintf(hex, sizeof hex, "hash %016llx\n",
                              static_cast<unsigned long long>(replay.hashes[hash].value));
                out += hex;
            }
        }
    }
    // The total lets the parser notice a file that was cut short or lost lines.
    out += "end " + std::to_string(frame) + "\n";
    return out;
}

// Reads one record per line and returns nullopt at the first fault, with "file:line: why" in error
// if the caller passed one. A partly read replay is never handed out. During the loop, frames is
// the number of frames so far and so also the index of the next one, which is the place an event
// gets.
std::optional<Replay> parse_replay(std::string_view text, const std::string& file, std::string* error) {
    Replay r;
    int line_no = 0;
    auto fail = [&](const std::string& why) -> std::optional<Replay> {
        if (error) *error = file + ":" + std::to_string(line_no) + ": " + why;
        return std::nullopt;
    };
    bool version_seen = false, ended = false;
    int file_version = kReplayVersion;
    bool after_frame = false;  // the record before was a frame line
    bool after_frame_or_pose = false;  // ... or the pose of the frame line before it
    std::uint64_t frames = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // A last line without a line break is still read, and a break at the very end adds no
        // empty line after it.
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++line_no;
        // Accepts files whose lines end in CR LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos) return fail("a NUL byte: the file is damaged");
        const std::vector<std::string_view> w = split_words(line);
        // The version must stand on the very first line; blank lines and comments are allowed only
        // after it, as the skip comes later.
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
            file_version = int(version);
            continue;
        }
        // Skipped before the after_frame flags are updated, so a comment or blank line between a
        // frame and its pose, hash or repeat does not separate them. It may also follow the end
        // line.
        if (w.empty() || w[0][0] == '#') continue;
        if (ended) return fail(quoted(w[0]) + " after the end line");
        const std::string_view kind = w[0];
        // The flags still describe the record before this one; they are copied here because the
        // next lines set them for the current record.
        const bool follows_frame = after_frame;
        const bool follows_frame_or_pose = after_frame_or_pose;
        after_frame = kind == "frame";
        after_frame_or_pose = kind == "frame" || (kind == "pose" && follows_frame);
        // Like fail, but it returns a bool, so a record's branch can test its word count first and
        // leave before reading words that may be missing.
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
            // Zero stands for "no level yet". It works as that mark because the check below lets
            // only 1 to 9 through.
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
            // A repeat line in between also breaks this, so a pose belongs to a run of one frame,
            // just as add_pose makes it. It also ensures that frames is at least 1 for the frames
            // - 1 below.
            if (!follows_frame) return fail("a pose must follow its frame line directly");
            static const char* const names[] = {"time", "x", "y", "z", "qx", "qy", "qz", "qw"};
            float v[8];
            for (int i = 0; i < 8; ++i)
                if (!read_float(w[size_t(i) + 1], v[i]))
                    return fail(std::string("the pose's ") + names[i] + " " + quoted(w[size_t(i) + 1]) +
                                " is not a number");
            if (v[0] < 0) return fail("the pose's time " + quoted(w[1]) + " is below 0");
            // A finite but huge coordinate reaches conversions to whole numbers (grid cells, pixels)
            // whose result would be undefined; no truck stands that far out.
            for (int i = 1; i <= 3; ++i)
                if (!(std::fabs(v[i]) <= kMaxPoseCoordinate))
                    return fail(std::string("the pose's ") + names[i] + " " + quoted(w[size_t(i) + 1]) +
                                " is outside the world (at most " + std::to_string(int(kMaxPoseCoordinate)) +
                                " m from its centre)");
            // A frame lasts at most 1 s, so a run of kMaxFrames frames cannot last longer than
            // that many seconds.
            if (!(v[0] <= float(kMaxFrames))) return fail("the pose's time " + quoted(w[1]) + " is past the run's end");
            // Equal times are allowed; only going back is refused.
            if (!r.poses.empty() && v[0] < r.poses.back().time)
                return fail("the pose's time " + quoted(w[1]) + " is before the pose before it");
            // The file puts w last, the constructor takes it first: v[7] is qw, and v[4] to v[6]
            // are qx, qy and qz.
            const Quat q(v[7], v[4], v[5], v[6]);
            // The small tolerance allows for float rounding in a recorded rotation; a length of
            // 1.0005 passes, 1.002 does not.
            if (std::fabs(glm::length(q) - 1.0f) > 1e-3f)
                return fail("the pose's rotation is not of unit length");
            r.poses.push_back({frames - 1, v[0], {v[1], v[2], v[3]}, q});
        } else if (kind == "hash") {
            if (!count_is(2, "the physics state's hash (hash HEX)")) return std::nullopt;
            if (!follows_frame_or_pose) return fail("a hash must follow its frame line (or its pose) directly");
            // This check must come before the conversion below: 16 hex digits fit 64 bits exactly,
            // so std::stoull can neither overflow nor throw for want of digits.
            if (w[1].size() != 16 || w[1].find_first_not_of("0123456789abcdef") != std::string_view::npos)
                return fail("the hash " + quoted(w[1]) + " is not 16 lowercase hexadecimal digits");
            if (!r.hashes.empty() && r.hashes.back().frame + 1 == frames) return fail("a second hash for one frame");
            r.hashes.push_back({frames - 1, std::stoull(std::string(w[1]), nullptr, 16)});
        } else if (kind == "frame") {
            if (!count_is(8, "DT THROTTLE BRAKE STEER HANDBRAKE HORN RESET")) return std::nullopt;
            static const char* const names[] = {"frame time", "throttle", "brake", "steer"};
            float v[4];
            for (int i = 0; i < 4; ++i)
                if (!read_float(w[size_t(i) + 1], v[i]))
                    return fail(std::string("the ") + names[i] + " " + quoted(w[size_t(i) + 1]) +
                                " is not a number");
            // Written as a negated range so that a value failing either comparison is refused.
            // Zero is out too: each frame must move time forward.
            if (!(v[0] > 0 && v[0] <= 1))
                return fail("the frame time " + quoted(w[1]) + " is not above 0 and at most 1 s");
            if (v[1] < 0 || v[1] > 1) return fail("the throttle " + quoted(w[2]) + " is outside 0..1");
            if (v[2] < 0 || v[2] > 1) return fail("the brake " + quoted(w[3]) + " is outside 0..1");
            if (v[3] < -1 || v[3] > 1) return fail("the steer " + quoted(w[4]) + " is outside -1..1");
            // Before version 4 a positive steer turned the truck to the left of the picture.
            if (file_version < kPictureSteerVersion) v[3] = -v[3];
            static const char* const flags[] = {"handbrake", "horn", "reset"};
            bool on[3];
            for (int i = 0; i < 3; ++i) {
                const std::string_view f = w[size_t(i) + 5];
                if (f != "0" && f != "1")
                    return fail(std::string("the ") + flags[i] + " " + quoted(f) + " is not 0 or 1");
                on[i] = f == "1";
            }
            if (frames >= kMaxFrames) return fail(fmt::format("more than {} frames, the most a run may take", kMaxFrames));
            ReplayFrame f;
            f.dt = v[0];
            f.controls = {v[1], v[2], v[3], on[0], on[1], on[2]};
            // Each frame line opens a run of its own, even if it equals the one before; only a
            // repeat line makes a run longer.
            r.runs.push_back({f, 1});
            ++frames;
        } else if (kind == "repeat") {
            if (!count_is(2, "a count (repeat N)")) return std::nullopt;
            std::uint64_t n = 0;
            if (!read_uint(w[1], n) || n == 0)
                return fail("the count " + quoted(w[1]) + " is not a whole number from 1");
            // The repeat must come straight after the frame line it extends. After a pose, a hash
            // or an event it would stretch the run across something tied to a single frame.
            if (r.runs.empty() || r.runs.back().count != 1 || !follows_frame ||
                (!r.events.empty() && r.events.back().frame == frames))
                return fail("repeat must follow a frame line");
            // Subtracting avoids overflow: frames never exceeds kMaxFrames, whereas frames + n
            // could wrap around for a huge n and pass.
            if (n > kMaxFrames - frames) return fail(fmt::format("more than {} frames, the most a run may take", kMaxFrames));
            r.runs.back().count += n;
            frames += n;
        } else if (kind == replay_event_name(ReplayEventType::AdClosed)) {
            if (!count_is(2, "which ad closed (ad-closed WHICH)")) return std::nullopt;
            if (!is_word(w[1])) return fail("the ad " + quoted(w[1]) + " is not one word");
            r.events.push_back({frames, ReplayEventType::AdClosed, std::string(w[1])});
        } else if (kind == replay_event_name(ReplayEventType::Ui)) {
            if (!count_is(2, "the press (ui close-instructions, ui rate-later or ui close-ad)")) return std::nullopt;
            if (!is_replay_ui_step(w[1]))
                return fail("the UI press " + quoted(w[1]) + " is not one this build makes");
            // The level line has to come earlier in the file, as it does in what replay_text
            // writes.
            if (r.level == 0) return fail("a UI press in a run that went into no level (no level line)");
            r.events.push_back({frames, ReplayEventType::Ui, std::string(w[1])});
        } else if (kind == replay_event_name(ReplayEventType::Window)) {
            if (!count_is(5, "the window's size and its drawable's (window W H DW DH)")) return std::nullopt;
            int v[4];
            for (int i = 0; i < 4; ++i) {
                std::uint64_t n = 0;
                if (!read_uint(w[size_t(i) + 1], n) || n < 1 || n > 65535)
                    return fail("the size " + quoted(w[size_t(i) + 1]) + " is not 1 to 65535");
                v[i] = int(n);
            }
            const ReplayWindowSize size{v[0], v[1], v[2], v[3]};
            // The first is the window the run started in; any later one, a change of its size.
            if (!r.window) {
                if (!r.runs.empty()) return fail("the window's first size after the first frame");
                r.window = size;
            } else {
                // The new event is added with its frame and type, and its size is then set in
                // place.
                r.events.emplace_back(frames, ReplayEventType::Window).window = size;
            }
        } else if (kind == replay_event_name(ReplayEventType::Input)) {
            if (!r.window) return fail("input in a run without a window (no window line before it)");
            std::string why;
            // parse_input knows neither file nor line number; it only gives the reason, and fail
            // puts the place in front of it.
            std::optional<InputChange> change = parse_input(w, why);
            if (!change) return fail(why);
            r.events.emplace_back(frames, ReplayEventType::Input).input = std::move(*change);
        } else if (kind == replay_event_name(ReplayEventType::Focus)) {
            if (!count_is(2, "lost or gained (focus lost)")) return std::nullopt;
            if (w[1] != "lost" && w[1] != "gained") return fail("the focus " + quoted(w[1]) + " is not lost or gained");
            if (!r.window) return fail("focus in a run without a window (no window line before it)");
            r.events.push_back({frames, ReplayEventType::Focus, std::string(w[1])});
        } else if (kind == replay_event_name(ReplayEventType::Loaded)) {
            if (!count_is(1, "nothing (loaded)")) return std::nullopt;
            if (!r.window) return fail("loaded in a run without a window (no window line before it)");
            r.events.push_back({frames, ReplayEventType::Loaded, {}});
        } else if (kind == "end") {
            if (!count_is(2, "the number of frames (end N)")) return std::nullopt;
            std::uint64_t n = 0;
            if (!read_uint(w[1], n))
                return fail("the frame count " + quoted(w[1]) + " is not a whole number");
            if (n != frames)
                return fail("the end line counts " + std::string(w[1]) + " frames, the file holds " +
                            std::to_string(frames));
            // An event is played before the frame with its index, so one standing after the last
            // frame would have no frame to go with.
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

// Builds the whole text first and then writes it in one call; the result is whatever
// write_file_atomic returns.
std::string save_replay(const Replay& replay, const std::filesystem::path& path) {
    return write_file_atomic(path, replay_text(replay));
}

std::optional<Replay> load_replay(const std::filesystem::path& path, std::string* error) {
    std::string why;
    std::optional<std::string> text = read_file(path, &why);
    if (!text) {
        // Falls back to a message of its own if read_file gave no reason, so a caller that passed
        // error gets some text for a failed read.
        if (error) *error = why.empty() ? path.string() + ": cannot be read" : why;
        return std::nullopt;
    }
    // The path serves only as the prefix of error messages here. The parsed replay holds copies of
    // its words, so the text may go away on return.
    return parse_replay(*text, path.string(), error);
}

}  // namespace rv
