#pragma once
// What the people look like: a few builds and clothing colours, legs and arms that swing with their
// pace, a hop when they jump clear. All of them go into one mesh (one draw for the whole crowd).
#include <vector>

#include "engine/mesh_library.hpp"
#include "people/people.hpp"

namespace rv::people {

// Triangles per person, for the notes and the benchmark.
inline constexpr int kBoxesPerPerson = 7;

// Replaces `out`'s contents with every person, in world coordinates, coloured per vertex.
void build_people_mesh(const std::vector<Person>& people, GeneratedMesh& out);

}  // namespace rv::people
