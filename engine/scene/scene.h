#pragma once
// The scene: owner of every SceneObject and component of one loaded level, of the templates that
// clones are made from, and of the per-scene services (routines, timers, tweens, physics).
// It dispatches the lifecycle hooks; the order of a whole frame is Engine::Frame.

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/reflect/type_info.h"
#include "engine/scene/component.h"
#include "engine/scene/hook_list.h"
#include "engine/scene/scene_object.h"
#include "engine/time/routine.h"
#include "engine/time/timers.h"

namespace skylatch {

class Engine;
class TweenService;
class PhysicsWorld;
class Collider;
struct BegunContact;

class Scene {
public:
    Scene(Engine& engine, int buildIndex);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Engine& GetEngine() const { return engine_; }
    int BuildIndex() const { return buildIndex_; }

    // Building (used by the scene loader and by tests).
    /// A new active root object (or a child of `parent`). While the scene is loading it gets no
    /// hooks until FinishLoad; afterwards it is live at once.
    SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
    /// A new template root: outside the tree, never active in the scene, no hooks.
    SceneObject& CreateTemplate(std::string name);
    /// A child of a template (or of a template's child).
    SceneObject& CreateTemplateChild(std::string name, SceneObject& parent);
    /// While loading: keeps the root `root` inactive until FinishLoad gives it `active`, so that
    /// engine components reacting to activation (voices playing on load, colliders joining the
    /// world) see the whole scene, and a scene that is refused or never finished activates nothing.
    void HoldRoot(SceneObject& root, bool active);
    /// Ends loading (once; later calls do nothing): gives the held roots their flags, runs every
    /// creation hook of the active objects (in tree order), then queues their start hooks. The
    /// engine calls it when the scene has become its active scene, after the old one is gone.
    void FinishLoad();
    bool Loading() const { return loading_; }

    // Queries.
    const std::vector<SceneObject*>& Roots() const { return roots_; }
    const std::vector<SceneObject*>& Templates() const { return templates_; }
    /// An object by path ("A/B/C" from a root, "#T/child" inside a template) or, failing that,
    /// by a name that only one object carries. nullptr when none or ambiguous.
    SceneObject* Find(std::string_view pathOrName) const;
    SceneObject* FindPath(std::string_view path) const;
    /// Every component of exactly this type, in creation order (also inactive ones).
    const std::vector<Component*>& ComponentsOfType(const TypeInfo& type) const;
    /// The first component of type T on an object active in the scene, or nullptr.
    template <class T>
    T* FindFirstActive() const {
        for (Component* c : ComponentsOfType(TypeRegistry::Of<T>()))
            if (c && c->Owner().ActiveInHierarchy()) return static_cast<T*>(c);
        return nullptr;
    }
    /// Every component of type T on objects active in the scene, in creation order.
    template <class T>
    std::vector<T*> FindAllActive() const {
        std::vector<T*> out;
        for (Component* c : ComponentsOfType(TypeRegistry::Of<T>()))
            if (c && c->Owner().ActiveInHierarchy()) out.push_back(static_cast<T*>(c));
        return out;
    }
    size_t ObjectCount() const { return objects_.size(); }

    /// Most objects a scene holds: a clone that would pass it throws GameFault (a pool that grows
    /// without end stops here, with one error line, instead of taking all memory). The largest
    /// stress run makes about 95,000.
    static constexpr size_t kMaxObjects = 200000;
    /// Most clones made one inside the other (a creation hook of a clone that clones): a template
    /// that clones itself throws GameFault at this depth instead of overflowing the stack.
    static constexpr int kMaxCloneNesting = 16;

    // Cloning and destruction.
    /// Deep copy of `original` (a template or a live object) as a new root object, keeping the
    /// original's own active flag and world placement; references inside the copied subtree
    /// point into the copy. Throws GameFault past kMaxObjects or kMaxCloneNesting, before
    /// anything is copied.
    SceneObject& Clone(const SceneObject& original);
    SceneObject& Clone(const SceneObject& original, Vec3 position, Quat rotation);
    /// Destroys `object` and its subtree `delay` scaled seconds from now (at the end of that
    /// frame). A second request for the same object does not postpone the first.
    void Destroy(SceneObject& object, float delay = 0);

    // Hook dispatch, called by Engine::Frame in its order.
    void FlushStarts();
    void DispatchPhysics();
    void DispatchFrame();
    void DispatchLateFrame();
    void DispatchTrigger(Collider& self, Collider& other);
    void DispatchCollision(Collider& self, Collider& other);
    /// The trigger or collision hooks of the contacts that began in a physics step, in their order,
    /// each pair both ways. A pair whose collider was destroyed, disabled or deactivated by an
    /// earlier hook is skipped.
    void DispatchContacts(const std::vector<BegunContact>& begun);
    /// Destroys the objects whose time has come.
    void ProcessDestroys();

