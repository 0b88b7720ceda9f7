#pragma once
// The game's sound clips by name, built from the recipes in one folder. A recipe that does not
// parse is reported in one line and left out: playing it is silence, its length is 0.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/sound_recipe.hpp"

namespace rv {

struct ClipData {
    std::string name;
    double length = 0;  // seconds
    bool loop = false;
    double rpm_pitch[2] = {1, 1};
    double rpm_volume[2] = {1, 1};
    int sample_rate = 0;                                // 0 when the samples were not rendered
    std::shared_ptr<const std::vector<float>> samples;  // mono; shared with voices still playing it
};

class ClipBank {
  public:
    // Reads every *.json in dir, in name order. sample_rate 0 keeps only names and lengths
    // (headless runs need no samples). Returns how many clips were added.
    int load_directory(const std::filesystem::path& dir, int sample_rate);

    // Adds (or replaces) one clip from a parsed recipe.
    void add(const SoundRecipe& recipe, int sample_rate);

    const ClipData* find(std::string_view name) const;
    double length(std::string_view name) const;  // 0 for a clip that does not exist
    std::vector<std::string> names() const;
    size_t size() const { return clips_.size(); }

  private:
    std::map<std::string, ClipData, std::less<>> clips_;
};

}  // namespace rv
