#pragma once
// An object of the scene tree: name, tag, layer, active flag, transform, parent and ordered
// children, and the components attached to it. Objects are created and destroyed only through
// their Scene; templates live outside the tree and are never active in it.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace skylatch {

class Component;
class Scene;
class SceneObject;

/// Layers 0..31. The ignore-raycast layer is left out of default raycasts.
enum Layer : int {
    kLayerDefault = 0,
    kLayerIgnoreRaycast = 2,
    kLayerUI = 5,
};

/// Told when a watched object enters or leaves the active scene (see SceneObject::SetActivityWatcher).
class ActivityWatcher {
public:
    /// `object`'s ActiveInHierarchy() just became `active`, also when it goes out because it is
    /// being destroyed. Called in the middle of an activation: must not change the scene.
    virtual void ActivityChanged(SceneObject& object, uint32_t tag, bool active) = 0;

protected:
    ~ActivityWatcher() = default;
};

/// Told when a watched object's world placement, scale or layer may have changed (see
/// SceneObject::SetChangeWatcher), so that a cache of them (the physics world's) need not compare.
class ChangeWatcher {
public:
    /// The object's world version moved (its transform, its parent or an ancestor's transform
    /// changed) or its layer was set. Called in the middle of the change: must not change the scene.
    virtual void Changed() = 0;

protected:
    ~ChangeWatcher() = default;
};

class SceneObject final : public Object {
public:
    SceneObject(Scene& scene, std::string name);
    ~SceneObject() override;

