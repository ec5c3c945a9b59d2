#pragma once
// The static Instance accessor of the game's singleton components: a cached reference that is
// looked up again (the first component of the type on an active object) whenever it is empty or
// its object has been destroyed. Reading an empty result through -> is a MissingReference.
//
//   class Player : public Behaviour {
//   public:
//       static Ref<Player> Instance() { return instance.Get(); }
//   private:
//       static inline InstanceCache<Player> instance;
//   };

#include "engine/core/object.h"
#include "engine/scene/scene.h"

namespace skylatch {

template <class T>
class InstanceCache {
public:
    Ref<T> Get() {
        if (!cached_) {
            Scene* scene = Scene::Current();
            cached_ = scene ? scene->template FindFirstActive<T>() : nullptr;
        }
        return cached_;
    }
    void Reset() { cached_ = nullptr; }

private:
    Ref<T> cached_;
};

}  // namespace skylatch
