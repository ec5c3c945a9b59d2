#pragma once
// The static Instance accessor of the game's singleton components, and the reference a component
// publishes of itself. Neither knows a scene of its own: the reader hands in its engine, and the
// lookup searches that engine's one active scene, the way a handle names the world it belongs to.
//
//   class Player : public Behaviour {
//   public:
//       static Ref<Player> Instance(Engine& engine) { return instance.Get(engine); }
//   private:
//       static inline InstanceCache<Player> instance;
//   };
//
//   MainCamera::Instance(GetEngine())->AfterLandPlayer();   // from a component's hook

#include "engine/core/object.h"
#include "engine/engine.h"
#include "engine/scene/scene.h"

namespace skylatch {

/// True when `component` lives in the scene `engine` is running.
inline bool InActiveScene(const Component& component, Engine& engine) {
    return engine.HasScene() && &component.GetScene() == &engine.CurrentScene();
}

/// A cached reference that is looked up again (the first component of the type on an active object
/// of the engine's scene) whenever it is empty, destroyed, or belongs to another engine's scene.
/// Reading an empty result through -> is a MissingReference.
template <class T>
class InstanceCache {
public:
    Ref<T> Get(Engine& engine) {
        T* cached = cached_.Get();
        if (!cached || !InActiveScene(*cached, engine))
            cached_ = engine.HasScene() ? engine.CurrentScene().template FindFirstActive<T>() : nullptr;
        return cached_;
    }
    void Reset() { cached_ = nullptr; }

private:
    Ref<T> cached_;
};

/// A reference a component sets to itself (`SharedInstance = this;` in its creation hook) and
/// others read with their engine. Read from another engine's scene it is empty; once its component
/// is destroyed it is a dead reference until the next one is published.
template <class T>
class PublishedInstance {
public:
    PublishedInstance& operator=(T* component) {
        ref_ = component;
        return *this;
    }
    Ref<T> Get(Engine& engine) const {
        T* c = ref_.Get();
        return !c || InActiveScene(*c, engine) ? ref_ : Ref<T>();
    }

private:
    Ref<T> ref_;
};

}  // namespace skylatch
