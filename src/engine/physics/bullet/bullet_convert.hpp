/*
 * Copies vectors and rotations component by component, with no change of axes or units, and builds
 * rigid transforms, which carry no scale.
 */
#pragma once
// Conversions between the engine's math types and Bullet's.
#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "engine/math.hpp"

namespace rv::bullet {

inline btVector3 to_bt(Vec3 v) {
    return btVector3(v.x, v.y, v.z);
}
inline Vec3 to_rv(const btVector3& v) {
    return Vec3(v.x(), v.y(), v.z());
}
inline btQuaternion to_bt(Quat q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}
// Quat takes w first while btQuaternion takes it last.
inline Quat to_rv(const btQuaternion& q) {
    return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform to_bt(Vec3 position, Quat rotation) {
    return btTransform(to_bt(rotation), to_bt(position));
}
inline btTransform translation(const btVector3& v) {
    return btTransform(btQuaternion::getIdentity(), v);
}
// Worked out from the basis matrix, so the sign may differ from the quaternion that was put in.
inline Quat rotation_of(const btTransform& t) {
    btQuaternion q;
    t.getBasis().getRotation(q);
    return to_rv(q);
}

}  // namespace rv::bullet
