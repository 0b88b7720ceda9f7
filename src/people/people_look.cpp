/*
 * Turns each person's state into seven coloured boxes: two legs, a torso, two arms, a head and
 * hair. build_people_mesh works out a pose from position, yaw, stride, velocity and hop, and box()
 * appends each part, already in world space, to one shared mesh. Nothing is kept between calls, so
 * the same people give the same mesh, and a person's looks stay put as long as their build, top,
 * legs and skin numbers do.
 */
#include "people/people_look.hpp"

#include <cmath>

namespace rv::people {

namespace {

constexpr Color kTops[] = {{0.78f, 0.16f, 0.14f, 1}, {0.16f, 0.32f, 0.66f, 1}, {0.92f, 0.88f, 0.80f, 1},
                           {0.20f, 0.52f, 0.30f, 1}, {0.95f, 0.70f, 0.15f, 1}, {0.36f, 0.36f, 0.40f, 1},
                           {0.55f, 0.25f, 0.55f, 1}, {0.12f, 0.55f, 0.62f, 1}};
constexpr Color kLegs[] = {{0.14f, 0.17f, 0.30f, 1}, {0.20f, 0.20f, 0.22f, 1}, {0.45f, 0.38f, 0.28f, 1},
                           {0.30f, 0.36f, 0.52f, 1}};
constexpr Color kSkins[] = {{0.96f, 0.80f, 0.66f, 1}, {0.84f, 0.64f, 0.48f, 1}, {0.62f, 0.43f, 0.30f, 1},
                            {0.42f, 0.28f, 0.19f, 1}};
constexpr Color kHair[] = {{0.12f, 0.09f, 0.07f, 1}, {0.45f, 0.30f, 0.15f, 1}, {0.80f, 0.66f, 0.40f, 1},
                           {0.55f, 0.55f, 0.55f, 1}};

struct Build {
    float height, width;  // m, scale across
};
constexpr Build kBuilds[] = {{1.62f, 0.88f}, {1.74f, 1.0f}, {1.84f, 1.14f}};

// One box of `size` whose centre is at `m` * origin, its faces lit by their turned normals.
void box(GeneratedMesh& out, const Mat4& m, Vec3 size, Color c) {
    const Vec3 h = size * 0.5f;
    static const Vec3 kNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Right for normals only while `m` holds just rotation and translation; sizes come in through
    // `size`, not as a scale in `m`.
    const glm::mat3 turn(m);
    for (const Vec3& n : kNormals) {
        // Two axes across the face, ordered so the face winds counter-clockwise seen from outside.
        const Vec3 u = std::abs(n.y) > 0.5f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
        const Vec3 v = glm::cross(n, u);
        // Each face gets four vertices of its own, since corners shared between faces could not
        // carry flat normals.
        const auto base = static_cast<std::uint32_t>(out.positions.size());
        const Vec3 centre = n * h;
        const Vec3 du = u * h, dv = v * h;
        for (const Vec3& corner : {centre - du - dv, centre - du + dv, centre + du + dv, centre + du - dv}) {
            out.positions.push_back(Vec3(m * Vec4(corner, 1)));
            out.normals.push_back(glm::normalize(turn * n));
            out.colors.push_back(c);
        }
        // u x v equals n, so the corners as pushed run clockwise from outside; taking 0, 2, 1 and
        // 0, 3, 2 turns both triangles counter-clockwise.
        out.indices.insert(out.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
}

}  // namespace

void build_people_mesh(const std::vector<Person>& people, GeneratedMesh& out) {
    // box() appends and numbers its vertices from positions.size(), so leftovers would stay in the
    // mesh. uvs and layers remain empty.
    out.positions.clear();
    out.normals.clear();
    out.colors.clear();
    out.uvs.clear();
    out.layers.clear();
    out.indices.clear();
    // 24 is 6 faces of 4 vertices, and the 36 below is 6 faces of 2 triangles.
    const std::size_t verts = people.size() * kBoxesPerPerson * 24;
    out.positions.reserve(verts);
    out.normals.reserve(verts);
    out.colors.reserve(verts);
    out.indices.reserve(people.size() * kBoxesPerPerson * 36);
    for (const Person& p : people) {
        // The divisors here and below are the table lengths: an entry added to a table is not
        // picked until its divisor grows too.
        const Build& b = kBuilds[p.build % 3];
        const float H = b.height, W = b.width;
        Vec3 at = p.position;
        if (p.hop > 0) {
            // Half a second's leap from where they stood, in an arc.
            const float f = 1.0f - p.hop / 0.45f;
            // hop is the time left, at most 0.45: 0.45 gives f = 0 at hop_from, 0.225 gives 0.5 at
            // the top of the arc, and near 0 it lands on position.
            at = glm::mix(p.hop_from, p.position, f);
            at.y += std::sin(f * 3.14159265f) * 0.55f;
        }
        const float speed = std::sqrt(p.velocity.x * p.velocity.x + p.velocity.z * p.velocity.z);
        // Radians, growing with pace up to the cap at 2.2 m/s; someone standing gets 0 and
        // straight limbs, whatever their stride.
        const float swing = std::sin(p.stride) * std::min(0.55f, 0.25f * speed);
        const Mat4 root = glm::rotate(glm::translate(Mat4(1), at), p.yaw, Vec3(0, 1, 0));
        const float leg = H * 0.47f, torso = H * 0.33f, head = H * 0.13f;
        const Color top = kTops[p.top % 8], legs = kLegs[p.legs % 4], skin = kSkins[p.skin % 4];
        // Legs swing about the hips, opposite each other.
        for (float side : {-1.0f, 1.0f}) {
            const Mat4 hip = glm::rotate(glm::translate(root, Vec3(side * 0.1f * W, leg, 0)), side * swing,
                                         Vec3(1, 0, 0));
            // Hung half its length below the hip, so the leg turns about its top end and, at rest,
            // its foot is at the root's height.
            box(out, glm::translate(hip, Vec3(0, -leg * 0.5f, 0)), {0.15f * W, leg, 0.17f}, legs);
        }
        box(out, glm::translate(root, Vec3(0, leg + torso * 0.5f, 0)), {0.40f * W, torso, 0.24f * W}, top);
        // Arms swing against the legs.
        for (float side : {-1.0f, 1.0f}) {
            const Mat4 shoulder = glm::rotate(
                glm::translate(root, Vec3(side * 0.26f * W, leg + torso * 0.95f, 0)), -side * swing * 0.8f,
                Vec3(1, 0, 0));
            box(out, glm::translate(shoulder, Vec3(0, -torso * 0.45f, 0)), {0.10f * W, torso * 0.9f, 0.12f},
                top);
        }
        box(out, glm::translate(root, Vec3(0, leg + torso + head * 0.55f, 0)), {0.20f, head, 0.22f}, skin);
        // 1 cm wider than the head on each side, so their faces don't coincide and flicker; the
        // shift back leaves the face clear at +z. The colour is derived: skin 3 with top 6 gives 9
        // % 4 = 1.
        box(out, glm::translate(root, Vec3(0, leg + torso + head * 1.05f, -0.02f)), {0.22f, head * 0.3f, 0.24f},
            kHair[(p.skin + p.top) % 4]);
    }
}

}  // namespace rv::people
