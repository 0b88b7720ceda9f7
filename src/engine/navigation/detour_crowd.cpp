/*
 * Puts Detour's crowd behind the Crowd interface. The factory at the end checks the mesh and the
 * memory, sets up the crowd and its avoidance profile, and hands it to an adapter whose ids are
 * Detour's own agent indices. New agents and targets are first snapped to the mesh, and step then
 * moves everyone. Besides the crowd's own query the adapter keeps a second one for looking up
 * points, which uses the mesh's filter.
 */
#include "engine/navigation/detour_crowd.hpp"

#include <DetourCrowd.h>

#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "engine/navigation/nav_mesh_impl.hpp"

namespace rv {

namespace {

// Memory from dtAllocCrowd has to go back through dtFreeCrowd, not delete.
struct CrowdDeleter {
    void operator()(dtCrowd* c) const { dtFreeCrowd(c); }
};

// Detour draws its random points through a plain function: the caller's source, for this thread.
thread_local const std::function<float()>* g_draw = nullptr;
// Detour expects numbers in [0, 1), so a 1.0 from the caller becomes 0.99999. Without a source it
// gets the middle value.
float draw_number() {
    const float v = g_draw ? (*g_draw)() : 0.5f;
    return std::clamp(v, 0.0f, 0.99999f);
}

// The largest walker a crowd is made for: it bounds Detour's neighbour search.
constexpr float kMaxAgentRadius = 0.6f;

class DetourCrowd : public Crowd {
  public:
    DetourCrowd(std::shared_ptr<const NavMesh> mesh, std::unique_ptr<dtCrowd, CrowdDeleter> crowd, int capacity)
        : mesh_(std::move(mesh)), crowd_(std::move(crowd)), capacity_(capacity) {
        // Without a working query random_point and nearest_point return false, and add_agent gives
        // -1 because it snaps through nearest_point. The mesh is read from mesh_, since the
        // parameter has been moved from by now.
        query_.reset(dtAllocNavMeshQuery());
        if (query_ && dtStatusFailed(query_->init(mesh_->impl()->mesh.get(), 256))) query_.reset();
    }

    int capacity() const override { return capacity_; }

    int add_agent(Vec3 at, const CrowdAgentParams& params) override {
        Vec3 p;
        // An agent may be asked for up to 2 m off the mesh along each axis and starts at the
        // snapped point. Detour itself returns -1 when all slots are taken.
        if (!nearest_point(at, 2.0f, &p)) return -1;
        dtCrowdAgentParams ap = to_detour(params);
        return crowd_->addAgent(&p.x, &ap);
    }

    void remove_agent(int id) override {
        if (active(id)) crowd_->removeAgent(id);
    }

    bool active(int id) const override {
        if (id < 0 || id >= capacity_) return false;
        const dtCrowdAgent* a = crowd_->getAgent(id);
        return a && a->active;
    }

    bool set_target(int id, Vec3 target) override {
        if (!active(id)) return false;
        // Half sizes of the search box. With no polygon inside it Detour still reports success and
        // leaves the reference at 0, so both are checked; on failure the agent keeps what it was
        // doing.
        const float ext[3] = {2.0f, 2.0f, 2.0f};
        dtPolyRef ref = 0;
        float nearest[3];
        if (dtStatusFailed(crowd_->getNavMeshQuery()->findNearestPoly(&target.x, ext, crowd_->getFilter(0),
                                                                        &ref, nearest)) ||
            ref == 0)
            return false;
        // True means the request was accepted; the route is worked out during later steps.
        return crowd_->requestMoveTarget(id, ref, nearest);
    }

    void set_velocity(int id, Vec3 velocity) override {
        if (!active(id)) return;
        const float v[3] = {velocity.x, 0.0f, velocity.z};
        crowd_->requestMoveVelocity(id, v);
    }

    void set_max_speed(int id, float speed) override {
        if (!active(id)) return;
        // Detour overwrites the whole parameter set, so the current one is copied and only the
        // speed changed.
        dtCrowdAgentParams p = crowd_->getAgent(id)->params;
        p.maxSpeed = speed;
        crowd_->updateAgentParameters(id, &p);
    }

    void step(float dt) override { crowd_->update(dt, nullptr); }

    Vec3 position(int id) const override {
        if (!active(id)) return Vec3(0);
        const float* p = crowd_->getAgent(id)->npos;
        return {p[0], p[1], p[2]};
    }

    Vec3 velocity(int id) const override {
        if (!active(id)) return Vec3(0);
        // The velocity the agent really has, after avoidance and the acceleration limit, not the
        // one asked for.
        const float* v = crowd_->getAgent(id)->vel;
        return {v[0], v[1], v[2]};
    }

