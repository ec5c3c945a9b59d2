#include "app/game_view.h"

#include "engine/reflect/register.h"
#include "engine/scene/scene.h"

namespace skylatch::app {

Component* FindActive(const Scene& scene, const std::string& type) {
    const TypeInfo* t = TypeRegistry::Find(type);
    if (!t) return nullptr;
    for (Component* c : scene.ComponentsOfType(*t))
        if (c && c->Owner().ActiveInHierarchy()) return c;
    return nullptr;
}

SceneObject* ReferencedObject(const Scene& scene, const Component* component, const std::string& field) {
    nlohmann::json path = FieldValue(component, field);
    return path.is_string() ? scene.Find(path.get<std::string>()) : nullptr;
}

nlohmann::json FieldValue(const Component* component, const std::string& field) {
    if (!component) return nullptr;
    const FieldInfo* f = component->Type().FindField(field);
    return f ? f->write(component) : nlohmann::json(nullptr);
}

}  // namespace skylatch::app
