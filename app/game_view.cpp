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

Component* ComponentOf(const SceneObject& object, const std::string& type) {
    for (auto& c : object.Components())
        if (c->Type().name == type) return c.get();
    return nullptr;
}

nlohmann::json FieldValue(const Component* component, const std::string& field) {
    if (!component) return nullptr;
    const FieldInfo* f = component->Type().FindField(field);
    return f ? f->write(component) : nlohmann::json(nullptr);
}

}  // namespace skylatch::app
