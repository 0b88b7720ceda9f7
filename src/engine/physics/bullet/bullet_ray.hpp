#pragma once
// The closest-hit ray query shared by PhysicsWorld::raycast and the vehicles' wheels. It skips trigger
// volumes and one object (a chassis does not see itself), and filters by the layer of the collider
// hit, child by child inside compounds. Bodies made of boxes only (the ground, a city's buildings, the
// trucks) are tested exactly here, before Bullet would run its iterative cast on them.
#include <btBulletDynamicsCommon.h>

#include <cstdint>

namespace rv::bullet {

struct ColliderRec;
struct BodyRec;

class LayerRayCallback : public btCollisionWorld::RayResultCallback {
  public:
    LayerRayCallback(const btVector3& from, const btVector3& to, std::uint32_t layer_mask,
                     const btCollisionObject* skip);
    bool needsCollision(btBroadphaseProxy* proxy) const override;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override;

    btVector3 from, to;
    btVector3 hit_point{0, 0, 0};
    btVector3 hit_normal{0, 1, 0};
    const ColliderRec* collider = nullptr;
    int sub_index = 0;

  private:
    bool test_boxes(const btCollisionObject& obj, const BodyRec& body);

    std::uint32_t layer_mask_;
    const btCollisionObject* skip_;
};

// The collider behind a collision object and, for a compound, the index of its child.
const ColliderRec* resolve_collider(const btCollisionObject* obj, int child_index, int* sub_index);

}  // namespace rv::bullet