    // Calls by name.
    /// The first Behaviour on `receiver` whose type has `method`; throws UnknownMethod.
    std::pair<Behaviour*, const MethodInfo*> ResolveMethod(const SceneObject& receiver, std::string_view method) const;
    /// Calls `method` on the first Behaviour of `receiver` that has it. Faults propagate.
    void SendMessage(const SceneObject& receiver, std::string_view method, const MethodArg& arg = {});
    /// Calls a resolved method with fault reporting (the hook is named `context`).
    void InvokeGuarded(Behaviour& receiver, const MethodInfo& method, const MethodArg& arg, const char* context);

    // Services of this scene.
    RoutineScheduler& Routines() { return routines_; }
    TimerService& Timers() { return timers_; }
    TweenService& Tweens() { return *tweens_; }
    PhysicsWorld& Physics() { return *physics_; }

    /// Reports a run-time fault as one line: component type, object path, hook, message.
    void ReportFault(const Component& component, std::string_view hook, const std::exception& error);
    void ReportFault(const Component& component, std::string_view hook, std::exception_ptr error);
    /// Runs `f`, reporting any exception against `component` and `hook`.
    template <class F>
    void Guard(const Component& component, const char* hook, F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            ReportFault(component, hook, e);
        }
    }

private:
    friend class SceneObject;
    void Adopt(std::unique_ptr<SceneObject> object);
    /// Lists `c` by type and in the hook lists its type overrides.
    void Index(Component& c);
    /// Index, then bring `c` to life if its object is in the active scene.
    void Attach(Component& c);
    void Detach(Component& c);
    /// Brings the subtree of `root` in line with its flags, in two passes: every object's activity
    /// first, then the components of what changed, parent first, so a hook that reshapes the tree
    /// cannot disturb the walk.
    void ActivationChanged(SceneObject& root);
    class ActivationLevel;
    /// Pass 1: the activity of `root` and everything below it; what changed goes to `changed`.
    void MarkActivity(SceneObject& root, std::vector<std::pair<Ref<SceneObject>, bool>>& changed);
    /// Pass 2 for one object that became active (`on`) or inactive: each of its components still
    /// in that state, taken from a snapshot, since a hook may add or destroy components.
    void NotifyActivity(SceneObject& object, bool on, std::vector<Ref<Component>>& snapshot);
    /// A component entering the active scene: a behaviour goes live, gets its creation hook the
    /// first time and its start queued (not while loading: FinishLoad does that); an engine
    /// component is told.
    void EnterActive(Component& c);
    /// A component leaving it: a behaviour's hooks and routines stop; an engine component is told.
    void ExitActive(Component& c);
    void CreateAndQueue(Behaviour& b);
    void DestroyNow(SceneObject& object);
    // Cloning (scene_clone.cpp).
    void CheckRoomForClone(const SceneObject& original) const;
    /// The originals and copies of a clone's objects and components, the components also apart.
    struct ClonePairs {
        std::vector<std::pair<Object*, Object*>> all;
        std::vector<std::pair<Component*, Component*>> components;
    };
    SceneObject& CloneTree(const SceneObject& original, SceneObject* parent, ClonePairs& pairs);
    SceneObject& CopyObject(const SceneObject& original, SceneObject* parent);
    void CopyFields(const ClonePairs& pairs);
    void BringCloneToLife(SceneObject& root, const ClonePairs& pairs);
    int cloneDepth_ = 0;  // clones being made, one inside the other
    /// Per depth of nesting, the pairs of the clone being made; and CopyFields' pairs sorted by
    /// original. Kept between clones.
    std::array<ClonePairs, kMaxCloneNesting> clonePairs_;
    std::vector<std::pair<Object*, Object*>> cloneLookup_;
    void Compact();

    Engine& engine_;
    int buildIndex_;
    bool loading_ = true;
    std::vector<std::pair<SceneObject*, bool>> heldRoots_;  // while loading: roots and their authored flags
    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<SceneObject*> roots_;
    std::vector<SceneObject*> templates_;
    std::vector<std::vector<Component*>> byType_;
    enum HookKind { kFrameList, kLateFrameList, kPhysicsList, kHookLists };
    /// Sets b's live flag and its bits in the hook lists of the hooks its type overrides.
    void SetLive(Behaviour& b, bool live);
    template <class Call>
    void Dispatch(HookKind kind, const char* name, Call&& call);
    HookList hooks_[kHookLists];
    static constexpr uint32_t kListHooks[kHookLists] = {kHookFrame, kHookLateFrame, kHookPhysics};
    std::vector<Behaviour*> pendingStarts_;
    std::vector<Behaviour*> startBatch_;
    struct PendingDestroy {
        Ref<SceneObject> object;
        double at;
    };
    std::vector<PendingDestroy> destroys_;
    bool needsCompact_ = false;
    struct ActivationScratch {
        std::vector<std::pair<Ref<SceneObject>, bool>> changed;
        std::vector<Ref<Component>> components;
    };
    std::vector<std::unique_ptr<ActivationScratch>> activationScratch_;
    size_t activationDepth_ = 0;
    RoutineScheduler routines_;
    TimerService timers_;
    std::unique_ptr<TweenService> tweens_;
    std::unique_ptr<PhysicsWorld> physics_;
};

template <class T>
T& SceneObject::AddComponent() {
    return static_cast<T&>(AddComponent(TypeRegistry::Of<T>()));
}

}  // namespace skylatch
