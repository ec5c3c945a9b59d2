#include "enemies/object_pooler.h"

#include <algorithm>
#include <bit>

#include "engine/scene/registration.h"

void ObjectPoolItem::Describe(skylatch::RecordBuilder<ObjectPoolItem>& t) {
    t.Field("objectToPool", &ObjectPoolItem::objectToPool)
        .Field("amountToPool", &ObjectPoolItem::amountToPool)
        .Field("shouldExpand", &ObjectPoolItem::shouldExpand);
}

void ObjectPooler::Describe(TypeBuilder<ObjectPooler>& t) {
    t.Field("itemsToPool", &ObjectPooler::itemsToPool)
        .Field("pooledObjectsList", &ObjectPooler::pooledObjectsList)
        .Field("pooledObjects", &ObjectPooler::pooledObjects)
        .Field("positions", &ObjectPooler::positions);
}
SKYLATCH_REGISTER(ObjectPooler)

ObjectPoolItem::ObjectPoolItem(Ref<SceneObject> obj, int amt, bool exp)
    : objectToPool(obj), amountToPool(std::max(amt, 2)), shouldExpand(exp) {}

ObjectPooler::~ObjectPooler() { ReleaseAll(); }

void ObjectPooler::OnCreate() {
    SharedInstance = this;
    ReleaseAll();
    pooledObjectsList.clear();
    pooledObjects = std::make_shared<Pool>();
    positions.clear();
    for (int i = 0; i < static_cast<int>(itemsToPool.size()); ++i) ObjectPoolItemToPooledObject(i);
}

void ObjectPooler::ObjectPoolItemToPooledObject(int index) {
    // A copy: a clone's creation hook may add pools and move the entries.
    const ObjectPoolItem item = skylatch::At(itemsToPool, index, "itemsToPool");
    pooledObjects = std::make_shared<Pool>();
    for (int k = 0; k < item.amountToPool; ++k) pooledObjects->push_back(MakeClone(item));
    pooledObjectsList.push_back(pooledObjects);
    positions.push_back(0);
}

Ref<SceneObject> ObjectPooler::MakeClone(const ObjectPoolItem& item) {
    SceneObject& clone = GetScene().Clone(*item.objectToPool);
    clone.SetActive(false);
    clone.SetParent(&Owner(), true);
    return &clone;
}

Ref<SceneObject> ObjectPooler::GetPooledObject(int index) {
    Pool& pool = *skylatch::At(pooledObjectsList, index, "pooledObjectsList");
    int& position = skylatch::At(positions, index, "positions");
    FreeSlots& free = FreeSlotsOf(index, pool);
    // The n-1 slots after the one handed out last, in ring order; that slot itself is skipped.
    // A destroyed object's slot counts as free, so that reading it fails where a scan would.
    for (int slot = free.FindAfter(position); slot >= 0; slot = free.FindAfter(position)) {
        if (!pool[static_cast<size_t>(slot)]->ActiveInHierarchy()) {
            position = slot;
            return pool[static_cast<size_t>(slot)];
        }
        free.MarkStale();  // out of step with the pool; read it afresh
        free.Rebuild(pool);
    }
    const ObjectPoolItem& item = skylatch::At(itemsToPool, index, "itemsToPool");
    if (!item.shouldExpand) return nullptr;
    pool.push_back(MakeClone(item));
    free.Track(pool);
    return pool.back();
}

ObjectPooler::FreeSlots& ObjectPooler::FreeSlotsOf(int index, const Pool& pool) {
    const auto i = static_cast<size_t>(index);
    if (freeSlots_.size() <= i) freeSlots_.resize(i + 1);
    if (!freeSlots_[i]) freeSlots_[i] = std::make_unique<FreeSlots>();
    FreeSlots& free = *freeSlots_[i];
    if (free.Stale(pool)) free.Rebuild(pool);
    return free;
}

