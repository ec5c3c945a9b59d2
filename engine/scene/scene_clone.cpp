// Scene::Clone: a deep copy of an object's subtree as a new root, in four steps: room for it
// (the scene's object bound, the nesting of clones made by creation hooks), the objects and
// their components, the copied fields (references inside the subtree remapped into the copy),
// then activation and the creation hooks.
#include <algorithm>
#include <functional>

#include "engine/core/errors.h"
#include "engine/scene/scene.h"

namespace skylatch {

namespace {

/// What a copied reference points to: into the copy when it pointed into the subtree. The pairs
/// are sorted by original into `sorted`, which the scene keeps between clones.
class PairMap final : public CloneMap {
public:
    using Pairs = std::vector<std::pair<Object*, Object*>>;
    PairMap(const Pairs& pairs, Pairs& sorted) : sorted_(sorted) {
        sorted_.assign(pairs.begin(), pairs.end());
        std::sort(sorted_.begin(), sorted_.end(), [](const auto& a, const auto& b) { return std::less<Object*>()(a.first, b.first); });
    }
    Object* Map(Object* original) const override {
        if (!original) return nullptr;
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), original,
                                   [](const auto& pair, Object* o) { return std::less<Object*>()(pair.first, o); });
        return it != sorted_.end() && it->first == original ? it->second : original;
    }

private:
    Pairs& sorted_;
};

size_t SubtreeSize(const SceneObject& o) {
    size_t n = 1;
    for (const SceneObject* child : o.Children()) n += SubtreeSize(*child);
    return n;
}

/// Counts a clone made while another is being made (a creation hook that clones) for as long as
/// it is being made.
class CloneNesting {
public:
    explicit CloneNesting(int& depth) : depth_(depth) { ++depth_; }
    ~CloneNesting() { --depth_; }
    CloneNesting(const CloneNesting&) = delete;
    CloneNesting& operator=(const CloneNesting&) = delete;

private:
    int& depth_;
};

}  // namespace

void Scene::CheckRoomForClone(const SceneObject& original) const {
    if (cloneDepth_ >= kMaxCloneNesting)
        throw GameFault("a clone of '" + original.Path() + "' made while " + std::to_string(kMaxCloneNesting) +
                        " clones are being made, one inside the other: a template that clones itself");
    const size_t size = SubtreeSize(original);
    if (objects_.size() + size > kMaxObjects)
        throw GameFault("a clone of '" + original.Path() + "' (" + std::to_string(size) + " objects) would take the scene past " +
                        std::to_string(kMaxObjects) + " objects");
}

SceneObject& Scene::CloneTree(const SceneObject& original, SceneObject* parent, ClonePairs& pairs) {
    SceneObject& copy = CopyObject(original, parent);
    pairs.all.emplace_back(const_cast<SceneObject*>(&original), &copy);
    for (auto& c : original.components_) {
        std::unique_ptr<Component> cc = c->Type().create();
        cc->owner_ = &copy;
        cc->type_ = &c->Type();
        pairs.all.emplace_back(c.get(), cc.get());
        pairs.components.emplace_back(c.get(), cc.get());
        copy.components_.push_back(std::move(cc));
    }
    for (SceneObject* child : original.children_) CloneTree(*child, &copy, pairs);
    return copy;
}

SceneObject& Scene::CopyObject(const SceneObject& original, SceneObject* parent) {
    auto o = std::make_unique<SceneObject>(*this, original.name_);
    SceneObject& copy = *o;
    Adopt(std::move(o));
    copy.tag_ = original.tag_;
    copy.layer_ = original.layer_;
    copy.activeSelf_ = original.activeSelf_;
    copy.localPosition_ = original.localPosition_;
    copy.localRotation_ = original.localRotation_;
    copy.localScale_ = original.localScale_;
    copy.isClone_ = true;
    copy.parent_ = parent;
    if (parent) parent->children_.push_back(&copy);
    return copy;
}

void Scene::CopyFields(const ClonePairs& pairs) {
    PairMap remap(pairs.all, cloneLookup_);
    for (auto& [src, dst] : pairs.components)
        for (const FieldInfo& f : src->Type().fields) f.Copy(src, dst, remap);
}

// Flags first (engine components react to them), then index every copied component; creation
// hooks run last, once the whole copy is in place.
void Scene::BringCloneToLife(SceneObject& root, const ClonePairs& pairs) {
    roots_.push_back(&root);
    const bool wasLoading = loading_;
    loading_ = true;
    ActivationChanged(root);
    loading_ = wasLoading;
    for (auto& [from, to] : pairs.components) Index(*to);
    if (!loading_)
        for (auto& [from, to] : pairs.components)
            if (auto* b = dynamic_cast<Behaviour*>(to))
                if (b->Owner().ActiveInHierarchy()) CreateAndQueue(*b);
}

SceneObject& Scene::Clone(const SceneObject& original) { return Clone(original, original.Position(), original.Rotation()); }

SceneObject& Scene::Clone(const SceneObject& original, Vec3 position, Quat rotation) {
    CheckRoomForClone(original);
    // The pairs' lists of this depth of nesting, kept from the last clone made at it.
    ClonePairs& pairs = clonePairs_[static_cast<size_t>(cloneDepth_)];
    pairs.all.clear();
    pairs.components.clear();
    CloneNesting nesting(cloneDepth_);
    SceneObject& root = CloneTree(original, nullptr, pairs);
    root.localScale_ = original.LossyScale();
    root.localPosition_ = position;
    root.localRotation_ = rotation.Normalized();
    root.DropWorld();
    CopyFields(pairs);  // for the whole subtree before any hook: creation hooks see a complete copy
    BringCloneToLife(root, pairs);
    return root;
}

}  // namespace skylatch
