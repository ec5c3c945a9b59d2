/*
 * Turns changes of activity, creation and destruction into hook calls on behaviours, and keeps the
 * lists that make those calls cheap. Activation runs through ActivationChanged into
 * CreateAndQueue, which runs the creation hook at once and queues the start hook for FlushStarts;
 * Dispatch then reaches only behaviours that are both live and started. Destruction is requested
 * with Destroy and carried out in ProcessDestroys, which leaves null holes in the lists and closes
 * them at its end. Hooks may re-enter most of these steps, so loops here work on snapshots,
 * references or indexes. Exceptions from hooks go through Guard and become error lines.
 */
#include "engine/scene/scene.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/tween/tween.h"

namespace skylatch {

namespace {
// The context is the Scene pointer that the constructor hands to the services, so the cast back
// must match that type.
void RoutineFault(void* context, Behaviour& owner, const char* name, std::exception_ptr error) {
    static_cast<Scene*>(context)->ReportFault(owner, name, error);
}
// A timer call carries no argument, hence the empty MethodArg, and the method's own name stands in
// as the hook name in a fault line.
void TimerInvoke(void* context, Behaviour& owner, const MethodInfo& method) {
    static_cast<Scene*>(context)->InvokeGuarded(owner, method, {}, method.name.c_str());
}
}  // namespace

Scene::Scene(Engine& engine, int buildIndex)
    : engine_(engine),
      buildIndex_(buildIndex),
      routines_(engine.GetTime(), &RoutineFault, this),
      timers_(engine.GetTime(), &TimerInvoke, this),
      tweens_(std::make_unique<TweenService>(*this, engine.GetTime())),
      physics_(std::make_unique<PhysicsWorld>()) {}

// Members are destroyed in reverse order of declaration, which would take physics_, tweens_,
// timers_ and routines_ before objects_. Clearing the components by hand here keeps those services
// alive while component destructors run.
Scene::~Scene() {
    // Components go before the services they may still talk to (physics bodies, voices).
    roots_.clear();
    templates_.clear();
    // The lookup lists are emptied before any component dies, so a query made from a component's
    // destructor finds nothing rather than a pointer to one already freed.
    for (auto& c : byType_) c.clear();
    for (HookList& list : hooks_) list.Clear();
    pendingStarts_.clear();
    // All components go before the first object is freed, so a component's destructor can still
    // reach another object of the scene.
    for (auto& o : objects_) o->components_.clear();
    objects_.clear();
}

// Keeps the rule that objects_[o.sceneIndex_] is o itself, which DestroyNow relies on to take an
// object out without a search.
void Scene::Adopt(std::unique_ptr<SceneObject> object) {
    object->sceneIndex_ = objects_.size();
    objects_.push_back(std::move(object));
}

SceneObject& Scene::CreateObject(std::string name, SceneObject* parent) {
    auto o = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& ref = *o;
    Adopt(std::move(o));
    if (parent) {
        ref.parent_ = parent;
        parent->children_.push_back(&ref);
        ref.isTemplate_ = parent->isTemplate_;
    } else {
        roots_.push_back(&ref);
    }
    // Runs after the object is linked, because its activity is derived from the parent; under an
    // inactive parent or in a template it stays off.
    ActivationChanged(ref);
    return ref;
}

SceneObject& Scene::CreateTemplate(std::string name) {
    auto o = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& ref = *o;
    ref.isTemplate_ = true;
    Adopt(std::move(o));
    templates_.push_back(&ref);
    return ref;
}

SceneObject& Scene::CreateTemplateChild(std::string name, SceneObject& parent) {
    auto o = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& ref = *o;
    ref.isTemplate_ = true;
    ref.parent_ = &parent;
    parent.children_.push_back(&ref);
    Adopt(std::move(o));
    return ref;
}

// Also gives the behaviour its slot in each hook list. Only the hooks in kListHooks have lists;
// create, start, trigger and collision are tested on the type's mask at the call. A slot is valid
// only for hooks the type overrides, so later users of hookSlots_ test the same mask first.
void Scene::Index(Component& c) {
    const TypeInfo& t = c.Type();
    if (byType_.size() <= t.index) byType_.resize(t.index + 1);
    byType_[t.index].push_back(&c);
    if (auto* b = dynamic_cast<Behaviour*>(&c)) {
        for (int k = 0; k < kHookLists; ++k)
            if (t.hooks & kListHooks[k]) {
                b->hookSlots_[k] = hooks_[k].Add(b);
                hooks_[k].SetLive(b->hookSlots_[k], b->live_);
            }
    }
}

// A component added to an inactive object is only indexed; EnterActive brings it to life later.
// While loading, engine components are told at once but behaviours wait for FinishLoad.
void Scene::Attach(Component& c) {
    Index(c);
    if (!c.Owner().ActiveInHierarchy()) return;
    if (auto* b = dynamic_cast<Behaviour*>(&c)) {
        if (!loading_) CreateAndQueue(*b);
    } else {
        c.OnActiveInHierarchyChanged(true);
    }
}

// Entries are set to null instead of erased, so the positions held by a running walk and by other
// behaviours' slots stay right until Compact. Must run while the component still exists, since its
// type and slots are read here.
void Scene::Detach(Component& c) {
    auto& list = byType_[c.Type().index];
    auto it = std::find(list.begin(), list.end(), &c);
    if (it != list.end()) *it = nullptr;
    if (auto* b = dynamic_cast<Behaviour*>(&c)) {
        for (int k = 0; k < kHookLists; ++k)
            if (b->Type().hooks & kListHooks[k]) hooks_[k].Remove(b->hookSlots_[k]);
        auto p = std::find(pendingStarts_.begin(), pendingStarts_.end(), b);
        if (p != pendingStarts_.end()) *p = nullptr;
        routines_.StopAll(*b);
        timers_.CancelAll(*b);
    }
    needsCompact_ = true;
}

// The flag and the bits must change together: Dispatch finds entries by their bits and then checks
// live_ as well, so a change to only one of them would silence the behaviour or cost needless
// visits.
void Scene::SetLive(Behaviour& b, bool live) {
    b.live_ = live;
    const uint32_t hooks = b.Type().hooks;
    for (int k = 0; k < kHookLists; ++k)
        if (hooks & kListHooks[k]) hooks_[k].SetLive(b.hookSlots_[k], live);
}

void Scene::CreateAndQueue(Behaviour& b) {
    SetLive(b, true);
    if (!b.created_) {
        // Set before the hook runs, so an OnCreate that switches its own object off and on again
        // does not get a second creation call.
        b.created_ = true;
        if (b.Type().hooks & kHookCreate) Guard(b, "OnCreate", [&] { b.OnCreate(); });
    }
    // Activity is asked again because OnCreate may have deactivated the object. A behaviour
    // switched off before its start comes back through here on reactivation and is queued again; a
    // double entry is harmless, as FlushStarts skips what has started.
    if (!b.started_ && b.Owner().ActiveInHierarchy() && b.live_) pendingStarts_.push_back(&b);
}

// One nesting level of ActivationChanged (the depth guard). Hooks run by an activation may change
// activity again, so each level has its own scratch lists; they keep their capacity, so a steady
// frame of activations allocates nothing.
class Scene::ActivationLevel {
public:
    explicit ActivationLevel(Scene& scene) : depth_(scene.activationDepth_) {
        // Levels are held by pointer, so a deeper activation that grows this vector does not move
        // the scratch lists an outer level is still iterating.
        if (depth_ == scene.activationScratch_.size()) scene.activationScratch_.push_back(std::make_unique<ActivationScratch>());
        scratch_ = scene.activationScratch_[depth_].get();
        ++depth_;
    }
    ~ActivationLevel() { --depth_; }
    ActivationScratch& Scratch() { return *scratch_; }

private:
    size_t& depth_;
    ActivationScratch* scratch_;
};

void Scene::ActivationChanged(SceneObject& root) {
    ActivationLevel level(*this);
    ActivationScratch& scratch = level.Scratch();
    MarkActivity(root, scratch.changed);
    for (auto& [object, on] : scratch.changed)
        if (object.Get()) NotifyActivity(*object.Get(), on, scratch.components);  // else destroyed by an earlier hook
}

void Scene::MarkActivity(SceneObject& root, std::vector<std::pair<Ref<SceneObject>, bool>>& changed) {
    changed.clear();
    auto walk = [&](auto& self, SceneObject& o, bool parentOn) -> void {
        // An object is on only if its parent is on, its own flag is set and it is no template.
        // With the parent off, a child whose own flag is set still comes out off, and is recorded
        // only if it was on before.
        bool on = parentOn && o.activeSelf_ && !o.isTemplate_;
        if (on != o.activeInHierarchy_) {
            o.activeInHierarchy_ = on;
            changed.emplace_back(Ref<SceneObject>(&o), on);
            // Watchers are told during the walk itself, before the components of any changed
            // object hear of it.
            if (o.watcher_) o.watcher_->ActivityChanged(o, o.watchTag_, on);
        }
        for (SceneObject* c : o.children_) self(self, *c, on);
    };
    walk(walk, root, root.parent_ ? root.parent_->activeInHierarchy_ : !root.isTemplate_);
}

void Scene::NotifyActivity(SceneObject& object, bool on, std::vector<Ref<Component>>& snapshot) {
    snapshot.clear();
    for (auto& c : object.components_) snapshot.emplace_back(c.get());
    for (auto& ref : snapshot) {
        Component* c = ref.Get();
        if (!c || c->Owner().activeInHierarchy_ != on) continue;  // changed again by a hook meanwhile
        if (on)
            EnterActive(*c);
        else
            ExitActive(*c);
    }
}

void Scene::EnterActive(Component& c) {
    if (auto* b = dynamic_cast<Behaviour*>(&c)) {
        if (!loading_) CreateAndQueue(*b);
    } else {
        c.OnActiveInHierarchyChanged(true);
    }
}

// Stops routines but leaves timers pending; those are cancelled only in Detach. A queued start
// also stays queued, and FlushStarts drops it if the behaviour is still not live.
void Scene::ExitActive(Component& c) {
    if (auto* b = dynamic_cast<Behaviour*>(&c)) {
        SetLive(*b, false);
        routines_.StopAll(*b);
    } else {
        c.OnActiveInHierarchyChanged(false);
    }
}

void Scene::HoldRoot(SceneObject& root, bool active) {
    root.SetActive(false);
    heldRoots_.emplace_back(&root, active);
}

void Scene::FinishLoad() {
    if (!loading_) return;
    // Done while loading_ is still true, so engine components react to the activation but
    // EnterActive holds back the behaviours until the whole tree has its flags.
    for (auto [root, active] : heldRoots_) root->SetActive(active);
    heldRoots_.clear();
    loading_ = false;
    // The order is fixed before the first creation hook runs. The references let the loop below
    // pass over behaviours destroyed by an earlier hook, and the activity check those deactivated
    // by one.
    std::vector<Ref<Behaviour>> order;
    auto walk = [&](auto& self, SceneObject& o) -> void {
        if (!o.activeInHierarchy_) return;
        for (auto& c : o.components_)
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) order.emplace_back(b);
        for (SceneObject* child : o.children_) self(self, *child);
    };
    std::vector<SceneObject*> roots = roots_;
    for (SceneObject* r : roots) walk(walk, *r);
    for (auto& ref : order) {
        Behaviour* b = ref.Get();
        if (b && b->Owner().ActiveInHierarchy()) CreateAndQueue(*b);
    }
}

