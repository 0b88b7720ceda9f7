#pragma once
// The offline synthesizer: turns a SoundRecipe into mono float samples. Rendering is deterministic
// (noise is seeded per layer), so a clip sounds the same on every run and machine.
#include <vector>

#include "engine/audio/sound_recipe.hpp"

namespace rv {

// Number of samples a clip of this duration has at this rate.
int clip_sample_count(double duration, int sample_rate);

// Renders exactly clip_sample_count(recipe.duration, sample_rate) samples, each within -1..1.
// A loop's last sample runs into its first without a click.
std::vector<float> render_recipe(const SoundRecipe& recipe, int sample_rate);

}  // namespace rv
