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
// (centimetres on a kilometre-wide ground box), and which is the most of a wheel's cost. Boxes get the
// exact slab test instead. Like Bullet's cast, it does not see a box from inside.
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

// Whether the segment o + t d, t in [0, t_max], meets the box (lo, hi); inv_d is 1 / d per axis (a huge
// number where d is 0, so that a segment parallel to a slab is inside it or outside it throughout).
bool segment_meets_aabb(const btVector3& o, const btVector3& inv_d, const btVector3& lo, const btVector3& hi,
                        btScalar t_max) {
    btScalar t0 = 0, t1 = t_max;
    for (int i = 0; i < 3; ++i) {
        btScalar a = (lo[i] - o[i]) * inv_d[i], b = (hi[i] - o[i]) * inv_d[i];
        if (a > b) std::swap(a, b);
        if (a > t0) t0 = a;
        if (b < t1) t1 = b;
        if (t0 > t1) return false;
    }
    return true;
}

}  // namespace

LayerRayCallback::LayerRayCallback(const btVector3& f, const btVector3& t, std::uint32_t layer_mask,
                                   const btCollisionObject* skip)
    : from(f), to(t), layer_mask_(layer_mask), skip_(skip) {}

bool LayerRayCallback::needsCollision(btBroadphaseProxy* proxy) const {
    const auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (obj == skip_ || !obj->hasContactResponse()) return false;
    if ((static_cast<std::uint32_t>(proxy->m_collisionFilterGroup) & layer_mask_) == 0) return false;
    if (obj->getUserIndex() == kBodyObject) {
        const auto* b = static_cast<const BodyRec*>(obj->getUserPointer());
        // Bullet asks here before it tests an object; the callback is never a const object.
        if (b->all_boxes && obj->getCollisionShape()->isCompound())
            return const_cast<LayerRayCallback*>(this)->test_boxes(*obj, *b);
    }
    return true;
}

bool LayerRayCallback::test_boxes(const btCollisionObject& obj, const BodyRec& body) {
    const auto* compound = static_cast<const btCompoundShape*>(obj.getCollisionShape());
    const btTransform& world = obj.getWorldTransform();
    const btTransform inv = world.inverse();
    const btVector3 lf = inv(from), lt = inv(to);
    const btVector3 d = lt - lf;
    const btVector3 inv_d(d.x() != 0 ? 1 / d.x() : BT_LARGE_FLOAT, d.y() != 0 ? 1 / d.y() : BT_LARGE_FLOAT,
                          d.z() != 0 ? 1 / d.z() : BT_LARGE_FLOAT);
    btScalar best = m_closestHitFraction;
    btVector3 best_normal(0, 1, 0);
    int best_child = -1;
    auto test = [&](int i) {
        const ColliderRec* c = body.children[static_cast<std::size_t>(i)].collider;
        if ((LayerMatrix::bit(c->layer) & layer_mask_) == 0) return;
        const auto* box = static_cast<const btBoxShape*>(compound->getChildShape(i));
        btScalar fraction;
        btVector3 normal;
        if (exact_box_hit(lf, lt, compound->getChildTransform(i), box->getHalfExtentsWithMargin(), &fraction,
                          &normal) &&
            fraction < best) {
            best = fraction;
            best_normal = normal;
            best_child = i;
        }
    };
    const btDbvt* tree = compound->getDynamicAabbTree();
    if (tree && tree->m_root) {
        const btDbvtNode* stack[128];
        int top = 0;
        stack[top++] = tree->m_root;
        while (top > 0) {
            const btDbvtNode* n = stack[--top];
            if (!segment_meets_aabb(lf, inv_d, n->volume.Mins(), n->volume.Maxs(), best)) continue;
            if (n->isleaf()) {
                test(n->dataAsInt);
            } else if (top + 2 <= 128) {
                stack[top++] = n->childs[0];
                stack[top++] = n->childs[1];
            } else {
                return true;  // deeper than any tree of ours: Bullet's own walk takes it
            }
        }
    } else {
        for (int i = 0; i < compound->getNumChildShapes(); ++i) test(i);
    }
    if (best_child >= 0) {
        m_closestHitFraction = best;
        m_collisionObject = &obj;
        hit_normal = world.getBasis() * best_normal;
        hit_point.setInterpolate3(from, to, best);
        collider = body.children[static_cast<std::size_t>(best_child)].collider;
        sub_index = body.children[static_cast<std::size_t>(best_child)].sub_index;
    }
    return false;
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