void Scene::FlushStarts() {
    while (!pendingStarts_.empty()) {
        // Swapping leaves pendingStarts_ free to take behaviours queued by the start hooks
        // themselves; the outer loop then runs them as a further batch within the same flush.
        startBatch_.swap(pendingStarts_);
        for (Behaviour* b : startBatch_) {
            if (!b || b->started_ || !b->live_ || !b->Owner().ActiveInHierarchy()) continue;
            b->started_ = true;
            if (b->Type().hooks & kHookStart) Guard(*b, "OnStart", [&] { b->OnStart(); });
        }
        startBatch_.clear();
    }
}

template <class Call>
void Scene::Dispatch(HookKind kind, const char* name, Call&& call) {
    // Entries added meanwhile wait for the next dispatch, as in a walk bounded by the start size.
    const HookList& list = hooks_[kind];
    // With 70 entries of which 3 and 66 are live, the loop visits 3, then 66, and NextLive returns
    // 70 to end it. The entry pointer is read afresh on each visit, as a hook may add entries and
    // move the storage.
    const size_t n = list.Size();
    for (size_t i = list.NextLive(0, n); i < n; i = list.NextLive(i + 1, n)) {
        Behaviour* b = list.At(i);
        // Started is checked here because a behaviour activated during the dispatch is live at
        // once while its start hook is still queued.
        if (b && b->live_ && b->started_) Guard(*b, name, [&] { call(*b); });
    }
}