    Scene& GetScene() const { return *scene_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    int GetLayer() const { return layer_; }
    void SetLayer(int layer) {
        if (layer == layer_) return;
        layer_ = layer;
        TellWatcher();
    }
    /// Names from the root joined by "/"; templates start with "#".
    std::string Path() const;

    // Activity.
    bool ActiveSelf() const { return activeSelf_; }
    /// Active and every ancestor active (never true for templates and their subtrees).
    bool ActiveInHierarchy() const { return activeInHierarchy_; }
    /// Sets the own flag. Objects that become active in the scene get their creation hooks now
    /// (once) and their start hooks before their next hook; objects that become inactive lose
    /// their routines.
    void SetActive(bool active);
    /// The one watcher of this object's activity in the scene (nullptr: none) and the tag it is
    /// told with; returns the watcher it replaces. A watcher must end its watch before it dies.
    /// Clones are not watched.
    ActivityWatcher* SetActivityWatcher(ActivityWatcher* watcher, uint32_t tag) {
        ActivityWatcher* previous = watcher_;
        watcher_ = watcher;
        watchTag_ = tag;
        return previous;
    }
    ActivityWatcher* GetActivityWatcher() const { return watcher_; }
    /// The one watcher of this object's world placement and layer (nullptr: none); returns the
    /// watcher it replaces, which the new one passes the news on to. A watcher must end its watch
    /// before it dies. Clones are not watched.
    ChangeWatcher* SetChangeWatcher(ChangeWatcher* watcher) {
        ChangeWatcher* previous = changeWatcher_;
        changeWatcher_ = watcher;
        return previous;
    }
    ChangeWatcher* GetChangeWatcher() const { return changeWatcher_; }
    bool IsTemplate() const { return isTemplate_; }
    /// Made by Scene::Clone (at run time), not authored.
    bool IsClone() const { return isClone_; }

    // Hierarchy.
    SceneObject* Parent() const { return parent_; }
    int ChildCount() const { return static_cast<int>(children_.size()); }
    /// Child by index; throws IndexOutOfRange.
    SceneObject& GetChild(int index) const;
    const std::vector<SceneObject*>& Children() const { return children_; }
    /// Moves this object under `parent` (nullptr: to the root). With `keepWorld` the world
    /// placement is kept and the local one recomputed; otherwise the local one is kept.
    void SetParent(SceneObject* parent, bool keepWorld = true);
    /// True when `ancestor` is this object or one of its ancestors.
    bool IsChildOf(const SceneObject* ancestor) const;

    // Transform. Local values are stored; world values are derived from the parent chain and kept
    // until a change of this object's or an ancestor's transform (or parent) drops them.
    Vec3 LocalPosition() const { return localPosition_; }
    Quat LocalRotation() const { return localRotation_; }
    Vec3 LocalScale() const { return localScale_; }
    Vec3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
    void SetLocalPosition(Vec3 p);
    void SetLocalRotation(Quat q);
    void SetLocalScale(Vec3 s);
    void SetLocalEulerAngles(Vec3 deg) { SetLocalRotation(Quat::Euler(deg)); }
    Vec3 Position() const {
        if (!positionValid_) ComputePosition();
        return worldPosition_;
    }
    Quat Rotation() const { return Orientation().rotation; }
    /// World scale, assuming no rotated non-uniform scale in the chain.
    Vec3 LossyScale() const { return Orientation().scale; }
    Vec3 EulerAngles() const { return Rotation().EulerAngles(); }
    void SetPosition(Vec3 p);
    void SetRotation(Quat q);
    void SetEulerAngles(Vec3 deg) { SetRotation(Quat::Euler(deg)); }
    void SetPositionAndRotation(Vec3 p, Quat q);
    /// Kept with the world rotation: a laser reads it in every step while it flies straight.
    Vec3 Forward() const {
        const WorldOrientation& o = Orientation();
        if (!o.forwardKnown) {
            o.forward = o.rotation * Vec3::Forward();
            o.forwardKnown = true;
        }
        return o.forward;
    }
    Vec3 Up() const { return Rotation() * Vec3::Up(); }
    Vec3 Right() const { return Rotation() * Vec3::Right(); }
    /// Turns the object so its forward axis points at `point`, its up toward `up`.
    void LookAt(Vec3 point, Vec3 up = Vec3::Up());
    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;
    Vec3 TransformDirection(Vec3 local) const { return Rotation() * local; }
    /// Counts every change of this object's own local transform (for caches such as physics).
    uint32_t TransformVersion() const { return transformVersion_; }
    /// Changes whenever the world position, rotation or scale may have changed since it was last
    /// read: with a change of this object's transform or parent, and with one of an ancestor's.
    /// Reading it caches the parent's world values, through which an ancestor's change reaches the
    /// object, so an unchanged version vouches for them without walking the parent chain. The
    /// object's own are left to be computed when read: a body placed after every physics step
    /// computes them once a frame, not once a step.
    uint32_t WorldVersion() const {
        if (parent_) {
            (void)parent_->Position();
            (void)parent_->Orientation();
        }
        return worldVersion_;
    }

    // Components.
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    void GetComponents(std::vector<T*>& out) const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    /// Like GetComponent, but a missing component is a MissingReference.
    template <class T>
    T& RequireComponent(const char* what) const {
        if (T* t = GetComponent<T>()) return *t;
        throw MissingReference(std::string(what) + " on " + Path());
    }
    /// Adds a component at run time; it gets its hooks as if loaded with the object.
    template <class T>
    T& AddComponent();
    Component& AddComponent(const struct TypeInfo& type);
    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

private:
    friend class Scene;
    void RefreshActiveInHierarchy(bool parentActive);
    void Attach(std::unique_ptr<Component> c);

    /// World rotation and scale as derived from the parent chain, exactly as the chain computes them.
    struct WorldOrientation {
        Quat rotation;
        Vec3 scale{1, 1, 1};
        mutable Vec3 forward;  // rotation * Vec3::Forward() once forwardKnown
        mutable bool forwardKnown = false;
    };
    const WorldOrientation& Orientation() const {
        if (!orientationValid_) ComputeOrientation();
        return worldOrientation_;
    }
    void ComputePosition() const;
    void ComputeOrientation() const;
    /// The local transform moves, turns and scales nothing, so a FiniteNonzero point passes through
    /// it as it is, to the bit, either way.
    bool LocalIsIdentity() const {
        return IsZero(localPosition_) && Axisless(localRotation_) && localScale_ == Vec3::One();
    }
    /// This object and every ancestor have identity local transforms.
    bool ChainIsIdentity() const {
        for (const SceneObject* o = this; o; o = o->parent_)
            if (!o->LocalIsIdentity()) return false;
        return true;
    }
    /// The world point `p`, placed as this object's local position, is read back as `p` to the bit:
    /// at the root, or under identity transforms when `p` is FiniteNonzero. The chain's round trip
    /// can then be left out both ways.
    bool PlacesAsIs(Vec3 p) const { return !parent_ || (FiniteNonzero(p) && ParentChainIsIdentity()); }
    /// The parent's ChainIsIdentity, kept while the parent's world version stands (any change of
    /// it or an ancestor gives it a new one): a pooled object placed in every physics step under
    /// its pool's holders walks the chain once.
    bool ParentChainIsIdentity() const {
        const uint32_t version = parent_->WorldVersion();
        if (identityParent_ != parent_ || identityParentVersion_ != version) {
            identityParent_ = parent_;
            identityParentVersion_ = version;
            identityChain_ = parent_->ChainIsIdentity();
        }
        return identityChain_;
    }
    /// Caches `p` as the world position after a change that PlacesAsIs vouched for (the parent's
    /// first, as ComputePosition would).
    void KeepWorldPosition(Vec3 p) const {
        if (parent_) (void)parent_->Position();
        worldPosition_ = p;
        positionValid_ = true;
    }
    /// The world rotation `q` relative to the parent's, not yet normalised.
    Quat RelativeToParent(Quat q) const {
        if (!parent_) return q;
        const Quat inverse = parent_->Rotation().Inverse();
        return Axisless(inverse) && FiniteNonzero(q) ? q : inverse * q;
    }
    /// The local transform or the parent changed: a new version, and the world values dropped
    /// (only the positions when only the position changed: rotations and scales do not depend on it).
    void TransformChanged(bool positionOnly = false) {
        ++transformVersion_;
        ++worldVersion_;  // also while nothing is cached: a root's version is read without caching
        TellWatcher();
        DropWorld(positionOnly);
    }
    /// Drops the cached world positions (and, unless `positionOnly`, rotations and scales) of this
    /// object and its subtree, and gives the objects it reaches a new world version. A cached
    /// value's object has its ancestors' values cached too, so the walk stops at the first object
    /// without one.
    void DropWorld(bool positionOnly = false);
    void TellWatcher() {
        if (changeWatcher_) changeWatcher_->Changed();
    }

    Scene* scene_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = kLayerDefault;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool isTemplate_ = false;
    bool isClone_ = false;
    bool created_ = false;     // creation hooks have run
    bool destroyQueued_ = false;
    size_t sceneIndex_ = 0;  // in the scene's list of objects
    SceneObject* parent_ = nullptr;
    ActivityWatcher* watcher_ = nullptr;
    uint32_t watchTag_ = 0;
    ChangeWatcher* changeWatcher_ = nullptr;
    std::vector<SceneObject*> children_;
    Vec3 localPosition_;
    Quat localRotation_;
    Vec3 localScale_ = Vec3::One();
    uint32_t transformVersion_ = 0;
    uint32_t worldVersion_ = 0;
    mutable bool positionValid_ = false;
    mutable bool orientationValid_ = false;
    mutable Vec3 worldPosition_;
    mutable WorldOrientation worldOrientation_;
    // ParentChainIsIdentity's answer, for this parent at this world version of it.
    mutable const SceneObject* identityParent_ = nullptr;
    mutable uint32_t identityParentVersion_ = 0;
    mutable bool identityChain_ = false;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace skylatch
