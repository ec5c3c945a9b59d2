/*
 * Keeps pools of inactive clones and finds a free one quickly through a bit per slot. OnCreate
 * fills the authored entries and AddObject appends more; both go through
 * ObjectPoolItemToPooledObject, which keeps the pool list, the last positions and the free-slot
 * sets under one index. The sets hear of objects switching on and off as their activity watcher,
 * and a set that no longer matches its pool is marked stale and rebuilt at the next search.
 * Objects hold a pointer to their watcher, so watches are released before a set is destroyed.
 */
#include "enemies/object_pooler.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "engine/scene/registration.h"

void ObjectPoolItem::Describe(skylatch::RecordBuilder<ObjectPoolItem>& t) {
    t.Field("objectToPool", &ObjectPoolItem::objectToPool)
        .Field("amountToPool", &ObjectPoolItem::amountToPool)
        .Field("shouldExpand", &ObjectPoolItem::shouldExpand);
}

namespace {

/// The first entry of `pooler` whose clones would make it again, or -1: an entry whose template
/// holds a pooler (this one or another) whose entries lead, template by template, back to a
/// template on the way. Walked with a stack of its own: a chain of templates may be long.
int EntryThatFillsItself(const ObjectPooler& pooler) {
    // A template without a mark has not been met; OnPath means its own pools are still being
    // followed, Done that they lead to no loop.
    enum class Mark { OnPath, Done };
    std::unordered_map<const SceneObject*, Mark> marks;
    // Gathers what one clone of `root` would clone in turn, looking at every pooler on it and on
    // its descendants. Duplicates may remain; the marks take care of them.
    auto templatesUnder = [](const SceneObject& root) {
        std::vector<const SceneObject*> out, open{&root};
        while (!open.empty()) {
            const SceneObject* o = open.back();
            open.pop_back();
            for (const auto& c : o->Components())
                if (auto* p = dynamic_cast<const ObjectPooler*>(c.get()))
                    for (const ObjectPoolItem& item : p->itemsToPool)
                        if (item.amountToPool > 0 && item.objectToPool) out.push_back(item.objectToPool.Get());
            for (const SceneObject* child : o->Children()) open.push_back(child);
        }
        return out;
    };
    for (size_t entry = 0; entry < pooler.itemsToPool.size(); ++entry) {
        const ObjectPoolItem& item = pooler.itemsToPool[entry];
        if (item.amountToPool <= 0 || !item.objectToPool) continue;
        // Depth first: a template meets one on the path to it when its clones clone it again.
        std::vector<std::pair<const SceneObject*, std::vector<const SceneObject*>>> path;
        // Returns true only when `t` is already on the current path, which closes a loop: if A
        // pools B and B pools A, entering A, B and then A again reports it. A finished template
        // returns false and is not walked twice.
        auto enter = [&](const SceneObject* t) {
            auto [it, fresh] = marks.try_emplace(t, Mark::OnPath);
            if (!fresh) return it->second == Mark::OnPath;
            path.emplace_back(t, templatesUnder(*t));
            return false;
        };
        if (enter(item.objectToPool.Get())) return static_cast<int>(entry);
        while (!path.empty()) {
            // These are references into `path`, which enter() may grow and so move. That is why
            // the next template is copied out and popped before the call.
            auto& [t, next] = path.back();
            if (next.empty()) {
                marks[t] = Mark::Done;
                path.pop_back();
                continue;
            }
            const SceneObject* n = next.back();
            next.pop_back();
            if (enter(n)) return static_cast<int>(entry);
        }
    }
    return -1;
}

}  // namespace

void ObjectPooler::Describe(TypeBuilder<ObjectPooler>& t) {
    t.Field("itemsToPool", &ObjectPooler::itemsToPool)
        .Field("pooledObjectsList", &ObjectPooler::pooledObjectsList)
        .Field("pooledObjects", &ObjectPooler::pooledObjects)
        .Field("positions", &ObjectPooler::positions)
        .Validate([](const ObjectPooler& pooler) -> std::string {
            for (size_t i = 0; i < pooler.itemsToPool.size(); ++i)
                if (pooler.itemsToPool[i].amountToPool > ObjectPoolItem::kMaxAmount)
                    throw skylatch::FieldError("a pool of " + std::to_string(pooler.itemsToPool[i].amountToPool) +
                                                   " objects, more than the " + std::to_string(ObjectPoolItem::kMaxAmount) +
                                                   " an entry may ask for",
                                               "itemsToPool[" + std::to_string(i) + "].amountToPool");
            // This runs after the amount check, and before any pool is filled from these entries,
            // since the filling itself would be what never ends.
            if (int i = EntryThatFillsItself(pooler); i >= 0)
                throw skylatch::FieldError("'" + pooler.itemsToPool[static_cast<size_t>(i)].objectToPool->Path() +
                                               "' holds a pooler whose pools clone it again: filling it would never end",
                                           "itemsToPool[" + std::to_string(i) + "].objectToPool");
            return "";
        });
}
SKYLATCH_REGISTER(ObjectPooler)

