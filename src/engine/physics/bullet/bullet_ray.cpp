#include "engine/physics/bullet/bullet_ray.hpp"

#include <algorithm>

#include "engine/physics/bullet/bullet_world.hpp"

namespace rv::bullet {

const ColliderRec* resolve_collider(const btCollisionObject* obj, int child_index, int* sub_index) {
    *sub_index = 0;
    if (!obj) return nullptr;
    if (obj->getUserIndex() == kSatelliteObject)
        return static_cast<const ColliderRec*>(obj->getUserPointer());
    if (obj->getUserIndex() != kBodyObject) return nullptr;
    const auto* b = static_cast<const BodyRec*>(obj->getUserPointer());
    if (child_index < 0 || child_index >= static_cast<int>(b->children.size())) return nullptr;
    *sub_index = b->children[child_index].sub_index;
    return b->children[child_index].collider;
}

namespace {

// Bullet finds ray hits on convex shapes by an iterative cast whose error grows with the shape's size
// (centimetres on a kilometre-wide ground box). Boxes get the exact slab test instead; the iterative
// hit still decides that there is one.
bool exact_box_hit(const btVector3& from, const btVector3& to, const btTransform& box, const btVector3& half,
                   btScalar* fraction, btVector3* normal) {
    const btTransform inv = box.inverse();
    const btVector3 o = inv(from);
    const btVector3 d = inv.getBasis() * (to - from);
    btScalar t_min = -BT_LARGE_FLOAT, t_max = BT_LARGE_FLOAT;
    int axis = -1;
    btScalar sign = 1;
    for (int i = 0; i < 3; ++i) {
        if (btFabs(d[i]) < btScalar(1e-12)) {
            if (o[i] < -half[i] || o[i] > half[i]) return false;
            continue;
        }
        btScalar t1 = (-half[i] - o[i]) / d[i], t2 = (half[i] - o[i]) / d[i];
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > t_min) {
            t_min = t1;
            axis = i;
            sign = d[i] > 0 ? -1 : 1;
        }
        t_max = std::min(t_max, t2);
    }
    if (axis < 0 || t_min > t_max || t_min < 0 || t_min > 1) return false;
    btVector3 n(0, 0, 0);
    n[axis] = sign;
    *fraction = t_min;
    *normal = box.getBasis() * n;
    return true;
}

}  // namespace

LayerRayCallback::LayerRayCallback(const btVector3& f, const btVector3& t, std::uint32_t layer_mask,
                                   const btCollisionObject* skip)
    : from(f), to(t), layer_mask_(layer_mask), skip_(skip) {}

bool LayerRayCallback::needsCollision(btBroadphaseProxy* proxy) const {
    const auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (obj == skip_ || !obj->hasContactResponse()) return false;
    return (static_cast<std::uint32_t>(proxy->m_collisionFilterGroup) & layer_mask_) != 0;
}

btScalar LayerRayCallback::addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) {
    // Compound children come with their index in m_triangleIndex and part -1; mesh triangles are never
    // compound children here (meshes are separate objects), so the two cannot be confused.
    int child = -1;
    if (r.m_localShapeInfo && r.m_localShapeInfo->m_shapePart == -1)
        child = r.m_localShapeInfo->m_triangleIndex;
    int sub = 0;
    const ColliderRec* c = resolve_collider(r.m_collisionObject, child, &sub);
    if (c && (c->is_trigger || (LayerMatrix::bit(c->layer) & layer_mask_) == 0)) return m_closestHitFraction;
    btScalar fraction = r.m_hitFraction;
    btVector3 normal = normal_in_world
                           ? r.m_hitNormalLocal
                           : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    const btCollisionShape* shape = r.m_collisionObject->getCollisionShape();
    if (c && c->shape == ShapeType::Box && child >= 0 && shape->isCompound()) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        const auto* box = static_cast<const btBoxShape*>(compound->getChildShape(child));
        exact_box_hit(from, to, r.m_collisionObject->getWorldTransform() * compound->getChildTransform(child),
                      box->getHalfExtentsWithMargin(), &fraction, &normal);
    }
    if (fraction > m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = fraction;
    m_collisionObject = r.m_collisionObject;
    hit_normal = normal;
    hit_point.setInterpolate3(from, to, fraction);
    collider = c;
    sub_index = sub;
    return r.m_hitFraction;
}

}  // namespace rv::bullet
