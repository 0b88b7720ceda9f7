#pragma once
// One math type set for engine and game. Y is up; an object with no rotation faces +Z.
#define GLM_FORCE_RADIANS
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace rv {
using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

// A screen rectangle in pixels of the 1280x720 reference screen: x, y from the top left.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
    bool contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

inline Quat yaw_degrees(float deg) { return glm::angleAxis(glm::radians(deg), Vec3(0, 1, 0)); }

// Sides. The renderer draws right-handed: looking along +Z with Y up, the picture's right is -X. So an
// object seen from behind has its right on its local -X, and a positive yaw (+Z towards +X) turns it to
// the left of the picture. Everything that works out a side (steering, the autopilot, the minimap, the
// cameras, lanes) asks these two, never its own axis.
inline constexpr Vec3 kLocalRight{-1, 0, 0};
// The right of a heading on the ground, as the picture shows it; a zero heading gives zero.
inline Vec3 right_of_heading(Vec3 forward) {
    const Vec3 r{-forward.z, 0, forward.x};
    const float len = glm::length(r);
    return len > 1e-6f ? r / len : Vec3(0);
}
// A yaw of this sign turns a heading towards its right.
inline constexpr float kRightTurnYawSign = -1.0f;
}  // namespace rv