void Scene::DispatchPhysics() {
    Dispatch(kPhysicsList, "OnPhysics", [](Behaviour& b) { b.OnPhysics(); });
}

void Scene::DispatchFrame() {
    // Starts are flushed first, so a behaviour queued since the last flush gets OnStart before its
    // first OnFrame. DispatchPhysics does no flush and simply passes over those not yet started.
    FlushStarts();
    Dispatch(kFrameList, "OnFrame", [](Behaviour& b) { b.OnFrame(); });
}

void Scene::DispatchLateFrame() {
    FlushStarts();
    Dispatch(kLateFrameList, "OnLateFrame", [](Behaviour& b) { b.OnLateFrame(); });
}

template <class Call>
static void DispatchContact(Scene& scene, Collider& self, Call&& call, uint32_t hook, const char* name) {
    SceneObject& o = self.Owner();
    if (!o.ActiveInHierarchy()) return;
    const auto& comps = o.Components();
    // Walks by index against the current size, since a hook may add a component to this object and
    // move the array. Contact hooks ask for a live behaviour but not for a started one.
    for (size_t i = 0; i < comps.size(); ++i) {
        auto* b = dynamic_cast<Behaviour*>(comps[i].get());
        if (b && (b->Type().hooks & hook) && b->Live() && b->Owner().ActiveInHierarchy()) scene.Guard(*b, name, [&] { call(*b); });
    }
}

