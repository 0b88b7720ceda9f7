#pragma once
// Small fixture meshes and a log capture shared by the navigation tests.
#include <string>
#include <vector>

#include "engine/log.hpp"
#include "engine/navigation/nav_mesh_input.hpp"

namespace rv::test {

// Collects every log line while alive; restores the console afterwards.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> warnings() const;
    std::vector<std::string> lines;  // "W: ..." / "I: ..." / "E: ..."
};

// A 40 m x 40 m ground with a 10 m square building in the middle (x, z in [15, 25]), either carved
// as an obstacle box or given as unwalkable box geometry.
NavMeshInput plane_with_box(bool as_geometry);
constexpr float kBoxLo = 15.f, kBoxHi = 25.f;

// An L-shaped corridor 6 m wide: along x for z in [0, 6] (x in [0, 40]), then along z for x in [34, 40].
NavMeshInput l_corridor();

// Two 10 m squares 10 m apart with nothing between them.
NavMeshInput two_islands();

// Length of a polyline.
float path_length(const std::vector<Vec3>& corners);

}  // namespace rv::test
