#pragma once
// The definition of a scene as a scene file writes it, checked for everything that can be
// checked without building objects: the document's shape, names, sibling uniqueness, layers,
// component types and field names. Field values stay JSON until the loader reads them into
// components, because references can only be resolved once every object exists.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/math.h"
#include "engine/reflect/type_info.h"
#include "engine/scenefile/scene_source.h"

namespace skylatch {

struct FieldDef {
    const FieldInfo* field = nullptr;
    const nlohmann::json* value = nullptr;  ///< points into the SceneSource's document
    std::string path;
};

struct ComponentDef {
    const TypeInfo* type = nullptr;
    std::vector<FieldDef> fields;  ///< in file order
    std::string path;              ///< like "objects[0].components[1]"
};

struct ObjectDef {
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;
    bool active = true;
    Vec3 position;
    Vec3 rotation;  ///< local Euler angles, degrees
    Vec3 scale = Vec3::One();
    std::vector<ComponentDef> components;
    std::vector<ObjectDef> children;
    std::string path;  ///< like "objects[2].children[1]"
};

struct SceneDef {
    std::string name;
    /// Layer pairs whose colliders do not meet.
    std::vector<std::pair<int, int>> ignoredLayerPairs;
    bool queriesHitTriggers = true;
    std::vector<ObjectDef> objects;
    std::vector<ObjectDef> templates;
};

/// Reads and checks the definition; throws SceneFileError at the first fault in document order.
SceneDef ReadSceneDefinition(const SceneSource& source);

}  // namespace skylatch
