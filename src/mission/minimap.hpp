#pragma once
// Minimap: a corner map of the city around the truck, turning with it (the truck points up), drawn
// from the city description: the roads and water near the truck, the route line, the destination's
// marker (held at the map's edge while it lies beyond) and the truck. It redraws only while the level
// runs unpaused and its switch in the player's options is on.
#include <optional>
#include <string>
#include <vector>

#include "city/city_description.hpp"
#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"
#include "engine/ui/ui_components.hpp"

namespace rv {

// Where a world point lands on a map centred on `centre` (reference-screen units), with the truck at
// `truck` facing `forward` drawn pointing up, at `scale` screen units per metre. Heights are ignored.
Vec2 minimap_point(Vec3 world, Vec3 truck, Vec3 forward, Vec2 centre, float scale);

class Minimap : public Behaviour {
  public:
    Ref<MapView> m_Map;
    Ref<SceneObject> m_Route;                 // carries the route line's polyline renderer
    std::string cityFile = "city/city.json";  // under the assets folder
    float range = 160;                        // m from the map's centre to its edge

    void on_start() override;
    void on_update() override;
    static void reflect(TypeBuilder<Minimap>& t);

  private:
    std::optional<city::CityDescription> city_;
    // What the map can show of the city, worked out once: each row's road and water tiles in column
    // order with their colours, and the tile centres' x by column and z by row.
    struct MapTile {
        int col;
        Color color;
    };
    std::vector<std::vector<MapTile>> map_rows_;
    std::vector<float> col_x_, row_z_;
    bool tried_ = false;
};

}  // namespace rv