void Scene::DispatchTrigger(Collider& self, Collider& other) {
    Ref<Collider> otherRef(&other);
    DispatchContact(*this, self, [&](Behaviour& b) { b.OnTrigger(*otherRef); }, kHookTrigger, "OnTrigger");
}

void Scene::DispatchCollision(Collider& self, Collider& other) {
    Ref<Collider> otherRef(&other);
    DispatchContact(*this, self, [&](Behaviour& b) { b.OnCollision(*otherRef); }, kHookCollision, "OnCollision");
}

void Scene::DispatchContacts(const std::vector<BegunContact>& begun) {
    auto live = [](const Ref<Collider>& r) {
        const Collider* c = r.Get();
        return c && c->Enabled() && c->Owner().ActiveInHierarchy();
    };
    for (size_t i = 0; i < begun.size(); ++i) {
        const BegunContact e = begun[i];
        for (int side = 0; side < 2; ++side) {
            // Checked before each side: if the hooks on a's object disable b, the second call,
            // which would tell b about a, is not made.
            if (!live(e.a) || !live(e.b)) break;
            Collider& self = *(side == 0 ? e.a : e.b);
            Collider& other = *(side == 0 ? e.b : e.a);
            if (e.trigger)
                DispatchTrigger(self, other);
            else
                DispatchCollision(self, other);
        }
    }
}

// ---- Calls by name -------------------------------------------------------------------------

std::pair<Behaviour*, const MethodInfo*> Scene::ResolveMethod(const SceneObject& receiver, std::string_view method) const {
    for (auto& c : receiver.components_)
        if (auto* b = dynamic_cast<Behaviour*>(c.get()))
            if (const MethodInfo* m = b->Type().FindMethod(method)) return {b, m};
    throw UnknownMethod(receiver.Path(), std::string(method));
}

void Scene::SendMessage(const SceneObject& receiver, std::string_view method, const MethodArg& arg) {
    auto [b, m] = ResolveMethod(receiver, method);
    CheckArgKind(*m, arg);
    m->Invoke(*b, arg);
}

void Scene::InvokeGuarded(Behaviour& receiver, const MethodInfo& method, const MethodArg& arg, const char* context) {
    Guard(receiver, context, [&] {
        // The argument check sits inside the guard, so a mismatch it throws is reported against
        // the receiver like a fault of the method itself.
        CheckArgKind(method, arg);
        method.Invoke(receiver, arg);
    });
}

// ---- Faults ---------------------------------------------------------------------------------

void Scene::ReportFault(const Component& component, std::string_view hook, const std::exception& error) {
    engine_.ReportError(component.Type().name + " at " + component.Owner().Path() + " in " + std::string(hook) + ": " +
                        error.what());
}

// Rethrows to get at the message, so the pointer must not be null. Anything not derived from
// std::exception is reported as an unknown exception.
void Scene::ReportFault(const Component& component, std::string_view hook, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ReportFault(component, hook, e);
    } catch (...) {
        ReportFault(component, hook, std::runtime_error("unknown exception"));
    }
}

// ---- Queries --------------------------------------------------------------------------------

static const std::vector<Component*> kNoComponents;

// byType_ grows only when a component is indexed, so a type beyond its end has had none here and
// gets the shared empty list. Between a Detach and the next Compact the list may hold nulls, which
// callers must skip.
const std::vector<Component*>& Scene::ComponentsOfType(const TypeInfo& type) const {
    return type.index < byType_.size() ? byType_[type.index] : kNoComponents;
}

