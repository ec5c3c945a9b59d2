#pragma once
// Reading the game's components from outside the game code: by registered type and field name.

#include <string>

#include <nlohmann/json.hpp>

namespace skylatch {
class Component;
class Scene;
class SceneObject;
}  // namespace skylatch

namespace skylatch::app {

/// The first component of the registered type `type` on an object active in the scene.
Component* FindActive(const Scene& scene, const std::string& type);
/// The object a registered reference field of `component` points at, or nullptr.
SceneObject* ReferencedObject(const Scene& scene, const Component* component, const std::string& field);
/// A registered field's value as the inspector writes it; null when absent.
nlohmann::json FieldValue(const Component* component, const std::string& field);

}  // namespace skylatch::app
