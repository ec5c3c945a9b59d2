#pragma once
// Components: the base of everything attached to a SceneObject, and Behaviour, the base of the
// game's scripted components with their lifecycle hooks, routines and timers.

#include <string>
#include <string_view>

#include "engine/core/object.h"
#include "engine/reflect/type_info.h"
#include "engine/time/routine.h"

namespace skylatch {

class SceneObject;
class Scene;
class Engine;
class Collider;

class Component : public Object {
public:
    ~Component() override = default;

    /// The object this component is attached to.
    SceneObject& Owner() const { return *owner_; }
    const TypeInfo& Type() const { return *type_; }
    /// Scene this component lives in.
    Scene& GetScene() const;
    Engine& GetEngine() const;

protected:
    Component() = default;

    /// Engine components react here when their object enters or leaves the active scene.
    virtual void OnActiveInHierarchyChanged(bool /*active*/) {}

private:
    friend class SceneObject;
    friend class Scene;
    SceneObject* owner_ = nullptr;
    const TypeInfo* type_ = nullptr;
};

/// Base of the game's components. Hooks are public so that registration can see which of them a
/// type overrides; only those are dispatched. A hook that throws is reported as one line naming the
/// component, its object and the hook, and the frame goes on.
class Behaviour : public Component {
public:
    /// Once, when the object is loaded active or first becomes active. All creation hooks of a
    /// loaded scene run before any start hook.
    virtual void OnCreate() {}
    /// Once, before the first frame or physics hook.
    virtual void OnStart() {}
    /// Every rendered frame while the object is active in the scene.
    virtual void OnFrame() {}
    /// Every frame after all frame hooks, routines, timers and tweens.
    virtual void OnLateFrame() {}
    /// Every fixed physics step, before the step itself.
    virtual void OnPhysics() {}
    /// A collider of this object met a trigger volume, or a trigger of this object was entered.
    virtual void OnTrigger(Collider& /*other*/) {}
    /// A collision between two solid colliders began.
    virtual void OnCollision(Collider& /*other*/) {}

    bool Started() const { return started_; }
    /// The object is active in the scene and the creation hook has run.
    bool Live() const { return live_; }

    // Routines: resumable sequences owned by this component (see engine/time/routine.h).
    /// Starts `routine` now: it runs until its first wait. `name` labels its faults.
    void StartRoutine(Routine routine, const char* name = "routine");
    /// Starts a routine method registered under `name` (an unknown name throws UnknownMethod).
    void StartRoutine(std::string_view name);
    void StopAllRoutines();

    // Repeating timers calling a registered method of this component by name.
    /// First call after `delay` scaled seconds, then every `interval` seconds.
    void InvokeRepeating(std::string_view method, float delay, float interval);
    /// Cancels every repeating timer of this component.
    void CancelInvoke();

protected:
    Behaviour() = default;

private:
    friend class Scene;
    bool created_ = false;
    bool started_ = false;
    bool live_ = false;  // object active in the scene and creation hook run
    uint32_t hookSlots_[3] = {};  // index in the scene's frame, late frame and physics hook lists
};

}  // namespace skylatch
