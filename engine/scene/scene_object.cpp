/*
 * Keeps an object's place in the tree, its own active flag and its transform. Transform setters
 * write local values, then drop the cached world values of the subtree, which the getters rebuild
 * on demand from the parent chain. Changes of activity or parent end by telling the scene. Where
 * transforms are identities, shortcuts skip the arithmetic.
 */
#include "engine/scene/scene_object.h"

#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/scene.h"

namespace skylatch {

SceneObject::SceneObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {}

// The header forward-declares Component, and destroying components_ needs its full type, so the
// destructor is defined here.
SceneObject::~SceneObject() = default;

std::string SceneObject::Path() const {
    std::string path = name_;
    // Prepends while climbing: "c" becomes "b/c", then "a/b/c".
    for (const SceneObject* p = parent_; p; p = p->parent_) path = p->name_ + "/" + path;
    const SceneObject* root = this;
    while (root->parent_) root = root->parent_;
    return root->isTemplate_ ? "#" + path : path;
}

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    // Authored objects' own flags are traced; clones (lasers, orbs, debris) would drown the trace.
    if (!isClone_ && !isTemplate_ && !scene_->Loading()) {
        Trace& trace = scene_->GetEngine().GetTrace();
        if (trace.Enabled()) trace.Emit("active", {{"object", Path()}, {"active", active}});
    }
    scene_->ActivationChanged(*this);
}

SceneObject& SceneObject::GetChild(int index) const {
    if (index < 0 || index >= ChildCount()) throw IndexOutOfRange("child of " + Path(), index, ChildCount());
    return *children_[static_cast<size_t>(index)];
}

// The walk starts at this object, so an object counts as its own child; SetParent relies on that
// to refuse an object as its own parent.
bool SceneObject::IsChildOf(const SceneObject* ancestor) const {
    for (const SceneObject* p = this; p; p = p->parent_)
        if (p == ancestor) return true;
    return false;
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorld) {
    if (parent == parent_) return;
    // Checked before anything changes, so a throw leaves the tree as it was. A cycle would make
    // every walk up the parents endless.
    if (parent && parent->IsChildOf(this)) throw GameFault("cannot parent " + Path() + " under its own descendant");
    // Read before parent_ changes, since values not yet cached are computed through the current
    // parent.
    Vec3 worldPos = Position();
    Quat worldRot = Rotation();
    Vec3 worldScale = LossyScale();
    auto& oldList = parent_ ? parent_->children_ : scene_->roots_;
    oldList.erase(std::find(oldList.begin(), oldList.end(), this));
    parent_ = parent;
    identityParent_ = nullptr;  // a new parent may stand where an old one stood
    (parent ? parent->children_ : scene_->roots_).push_back(this);
    if (keepWorld) {
        if (parent) {
            Quat inv = parent->Rotation().Inverse();
            localPosition_ = parent->InverseTransformPoint(worldPos);
            localRotation_ = (inv * worldRot).Normalized();
            // A world scale of 6 under a parent scale of 2 becomes 3 locally. An axis the parent
            // flattens to zero can't be recovered and gets 0.
            Vec3 ps = parent->LossyScale();
            localScale_ = {ps.x != 0 ? worldScale.x / ps.x : 0, ps.y != 0 ? worldScale.y / ps.y : 0,
                           ps.z != 0 ? worldScale.z / ps.z : 0};
        } else {
            localPosition_ = worldPos;
            localRotation_ = worldRot;
            localScale_ = worldScale;
        }
    }
    TransformChanged();
    scene_->ActivationChanged(*this);
}

void SceneObject::SetLocalPosition(Vec3 p) {
    localPosition_ = p;
    TransformChanged(true);
}
void SceneObject::SetLocalRotation(Quat q) {
    // Normalised on the way in because ComputeOrientation hands out a root's local rotation as it
    // is.
    localRotation_ = q.Normalized();
    TransformChanged();
}
void SceneObject::SetLocalScale(Vec3 s) {
    localScale_ = s;
    TransformChanged();
}

void SceneObject::DropWorld(bool positionOnly) {
    // A position-only change disregards a cached orientation: with no position cached here, none
    // is cached below, and the walk ends.
    const bool orientation = !positionOnly && orientationValid_;
    if (!positionValid_ && !orientation) return;
    positionValid_ = false;
    if (!positionOnly) orientationValid_ = false;
    for (SceneObject* c : children_) {
        // Bumped even if the child has nothing cached, because WorldVersion caches only the
        // parent's values. The object's own version is left to the caller, as TransformChanged
        // does.
        ++c->worldVersion_;
        c->TellWatcher();
        c->DropWorld(positionOnly);
    }
}