    bool random_point(Vec3 centre, float radius, const std::function<float()>& draw, Vec3* out) override {
        if (!query_) return false;
        const NavMesh::Impl& impl = *mesh_->impl();
        Vec3 start;
        dtPolyRef start_ref = 0;
        // Detour's search spreads from a polygon to its neighbours, so the centre is first snapped
        // to one. The circle then lies around the snapped point, and only polygons connected to it
        // can be picked.
        const float ext[3] = {radius, 4.0f, radius};
        if (dtStatusFailed(query_->findNearestPoly(&centre.x, ext, &impl.filter, &start_ref, &start.x)) ||
            start_ref == 0)
            return false;
        // The callback takes no argument to carry the source, so the pointer is set just for this
        // call and cleared after it, as `draw` may not outlive the call.
        g_draw = &draw;
        dtPolyRef ref = 0;
        Vec3 p;
        const dtStatus s =
            query_->findRandomPointAroundCircle(start_ref, &start.x, radius, &impl.filter, draw_number, &ref, &p.x);
        g_draw = nullptr;
        if (dtStatusFailed(s) || ref == 0) return false;
        *out = p;
        return true;
    }

    bool nearest_point(Vec3 p, float reach, Vec3* out) override {
        if (!query_) return false;
        // The reach widens the box across the ground only; up and down it stays 2 m.
        const float ext[3] = {reach, 2.0f, reach};
        dtPolyRef ref = 0;
        Vec3 n;
        if (dtStatusFailed(query_->findNearestPoly(&p.x, ext, &mesh_->impl()->filter, &ref, &n.x)) || ref == 0)
            return false;
        *out = n;
        return true;
    }

  private:
    static dtCrowdAgentParams to_detour(const CrowdAgentParams& p) {
        dtCrowdAgentParams a{};
        a.radius = std::min(p.radius, kMaxAgentRadius);
        a.height = p.height;
        a.maxAcceleration = p.max_acceleration;
        a.maxSpeed = p.max_speed;
        // Both ranges grow with the capped radius: 0.3 m gives 3.6 m for neighbours and 9 m for
        // shortening the path, and the cap of 0.6 m gives 7.2 m and 18 m.
        a.collisionQueryRange = a.radius * 12.0f;
        a.pathOptimizationRange = a.radius * 30.0f;
        a.separationWeight = p.separation;
        a.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                        DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        // Profile 0 is the one make_detour_crowd adjusts, and filter 0 the one set_target searches
        // with.
        a.obstacleAvoidanceType = 0;
        a.queryFilterType = 0;
        return a;
    }

    // Declared before the crowd and the query so that it is destroyed after them: both keep raw
    // pointers into its Detour mesh.
    std::shared_ptr<const NavMesh> mesh_;
    std::unique_ptr<dtCrowd, CrowdDeleter> crowd_;
    std::unique_ptr<dtNavMeshQuery, DetourQueryDeleter> query_;
    int capacity_;
};

}  // namespace

// The memory check comes before Detour allocates anything; a crowd of 100 asks for 102,400 bytes
// on top of 2 MB.
std::unique_ptr<Crowd> make_detour_crowd(std::shared_ptr<const NavMesh> mesh, int capacity) {
    if (!mesh || mesh->empty() || !mesh->impl() || capacity <= 0) return nullptr;
    // The crowd's path queue and its own query each make node pools, which Detour asserts on when
    // they cannot be had: about 1 KB an agent, and a few hundred KB for the pools with room to spare.
    if (!detour_has_room(std::size_t(capacity) * 1024 + (2u << 20))) {
        log_warning("navigation: not enough memory for the walkways' crowd of {}", capacity);
        return nullptr;
    }
    std::unique_ptr<dtCrowd, CrowdDeleter> crowd(dtAllocCrowd());
    // This has to come before the profile is changed, because init fills the profiles with
    // defaults.
    if (!crowd || !crowd->init(capacity, kMaxAgentRadius, mesh->impl()->mesh.get())) {
        log_warning("navigation: the walkways' crowd of {} could not be made", capacity);
        return nullptr;
    }
    // Low-quality avoidance: people on a pavement need no more, and it is the cheapest.
    dtObstacleAvoidanceParams ap = *crowd->getObstacleAvoidanceParams(0);
    ap.velBias = 0.5f;
    // Velocities are sampled in five directions on two rings, in a single pass without refinement.
    ap.adaptiveDivs = 5;
    ap.adaptiveRings = 2;
    ap.adaptiveDepth = 1;
    crowd->setObstacleAvoidanceParams(0, &ap);
    return std::make_unique<DetourCrowd>(std::move(mesh), std::move(crowd), capacity);
}

}  // namespace rv