ObjectPoolItem::ObjectPoolItem(Ref<SceneObject> obj, int amt, bool exp)
    : objectToPool(obj), amountToPool(std::max(amt, 2)), shouldExpand(exp) {}

// The watcher objects die with the pooler while clones may live on, so their pointers must be cut
// first.
ObjectPooler::~ObjectPooler() { ReleaseAll(); }

void ObjectPooler::OnCreate() {
    SharedInstance = this;
    ReleaseAll();
    pooledObjectsList.clear();
    // A new list is made here instead of clearing the old one, because `pooledObjects` shares its
    // list with an element of pooledObjectsList.
    pooledObjects = std::make_shared<Pool>();
    positions.clear();
    for (int i = 0; i < static_cast<int>(itemsToPool.size()); ++i) ObjectPoolItemToPooledObject(i);
}

void ObjectPooler::ObjectPoolItemToPooledObject(int index) {
    // A copy: a clone's creation hook may add pools and move the entries.
    const ObjectPoolItem item = skylatch::At(itemsToPool, index, "itemsToPool");
    pooledObjects = std::make_shared<Pool>();
    for (int k = 0; k < item.amountToPool; ++k) pooledObjects->push_back(MakeClone(item));
    // The list and its position are stored before the free slots are read, so the new pool's index
    // is simply the last one.
    pooledObjectsList.push_back(pooledObjects);
    positions.push_back(0);
    FreeSlotsOf(static_cast<int>(pooledObjectsList.size()) - 1, *pooledObjects);
}

Ref<SceneObject> ObjectPooler::MakeClone(const ObjectPoolItem& item) {
    SceneObject& clone = GetScene().Clone(*item.objectToPool);
    // The clone is switched off at once, which is what marks it as free in its pool.
    clone.SetActive(false);
    clone.SetParent(&Owner(), true);
    return &clone;
}

// In a new pool of four the position is 0, so the first take gives slot 1, then 2, 3 and 0 as long
// as they are free. The object comes back inactive and its slot stays marked free until the caller
// activates it, so a caller that does not may see it handed out again on a later lap.
Ref<SceneObject> ObjectPooler::GetPooledObject(int index) {
    Pool& pool = *skylatch::At(pooledObjectsList, index, "pooledObjectsList");
    int& position = skylatch::At(positions, index, "positions");
    FreeSlots& free = FreeSlotsOf(index, pool);
    // The n-1 slots after the one handed out last, in ring order; that slot itself is skipped.
    // A destroyed object's slot counts as free, so that reading it fails where a scan would.
    for (int slot = free.FindAfter(position); slot >= 0; slot = free.FindAfter(position)) {
        // The bit is checked against the object itself before it is trusted. If they disagree, the
        // set is rebuilt and the search starts again from the same position.
        if (!pool[static_cast<size_t>(slot)]->ActiveInHierarchy()) {
            position = slot;
            return pool[static_cast<size_t>(slot)];
        }
        free.MarkStale();  // out of step with the pool; read it afresh
        free.Rebuild(pool);
    }
    const ObjectPoolItem& item = skylatch::At(itemsToPool, index, "itemsToPool");
    if (!item.shouldExpand) return nullptr;
    // The position stays where it was: a pool of three at position 1 that grows to four is next
    // searched at slots 2, 3 and 0.
    pool.push_back(MakeClone(item));
    free.Track(pool);
    return pool.back();
}

// Sets are held by pointer so that their addresses stay fixed when freeSlots_ grows; the watched
// objects point at them. Resizing can leave empty entries, which are filled when first asked for.
ObjectPooler::FreeSlots& ObjectPooler::FreeSlotsOf(int index, const Pool& pool) {
    const auto i = static_cast<size_t>(index);
    if (freeSlots_.size() <= i) freeSlots_.resize(i + 1);
    if (!freeSlots_[i]) freeSlots_[i] = std::make_unique<FreeSlots>();
    FreeSlots& free = *freeSlots_[i];
    if (free.Stale(pool)) free.Rebuild(pool);
    return free;
}

void ObjectPooler::ReleaseAll() {
    for (auto& free : freeSlots_)
        if (free) free->Release();
    freeSlots_.clear();
}

