#pragma once
// Every component the engine itself provides, domain by domain (render, audio, UI, physics,
// navigation). The type list calls this once; tests that build scenes of engine components do too.
#include "engine/reflect.hpp"

namespace rv {

void register_engine_types(TypeRegistry& r);

}  // namespace rv
