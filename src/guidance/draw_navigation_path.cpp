#include "guidance/draw_navigation_path.hpp"

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/time.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {
namespace {

// Components are made and destroyed on the main thread only.
std::vector<DrawNavigationPath*>& registry() {
    static std::vector<DrawNavigationPath*> lines;
    return lines;
}

}  // namespace

DrawNavigationPath::DrawNavigationPath() {
    registry().push_back(this);
}

DrawNavigationPath::~DrawNavigationPath() {
    std::erase(registry(), this);
}

const std::vector<DrawNavigationPath*>& DrawNavigationPath::all() {
    return registry();
}

PolylineRenderer* DrawNavigationPath::find_line() {
    SceneObject* obj = lines.get();
    line = obj ? obj->get_component<PolylineRenderer>() : nullptr;
    if (!line) log_warning("DrawNavigationPath on {}: lines has no polyline renderer", object().path());
    return line.get();
}

void DrawNavigationPath::on_start() {
    if (PolylineRenderer* l = find_line()) l->material = m_RedMaterial;
    getPath();
}

void DrawNavigationPath::on_update() {
    // The line is drawn, and read only by the HUD's readouts and the minimap, which are drawn too: an
    // unwatched run keeps the line it has and spares the path query.
    if (!engine().watched()) return;
    if (frame_count() % 100 == 0) {
        count += 1;
        getPath();
    }
}

void DrawNavigationPath::getPath() {
    NavAgent* a = agent.get();
    if (!a) {
        log_warning("DrawNavigationPath on {}: no guide agent to send", object().path());
        return;
    }
    // Enabled before the stop flag is cleared, stopped before disabled: the flag only ever changes on an
    // enabled agent.
    a->set_enabled(true);
    a->stopped = false;
    find_line();
    if (SceneObject* t = target.get())
        a->set_destination(t->transform().position());
    else
        log_warning("DrawNavigationPath on {}: no target to route to", object().path());
    DrawPath(a->corners);
    if (count < 2) return;
    a->stopped = true;
    a->set_enabled(false);
    if (VehicleController* truck = a->object().get_component_in_parent<VehicleController>())
        a->transform().set_position(truck->transform().position());
    else
        log_warning("DrawNavigationPath: the guide agent {} has no truck above it", a->object().path());
    count = 0;
}

void DrawNavigationPath::DrawPath(const std::vector<Vec3>& path) {
    // No usable route: the line keeps what it showed.
    if (path.size() < 2) return;
    PolylineRenderer* l = line.get();
    if (!l) return;
    l->set_count(int(path.size()));
    for (size_t i = 0; i < path.size(); ++i) l->set_point(int(i), path[i]);
}

void DrawNavigationPath::reflect(TypeBuilder<DrawNavigationPath>& t) {
    t.field("line", &DrawNavigationPath::line)
        .field("target", &DrawNavigationPath::target)
        .field("agent", &DrawNavigationPath::agent)
        .field("lines", &DrawNavigationPath::lines)
        .field("m_RedMaterial", &DrawNavigationPath::m_RedMaterial)
        .field("count", &DrawNavigationPath::count);
    t.op("getPath", &DrawNavigationPath::getPath);
}

}  // namespace rv
