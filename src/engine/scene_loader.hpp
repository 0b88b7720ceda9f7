#pragma once
// Scene files: JSON in assets/scenes/. A file is checked fully before anything is built; every problem
// is one line "FILE: JSON-PATH: what is wrong", and a file with any problem never starts.
//
//   { "templates": {"Name": OBJECT, ...}, "include": ["templates/trucks.json"], "objects": [OBJECT, ...] }
//   OBJECT: { "name": "Truck", "active": true, "tag": "Player", "layer": 8,
//             "position": [x,y,z], "rotation": [pitch,yaw,roll] (degrees), "scale": [x,y,z],
//             "template": "Name", "override": {"Child/Path:Type": {"field": value}},
//             "components": [{"type": "Camera", "enabled": true, "field": value, ...}],
//             "children": [OBJECT, ...] }
//   References are object paths: "/Root/Child" from the scene's top, "./Child" from the object that
//   holds the field. A reference in a free-form value (a bound operation's argument) is {"ref": PATH}.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/math.hpp"
#include "engine/value.hpp"

namespace rv {

class Scene;
class SceneObject;
struct TypeInfo;
struct FieldInfo;
struct FieldType;

struct ComponentSpec {
    const TypeInfo* type = nullptr;
    bool enabled = true;
    std::vector<std::pair<const FieldInfo*, Value>> fields;  // references still as paths
};

struct ObjectSpec {
    std::string name;
    bool active = true;
    std::string tag;
    int layer = 0;
    Vec3 position{0};
    Quat rotation{1, 0, 0, 0};
    Vec3 scale{1};
    std::vector<ComponentSpec> components;
    std::vector<ObjectSpec> children;
};

struct SceneData {
    std::string name;
    int build_index = 0;
    std::filesystem::path file;
    std::vector<ObjectSpec> roots;
};

// Reads, parses and checks a scene file (safe off the main thread). Problems are logged, one line
// each; the result is null when there were any.
std::shared_ptr<SceneData> load_scene_file(const std::filesystem::path& file, const std::string& name, int index,
                                           std::atomic<float>* progress = nullptr);
// The same from text (tests); `file` names it in messages.
std::shared_ptr<SceneData> parse_scene_text(const std::string& text, const std::string& file, const std::string& name,
                                            int index, std::vector<std::string>* problems = nullptr,
                                            const std::filesystem::path& include_dir = {});

// A key of a scene object that brings in generated children ({"name": "City", "city": "city/city.json"}).
// The expander reads the key's value (file names relative to the assets folder), appends whole objects
// to `children` and reports each problem as a whole line. Expansion happens while the file is checked,
// so the generated objects can be referenced by path like any other. Register before loading scenes.
using ObjectExpander = std::function<void(const nlohmann::json& value, const std::filesystem::path& assets_dir,
                                          nlohmann::json& children, std::vector<std::string>& problems)>;
void register_object_expander(const std::string& key, ObjectExpander expander);

// Builds the objects into the scene (main thread), sets every field, resolves references. No hook runs.
bool instantiate_scene(const SceneData& data, Scene& scene);

// Converts a JSON value to a field value; references stay as paths (Value::Type::Ref with `s` set).
// Returns an empty string or what is wrong.
std::string json_to_value(const FieldType& type, const nlohmann::json& j, Value& out);
// Resolves the paths in a converted value against the live objects ("./" from `holder`).
std::string resolve_refs(const FieldType& type, Value& v, SceneObject* holder);

}  // namespace rv