// Takes one name per level: "A/B" finds A among the roots, then B among A's children. Among
// siblings of the same name the first wins, and an empty part, as after a trailing slash, matches
// only an object with an empty name.
SceneObject* Scene::FindPath(std::string_view path) const {
    bool inTemplates = !path.empty() && path[0] == '#';
    if (inTemplates) path.remove_prefix(1);
    const std::vector<SceneObject*>* level = inTemplates ? &templates_ : &roots_;
    SceneObject* found = nullptr;
    while (true) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        found = nullptr;
        for (SceneObject* o : *level)
            if (o->name_ == part) {
                found = o;
                break;
            }
        if (!found || slash == std::string_view::npos) return found;
        path.remove_prefix(slash + 1);
        level = &found->children_;
    }
}

SceneObject* Scene::Find(std::string_view pathOrName) const {
    // A root of that name wins even if deeper objects share it; the test for ambiguity applies
    // only when no root matches. Text with a slash is never tried as a plain name.
    if (SceneObject* o = FindPath(pathOrName)) return o;
    if (pathOrName.find('/') != std::string_view::npos) return nullptr;
    SceneObject* found = nullptr;
    for (auto& o : objects_)
        if (!o->isTemplate_ && o->name_ == pathOrName) {
            if (found) return nullptr;  // ambiguous
            found = o.get();
        }
    return found;
}

// ---- Destruction ----------------------------------------------------------------------------

void Scene::Destroy(SceneObject& object, float delay) {
    if (object.destroyQueued_) return;
    object.destroyQueued_ = true;
    // A negative delay counts as zero. The entry holds a reference, so an object that goes earlier
    // with its parent is simply passed over when its time comes.
    destroys_.push_back({Ref<SceneObject>(&object), engine_.GetTime().Now() + (delay > 0 ? delay : 0)});
}

void Scene::ProcessDestroys() {
    if (!destroys_.empty()) {
        // The small allowance keeps rounding in the sum of time and delay from putting a
        // destruction off by a frame: due at 2.5, it goes when the clock reads 2.4999995.
        const double now = engine_.GetTime().Now() + 1e-6;
        size_t out = 0;
        for (size_t i = 0; i < destroys_.size(); ++i) {
            // Copied because DestroyNow may lead to new requests that move the vector; the loop
            // rereads the size and so sees those too. Entries not yet due slide down to `out`: if
            // only the second of three must wait, it moves to slot 0 and the size becomes 1.
            PendingDestroy d = destroys_[i];
            if (now >= d.at) {
                if (SceneObject* o = d.object.Get()) DestroyNow(*o);
            } else {
                destroys_[out++] = d;
            }
        }
        destroys_.resize(out);
    }
    // Compact renumbers hook slots and shifts the type lists, so it must not run while a dispatch
    // is walking them.
    if (needsCompact_) Compact();
}

void Scene::DestroyNow(SceneObject& object) {
    // Deactivation comes first, while the subtree is whole, so engine components hear that they
    // are leaving. Each child then unlinks itself from children_, which is what ends the loop
    // below.
    object.SetActive(false);
    while (!object.children_.empty()) DestroyNow(*object.children_.back());
    for (auto& c : object.components_) Detach(*c);
    auto& siblings = object.parent_ ? object.parent_->children_ : (object.isTemplate_ ? templates_ : roots_);
    // Relies on the object being listed in exactly the list its parent and template flag select;
    // erasing at end() would be undefined.
    siblings.erase(std::find(siblings.begin(), siblings.end(), &object));
    object.parent_ = nullptr;
    object.components_.clear();
    // Out of the list in its place, the last object taking it.
    const size_t at = object.sceneIndex_;
    // With five objects and `at` 1, the object from slot 4 moves to slot 1 and takes that index
    // before the last slot is freed. The order of objects_ is therefore not creation order, and
    // `object` is gone after the pop.
    if (at < objects_.size() && objects_[at].get() == &object) {
        std::swap(objects_[at], objects_.back());
        objects_[at]->sceneIndex_ = at;
        objects_.pop_back();
    }
}

void Scene::Compact() {
    auto drop = [](auto& v) { v.erase(std::remove(v.begin(), v.end(), nullptr), v.end()); };
    for (int k = 0; k < kHookLists; ++k)
        hooks_[k].Compact([k](Behaviour* b, uint32_t index) {
            // Stores the new slot: in a list of a, hole, c, the entry c moves from 2 to 1, and
            // with its old slot a later SetLive would touch the wrong bit.
            b->hookSlots_[k] = index;
            return b->live_;
        });
    drop(pendingStarts_);
    // Removal keeps the order of the rest, which FindFirstActive needs to return the earliest
    // component.
    for (auto& list : byType_) drop(list);
    needsCompact_ = false;
}

}  // namespace skylatch
