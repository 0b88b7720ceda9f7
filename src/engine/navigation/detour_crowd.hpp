#pragma once
// The crowd of the navigation service: Detour's crowd over a baked mesh (the walkways'), which it
// shares, so the crowd stays usable when the service moves on to another scene's mesh.
#include <memory>

#include "engine/navigation/crowd.hpp"
#include "engine/navigation/nav_mesh.hpp"

namespace rv {

// Null when the mesh is empty or Detour refuses the crowd.
std::unique_ptr<Crowd> make_detour_crowd(std::shared_ptr<const NavMesh> mesh, int capacity);

}  // namespace rv