void SceneObject::ComputePosition() const {
    if (parent_) {
        (void)parent_->Position();  // the parent is cached before its child
        // Through the chain point by point, as TransformPoint does.
        worldPosition_ = parent_->TransformPoint(localPosition_);
    } else {
        worldPosition_ = localPosition_;
    }
    positionValid_ = true;
}

void SceneObject::ComputeOrientation() const {
    if (parent_) {
        const WorldOrientation& p = parent_->Orientation();
        // Under a parent that is not turned in the world (the pools' holders) the product is the
        // local rotation itself.
        const Quat turned = Axisless(p.rotation) && FiniteNonzero(localRotation_) ? localRotation_ : p.rotation * localRotation_;
        worldOrientation_.rotation = turned.Normalized();
        worldOrientation_.scale = {p.scale.x * localScale_.x, p.scale.y * localScale_.y, p.scale.z * localScale_.z};
    } else {
        worldOrientation_.rotation = localRotation_;
        worldOrientation_.scale = localScale_;
    }
    // The kept forward vector belongs to the previous rotation; Forward() derives it again when
    // next asked.
    worldOrientation_.forwardKnown = false;
    orientationValid_ = true;
}

void SceneObject::SetPosition(Vec3 p) {
    const bool asIs = PlacesAsIs(p);
    // parent_ is not null in the second branch, since PlacesAsIs is true for every root.
    SetLocalPosition(asIs ? p : parent_->InverseTransformPoint(p));
    // Must follow SetLocalPosition, which drops the cached position.
    if (asIs) KeepWorldPosition(p);
}

void SceneObject::SetRotation(Quat q) { SetLocalRotation(RelativeToParent(q)); }

void SceneObject::SetPositionAndRotation(Vec3 p, Quat q) {
    // As SetPosition then SetRotation (neither reads what the other writes), with one change.
    const Quat turn = RelativeToParent(q).Normalized();
    const bool asIs = PlacesAsIs(p);
    localPosition_ = asIs ? p : parent_->InverseTransformPoint(p);
    // The same rotation to the bit (a body that moved without turning) keeps the world rotations
    // and scales of the subtree.
    const bool turned = std::memcmp(&turn, &localRotation_, sizeof turn) != 0;
    localRotation_ = turn;
    // The comparison is by bits, so a zero that changed sign counts as a turn; that only drops
    // more than needed.
    TransformChanged(!turned);
    // A laser pulled after its step reads its position in the next one.
    if (asIs) KeepWorldPosition(p);
}

void SceneObject::LookAt(Vec3 point, Vec3 up) {
    Vec3 dir = point - Position();
    // The limit is on the squared length, so a point closer than 1e-6 leaves the rotation alone.
    if (dir.SqrLength() < 1e-12f) return;
    SetRotation(Quat::LookRotation(dir, up));
}

// Scales, turns, then moves at each level up to the root: x = 1 with scale 2, no turn and position
// 5 gives 7.
Vec3 SceneObject::TransformPoint(Vec3 local) const {
    Vec3 inParent = local;
    if (!(LocalIsIdentity() && FiniteNonzero(local))) {
        Vec3 scaled{local.x * localScale_.x, local.y * localScale_.y, local.z * localScale_.z};
        inParent = localPosition_ + localRotation_ * scaled;
    }
    return parent_ ? parent_->TransformPoint(inParent) : inParent;
}

// Recurses to the root first, then undoes each level on the way down: 7 less position 5, over
// scale 2, gives 1. A zero scale yields 0 on its axis instead of a division by zero.
Vec3 SceneObject::InverseTransformPoint(Vec3 world) const {
    Vec3 inParent = parent_ ? parent_->InverseTransformPoint(world) : world;
    if (LocalIsIdentity() && FiniteNonzero(inParent)) return inParent;
    Vec3 v = localRotation_.Inverse() * (inParent - localPosition_);
    return {localScale_.x != 0 ? v.x / localScale_.x : 0, localScale_.y != 0 ? v.y / localScale_.y : 0,
            localScale_.z != 0 ? v.z / localScale_.z : 0};
}

Component& SceneObject::AddComponent(const TypeInfo& type) {
    if (!type.isComponent || !type.create) throw GameFault(type.name + " is not a component type");
    std::unique_ptr<Component> c = type.create();
    c->owner_ = this;
    c->type_ = &type;
    Component& ref = *c;
    // The component has its owner and type and is in the list before the scene attaches it, so
    // GetComponent already finds it then. The reference is taken earlier because the move empties
    // `c`.
    components_.push_back(std::move(c));
    scene_->Attach(ref);
    return ref;
}

}  // namespace skylatch
