#pragma once
#include <memory>
#include <vector>

#include "engine/prelude.h"

/// One pool's configuration: clones of `objectToPool`, `amountToPool` of them made up front.
struct ObjectPoolItem {
    static constexpr const char* kTypeName = "ObjectPoolItem";
    static void Describe(skylatch::RecordBuilder<ObjectPoolItem>& t);

    ObjectPoolItem() = default;
    /// Made at run time (AddObject): at least two clones, unlike authored entries.
    ObjectPoolItem(Ref<SceneObject> obj, int amt, bool exp);

    /// Most clones an authored entry may ask for, checked at load (a run-time pool is bounded by
    /// the scene's object bound, Scene::kMaxObjects).
    static constexpr int kMaxAmount = 10000;

    Ref<SceneObject> objectToPool;
    /// Clones made when the pool is filled; 0 or less makes an empty pool; at most kMaxAmount.
    int amountToPool = 0;
    /// Whether the pool may grow by one clone when none of its objects is free.
    bool shouldExpand = false;
};

/// Keeps inactive clones of templates for reuse. An object is free again as soon as it is not
/// active in the scene; handing it back takes no call. Pool i is filled from `itemsToPool[i]`.
/// Scene contract: no entry asks for more than kMaxAmount clones, and no template holds a pooler
/// whose pools (directly or through other poolers' templates) clone that template again.
class ObjectPooler : public Behaviour {
public:
    using Pool = std::vector<Ref<SceneObject>>;

    static void Describe(TypeBuilder<ObjectPooler>& t);
    ObjectPooler() = default;
    /// Ends the watch on the pooled objects that outlive the pooler.
    ~ObjectPooler() override;

    /// The pooler of the loaded scene, set by its creation hook; read by turrets from their timers
    /// (`SharedInstance.Get(GetEngine())`: empty when read from another engine's scene).
    static inline PublishedInstance<ObjectPooler> SharedInstance;

    /// Publishes SharedInstance and fills every authored pool, before any start hook.
    void OnCreate() override;

    /// A free, still inactive object of pool `index`, searching the slots after the one handed
    /// out last (that slot itself is skipped); grows the pool when allowed, else returns none.
    /// An unknown index throws IndexOutOfRange.
    Ref<SceneObject> GetPooledObject(int index);
    /// The pool's own list: changes made to it change the pool. From then on each search first
    /// compares the list with the one its free slots were read from, and reads it afresh when the
    /// caller changed it (a swap, a replacement, an object added or removed).
    Pool& GetAllPooledObjects(int index);
    /// Appends a pool of clones of `GO` (at least two) and returns its index.
    int AddObject(Ref<SceneObject> GO, int amt, bool exp);
    /// Forgets every pool; their objects stay in the scene as they are.
    void ClearPool();

    std::vector<ObjectPoolItem> itemsToPool;

private:
    /// The free slots of one pool (inactive or destroyed objects), one bit each, kept current by
    /// watching the pool's objects, so that a search finds the next one a word at a time.
    class FreeSlots final : public skylatch::ActivityWatcher {
    public:
        /// Reads the pool afresh and watches its objects (and no longer those it held before).
        void Rebuild(const Pool& pool);
        /// Watches the object just appended to the pool.
        void Track(const Pool& pool);
        /// Ends the watch on every object it watches that is still alive.
        void Release();
        /// The first free slot after `position` in ring order, `position` itself left out; -1 when none.
        int FindAfter(int position) const;
        void ActivityChanged(SceneObject& object, uint32_t slot, bool active) override;
        /// Whether the pool is no longer the list the bits were read from.
        bool Stale(const Pool& pool) const {
            return stale_ || pool_ != &pool || watched_.size() != pool.size() || (handedOut_ && watched_ != pool);
        }
        void MarkStale() { stale_ = true; }
        /// The pool's list was handed to a caller, who may change it in place.
        void MarkHandedOut() { handedOut_ = true; }

    private:
        void Watch(SceneObject& object, uint32_t slot);
        void Set(size_t slot, bool free);
        /// First set bit in [from, to), or -1.
        int FindIn(size_t from, size_t to) const;

        const Pool* pool_ = nullptr;
        Pool watched_;  ///< the pool as the bits were read from it, slot by slot
        std::vector<uint64_t> bits_;
        bool stale_ = true;
        bool handedOut_ = false;
    };

    FreeSlots& FreeSlotsOf(int index, const Pool& pool);
    void ReleaseAll();
    void ObjectPoolItemToPooledObject(int index);
    /// An inactive clone of `item`'s template under the pooler, keeping its world placement.
    Ref<SceneObject> MakeClone(const ObjectPoolItem& item);

    /// Pool i, its objects in creation order; slot numbers index these lists.
    std::vector<std::shared_ptr<Pool>> pooledObjectsList;
    /// The pool filled most recently: the same list as the last element of pooledObjectsList
    /// at that moment. An empty list of its own before the first fill.
    std::shared_ptr<Pool> pooledObjects = std::make_shared<Pool>();
    /// Per pool, the slot handed out last by the search; always within 0 .. size-1 when stored.
    std::vector<int> positions;
    /// Per pool (by index, made when it is filled, so that a take allocates nothing unless the
    /// pool grows), which of its slots are free.
    std::vector<std::unique_ptr<FreeSlots>> freeSlots_;
};
