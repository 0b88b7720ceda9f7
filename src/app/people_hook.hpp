#pragma once
// Where the people come into the game: once a scene is built, a level's scene with walkways gets as
// many people as the traffic option asks for ("off": nobody, and the scene is exactly as without them).
namespace rv {

class Engine;

void add_people_to_scene(Engine& engine);

}  // namespace rv
