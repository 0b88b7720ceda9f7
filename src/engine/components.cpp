/*
 * Gives the engine's stock components their behaviour and publishes them by name to the type
 * registry. The reflect functions bind text names to fields, properties and operations, and
 * register_engine_types hands the types to a registry. invoke_binding looks a "Type.Operation"
 * text up there and calls it on a component of the target object, which is how buttons, text
 * inputs and dropdowns trigger other components. Sound and navigation go through engine services
 * that may be absent, while colliders and bodies report changes of their running state to a
 * listener on the engine.
 */
#include "engine/components.hpp"

#include <cmath>

#include "engine/engine.hpp"
#include "engine/log.hpp"

namespace rv {

// ---- rendering ----
void Camera::reflect(TypeBuilder<Camera>& t) {
    // The quoted names are the ones outside code uses and need not equal the members: "near" is
    // near_plane, "cull_distance" is cull_distances.
    t.field("fov", &Camera::fov).field("near", &Camera::near_plane).field("far", &Camera::far_plane);
    t.field("depth", &Camera::depth).field("cull_distance", &Camera::cull_distances);
    t.field("clear_color", &Camera::clear_color).field("fog", &Camera::fog);
}

void MeshRenderer::reflect(TypeBuilder<MeshRenderer>& t) {
    t.field("mesh", &MeshRenderer::mesh).field("size", &MeshRenderer::size).field("offset", &MeshRenderer::offset);
    t.field("material", &MeshRenderer::material).field("color", &MeshRenderer::color);
}

// A negative count becomes 0. Growing keeps the existing points and puts the new ones at the
// origin, so going from 2 to 4 leaves points 0 and 1 alone and adds two at (0, 0, 0); shrinking
// drops the tail.
void PolylineRenderer::set_count(int n) {
    if (n < 0) n = 0;
    points.resize(size_t(n), Vec3(0));
}

// Never grows the line: set_count has to make room first. An index outside 0 to size - 1 is logged
// and the point dropped.
void PolylineRenderer::set_point(int i, Vec3 p) {
    if (i < 0 || size_t(i) >= points.size()) {
        log_warning("polyline {}: point {} is outside its {} points", object().path(), i, points.size());
        return;
    }
    points[size_t(i)] = p;
}

void PolylineRenderer::reflect(TypeBuilder<PolylineRenderer>& t) {
    t.field("point", &PolylineRenderer::points).field("width", &PolylineRenderer::width);
    t.field("material", &PolylineRenderer::material);
    // Writing "count" goes through set_count, so it resizes the list that is published as "point".
    t.property<int>("count", [](const PolylineRenderer& p) { return p.count(); },
                    [](PolylineRenderer& p, const int& n) { p.set_count(n); });
}

void SpawnEffect::reflect(TypeBuilder<SpawnEffect>& t) {
    t.field("color", &SpawnEffect::color).field("radius", &SpawnEffect::radius).field("period", &SpawnEffect::period);
}

// ---- sound and animation ----
void SoundSource::play_one_shot(const ClipRef& clip, float volume_scale) {
    // Traced before the clip is checked, so a request without a clip shows up too, as "none".
    trace("audio.play {} {}", clip.name.empty() ? "none" : clip.name, short_number(volume_scale));
    if (clip.name.empty()) {
        log_warning("sound source {}: no clip to play", has_object() ? object().path() : "");
        return;
    }
    Engine& e = engine();
    if (e.services().audio) e.services().audio->play_one_shot(clip.name, volume * volume_scale);
    // Without an audio service the length is 0, so the call is traced but the source does not
    // count as playing because of it.
    double len = e.services().audio ? e.services().audio->clip_length(clip.name) : 0;
    // Overlapping shots keep the latest end: a 3 s clip at time 10 sets 13, and a 1 s clip at 11
    // would end at 12, so 13 stays.
    playing_until_ = std::max(playing_until_, game_time().realtime + len);
}

// The small margin makes a clock that has reached the end time, give or take rounding, count as
// finished.
bool SoundSource::is_playing() const { return game_time().realtime + 1e-9 < playing_until_; }

void SoundSource::reflect(TypeBuilder<SoundSource>& t) {
    t.field("volume", &SoundSource::volume);
    t.property<bool>("playing", [](const SoundSource& s) { return s.is_playing(); });
}

// A name that was never set reads as false and is not added to the map.
bool Animator::get_bool(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

void Animator::reflect(TypeBuilder<Animator>& t) {}

// ---- retained UI ----
void UiBinding::reflect(RecordBuilder<UiBinding>& r) {
    r.field("target", &UiBinding::target).field("op", &UiBinding::op).field("args", &UiBinding::args);
}

// Every failure is logged and ends the call; nothing is reported back to the caller. The sender
// may be null or have no object, and then appears as "?" in the log.
void invoke_binding(const UiBinding& b, Component* sender) {
    std::string from = sender && sender->has_object() ? sender->object().path() : std::string("?");
    SceneObject* target = b.target.get();
    if (!target) {
        log_error("{}: the binding of {} has no target", from, b.op);
        return;
    }
    // Splits at the last dot, so a type name may itself contain dots: "A.B.Run" gives type "A.B"
    // and operation "Run".
    size_t dot = b.op.rfind('.');
    if (dot == std::string::npos) {
        log_error("{}: binding \"{}\" is not of the form Type.Operation", from, b.op);
        return;
    }
    std::string type_name = b.op.substr(0, dot), op_name = b.op.substr(dot + 1);
    const TypeInfo* ti = type_registry().find(type_name);
    if (!ti) {
        log_error("{}: binding \"{}\": no component type {}", from, b.op, type_name);
        return;
    }
    Component* comp = nullptr;
    // Takes the first matching component, passing over those already waiting to be destroyed.
    for (auto& c : target->components())
        if (ti->is_instance(c.get()) && !c->destroy_requested()) {
            comp = c.get();
            break;
        }
    const OpInfo* op = ti->find_op(op_name);
    if (!comp || !op) {
        log_error("{}: binding \"{}\": {} has no {}", from, b.op, target->path(), comp ? "such operation" : type_name);
        return;
    }
    std::vector<Value> args = b.args;
    // A binding without arguments whose operation takes exactly one component reference receives
    // the sender, so a handler can tell which control fired. Arguments written in the binding are
    // never replaced.
    if (args.empty() && op->params.size() == 1 && op->params[0].kind == Kind::ComponentRef && sender)
        args.push_back(Value::reference(sender->handle()));
    // invoke returns an error text; empty means the call went through.
    if (std::string err = op->invoke(ti->self(comp), args); !err.empty())
        log_error("{}: binding \"{}\": {}", from, b.op, err);
}

void Canvas::reflect(TypeBuilder<Canvas>& t) { t.field("sort_order", &Canvas::sort_order); }

void Image::reflect(TypeBuilder<Image>& t) {
    t.field("rect", &Image::rect).field("color", &Image::color).field("fill_amount", &Image::fill_amount);
    t.field("sprite", &Image::sprite).field("corner_radius", &Image::corner_radius);
}

void TextLabel::reflect(TypeBuilder<TextLabel>& t) {
    t.field("rect", &TextLabel::rect).field("text", &TextLabel::text).field("font_size", &TextLabel::font_size);
    t.field("color", &TextLabel::color).field("align", &TextLabel::align).field("bold", &TextLabel::bold);
}

void Slider::set_value(float v) {
    // NaN would pass through clamp unchanged, so values that are not finite are dropped and the
    // old one stays.
    if (!std::isfinite(v)) return;
    value = std::clamp(v, min_value, max_value);
}

void Slider::reflect(TypeBuilder<Slider>& t) {
    t.field("rect", &Slider::rect).field("value", &Slider::value).field("min", &Slider::min_value);
    t.field("max", &Slider::max_value).field("fill_color", &Slider::fill_color).field("back_color", &Slider::back_color);
}

// Returns an empty string when the click was carried out, otherwise the reason it was refused. A
// binding that fails is only logged and the click still counts. The hidden case is tested first
// because an inactive object also stops the component from running, which would otherwise be
// reported as disabled.
std::string Button::click() {
    if (!has_object() || !object().active_in_hierarchy()) return "the button is hidden (its object is not active)";
    if (!is_running()) return "the button is disabled";
    if (!interactable) return "the button is not interactable";
    Handle self = handle();
    std::vector<UiBinding> bindings = on_click;  // a binding may destroy or change this button
    for (auto& b : bindings) {
        invoke_binding(b, this);
        // Looks the button up by the handle saved before the loop, since `this` may be gone by
        // now. If it is, the remaining bindings are skipped, as they would be given a dead sender.
        if (!handle_table().get(self)) break;
    }
    return {};
}

void Button::reflect(TypeBuilder<Button>& t) {
    t.field("rect", &Button::rect).field("on_click", &Button::on_click);
    t.field("interactable", &Button::interactable).field("color", &Button::color);
}

void TextInput::submit(const std::string& new_text) {
    // Stored before the bindings run, so a handler that reads the input sees the new text.
    text = new_text;
    auto bindings = on_end_edit;
    for (auto& b : bindings) invoke_binding(b, this);
}

// Makes an input that carries only a text and belongs to no object, so object() must not be called
// on it. Any value other than text gives null.
std::unique_ptr<TextInput> TextInput::stand_in(const Value& v) {
    if (v.type != Value::Type::Text) return nullptr;
    auto t = std::make_unique<TextInput>();
    t->text = v.s;
    return t;
}

void TextInput::reflect(TypeBuilder<TextInput>& t) {
    t.field("rect", &TextInput::rect).field("text", &TextInput::text).field("placeholder", &TextInput::placeholder);
    t.field("on_end_edit", &TextInput::on_end_edit);
}

void Dropdown::select(int index) {
    // Set first so that handlers read the new choice. The bindings run even when the index is the
    // one already selected.
    value = index;
    auto bindings = on_value_changed;
    for (auto& b : bindings) invoke_binding(b, this);
}

std::unique_ptr<Dropdown> Dropdown::stand_in(const Value& v) {
    if (v.type != Value::Type::Int) return nullptr;
    auto d = std::make_unique<Dropdown>();
    d->value = int(v.i);
    return d;
}

void Dropdown::reflect(TypeBuilder<Dropdown>& t) {
    t.field("rect", &Dropdown::rect).field("options", &Dropdown::options).field("value", &Dropdown::value);
    t.field("on_value_changed", &Dropdown::on_value_changed);
}

void OverlayImage::reflect(TypeBuilder<OverlayImage>& t) {
    t.field("rect", &OverlayImage::rect).field("color", &OverlayImage::color).field("sprite", &OverlayImage::sprite);
}

// ---- physics ----
namespace {
// With no current engine or no listener installed the change is silently dropped.
void tell_physics(Component& c, bool running) {
    Engine* e = Engine::current();
    if (e && e->running_listener) e->running_listener(c, running);
}
}  // namespace

void Collider::on_enable() { tell_physics(*this, true); }
void Collider::on_disable() { tell_physics(*this, false); }
void RigidBody::on_enable() { tell_physics(*this, true); }
void RigidBody::on_disable() { tell_physics(*this, false); }

void Collider::reflect(TypeBuilder<Collider>& t) {
    t.field("shape", &Collider::shape).field("size", &Collider::size).field("center", &Collider::center);
    t.field("radius", &Collider::radius).field("height", &Collider::height).field("is_trigger", &Collider::is_trigger);
    t.field("mesh", &Collider::mesh);
}

void RigidBody::reflect(TypeBuilder<RigidBody>& t) {
    t.field("mass", &RigidBody::mass).field("drag", &RigidBody::drag).field("angular_drag", &RigidBody::angular_drag);
    t.field("is_kinematic", &RigidBody::is_kinematic).field("use_gravity", &RigidBody::use_gravity);
    t.field("constraints", &RigidBody::constraints).field("center_of_mass", &RigidBody::center_of_mass);
    // Writing false clears all constraints, including single ones set earlier through
    // "constraints".
    t.property<bool>("frozen", [](const RigidBody& b) { return b.frozen(); },
                     [](RigidBody& b, const bool& f) { b.set_constraints(f ? uint32_t(FreezeAll) : 0u); });
    t.property<Vec3>("velocity", [](const RigidBody& b) { return b.velocity; });
}

// ---- navigation ----
bool NavAgent::set_destination(Vec3 target) {
    // Recorded before anything can fail. If the agent is disabled or no route exists, the old
    // corners stay, but a later replan heads for this new target.
    destination = target;
    if (!is_running()) {
        log_warning("nav agent {}: a destination was asked for while it is disabled", object().path());
        return false;
    }
    NavigationService* nav = engine().services().navigation;
    std::vector<Vec3> path = nav ? nav->find_path(transform().position(), target) : std::vector<Vec3>{};
    if (path.empty()) {
        // Keep the previous path: no route now does not erase the last known one.
        return false;
    }
    corners = std::move(path);
    // Corner 0 is taken as the starting point and never walked to, so a path of one corner causes
    // no movement.
    next_corner_ = 1;
    has_path_ = true;
    // The route was just planned from the current position, so a replan still pending from
    // on_enable is not needed.
    replan_ = false;
    return true;
}

void NavAgent::warp(Vec3 p) {
    transform().set_position(p);
    corners.clear();
    // Stops on_update from moving the agent until set_destination finds a route again;
    // `destination` itself is kept.
    has_path_ = false;
}

void NavAgent::on_enable() {
    // Goes on from wherever its object is now (its truck carried it while it was disabled). The route is
    // planned again from here before the agent next moves, unless a new destination comes first.
    replan_ = has_path_ && next_corner_ < corners.size();
}

void NavAgent::replan() {
    // Cleared before the search, so a failed one is not repeated every frame.
    replan_ = false;
    NavigationService* nav = engine().services().navigation;
    std::vector<Vec3> path = nav ? nav->find_path(transform().position(), destination) : std::vector<Vec3>{};
    if (path.empty()) return;  // no route from here: the old one is kept where it was left
    corners = std::move(path);
    next_corner_ = 1;
}

void NavAgent::on_update() {
    // Returning here leaves replan_ set, so a stopped agent plans from where it stands when it
    // moves again.
    if (stopped || !has_path_ || speed <= 0) return;
    if (replan_) replan();
    float step = speed * delta_time();
    Vec3 pos = transform().position();
    // Distance left over at a corner is spent on the next leg. With a step of 5 and legs of 3 and
    // 4, the agent reaches the first corner, has 2 left and goes 2/4 of the way along the second.
    while (step > 0 && next_corner_ < corners.size()) {
        Vec3 goal = corners[next_corner_];
        Vec3 d = goal - pos;
        float len = glm::length(d);
        // Also catches a corner at the current position, where len is 0, so the division below
        // always has a positive length.
        if (len <= step) {
            pos = goal;
            step -= len;
            ++next_corner_;
        } else {
            pos += d * (step / len);
            step = 0;
        }
    }
    transform().set_position(pos);
}

void NavAgent::reflect(TypeBuilder<NavAgent>& t) {
    t.field("speed", &NavAgent::speed).field("stopped", &NavAgent::stopped);
    // "corner" is the list of points, while "corners" below is their number and has no setter.
    t.field("destination", &NavAgent::destination).field("corner", &NavAgent::corners);
    t.field("stopping_distance", &NavAgent::stopping_distance);
    t.property<int>("corners", [](const NavAgent& a) { return int(a.corners.size()); });
    // Makes "NavAgent.SetDestination" usable as the operation of a UI binding.
    t.op("SetDestination", &NavAgent::set_destination);
}

// The component names given here are the type half of a binding's "Type.Operation", so renaming
// one breaks the bindings that use it.
void register_engine_types(TypeRegistry& r) {
    r.record<UiBinding>("UiBinding");
    // The numbers are written out by hand and must stay equal to the values of the C++ enum.
    r.enumeration<TextAlign>("TextAlign", {{"UpperLeft", 0}, {"UpperCenter", 1}, {"MiddleLeft", 2}, {"MiddleCenter", 3}, {"LowerCenter", 4}});
    r.enumeration<ColliderShape>("ColliderShape", {{"Box", 0}, {"Sphere", 1}, {"Capsule", 2}, {"Mesh", 3}});
    r.component<Camera>("", "Camera", true);
    r.component<MeshRenderer>("", "MeshRenderer", true);
    r.component<PolylineRenderer>("", "PolylineRenderer", true);
    r.component<SpawnEffect>("", "SpawnEffect", true);
    r.component<SoundSource>("", "SoundSource", true);
    r.component<Animator>("", "Animator", true);
    r.component<Canvas>("", "Canvas", true);
    r.component<Image>("", "Image", true);
    r.component<TextLabel>("", "TextLabel", true);
    r.component<Slider>("", "Slider", true);
    r.component<Button>("", "Button", true);
    r.component<TextInput>("", "TextInput", true);
    r.component<Dropdown>("", "Dropdown", true);
    r.component<OverlayImage>("", "OverlayImage", true);
    r.component<Collider>("", "Collider", true);
    r.component<RigidBody>("", "RigidBody", true);
    r.component<NavAgent>("", "NavAgent", true);
}

}  // namespace rv
