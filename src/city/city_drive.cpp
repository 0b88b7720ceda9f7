/*
 * Builds a scene with the city, a truck, a route line and a camera, then poses them as a pure
 * function of elapsed time. Setup finds the level's start and its destination's bay, asks
 * navigation for a path between them and stores the points with their summed length. Each update
 * turns time into a distance along that polyline and derives the truck's pose, the remaining line
 * and the chase camera from it. Level 0 or below skips the route and circles the camera overhead.
 */
#include "city/city_drive.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "city/city_builder.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/render/render_components.hpp"
#include "engine/scene_loader.hpp"
#include "engine/services.hpp"

namespace rv {

CityDrive CityDrive::build(Engine& engine, const CityDriveOptions& o) {
    CityDrive drive;
    drive.speed_ = o.speed;
    drive.aerial_ = o.level <= 0;
    // The object names here are the paths looked up after activation, so renaming one means
    // changing its find call too.
    const nlohmann::json scene = {
        {"objects",
         {{{"name", "City"}, {"city", o.description}},
          {{"name", "Truck"},
           {"components", {{{"type", "MeshRenderer"}, {"mesh", "truck"}, {"material", "truck"}}}}},
          {{"name", "Route"},
           {"components", {{{"type", "PolylineRenderer"}, {"material", "route"}, {"width", 1.8}}}}},
          {{"name", "Camera"}, {"components", {{{"type", "Camera"}, {"far", 1200}}}}}}}};
    std::vector<std::string> problems;
    auto data =
        parse_scene_text(scene.dump(), "city drive", "CityDrive", 2, &problems, engine.options().assets_dir);
    // Returning here leaves every object pointer null, so ok() reports false and update does
    // nothing.
    if (!data || !engine.activate_scene(data)) return drive;
    drive.camera_ = engine.find("/Camera");
    auto* cam = drive.camera_->get_component<Camera>();
    cam->cull_distances[city::kPropLayer] = kPropCullDistance;
    cam->cull_distances[city::kTreeLayer] = kTreeCullDistance;
    cam->cull_distances[city::kBuildingLayer] = kBuildingCullDistance;
    if (drive.aerial_) {
        // Everything, from far enough that a near plane of 20 m keeps the ground and the roads apart.
        cam->fog = false;
        cam->far_plane = 4000;
        cam->near_plane = 20;
        // Has to follow the three layer distances set above, since it overrides them; 0 means the
        // far plane.
        for (float& d : cam->cull_distances) d = 0;
    }
    drive.truck_ = engine.find("/Truck");
    drive.line_ = engine.find("/Route");
    if (!drive.aerial_) {
        SceneObject* start = engine.find(fmt::format("/City/Starts/Level{}", o.level));
        SceneObject* bay = nullptr;
        // The level's destination: the description says which place; the bay is under it.
        if (auto d = city::load_city_description((engine.options().assets_dir / o.description).string(),
                                                 &problems))
            for (const auto& lv : d->levels)
                if (lv.level == o.level)
                    bay = engine.find(fmt::format("/City/Places/{}/Bay", lv.destination));
        if (start && bay && engine.services().navigation)
            drive.route_points_ = engine.services().navigation->find_path(start->transform().position(),
                                                                          bay->transform().position());
        if (drive.route_points_.size() < 2) {
            log_warning("city drive: no route for level {}; the truck stands still", o.level);
            drive.route_points_ = {start ? start->transform().position() : Vec3(0), Vec3(0, 0, 1)};
        }
    } else {
        // A slow circle high over the city.
        drive.truck_->set_active(false);
        // Placeholder route one metre long; the aerial branch of update returns before reading it.
        drive.route_points_ = {Vec3(0), Vec3(0, 0, 1)};
    }
    for (size_t i = 1; i < drive.route_points_.size(); ++i)
        drive.length_ += glm::distance(drive.route_points_[i - 1], drive.route_points_[i]);
    drive.update(0);
    return drive;
}

// Walks the segments, using up d until the remainder falls inside one. With segments of 10 m and 5
// m, d = 12 leaves 2 in the second, 2/5 = 0.4 of the way along. The last segment takes any
// rounding remainder, and a zero-length segment yields its first point instead of dividing by
// zero.
Vec3 CityDrive::point_at(float d) const {
    d = std::clamp(d, 0.0f, length_);
    for (size_t i = 1; i < route_points_.size(); ++i) {
        const float len = glm::distance(route_points_[i - 1], route_points_[i]);
        if (d <= len || i + 1 == route_points_.size())
            return glm::mix(route_points_[i - 1], route_points_[i], len > 0 ? d / len : 0.0f);
        d -= len;
    }
    return route_points_.back();
}

Vec3 CityDrive::truck_position() const {
    return truck_ ? truck_->transform().position() : Vec3(0);
}

void CityDrive::update(float t) {
    if (!camera_) return;
    if (aerial_) {
        // 0.05 rad/s makes one turn in about 126 seconds.
        const float a = 0.05f * t;
        const Vec3 eye{std::sin(a) * 900 + 200, 900, -std::cos(a) * 900 - 700};
        camera_->transform().set_position(eye);
        camera_->transform().set_rotation(
            glm::quatLookAtLH(glm::normalize(Vec3(0, 0, 80) - eye), Vec3(0, 1, 0)));
        return;
    }
    // The drive restarts at the end of the route: at 11 m/s on 220 m, t = 25 gives 275, which
    // wraps to 55. The minimum of 1 avoids a NaN from fmod with a zero length.
    const float d = std::fmod(t * speed_, std::max(length_, 1.0f));
    const Vec3 p = point_at(d);
    // Heading from a little behind to a little ahead, so corners turn smoothly.
    Vec3 dir = point_at(d + 6) - point_at(d - 6);
    // Height is dropped so the truck stays level on slopes; coinciding samples fall back to +Z
    // because normalizing a zero vector gives NaN.
    dir.y = 0;
    dir = glm::length(dir) > 1e-3f ? glm::normalize(dir) : Vec3(0, 0, 1);
    truck_->transform().set_position(p);
    truck_->transform().set_rotation(glm::quatLookAtLH(dir, Vec3(0, 1, 0)));

    // The route line from just ahead of the truck to the end of the route.
    auto* line = line_->get_component<PolylineRenderer>();
    line->points.clear();
    line->points.push_back(point_at(d + 4) + Vec3(0, 0.05f, 0));
    float walked = 0;
    for (size_t i = 1; i < route_points_.size(); ++i) {
        walked += glm::distance(route_points_[i - 1], route_points_[i]);
        // Corners already passed are left out: at d = 60, one 50 m along is skipped and one at 80
        // m kept.
        if (walked > d + 4) line->points.push_back(route_points_[i] + Vec3(0, 0.05f, 0));
    }

    const Vec3 eye = p - dir * 15.0f + Vec3(0, 7, 0);
    const Vec3 look = p + dir * 12.0f + Vec3(0, 1.5f, 0);
    camera_->transform().set_position(eye);
    camera_->transform().set_rotation(glm::quatLookAtLH(glm::normalize(look - eye), Vec3(0, 1, 0)));
}

}  // namespace rv
