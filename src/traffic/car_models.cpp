/*
 * Builds each vehicle from coloured boxes and drums, sized by its kind and painted from one table.
 * A private builder chooses the parts by kind and returns plain geometry. One public way in hands
 * that geometry straight back, the other copies it into a generated mesh, publishes it and returns
 * its name. The names and the lock around the lookup keep each combination from being built again
 * while the mesh library still holds it.
 */
#include "traffic/car_models.hpp"

#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "engine/mesh_library.hpp"
#include "engine/render/mesh_data.hpp"

namespace rv::traffic {
namespace {

const Color kPaint[kPaints] = {{0.78f, 0.13f, 0.11f, 1}, {0.16f, 0.32f, 0.68f, 1}, {0.92f, 0.92f, 0.90f, 1},
                               {0.18f, 0.19f, 0.21f, 1}, {0.93f, 0.72f, 0.14f, 1}, {0.28f, 0.52f, 0.34f, 1}};
const Color kGlass{0.10f, 0.13f, 0.17f, 1}, kTyre{0.06f, 0.06f, 0.06f, 1}, kHub{0.62f, 0.63f, 0.65f, 1};
const Color kHead{1.0f, 0.96f, 0.80f, 1}, kTail{0.75f, 0.05f, 0.04f, 1}, kTrim{0.12f, 0.12f, 0.13f, 1};

// The colour goes into the part itself, so differently coloured parts can share one mesh.
void box(MeshData& m, Vec3 size, Vec3 centre, Color c) {
    m.append(make_box(size, c), glm::translate(Mat4(1.0f), centre));
}

// Wheels as six-sided drums with a hub: round enough at a car's size on screen, a tenth of the
// triangles of a smooth cylinder (the city draws a few hundred cars).
void wheels(MeshData& m, float track, float radius, float width, std::initializer_list<float> axles) {
    for (float z : axles)
        for (float side : {-1.0f, 1.0f}) {
            // The turn about Z applies before the shift and lays the drum's axis across the car.
            // Its centre sits one radius up, so the wheel touches y = 0, the ground the model
            // stands on.
            const Mat4 at = glm::translate(Mat4(1.0f), Vec3(side * track * 0.5f, radius, z)) *
                            glm::rotate(Mat4(1.0f), glm::radians(90.0f), Vec3(0, 0, 1));
            m.append(make_cylinder(radius, width, 6, kTyre), at);
            box(m, {0.02f, radius, radius}, {side * (track * 0.5f + width * 0.5f), radius, z}, kHub);
        }
}

void lamps(MeshData& m, float width, float length, float y) {
    for (float side : {-1.0f, 1.0f}) {
        // The lamp's centre lies 0.01 beyond the body's end, so its 0.05 depth leaves 0.035
        // showing in front of the paint.
        box(m, {0.35f, 0.14f, 0.05f}, {side * (width * 0.5f - 0.3f), y, length * 0.5f + 0.01f}, kHead);
        box(m, {0.30f, 0.14f, 0.05f}, {side * (width * 0.5f - 0.3f), y, -length * 0.5f - 0.01f}, kTail);
    }
}

MeshData model(CarKind kind, Color paint) {
    MeshData m;
    // Length and width come from car_size, while the heights below are fixed numbers: a longer
    // kind stretches but does not grow taller.
    const CarSize s = car_size(kind);
    const float L = s.length, W = s.width;
    switch (kind) {
        case CarKind::Car: {
            // Body, a cabin set back with its glass, bumpers.
            box(m, {W, 0.62f, L}, {0, 0.63f, 0}, paint);
            // The parts stack by height: the body ends at 0.63 + 0.31 = 0.94, where the glass
            // begins, and the roof at 1.43 overlaps the glass top at 1.44, leaving no gap.
            box(m, {W - 0.12f, 0.5f, L * 0.5f}, {0, 1.19f, -0.15f}, kGlass);
            box(m, {W - 0.2f, 0.06f, L * 0.46f}, {0, 1.46f, -0.15f}, paint);
            box(m, {W + 0.04f, 0.18f, 0.2f}, {0, 0.42f, L * 0.5f}, kTrim);
            box(m, {W + 0.04f, 0.18f, 0.2f}, {0, 0.42f, -L * 0.5f}, kTrim);
            lamps(m, W, L, 0.75f);
            wheels(m, W - 0.1f, 0.33f, 0.24f, {L * 0.32f, -L * 0.32f});
            break;
        }
        case CarKind::Van: {
            // A short bonnet, a tall box behind a wide windscreen.
            box(m, {W, 0.7f, L}, {0, 0.7f, 0}, paint);
            // The box runs from the tail at -0.5 L to 0.28 L, which leaves 0.22 L for the bonnet
            // and puts the windscreen below at 0.28 L.
            box(m, {W, 1.15f, L * 0.78f}, {0, 1.62f, -L * 0.11f}, paint);
            box(m, {W + 0.02f, 0.55f, 0.9f}, {0, 1.5f, L * 0.5f - 1.25f}, kGlass);
            box(m, {W - 0.1f, 0.5f, 0.06f}, {0, 1.5f, L * 0.28f + 0.02f}, kGlass);
            box(m, {W + 0.04f, 0.2f, 0.2f}, {0, 0.45f, L * 0.5f}, kTrim);
            lamps(m, W, L, 0.85f);
            wheels(m, W - 0.1f, 0.36f, 0.26f, {L * 0.33f, -L * 0.33f});
            break;
        }
        case CarKind::Bus: {
            // A long box with a band of windows along its sides and a white roof.
            box(m, {W, 2.3f, L}, {0, 1.55f, 0}, paint);
            // The band is 0.02 wider than the body, so 0.01 of glass stands out on each side
            // instead of lying inside the paint.
            box(m, {W + 0.02f, 0.95f, L - 1.4f}, {0, 1.95f, -0.2f}, kGlass);
            box(m, {W - 0.1f, 1.2f, 0.06f}, {0, 1.85f, L * 0.5f + 0.01f}, kGlass);
            box(m, {W - 0.1f, 0.2f, L - 0.3f}, {0, 2.8f, 0}, {0.92f, 0.92f, 0.90f, 1});
            lamps(m, W, L, 0.7f);
            wheels(m, W - 0.15f, 0.5f, 0.3f, {L * 0.32f, -L * 0.3f});
            break;
        }
    }
    return m;
}

}  // namespace

MeshData car_model(CarKind kind, int paint) {
    // Brings any number into the table, negative ones too: -1 gives 5 and 7 gives 1.
    paint = ((paint % kPaints) + kPaints) % kPaints;
    return model(kind, kPaint[paint]);
}

std::string car_mesh(CarKind kind, int paint) {
    paint = ((paint % kPaints) + kPaints) % kPaints;
    // A bus keeps to the city's own livery and its white.
    if (kind == CarKind::Bus) paint = paint % 2 == 0 ? 4 : 1;
    // Built from the final paint, so every request that ends in the same paint shares one mesh.
    const std::string name = fmt::format("traffic:{}:{}:v2", int(kind), paint);
    static std::mutex mutex;
    // Held from the lookup to the publishing, so two threads asking for the same new mesh cannot
    // both build it.
    std::lock_guard<std::mutex> lock(mutex);
    if (!find_generated_mesh(name)) {
        const MeshData m = model(kind, kPaint[paint]);
        auto g = std::make_shared<GeneratedMesh>();
        g->positions = m.positions;
        g->normals = m.normals;
        g->colors = m.colors;
        g->indices = m.indices;
        publish_mesh(name, std::move(g));
    }
    return name;
}

}  // namespace rv::traffic
