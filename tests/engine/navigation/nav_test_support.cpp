/*
 * Builds small ground meshes for navigation tests, gathers log lines and measures paths. A capture
 * installs a sink that tags each message by level and appends it to its lines, and its destructor
 * swaps that sink for an empty one. The mesh builders share one tile size and return a fresh input
 * per call.
 */
#include "nav_test_support.hpp"

namespace rv::test {

LogCapture::LogCapture() {
    // The sink keeps a pointer to this object, so the object must stay at one address until the
    // destructor replaces the sink.
    set_log_sink([this](LogLevel level, std::string_view m) {
        const char* tag = level == LogLevel::Info ? "I: " : level == LogLevel::Warning ? "W: " : "E: ";
        lines.push_back(tag + std::string(m));
    });
}

LogCapture::~LogCapture() {
    set_log_sink({});
}

std::vector<std::string> LogCapture::warnings() const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind("W: ", 0) == 0 || l.rfind("E: ", 0) == 0) out.push_back(l);
    return out;
}

NavMeshInput plane_with_box(bool as_geometry) {
    NavMeshInput in;
    in.add_ground(0, 0, 40, 40);
    NavBox box{{kBoxLo, 0, kBoxLo}, {kBoxHi, 8, kBoxHi}};
    if (as_geometry)
        in.add_box_geometry(box);
    else
        in.obstacles.push_back(box);
    in.tile_size = 16.f;
    return in;
}

NavMeshInput l_corridor() {
    NavMeshInput in;
    in.add_ground(0, 0, 40, 6);
    in.add_ground(34, 6, 40, 40);
    in.tile_size = 16.f;
    return in;
}

NavMeshInput two_islands() {
    NavMeshInput in;
    in.add_ground(0, 0, 10, 10);
    in.add_ground(20, 0, 30, 10);
    in.tile_size = 16.f;
    return in;
}

float path_length(const std::vector<Vec3>& corners) {
    float total = 0;
    for (std::size_t i = 1; i < corners.size(); ++i) total += glm::distance(corners[i - 1], corners[i]);
    return total;
}

}  // namespace rv::test