void ObjectPooler::ReleaseAll() {
    for (size_t i = 0; i < freeSlots_.size() && i < pooledObjectsList.size(); ++i)
        if (freeSlots_[i] && pooledObjectsList[i]) freeSlots_[i]->Release(*pooledObjectsList[i]);
    freeSlots_.clear();
}

void ObjectPooler::FreeSlots::Rebuild(const Pool& pool) {
    pool_ = &pool;
    size_ = pool.size();
    bits_.assign((size_ + 63) / 64, 0);
    for (size_t slot = 0; slot < size_; ++slot) {
        SceneObject* o = pool[slot].Get();
        if (o) Watch(*o, static_cast<uint32_t>(slot));
        Set(slot, !o || !o->ActiveInHierarchy());
    }
    stale_ = false;
}

void ObjectPooler::FreeSlots::Track(const Pool& pool) {
    if (Stale(pool) && size_ + 1 != pool.size()) return Rebuild(pool);
    size_ = pool.size();
    bits_.resize((size_ + 63) / 64, 0);
    const size_t slot = size_ - 1;
    SceneObject* o = pool[slot].Get();
    if (o) Watch(*o, static_cast<uint32_t>(slot));
    Set(slot, !o || !o->ActiveInHierarchy());
}

void ObjectPooler::FreeSlots::Release(const Pool& pool) {
    for (const Ref<SceneObject>& r : pool)
        if (SceneObject* o = r.Get(); o && o->GetActivityWatcher() == this) o->SetActivityWatcher(nullptr, 0);
    stale_ = true;
}

void ObjectPooler::FreeSlots::Watch(SceneObject& object, uint32_t slot) {
    ActivityWatcher* previous = object.SetActivityWatcher(this, slot);
    // An object in two pools: the other pool no longer hears of it and reads its list afresh.
    if (previous && previous != this) {
        if (auto* other = dynamic_cast<FreeSlots*>(previous)) other->MarkStale();
    }
}

void ObjectPooler::FreeSlots::ActivityChanged(SceneObject& object, uint32_t slot, bool active) {
    if (slot < size_ && (*pool_)[slot].Get() == &object) Set(slot, !active);
}

void ObjectPooler::FreeSlots::Set(size_t slot, bool free) {
    const uint64_t bit = uint64_t{1} << (slot % 64);
    if (free)
        bits_[slot / 64] |= bit;
    else
        bits_[slot / 64] &= ~bit;
}

int ObjectPooler::FreeSlots::FindIn(size_t from, size_t to) const {
    for (size_t word = from / 64; from < to; ++word, from = word * 64) {
        const uint64_t bits = bits_[word] & (~uint64_t{0} << (from % 64));
        if (bits) {
            const size_t slot = word * 64 + static_cast<size_t>(std::countr_zero(bits));
            return slot < to ? static_cast<int>(slot) : -1;
        }
    }
    return -1;
}

int ObjectPooler::FreeSlots::FindAfter(int position) const {
    const auto p = static_cast<size_t>(position);
    if (size_ == 0) return -1;
    const int after = FindIn(p + 1, size_);
    return after >= 0 ? after : FindIn(0, std::min(p, size_));
}

ObjectPooler::Pool& ObjectPooler::GetAllPooledObjects(int index) {
    Pool& pool = *skylatch::At(pooledObjectsList, index, "pooledObjectsList");
    if (static_cast<size_t>(index) < freeSlots_.size() && freeSlots_[static_cast<size_t>(index)])
        freeSlots_[static_cast<size_t>(index)]->MarkStale();
    return pool;
}

int ObjectPooler::AddObject(Ref<SceneObject> GO, int amt, bool exp) {
    const int index = static_cast<int>(itemsToPool.size());
    itemsToPool.emplace_back(GO, amt, exp);
    ObjectPoolItemToPooledObject(index);
    return index;
}

void ObjectPooler::ClearPool() {
    ReleaseAll();
    itemsToPool.clear();
    pooledObjectsList.clear();
    pooledObjects->clear();
    positions.clear();
}
