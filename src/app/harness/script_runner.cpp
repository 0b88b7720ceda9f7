/*
 * Plays a parsed script against a headless game, one command after another, until one gives a
 * nonzero outcome. run boots the runtime and passes the commands to execute, which handles them
 * itself or through a helper; until and expect both judge their predicate with check. Log and
 * trace lines arrive through observers in a locked inbox and move to logs_ and traces_ before a
 * check or a mark looks at them. After a quit the runtime object stays, shut down, so prefs and
 * collected lines can still be checked; restart replaces it.
 */
#include "app/harness/script_runner.hpp"

#include "app/frame_step.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/harness/resolver.hpp"
#include "app/player_truck.hpp"
#include "app/runtime.hpp"
#include "app/window_app.hpp"
#include "engine/engine.hpp"
#include "engine/gui.hpp"
#include "engine/input/scripted_input.hpp"
#include "engine/json_text.hpp"
#include "engine/log.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/prefs.hpp"
#include "engine/reflect.hpp"
#include "engine/scene_loader.hpp"
#include "engine/ui/ui_components.hpp"
#include "guidance/autopilot.hpp"
#include "vehicle/chase_camera.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "services/ads/ads_test_control.hpp"
#include "services/game_service_set.hpp"

namespace rv::script {

namespace {

using json = nlohmann::json;

// A REF given as a text inside a spawn value stands in the JSON as "/\x01N" until the converted value
// gets the handle of table entry N: the scene loader's converter only takes plain object paths.
constexpr const char* kRefMarker = "/\x01";

// Turns a reference text into an object. A leading "./" is relative to holder: with holder at
// /Truck, "./Body" becomes "/Truck/Body". A parse error quotes the text as the script wrote it,
// not the expanded path.
std::string resolve_ref_text(Engine& e, const std::string& text, SceneObject* holder, SceneObject*& out) {
    std::string full = text;
    if (text.rfind("./", 0) == 0) full = holder->path() + text.substr(1);
    Expr x;
    if (std::string err = parse_expr(full, x); !err.empty()) return "\"" + text + "\": " + err;
    return resolve_object(e, x, out);
}

// First half of the reference handling in spawn: walks the field type and the JSON side by side,
// resolves reference texts to objects and leaves a numbered marker in their place. JSON whose
// shape does not fit the type passes through untouched, for json_to_value to judge.
std::string mark_refs(Engine& e, const FieldType& t, json& j, SceneObject* holder,
                      std::vector<SceneObject*>& table) {
    auto mark = [&](json& s) -> std::string {
        SceneObject* o = nullptr;
        if (std::string err = resolve_ref_text(e, s.get<std::string>(), holder, o); !err.empty()) return err;
        // The number is the table size before the push, so it is the index the object is about to
        // get: the first reference is number 0.
        s = kRefMarker + std::to_string(table.size());
        table.push_back(o);
        return {};
    };
    switch (t.kind) {
        case Kind::ObjectRef:
        case Kind::ComponentRef:
            if (j.is_string()) return mark(j);
            return {};
        case Kind::Any:
            // In a field of kind Any a plain text stays a text; it has to be written as {"ref":
            // "..."} to count as a reference.
            if (j.is_object() && j.contains("ref") && j["ref"].is_string()) return mark(j["ref"]);
            return {};
        case Kind::List:
            if (j.is_array() && t.element)
                for (auto& item : j)
                    if (auto err = mark_refs(e, *t.element, item, holder, table); !err.empty()) return err;
            return {};
        case Kind::Record:
            if (j.is_object() && t.record)
                for (auto& [k, v] : j.items())
                    if (const FieldInfo* f = t.record->find(k))
                        if (auto err = mark_refs(e, f->type, v, holder, table); !err.empty()) return err;
            return {};
        default:
            return {};
    }
}

// Second half of the reference handling: after json_to_value, swaps the markers left by mark_refs
// for handles from the same table. The type is walked along with the value, because a component
// field needs a component's handle and other references take the object's.
std::string bind_refs(const FieldType& t, Value& v, const std::vector<SceneObject*>& table) {
    if (v.type == Value::Type::Ref && !v.ref && v.s.rfind(kRefMarker, 0) == 0) {
        // The marker is two characters long, so the number starts at position 2. at() throws on an
        // index outside the table, so the table must be the one mark_refs filled for this value.
        SceneObject* o = table.at(std::stoul(v.s.substr(2)));
        v.s.clear();
        if (t.kind == Kind::ComponentRef) {
            const TypeInfo* want = t.component_type();
            // The first component of the wanted type that is not being destroyed wins; a field
            // with no particular type takes the first such component of the object.
            for (auto& c : o->components())
                if ((!want || want->is_instance(c.get())) && !c->destroy_requested()) {
                    v.ref = c->handle();
                    return {};
                }
            return o->path() + " has no " + (want ? want->name : std::string("component"));
        }
        v.ref = o->handle();
        return {};
    }
    if (v.type == Value::Type::List) {
        // A list type with no element type passes its own type down to the items.
        const FieldType& et = t.element ? *t.element : t;
        for (auto& item : v.items)
            if (auto err = bind_refs(et, item, table); !err.empty()) return err;
    } else if (v.type == Value::Type::Record && t.record) {
        for (auto& [k, fv] : v.fields)
            if (const FieldInfo* f = t.record->find(k))
                if (auto err = bind_refs(f->type, fv, table); !err.empty()) return err;
    }
    return {};
}

// Gives an untyped token its value by form: quoted "5" stays a text, a bare 5 becomes an integer,
// a bare word a text. Integers are tried before numbers, so a whole number is not turned into a
// floating-point one.
Value literal_arg(const Token& t) {
    if (t.quoted) return Value::text(t.text);
    if (t.text == "true" || t.text == "false") return Value::boolean(t.text == "true");
    long long i;
    if (parse_int(t.text, i)) return Value::integer(i);
    double d;
    if (parse_number(t.text, d)) return Value::number(d);
    return Value::text(t.text);
}

// A cheap test made before parsing: a leading slash, or a colon or dot anywhere, marks a
// reference. A number such as 1.5 passes too, so call asks this only for object and component
// parameters.
bool looks_like_ref(const Token& t) {
    return !t.quoted && (t.text.rfind('/', 0) == 0 || t.text.find(':') != std::string::npos ||
                         t.text.find('.') != std::string::npos);
}

std::string count_lines(size_t n) {
    return n == 1 ? "1 line" : std::to_string(n) + " lines";
}

}  // namespace

// The observers are set before boot, so lines logged while the game starts are collected too. They
// capture this and only append to the incoming lists under the mutex, which leaves logs_ and
// traces_ free to be read without a lock.
ScriptRunner::ScriptRunner(const Script& script, RunnerOptions options)
    : script_(script), options_(std::move(options)) {
    set_log_observer([this](LogLevel, std::string_view m) {
        std::lock_guard lock(incoming_mutex_);
        incoming_logs_.emplace_back(m);
    });
    set_trace_observer([this](std::string_view line) {
        std::lock_guard lock(incoming_mutex_);
        incoming_traces_.emplace_back(line);
    });
}

// Moves waiting lines to the end of logs_ and traces_, keeping the order of arrival within each.
// Nothing is taken out of those two lists, since log_start_, trace_start_ and trace_cursor_ are
// indexes into them.
void ScriptRunner::take_incoming_lines() {
    std::lock_guard lock(incoming_mutex_);
    for (auto& l : incoming_logs_) logs_.push_back(std::move(l));
    for (auto& l : incoming_traces_) traces_.push_back(std::move(l));
    incoming_logs_.clear();
    incoming_traces_.clear();
}

ScriptRunner::~ScriptRunner() {
    stand_ins_.clear();
    runtime_.reset();
    set_log_observer({});
    set_trace_observer({});
}

// Null once the game has quit, even though runtime_ still exists; callers check with need_game or
// test for null before they use it.
Engine* ScriptRunner::engine() {
    return runtime_ && !quit_ ? &runtime_->engine() : nullptr;
}

// Starts the game for the first time or again for restart. The old runtime is destroyed before the
// new one is made, as both use the same data directory. The frame time set by dt carries over, and
// so do the collected lines and the window positions.
Outcome ScriptRunner::boot() {
    stand_ins_.clear();
    runtime_.reset();
    RuntimeOptions ro;
    ro.data_dir = options_.data_dir;
    ro.assets_dir = options_.assets_dir;
    ro.headless = true;
    ro.frame_time = frame_time_;
    ro.traffic = options_.traffic;
    runtime_ = std::make_unique<Runtime>(ro);
    quit_ = false;
    if (!runtime_->boot()) {
        // A game that failed to start counts as quit, so engine() gives null and no frame runs on
        // it.
        quit_ = true;
        return Outcome::cannot("the game cannot start: scene " +
                               runtime_->engine().options().build_list.at(0) +
                               " did not load (see the errors above)");
    }
    return Outcome::ok();
}

// The outcome's code becomes the return value. A failing command returns from inside the loop with
// its own line number.
int ScriptRunner::run() {
    Outcome o = boot();
    for (size_t i = 0; o.code == 0 && i < script_.commands.size(); ++i) {
        o = execute(script_.commands[i]);
        if (o.code != 0) {
            std::fprintf(stderr, "%s:%d: %s\n", script_.file.c_str(), script_.commands[i].line,
                         o.message.c_str());
            std::fflush(stderr);
            return o.code;
        }
    }
    if (o.code != 0) {
        std::fprintf(stderr, "%s:1: %s\n", script_.file.c_str(), o.message.c_str());
        return o.code;
    }
    return 0;
}

// Runs one frame and tells whether the game is still going afterwards. Loops use the result as
// their stop condition, so a quit in the middle of a command ends its wait at once.
bool ScriptRunner::run_frame() {
    if (quit_ || !runtime_) return false;
    Engine& e = runtime_->engine();
    step_frame(e);
    // The game asked to quit during the frame: it ends as the window's loop would end it.
    if (e.quit_requested()) finish_quit();
    return !quit_;
}

// Shuts the engine down once; further calls do nothing. runtime_ is kept on purpose: the prefs
// commands and checks read it after the quit.
void ScriptRunner::finish_quit() {
    if (quit_ || !runtime_) return;
    runtime_->engine().shutdown();
    quit_ = true;
}

// Guards commands that need a live engine. Callers return the outcome when its code is nonzero,
// and may dereference engine() after that.
Outcome ScriptRunner::need_game(const char* what) {
    if (runtime_ && !quit_) return Outcome::ok();
    return Outcome::cannot(std::string(what) +
                           ": the game has quit (only log, trace and prefs checks can follow)");
}

Outcome ScriptRunner::execute(const Command& c) {
    using CK = CommandKind;
    switch (c.kind) {
        case CK::Frames:
            // A quit before the count is reached ends the loop early and is no error.
            for (long long i = 0; i < c.count && run_frame(); ++i) {
            }
            return Outcome::ok();
        case CK::Seconds: {
            if (quit_) return Outcome::ok();
            // Refuses up front what would run too long: 86400 seconds at a frame time of 0.02 are
            // 4,320,000 frames and pass, at 0.001 they are 86,400,000 and do not.
            if (c.nums[0] / double(frame_time_) > double(kMaxFrames))
                return Outcome::cannot(fmt::format("seconds {} at a frame time of {} s takes more than {} frames",
                                                   short_number(c.nums[0]), short_number(frame_time_),
                                                   kMaxFrames));
            double until = game_time().realtime + c.nums[0];
            // The 1e-9 keeps a rounding error from costing an extra frame when the summed frame
            // times end a hair below the target. The count bounds the loop even if realtime
            // advances more slowly than the frame time suggests.
            for (long long n = 0; n <= kMaxFrames && game_time().realtime + 1e-9 < until && run_frame(); ++n) {
            }
            return Outcome::ok();
        }
        case CK::Dt:
            // Kept here as well as in the engine, so a later restart boots with the same frame
            // time.
            frame_time_ = float(c.nums[0]);
            if (runtime_) runtime_->engine().set_frame_time(frame_time_);
            return Outcome::ok();
        case CK::Until:
            return until(c);
        case CK::Expect: {
            PredicateResult r = check(c.pred);
            // An expectation that cannot be evaluated, say because its object is missing, is a
            // different outcome from one that was evaluated and found false.
            if (!r.error.empty()) return Outcome::cannot(r.error);
            return r.holds ? Outcome::ok() : Outcome::failed(c.pred.source, r.got);
        }
        case CK::Call:
            return call(c);
        case CK::Press: {
            if (auto o = need_game("press"); o.code) return o;
            SceneObject* obj = nullptr;
            if (auto err = resolve_object(*engine(), c.a, obj); !err.empty()) return Outcome::cannot(err);
            Button* b = obj->get_component<Button>();
            if (!b) return Outcome::cannot(obj->path() + " has no Button");
            // The button exists but refused the click, so this is a failed expectation rather than
            // a script that cannot run.
            if (std::string why = b->click(); !why.empty()) return Outcome::failed("a clickable button", why);
            return Outcome::ok();
        }
        case CK::Key: {
            if (auto o = need_game("key"); o.code) return o;
            // The cast gives null for an input service of another kind, or for none, and the
            // command is then refused.
            auto* in = dynamic_cast<ScriptedInput*>(engine()->services().input);
            if (!in) return Outcome::cannot("key: the input of this build cannot be scripted");
            // The key goes through the player's mapping, as the same key at the window would.
            if (!in->set_key(c.name, c.flag)) return Outcome::cannot("key: there is no key named " + c.name);
            return Outcome::ok();
        }
        case CK::Drive:
            return drive(c);
        case CK::Autopilot:
            return autopilot(c);
        case CK::Teleport: {
            if (auto o = need_game("teleport"); o.code) return o;
            SceneObject* obj = nullptr;
            if (auto err = resolve_object(*engine(), c.a, obj); !err.empty()) return Outcome::cannot(err);
            obj->transform().set_position(Vec3(float(c.nums[0]), float(c.nums[1]), float(c.nums[2])));
            if (c.nums.size() > 3) obj->transform().set_rotation(yaw_degrees(float(c.nums[3])));
            // Sent after both position and rotation are set, so listeners see the object in its
            // final place. The fourth number, the yaw, is optional; without it the rotation stays
            // as it was.
            engine()->object_teleported.emit(*obj);
            return Outcome::ok();
        }
        case CK::Trigger:
            return trigger(c);
        case CK::PrefsSetInt:
        case CK::PrefsSetText:
        case CK::PrefsDelete:
        case CK::PrefsClear: {
            // Asks for the runtime only, not for a running game, so prefs can still be changed
            // between a quit and a restart.
            if (!runtime_) return Outcome::cannot("prefs: the game is not running");
            Prefs& p = runtime_->prefs();
            if (c.kind == CK::PrefsSetInt)
                p.set_int(c.name, int32_t(c.count));
            else if (c.kind == CK::PrefsSetText)
                p.set_string(c.name, c.text);
            else if (c.kind == CK::PrefsDelete)
                p.delete_key(c.name);
            else
                p.clear();
            return Outcome::ok();
        }
        case CK::AdsVideoAvailable:
        case CK::AdsInterstitialReady:
        case CK::AdsRaise:
        case CK::AdsDirect:
            return ads(c);
        case CK::Spawn:
            return spawn(c);
        case CK::SetTag:
        case CK::SetLayer:
        case CK::Activate: {
            if (auto o = need_game(c.kind == CK::Activate ? "activate" : "set"); o.code) return o;
            SceneObject* obj = nullptr;
            if (auto err = resolve_object(*engine(), c.a, obj); !err.empty()) return Outcome::cannot(err);
            if (c.kind == CK::SetTag)
                obj->set_tag(c.text);
            else if (c.kind == CK::SetLayer)
                obj->set_layer(int(c.count));
            else
                obj->set_active(c.flag);
            return Outcome::ok();
        }
        case CK::GuiClick:
            if (auto o = need_game("gui-click"); o.code) return o;
            // The click is only queued here, and a caption that no element shows is not reported
            // by this command.
            gui().queue_click_caption(c.text);
            return Outcome::ok();
        case CK::Enable: {
            if (auto o = need_game("enable"); o.code) return o;
            Component* comp = nullptr;
            if (auto err = resolve_component(*engine(), c.a, comp); !err.empty()) return Outcome::cannot(err);
            comp->set_enabled(c.flag);
            return Outcome::ok();
        }
        case CK::AppPause:
            if (auto o = need_game("app"); o.code) return o;
            engine()->app_focus(c.flag);
            return Outcome::ok();
        case CK::Mark:
            // Lines that have already arrived must be moved over first; otherwise they would land
            // behind the new window start and count as having come after the mark.
            take_incoming_lines();
            log_start_ = logs_.size();
            trace_start_ = trace_cursor_ = traces_.size();
            return Outcome::ok();
        case CK::Print:
        case CK::PrintPrefs:
            return print(c);
        case CK::Restart:
            return boot();
        case CK::Quit:
            if (quit_) return Outcome::ok();
            runtime_->engine().request_quit();
            // The request alone ends nothing: run_frame sees it after the frame and calls
            // finish_quit. The game therefore gets at least one more frame after the request.
            do {
                run_frame();
            } while (!quit_);
            return Outcome::ok();
        case CK::Screenshot: {
            if (auto o = need_game("screenshot"); o.code) return o;
            if (std::string err = render_offscreen_screenshot(*engine(), runtime_->options().assets_dir, c.text);
                !err.empty())
                return Outcome::cannot(err);
            return Outcome::ok();
        }
    }
    return Outcome::cannot("unknown command");
}

// The predicate is checked before the first frame, so one that already holds costs no frame. A
// limit of 2 means up to three checks with two frames between them. A quit during a frame ends the
// wait without another check.
Outcome ScriptRunner::until(const Command& c) {
    PredicateResult r;
    for (long long frames = 0;; ++frames) {
        r = check(c.pred);
        if (r.holds) return Outcome::ok();
        if (frames >= c.count || !run_frame()) break;
    }
    // A target that never came to be is a broken script, not a failed expectation.
    if (!r.error.empty()) return Outcome::cannot(r.error);
    std::string within = c.count == 1 ? " within 1 frame" : " within " + std::to_string(c.count) + " frames";
    if (quit_) within = " before the game quit";
    return Outcome::failed(c.pred.source + within, r.got);
}

// Shows at most six texts of the last frame, followed by ", ..." when there are more, so a failed
// GUI check stays on a readable line.
std::string ScriptRunner::gui_summary() const {
    const auto& all = gui().last_frame_all();
    if (all.empty()) return "the last frame drew no GUI element";
    std::string s = "the last frame drew ";
    size_t shown = 0;
    for (auto& el : all) {
        if (shown == 6) {
            s += ", ...";
            break;
        }
        s += (shown ? ", " : "") + quote(el.text);
        ++shown;
    }
    return s;
}

// Judges one predicate. A filled error means it could not be evaluated, otherwise holds is the
// answer and got describes what was found. It is not free of side effects: a match of log, log
// prefix or trace-next moves a window position, so a second check of the same predicate looks for
// a further line.
ScriptRunner::PredicateResult ScriptRunner::check(const Predicate& p) {
    using K = Predicate::Kind;
    take_incoming_lines();
    PredicateResult r;
    // Shared by the counting predicates. The number to compare with is the first of p.x.nums,
    // which must therefore be filled for these kinds.
    auto count_result = [&](size_t n) {
        r.holds = compare_numbers(double(n), p.op, p.x.nums[0]);
        r.got = std::to_string(n);
    };
    Engine* e = engine();
    auto need_engine = [&]() {
        if (!e) r.error = "the game has quit; only log, trace and prefs checks can follow";
        return e != nullptr;
    };
    switch (p.kind) {
        case K::Active:
        case K::ActiveSelf: {
            if (!need_engine()) return r;
            SceneObject* o = nullptr;
            if (auto err = resolve_object(*e, p.a, o); !err.empty()) {
                r.error = err;
                return r;
            }
            bool on = p.kind == K::Active ? o->active_in_hierarchy() : o->active_self();
            r.holds = on == p.flag;
            r.got = on ? "true" : "false";
            return r;
        }
        case K::Value: {
            if (!need_engine()) return r;
            Value v;
            if (auto err = resolve_value(*e, p.a, v); !err.empty()) {
                r.error = err;
                return r;
            }
            r.holds = compare_literal(v, p.op, p.x);
            r.got = format_value(v);
            return r;
        }
        case K::Compare: {
            if (!need_engine()) return r;
            Value a, b;
            if (auto err = resolve_value(*e, p.a, a); !err.empty())
                r.error = err;
            else if (auto err2 = resolve_value(*e, p.b, b); !err2.empty())
                r.error = err2;
            if (!r.error.empty()) return r;
            // The factor goes along with b, as the message shows: "3 and 1.5 times 2". A factor of
            // 1 is left out of the text.
            r.holds = compare_values(a, p.op, b, p.times);
            r.got = format_value(a) + " and " + format_value(b) +
                    (p.times != 1 ? " times " + format_number(p.times) : "");
            return r;
        }
        case K::Prefs:
        case K::PrefsAbsent: {
            if (!runtime_) {
                r.error = "the game is not running";
                return r;
            }
            const PrefEntry* found = nullptr;
            // found points into this local list, so the list has to live until the end of the
            // case.
            auto entries = runtime_->prefs().entries();
            for (auto& en : entries)
                if (en.key == p.text) found = &en;
            r.got = !found                         ? "absent"
                    : found->type == PrefType::Int ? "int " + std::to_string(found->int_value)
                                                   : "text " + quote(found->text);
            if (p.kind == K::PrefsAbsent) {
                r.holds = !found;
                return r;
            }
            // A missing key makes the check false for every operator, so "not equal" does not pass
            // on an absent entry.
            if (!found) return r;
            const Token& x = p.x.tokens[0];
            long long want;
            // The types must agree before values are compared: an int entry 5 matches a bare 5 but
            // not a quoted "5", not even with "not equal". Text entries know only equal and not
            // equal.
            if (found->type == PrefType::Int)
                r.holds = !x.quoted && parse_int(x.text, want) &&
                          compare_numbers(found->int_value, p.op, double(want));
            else
                r.holds = x.quoted && ((p.op == CmpOp::Eq && found->text == x.text) ||
                                       (p.op == CmpOp::Ne && found->text != x.text));
            return r;
        }
        case K::Timescale:
            // Time scale and frame count come from game_time(), not from the engine, so these two
            // do not go through need_engine.
            r.holds = compare_numbers(game_time().time_scale, p.op, p.x.nums[0]);
            r.got = format_number(game_time().time_scale);
            return r;
        case K::Frame:
            count_result(size_t(game_time().frame_count));
            return r;
        case K::Scene: {
            Scene* s = e ? e->active_scene() : nullptr;
            r.got = s ? quote(s->name()) : "no scene";
            // Without an active scene, as after a quit, this is false for both operators and no
            // error. Any operator other than Eq is treated as "not equal".
            r.holds = s && ((s->name() == p.text) == (p.op == CmpOp::Eq));
            return r;
        }
        case K::Gui:
        case K::NoGui:
        case K::GuiPrefix: {
            const GuiElement* hit = nullptr;
            for (auto& el : gui().last_frame_all())
                if (p.kind == K::GuiPrefix ? el.text.rfind(p.text, 0) == 0 : el.text == p.text) {
                    hit = &el;
                    break;
                }
            // One comparison serves three kinds: Gui and GuiPrefix hold when something was found,
            // NoGui when nothing was. Only the last frame is searched, so a text drawn earlier and
            // gone since is not seen.
            r.holds = (hit != nullptr) == (p.kind != K::NoGui);
            if (hit) {
                const Rect& q = hit->rect;
                r.got = quote(hit->text) + " drawn at " +
                        format_value(Value::numbers({q.x, q.y, q.width, q.height}));
            } else {
                r.got = gui_summary();
            }
            return r;
        }
        case K::GuiRect: {
            // The first element with this text decides; others with the same text are not tried
            // when its rectangle differs.
            for (auto& el : gui().last_frame_all())
                if (el.text == p.text) {
                    Value v = Value::numbers({el.rect.x, el.rect.y, el.rect.width, el.rect.height});
                    r.holds = compare_literal(v, p.op, p.x);
                    r.got = format_value(v);
                    return r;
                }
            r.got = gui_summary();
            return r;
        }
        case K::GuiCount: {
            size_t n = 0;
            // Counts in the repaint list, while the other GUI predicates search last_frame_all, so
            // the two can disagree about a text.
            for (auto& el : gui().last_frame_repaint()) n += el.text == p.text;
            count_result(n);
            return r;
        }
        case K::Log:
        case K::LogPrefix:
            for (size_t i = log_start_; i < logs_.size(); ++i)
                if (p.kind == K::Log ? logs_[i] == p.text : logs_[i].rfind(p.text, 0) == 0) {
                    // A match uses up its line and those before it. With A, B, C in the window,
                    // finding B leaves only C, so a later check for A fails. This makes successive
                    // log checks follow the order of the console.
                    log_start_ = i + 1;
                    r.holds = true;
                    return r;
                }
            r.got = log_start_ < logs_.size()
                        ? "no such line in the " + count_lines(logs_.size() - log_start_) +
                              " since the window began (the last: " + quote(logs_.back()) + ")"
                        : "no console line since the window began";
            return r;
        case K::NoLog:
            // Looks only at lines collected so far and leaves the window as it is. Lines already
            // used up by a log check are outside it.
            for (size_t i = log_start_; i < logs_.size(); ++i)
                if (logs_[i] == p.text) {
                    r.got = "the line " + quote(logs_[i]);
                    return r;
                }
            r.holds = true;
            return r;
        case K::LogCount: {
            size_t n = 0;
            for (size_t i = log_start_; i < logs_.size(); ++i) n += logs_[i] == p.text;
            count_result(n);
            return r;
        }
        case K::Trace:
        case K::TraceRe: {
            size_t n = 0;
            // Counts from the last mark whatever trace-next has consumed, since that moves a
            // cursor of its own. A plain text needs to match the start of a line, a regular
            // expression the whole line.
            for (size_t i = trace_start_; i < traces_.size(); ++i)
                n += p.kind == K::Trace ? traces_[i].rfind(p.text, 0) == 0
                                        : std::regex_match(traces_[i], *p.re);
            count_result(n);
            return r;
        }
        case K::TraceNext:
            // The cursor moves past the match and skips the lines before it, so a row of these
            // checks proves an order. Without a match it stays where it is, which lets until try
            // again after each frame.
            for (size_t i = trace_cursor_; i < traces_.size(); ++i)
                if (traces_[i].rfind(p.text, 0) == 0) {
                    trace_cursor_ = i + 1;
                    r.holds = true;
                    return r;
                }
            r.got = trace_cursor_ < traces_.size()
                        ? "no such line in the " + count_lines(traces_.size() - trace_cursor_) +
                              " after the cursor"
                        : "no trace line after the cursor";
            return r;
    }
    return r;
}

// Calls a registered operation on a component: finds the component, turns the script's tokens into
// one value per parameter, then invokes it. Nothing is invoked unless the arguments have been used
// up exactly.
Outcome ScriptRunner::call(const Command& c) {
    if (auto o = need_game("call"); o.code) return o;
    Engine& e = *engine();
    Component* comp = nullptr;
    if (auto err = resolve_component(e, c.a, comp); !err.empty()) return Outcome::cannot(err);
    const TypeInfo* t = comp->type();
    // The component's actual type is asked first, so a derived type's own entry wins over that of
    // the type named in the script. If it has none, c.type must have the operation, as op is used
    // unchecked from here on.
    const OpInfo* op = t ? t->find_op(c.name) : nullptr;
    if (!op) op = c.type->find_op(c.name);
    std::string what = c.type->name + "." + c.name;
    std::string signature;
    for (const FieldType& p : op->params) signature += (signature.empty() ? "" : ", ") + p.describe();
    const std::string wrong_count = what + " takes " + (signature.empty() ? "no arguments" : signature) +
                                    ", got " + std::to_string(c.args.size()) + " value(s)";
    std::vector<Value> args;
    size_t ti = 0;
    // ti counts tokens and args counts values, and the two drift apart. For a Vec3 and an int, the
    // tokens 1 2 3 7 take ti from 0 to 3 to 4 while args grows to 2.
    for (const FieldType& p : op->params) {
        if (ti >= c.args.size()) break;
        // How many number tokens the parameter takes; 0 stands for the kinds that take a single
        // token.
        size_t width = p.kind == Kind::Vec2                              ? 2
                       : p.kind == Kind::Vec3                            ? 3
                       : (p.kind == Kind::Color || p.kind == Kind::Rect) ? 4
                                                                         : 0;
        if (width) {
            std::vector<double> nums;
            // Checked before the inner loop, which reads width tokens without testing the end of
            // the list.
            if (c.args.size() - ti < width) return Outcome::cannot(wrong_count);
            for (; nums.size() < width; ++ti) {
                double d;
                if (c.args[ti].quoted || !parse_number(c.args[ti].text, d))
                    return Outcome::cannot(what + ": argument " + std::to_string(args.size() + 1) +
                                           " takes " + p.describe() + ", got " + quote(c.args[ti].text));
                nums.push_back(d);
            }
            args.push_back(Value::numbers(std::move(nums)));
            continue;
        }
        const Token& tk = c.args[ti++];
        if ((p.kind == Kind::ObjectRef || p.kind == Kind::ComponentRef) && looks_like_ref(tk)) {
            SceneObject* o = nullptr;
            Expr x;
            if (auto err = parse_expr(tk.text, x); !err.empty())
                return Outcome::cannot(what + ": " + tk.text + ": " + err);
            if (auto err = resolve_object(e, x, o); !err.empty()) return Outcome::cannot(what + ": " + err);
            Handle h = o->handle();
            if (p.kind == Kind::ComponentRef) {
                const TypeInfo* want = p.component_type();
                // The object's handle is dropped first, so an empty handle after the loop means
                // that no fitting component was found.
                h = {};
                for (auto& oc : o->components())
                    if ((!want || want->is_instance(oc.get())) && !oc->destroy_requested()) {
                        h = oc->handle();
                        break;
                    }
                if (!h)
                    return Outcome::cannot(what + ": " + o->path() + " has no " +
                                           (want ? want->name : "component"));
            }
            args.push_back(Value::reference(h));
        } else if (p.kind == Kind::ObjectRef && !tk.quoted && tk.text == "none") {
            args.push_back(Value::none());
        } else {
            args.push_back(literal_arg(tk));
        }
    }
    // Catches both directions: tokens left over after the last parameter, and parameters left
    // without a value because the loop ran out of tokens.
    if (ti != c.args.size() || args.size() != op->params.size()) return Outcome::cannot(wrong_count);
    if (std::string err = op->invoke(t->self(comp), args); !err.empty())
        return Outcome::cannot(what + ": " + err);
    return Outcome::ok();
}

// Finds or creates the object at a path, then adds a component with the given field values if a
// type is named. Objects made for the path stay even when a field value is refused later.
Outcome ScriptRunner::spawn(const Command& c) {
    if (auto o = need_game("spawn"); o.code) return o;
    Engine& e = *engine();
    std::vector<std::string> names;
    // Splits the path, skipping its leading slash: for "/A/B", i goes 1, 3, 5 and the names are A
    // and B.
    for (size_t i = 1; i <= c.text.size();) {
        size_t j = c.text.find('/', i);
        if (j == std::string::npos) j = c.text.size();
        names.push_back(c.text.substr(i, j - i));
        i = j + 1;
    }
    SceneObject* obj = nullptr;
    // The first loaded scene that has a root of this name wins. A new root is made only when none
    // has it.
    for (Scene* s : e.loaded_scenes())
        if (!obj) obj = s->find_root(names[0]);
    if (!obj) obj = &e.create_object(names[0]);
    // Existing children are reused and missing ones created under the last object found, so
    // spawning twice at one path does not double the objects.
    for (size_t k = 1; k < names.size(); ++k) {
        SceneObject* ch = obj->find_child(names[k]);
        obj = ch ? ch : &e.create_object(names[k], obj);
    }
    if (!c.type) return Outcome::ok();

    // Every value is converted and its references found before the component exists.
    std::vector<std::pair<const FieldInfo*, Value>> values;
    // Stays empty when the script does not mention it, and the component then keeps its own
    // default.
    std::optional<bool> enabled;
    for (const SpawnField& f : c.fields) {
        json j;
        try {
            j = parse_json(f.json);
        } catch (const json::parse_error&) {
            return Outcome::cannot("spawn: " + f.name + ": not a JSON value");
        }
        // This is a property of the component and not a field of its type, so it is handled before
        // the field lookup.
        if (f.name == "enabled") {
            if (!j.is_boolean()) return Outcome::cannot("spawn: enabled takes true or false");
            enabled = j.get<bool>();
            continue;
        }
        const FieldInfo* fi = c.type->find_field(f.name);
        if (fi->read_only) return Outcome::cannot("spawn: " + c.type->name + "." + f.name + " is read-only");
        // Made anew for each field, as the marker numbers start at 0 again every time.
        std::vector<SceneObject*> table;
        // The four steps depend on their order: texts become markers, the JSON becomes a value,
        // the markers become handles, and resolve_refs then gets the value with obj as its object.
        // Relative references count from obj, the object being spawned on.
        if (auto err = mark_refs(e, fi->type, j, obj, table); !err.empty())
            return Outcome::cannot("spawn: " + f.name + ": " + err);
        Value v;
        if (auto err = json_to_value(fi->type, j, v); !err.empty())
            return Outcome::cannot("spawn: " + f.name + ": " + err + " (" + fi->type.describe() + ")");
        if (auto err = bind_refs(fi->type, v, table); !err.empty())
            return Outcome::cannot("spawn: " + f.name + ": " + err);
        if (auto err = resolve_refs(fi->type, v, obj); !err.empty())
            return Outcome::cannot("spawn: " + f.name + ": " + err);
        values.emplace_back(fi, std::move(v));
    }
    // The component is added without being started, so it can be filled first; bring_up starts it
    // once its fields and enabled state are in place.
    Component* comp = obj->add_component_deferred(*c.type);
    for (auto& [fi, v] : values)
        if (auto err = fi->set(c.type->self(comp), v); !err.empty()) {
            // A half-filled component must not stay on the object, so it is destroyed before the
            // error is returned.
            e.destroy(*comp);
            return Outcome::cannot("spawn: " + fi->name + ": " + err);
        }
    if (enabled) comp->set_enabled(*enabled);
    e.bring_up(*comp);
    return Outcome::ok();
}

// The built-in driver is only disabled, not removed, so the autopilot command can switch the same
// component on again.
Outcome ScriptRunner::drive(const Command& c) {
    if (auto o = need_game("drive"); o.code) return o;
    VehicleController* truck = find_player_truck(*engine());
    if (!truck) return Outcome::cannot("no player truck in the loaded scenes");
    // The script takes the wheel from the built-in driver.
    if (Autopilot* pilot = truck->object().get_component<Autopilot>()) pilot->set_enabled(false);
    truck->scripted = true;
    truck->set_input(float(c.nums[0]), float(c.nums[1]), float(c.nums[2]));
    return Outcome::ok();
}

Outcome ScriptRunner::autopilot(const Command& c) {
    if (auto o = need_game("autopilot"); o.code) return o;
    VehicleController* truck = find_player_truck(*engine());
    if (!truck) return Outcome::cannot("no player truck in the loaded scenes");
    Autopilot* pilot = truck->object().get_component<Autopilot>();
    // "On" adds the component if the truck has none; otherwise the existing one is switched on or
    // off. "Off" without a pilot does nothing and is no error.
    if (c.flag && !pilot)
        truck->object().add_component<Autopilot>();
    else if (pilot)
        pilot->set_enabled(c.flag);
    return Outcome::ok();
}

Outcome ScriptRunner::trigger(const Command& c) {
    if (auto o = need_game("trigger"); o.code) return o;
    Engine& e = *engine();
    SceneObject *a = nullptr, *b = nullptr;
    if (auto err = resolve_object(e, c.a, a); !err.empty()) return Outcome::cannot(err);
    if (auto err = resolve_object(e, c.b, b); !err.empty()) return Outcome::cannot(err);
    // The trigger volume on REF: its trigger collider if it has one, else its first collider.
    Collider* volume = nullptr;
    for (auto& comp : a->components())
        if (auto* col = dynamic_cast<Collider*>(comp.get()); col && !col->destroy_requested())
            if (!volume || (col->is_trigger && !volume->is_trigger)) volume = col;
    if (!volume) return Outcome::cannot(a->path() + " has no Collider");
    Collider* other = b->get_component<Collider>();
    e.dispatch_trigger(*volume, other ? *other : stand_in_collider(*b), c.flag);
    return Outcome::ok();
}

// Returns the same collider for an object on each call, so an exit names the collider that the
// enter did. Entries whose object no longer exists are dropped first.
Collider& ScriptRunner::stand_in_collider(SceneObject& obj) {
    std::erase_if(stand_ins_, [](auto& p) { return handle_table().get(p.first) == nullptr; });
    for (auto& [h, col] : stand_ins_)
        if (h == obj.handle()) return *col;
    stand_ins_.emplace_back(obj.handle(), Component::make_detached<Collider>(obj));
    return *stand_ins_.back().second;
}

Outcome ScriptRunner::ads(const Command& c) {
    if (auto o = need_game("ads"); o.code) return o;
    // Null when the game's services offer no test control; the ads commands are then refused.
    AdsTestControl* ads = game_services(*engine()).ads_control;
    if (!ads) return Outcome::cannot("ads: not available in this build");
    switch (c.kind) {
        case CommandKind::AdsVideoAvailable:
            ads->mediation_video_available(c.flag);
            break;
        case CommandKind::AdsInterstitialReady:
            ads->mediation_interstitial_ready(c.flag);
            break;
        case CommandKind::AdsRaise:
            if (!ads->mediation_raise(c.name))
                return Outcome::cannot("ads: the mediation SDK has no event " + c.name);
            break;
        // AdsDirect is the one kind left here, since execute sends only four kinds to this method.
        // count is the number of the ad object.
        default:
            if (std::string err = ads->direct_callback(c.name, int(c.count), c.text); !err.empty())
                return Outcome::cannot("ads: " + err);
    }
    return Outcome::ok();
}

// The prefs listing needs only the runtime and works after a quit; printing a value needs the live
// game.
Outcome ScriptRunner::print(const Command& c) {
    std::string out;
    if (c.kind == CommandKind::PrintPrefs) {
        if (!runtime_) return Outcome::cannot("print: the game is not running");
        auto entries = runtime_->prefs().entries();
        out = entries.empty() ? "prefs: (empty)" : "prefs:";
        for (auto& en : entries) out += "\n  " + describe(en);
    } else {
        if (auto o = need_game("print"); o.code) return o;
        Value v;
        if (auto err = resolve_value(*engine(), c.a, v); !err.empty()) return Outcome::cannot(err);
        out = c.a.text + " = " + format_value(v);
    }
    // Printed values go to stdout while failures go to stderr. Flushing right away keeps the two
    // in order when both end up in one place.
    std::fprintf(stdout, "%s:%d: %s\n", script_.file.c_str(), c.line, out.c_str());
    std::fflush(stdout);
    return Outcome::ok();
}

}  // namespace rv::script
