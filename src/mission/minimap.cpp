/*
 * Turns a city grid, a route line and a destination into flat shapes in a MapView, centred on the
 * truck. on_start loads the grid once and reduces it to sorted rows of road and water tiles with
 * tables of their centres, and on_update looks up the ones near the truck. World points pass
 * through one MapAxes built from the truck's heading, so tiles, route and destination turn
 * together. Shapes are added from back to front: tiles, route, truck, destination. Without a city
 * the tile step is skipped and the rest still works.
 */
#include "mission/minimap.hpp"

#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/render/render_components.hpp"
#include "engine/time.hpp"
#include "services/options_store.hpp"
#include "guidance/draw_navigation_path.hpp"
#include "mission/level_manager.hpp"
#include "mission/level_state.hpp"
#include "services/game_service_set.hpp"

namespace rv {
namespace {

const Color kRoad{0.42f, 0.45f, 0.5f, 0.95f};
const Color kHighway{0.6f, 0.62f, 0.66f, 0.95f};
const Color kWater{0.15f, 0.35f, 0.7f, 0.9f};
const Color kRouteColour{0.2f, 0.7f, 1.0f, 1};
const Color kDestination{1.0f, 0.8f, 0.15f, 1};
const Color kTruck{1, 1, 1, 1};
const Color kMarkerRing{0.05f, 0.05f, 0.08f, 1};

}  // namespace

namespace {

// The map's axes for one truck heading; made once a frame, not once a point.
struct MapAxes {
    Vec3 f, right;
    explicit MapAxes(Vec3 forward) {
        // Height is dropped before normalising, so a truck on a slope does not shrink the map. A
        // heading with almost no ground part falls back to +Z, which avoids dividing by a length
        // of zero.
        f = Vec3{forward.x, 0, forward.z};
        f = glm::length(f) > 1e-6f ? glm::normalize(f) : Vec3{0, 0, 1};
        right = right_of_heading(f);
    }
    Vec2 point(Vec3 world, Vec3 truck, Vec2 centre, float scale) const {
        const Vec3 d{world.x - truck.x, 0, world.z - truck.z};
        // Screen y grows downward, so distance ahead is subtracted. With the truck at the origin
        // heading +Z, centre (100, 100) and scale 0.5, a point 40 m ahead lands at (100, 80).
        return {centre.x + scale * glm::dot(d, right), centre.y - scale * glm::dot(d, f)};
    }
};

}  // namespace

Vec2 minimap_point(Vec3 world, Vec3 truck, Vec3 forward, Vec2 centre, float scale) {
    return MapAxes(forward).point(world, truck, centre, scale);
}

void Minimap::on_start() {
    tried_ = true;
    std::vector<std::string> problems;
    const std::string path = (engine().options().assets_dir / cityFile).string();
    city_ = city::load_city_description(path, &problems);
    if (!city_) {
        log_warning("Minimap on {}: no city description at {} ({}); the map shows the route alone",
                    object().path(), path, problems.empty() ? "unreadable" : problems.front());
        return;
    }
    // A negative row count is clamped first, as converting it to size_t would ask for a huge list.
    map_rows_.assign(std::size_t(std::max(city_->rows, 0)), {});
    col_x_.clear();
    row_z_.clear();
    // One x per column and one z per row are enough only while the grid lies along the world axes.
    for (int col = 0; col < city_->cols; ++col) col_x_.push_back(city_->tile_center({col, 0}).x);
    for (int row = 0; row < city_->rows; ++row) {
        row_z_.push_back(city_->tile_center({0, row}).z);
        // Columns are visited in rising order, which leaves each row sorted; the binary search in
        // on_update depends on that.
        for (int col = 0; col < city_->cols; ++col) {
            const city::TileKind k = city_->at({col, row});
            const bool water = k == city::TileKind::Water;
            if (water || city::is_road(k))
                map_rows_[std::size_t(row)].push_back(
                    {col, water ? kWater : k == city::TileKind::Highway ? kHighway : kRoad});
        }
    }
}

void Minimap::on_update() {
    MapView* map = m_Map.get();
    if (!map) return;
    // With no options service the map counts as switched on.
    const bool on = !game_services().options || game_services().options->options().minimap;
    const Managers::LevelState* level = Managers::level_state();
    SceneObject* truck = level ? level->player() : nullptr;
    const bool playing = truck && Managers::level_being_played();
    // Visibility is settled before the early returns below, so the map is hidden or shown even in
    // frames that build no shapes.
    if (map->object().active_self() != (on && playing)) map->object().set_active(on && playing);
    if (!on || !playing) return;
    // Its shapes are only drawn.
    if (!engine().watched()) return;

    const Rect r = map->rect;
    const Vec2 centre{r.x + r.width / 2, r.y + r.height / 2};
    // The shorter half of the rectangle spans `range` metres: a 200 by 200 map at range 160 gets
    // 100 / 160 = 0.625 units per metre. The floor of 1 keeps a zero or negative range from
    // breaking the division.
    const float scale = (std::min(r.width, r.height) / 2) / std::max(range, 1.0f);
    const Vec3 at = truck->transform().position();
    const Vec3 forward = truck->transform().rotation() * Vec3{0, 0, 1};
    const MapAxes axes(forward);
    auto to_map = [&](Vec3 w) { return axes.point(w, at, centre, scale); };

    // The shapes are rewritten in place, so that their point lists keep their storage from frame to
    // frame instead of being freed and allocated again every frame.
    std::size_t used = 0;
    // Hands out the next shape with its old points cleared, adding one only when the list is used
    // up. Each returned reference is finished with before the next call, which may grow the list.
    auto next = [&](MapView::ShapeKind kind, Color color, float size) -> MapView::Shape& {
        if (used == map->shapes.size()) map->shapes.emplace_back();
        MapView::Shape& s = map->shapes[used++];
        s.kind = kind;
        s.color = color;
        s.size = size;
        s.points.clear();
        return s;
    };
    // The corners of a square map lie about 1.41 times `range` from its centre, hence the factor
    // of 1.5 below.
    if (city_) {
        // Tiles within reach of the map's corners; the rest could not show.
        const float reach = range * 1.5f;
        const float half = city_->tile_size / 2;
        // Only the block of tiles around the truck is visited, not the whole map.
        const Vec3 c0 = city_->tile_center({0, 0});
        // Spacing is measured between neighbouring centres rather than taken from tile_size, so
        // its sign follows the direction in which columns and rows run.
        const float dx = city_->tile_center({1, 0}).x - c0.x, dz = city_->tile_center({0, 1}).z - c0.z;
        // The extra tile covers the rounding of the truck's own tile: a reach of 240 m over 20 m
        // tiles gives 12 + 1 = 13 each way.
        const int span = int(std::ceil(reach / city_->tile_size)) + 1;
        const int mid_col = int(std::lround((at.x - c0.x) / (dx != 0 ? dx : 1)));
        const int mid_row = int(std::lround((at.z - c0.z) / (dz != 0 ? dz : 1)));
        // Clamping keeps the indices inside the grid. For a truck far outside it the low end
        // passes the high end and no tile is drawn.
        const int col_lo = std::max(0, mid_col - span), col_hi = std::min(city_->cols - 1, mid_col + span);
        const int row_lo = std::max(0, mid_row - span), row_hi = std::min(city_->rows - 1, mid_row + span);
        // Row by row, only the road and water tiles between the columns in reach.
        for (int row = row_lo; row <= row_hi; ++row) {
            const float cz = row_z_[std::size_t(row)];
            if (std::fabs(cz - at.z) > reach) continue;
            const std::vector<MapTile>& tiles = map_rows_[std::size_t(row)];
            // Jumps to the first stored tile at or after col_lo; gaps are normal, since other
            // kinds of tile were not stored.
            auto it = std::lower_bound(tiles.begin(), tiles.end(), col_lo,
                                       [](const MapTile& t, int col) { return t.col < col; });
            for (; it != tiles.end() && it->col <= col_hi; ++it) {
                const Vec3 c{col_x_[std::size_t(it->col)], 0, cz};
                if (std::fabs(c.x - at.x) > reach) continue;
                MapView::Shape& s = next(MapView::ShapeKind::Polygon, it->color, 2);
                s.points.resize(4);
                s.points[0] = to_map({c.x - half, 0, c.z - half});
                s.points[1] = to_map({c.x + half, 0, c.z - half});
                s.points[2] = to_map({c.x + half, 0, c.z + half});
                s.points[3] = to_map({c.x - half, 0, c.z + half});
            }
        }
    }
    if (PolylineRenderer* line = m_Route ? m_Route->get_component<PolylineRenderer>() : nullptr;
        line && line->points.size() >= 2) {
        MapView::Shape& s = next(MapView::ShapeKind::Line, kRouteColour, 4);
        for (const Vec3& p : line->points) s.points.push_back(to_map(p));
    }
    // The truck is a triangle of fixed size in map units, so `range` does not change it.
    next(MapView::ShapeKind::Polygon, kTruck, 0)
        .points.assign({{centre.x, centre.y - 10}, {centre.x + 7, centre.y + 8}, {centre.x - 7, centre.y + 8}});
    // `level` cannot be null here: `playing` needs a truck, and the truck came from the level.
    DrawNavigationPath* path = level->route();
    if (SceneObject* dest = path ? path->target.get() : nullptr) {
        Vec2 p = to_map(dest->transform().position());
        // Beyond the map the marker waits on its edge, in the destination's direction, wholly inside.
        const Vec2 d = p - centre;
        // The inset of 10 exceeds the ring's size of 9. On a 200 by 200 map the limit is 90, so an
        // offset of (180, 45) is scaled by 0.5 to (90, 22.5) and keeps its direction.
        const float lim = std::min(r.width, r.height) / 2 - 10;
        const float m = std::max(std::fabs(d.x), std::fabs(d.y));
        if (m > lim) p = centre + d * (lim / m);
        // Drawn last, on a dark ring: the destination stays readable over the truck, the route and the roads.
        next(MapView::ShapeKind::Dot, kMarkerRing, 9).points.push_back(p);
        next(MapView::ShapeKind::Dot, kDestination, 7).points.push_back(p);
    }
    // Drops shapes left over from a frame that needed more of them; otherwise stale tiles would
    // stay on the map.
    map->shapes.resize(used);
}

void Minimap::reflect(TypeBuilder<Minimap>& t) {
    t.field("m_Map", &Minimap::m_Map)
        .field("m_Route", &Minimap::m_Route)
        .field("cityFile", &Minimap::cityFile)
        .field("range", &Minimap::range);
}

}  // namespace rv
