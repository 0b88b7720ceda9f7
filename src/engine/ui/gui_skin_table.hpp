#pragma once
// The immediate-mode GUI's skins by name, as a component's `customSkin` names them. A skin file lists
// each skin by what it changes from the default look; everything it leaves out stays the default.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "engine/ui/ui_style.hpp"

namespace rv {

class GuiSkinTable {
  public:
    // Reads {"skins": {"NAME": {FIELD: VALUE, ...}, ...}}. A missing file leaves only the default skin;
    // each bad entry is reported with the file and its place and skipped. False if anything was bad.
    bool load(const std::filesystem::path& file);
    // Parses the text of a skin file; `file` names it in messages.
    bool parse(const std::string& text, const std::string& file);

    // The skin of that name; the default for an empty name, and for an unknown one (said once per name).
    const GuiSkin& get(const std::string& name) const;
    bool has(const std::string& name) const { return skins_.count(name) != 0; }
    size_t size() const { return skins_.size(); }

  private:
    GuiSkin default_;
    std::map<std::string, GuiSkin> skins_;
    mutable std::set<std::string> reported_;
};

}  // namespace rv