// The old objects are released first, while watched_ still lists them, so those that have left the
// pool stop reporting here.
void ObjectPooler::FreeSlots::Rebuild(const Pool& pool) {
    Release();
    pool_ = &pool;
    watched_.assign(pool.begin(), pool.end());
    // The word count is rounded up: 64 slots need one word, 65 need two.
    bits_.assign((watched_.size() + 63) / 64, 0);
    for (size_t slot = 0; slot < watched_.size(); ++slot) {
        SceneObject* o = pool[slot].Get();
        if (o) Watch(*o, static_cast<uint32_t>(slot));
        Set(slot, !o || !o->ActiveInHierarchy());
    }
    // This has to come after Release(), which marks the set stale.
    stale_ = false;
}

void ObjectPooler::FreeSlots::Track(const Pool& pool) {
    // The short way holds only if the set mirrors everything but the last object. The slot-by-slot
    // comparison is needed only once a caller has had the list, since otherwise a changed size
    // already gives a change away.
    if (stale_ || pool_ != &pool || watched_.size() + 1 != pool.size() ||
        (handedOut_ && !std::equal(watched_.begin(), watched_.end(), pool.begin())))
        return Rebuild(pool);
    watched_.push_back(pool.back());
    bits_.resize((watched_.size() + 63) / 64, 0);
    const size_t slot = watched_.size() - 1;
    SceneObject* o = pool[slot].Get();
    if (o) Watch(*o, static_cast<uint32_t>(slot));
    Set(slot, !o || !o->ActiveInHierarchy());
}

// An object whose watch another pool has taken over is left alone, or that pool would stop hearing
// of it. The bits are kept but count as stale.
void ObjectPooler::FreeSlots::Release() {
    for (size_t slot = 0; slot < watched_.size(); ++slot)
        if (SceneObject* o = watched_[slot].Get(); o && o->GetActivityWatcher() == this) o->SetActivityWatcher(nullptr, 0);
    stale_ = true;
}

void ObjectPooler::FreeSlots::Watch(SceneObject& object, uint32_t slot) {
    // Two pools sharing an object take the watch from each other, so searching them in turn costs
    // a full rebuild each time.
    ActivityWatcher* previous = object.SetActivityWatcher(this, slot);
    // An object in two pools: the other pool no longer hears of it and reads its list afresh.
    if (previous && previous != this) {
        if (auto* other = dynamic_cast<FreeSlots*>(previous)) other->MarkStale();
    }
}

void ObjectPooler::FreeSlots::ActivityChanged(SceneObject& object, uint32_t slot, bool active) {
    // A report counts only if the slot still holds that same object; a late one for a replaced
    // object is dropped.
    if (slot < watched_.size() && watched_[slot].Get() == &object) Set(slot, !active);
}

void ObjectPooler::FreeSlots::Set(size_t slot, bool free) {
    // Slot 70 is bit 6 of word 1.
    const uint64_t bit = uint64_t{1} << (slot % 64);
    if (free)
        bits_[slot / 64] |= bit;
    else
        bits_[slot / 64] &= ~bit;
}

// The mask hides the bits below `from` in the first word: from 70, it skips bits 0 to 5 of word 1,
// and the next word starts at 128. The lowest bit left may lie at or past `to`, which means there
// is none in range.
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
    const size_t size = watched_.size();
    if (size == 0) return -1;
    const int after = FindIn(p + 1, size);
    // With five slots and position 3, slot 4 is tried first, then 0 to 2. The limit on `p` matters
    // when a caller has shortened the list: position 6 of five slots searches them all. A pool of
    // one slot finds nothing, as its only slot is the skipped one.
    return after >= 0 ? after : FindIn(0, std::min(p, size));
}

ObjectPooler::Pool& ObjectPooler::GetAllPooledObjects(int index) {
    Pool& pool = *skylatch::At(pooledObjectsList, index, "pooledObjectsList");
    // The mark survives rebuilds, because the caller may keep the reference and change the list at
    // any later time.
    if (static_cast<size_t>(index) < freeSlots_.size() && freeSlots_[static_cast<size_t>(index)])
        freeSlots_[static_cast<size_t>(index)]->MarkHandedOut();
    return pool;
}

int ObjectPooler::AddObject(Ref<SceneObject> GO, int amt, bool exp) {
    const int index = static_cast<int>(itemsToPool.size());
    // The entry must be in place before the fill, which reads it by index. An amount of 0 still
    // makes two clones, as the constructor raises it.
    itemsToPool.emplace_back(GO, amt, exp);
    ObjectPoolItemToPooledObject(index);
    return index;
}

void ObjectPooler::ClearPool() {
    // The watches end first, while the sets still know their objects. Indices handed out earlier
    // become invalid, and the next AddObject starts again at 0.
    ReleaseAll();
    itemsToPool.clear();
    pooledObjectsList.clear();
    pooledObjects->clear();
    positions.clear();
}
