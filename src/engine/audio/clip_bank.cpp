/*
 * Builds the table of sound clips by name from a folder of JSON recipes, rendering each to samples
 * when a sample rate is given. A bad recipe costs only its own clip: it is logged and loading goes
 * on.
 */
#include "engine/audio/clip_bank.hpp"

#include <algorithm>
#include <system_error>

#include "engine/atomic_file.hpp"
#include "engine/audio/synth.hpp"
#include "engine/log.hpp"

namespace rv {

int ClipBank::load_directory(const std::filesystem::path& dir, int sample_rate) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // The error_code forms report a failure through ec where the plain ones would throw.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".json") files.push_back(it->path());
    }
    if (ec) {
        log_warning("{}: cannot read the sound folder ({}); sounds are silent", dir.string(), ec.message());
        return 0;
    }
    // Directory order is unspecified. Sorting makes loading repeatable, which matters when two
    // recipes share a name, as add() lets the later one replace the earlier.
    std::sort(files.begin(), files.end());
    int added = 0;
    for (const auto& file : files) {
        std::string error;
        auto text = read_file(file, &error);
        if (!text) {
            log_warning("{}: cannot read the sound recipe ({}); the clip is silent", file.string(), error);
            continue;
        }
        auto recipe = parse_sound_recipe(*text, file.stem().string(), file.string(), &error);
        if (!recipe) {
            log_warning("{}; the clip is silent", error);
            continue;
        }
        add(*recipe, sample_rate);
        ++added;
    }
    return added;
}

void ClipBank::add(const SoundRecipe& recipe, int sample_rate) {
    ClipData clip;
    clip.name = recipe.name;
    clip.length = recipe.duration;
    clip.loop = recipe.loop;
    std::copy(std::begin(recipe.rpm_pitch), std::end(recipe.rpm_pitch), clip.rpm_pitch);
    std::copy(std::begin(recipe.rpm_volume), std::end(recipe.rpm_volume), clip.rpm_volume);
    // With a rate of 0 nothing is rendered, but the clip is still stored, so find() and length()
    // answer as usual; its sample pointer is not filled in.
    if (sample_rate > 0) {
        clip.sample_rate = sample_rate;
        clip.samples = std::make_shared<const std::vector<float>>(render_recipe(recipe, sample_rate));
    }
    clips_.insert_or_assign(recipe.name, std::move(clip));
}

const ClipData* ClipBank::find(std::string_view name) const {
    // Null means an unknown name. The pointer refers into the table, so adding a clip of the same
    // name changes what it points at.
    auto it = clips_.find(name);
    return it == clips_.end() ? nullptr : &it->second;
}

double ClipBank::length(std::string_view name) const {
    const ClipData* clip = find(name);
    return clip ? clip->length : 0.0;
}

std::vector<std::string> ClipBank::names() const {
    std::vector<std::string> out;
    for (const auto& [name, clip] : clips_) out.push_back(name);
    return out;
}

}  // namespace rv
