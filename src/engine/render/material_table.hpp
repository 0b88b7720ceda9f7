#pragma once
// The named materials scenes refer to (MeshRenderer.material, PolylineRenderer.material), read from
// assets/materials.json. Every entry is checked; a bad one is logged with file and place and left out,
// and an unknown name falls back to a plain white lit material, so bad data never stops a frame.
#include <filesystem>
#include <map>
#include <string>

#include "engine/math.hpp"

namespace rv {

struct MaterialSpec {
    Color color{1, 1, 1, 1};
    std::string texture;  // a PNG under assets/textures/, or empty
    bool unlit = false;
    Color emissive{0, 0, 0, 1};
    bool transparent = false;
    bool double_sided = false;
};

class MaterialTable {
  public:
    // {"materials": {"asphalt": {"color": [r,g,b(,a)], "texture": "road.png", "unlit": false,
    //   "emissive": [r,g,b], "transparent": false, "double_sided": false}, ...}}
    // Returns the number of problems logged.
    int parse(const std::string& json_text, const std::string& file_label);
    // A missing file is one warning; the table stays empty and every name draws plain.
    int load(const std::filesystem::path& file);

    const MaterialSpec* find(const std::string& name) const;
    const std::map<std::string, MaterialSpec>& all() const { return specs_; }

  private:
    std::map<std::string, MaterialSpec> specs_;
};

}  // namespace rv
