#pragma once
namespace rv {
// Registers every component type, enumeration and record of the engine and the game, once.
void register_all_types();
}  // namespace rv
