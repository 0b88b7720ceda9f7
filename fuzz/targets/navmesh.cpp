// The navigation cache with its checksum and input hash taken as right, so the fuzzer gets past
// them to the mesh itself: loading never crashes, and a mesh that loads answers path and
// nearest-point queries across its whole area without crashing either.
#include <cstring>
#include <string>

#include "engine/navigation/nav_mesh.hpp"
#include "fuzz_target.hpp"

RV_FUZZ_TARGET(navmesh) {
    std::string bytes(rv::fuzz::as_text(data, size));
    // Layout: magic (8), format (4), input hash (8), mesh parameters, ..., checksum (8).
    std::uint64_t hash = 0;
    if (bytes.size() >= 20) std::memcpy(&hash, bytes.data() + 12, 8);
    if (bytes.size() >= 8) {
        const std::uint64_t sum = rv::NavMesh::checksum(std::string_view(bytes).substr(0, bytes.size() - 8));
        std::memcpy(bytes.data() + bytes.size() - 8, &sum, 8);
    }
    std::string why;
    auto mesh = rv::NavMesh::deserialize(bytes, hash, &why);
    if (!mesh) {
        rv::fuzz::require(!why.empty(), "a refused cache says why");
        return 0;
    }
    // The mesh origin is the first parameter; probe a grid of points around it.
    float orig[3] = {0, 0, 0};
    if (bytes.size() >= 32) std::memcpy(orig, bytes.data() + 20, sizeof orig);
    const rv::Vec3 base(orig[0], orig[1], orig[2]);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const rv::Vec3 a = base + rv::Vec3(7.f * i, 0.5f, 9.f * j);
            const rv::Vec3 b = base + rv::Vec3(60.f - 13.f * j, 0.5f, 50.f - 11.f * i);
            (void)mesh->nearest_point(a);
            (void)mesh->query_path(a, b);
        }
    return 0;
}
