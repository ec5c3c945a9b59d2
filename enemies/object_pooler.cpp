#include "enemies/object_pooler.h"

#include <algorithm>

#include "engine/reflect/register.h"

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

void ObjectPooler::OnCreate() {
    SharedInstance = this;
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
    const int n = static_cast<int>(pool.size());
    // The n-1 slots after the one handed out last, in ring order; that slot itself is skipped.
    for (int k = position + 1; k <= position + n - 1; ++k) {
        const int slot = k % n;
        if (!pool[static_cast<size_t>(slot)]->ActiveInHierarchy()) {
            position = slot;
            return pool[static_cast<size_t>(slot)];
        }
    }
    const ObjectPoolItem& item = skylatch::At(itemsToPool, index, "itemsToPool");
    if (!item.shouldExpand) return nullptr;
    pool.push_back(MakeClone(item));
    return pool.back();
}

ObjectPooler::Pool& ObjectPooler::GetAllPooledObjects(int index) {
    return *skylatch::At(pooledObjectsList, index, "pooledObjectsList");
}

int ObjectPooler::AddObject(Ref<SceneObject> GO, int amt, bool exp) {
    const int index = static_cast<int>(itemsToPool.size());
    itemsToPool.emplace_back(GO, amt, exp);
    ObjectPoolItemToPooledObject(index);
    return index;
}

void ObjectPooler::ClearPool() {
    itemsToPool.clear();
    pooledObjectsList.clear();
    pooledObjects->clear();
    positions.clear();
}
