/*
 * Hands out slots from a free list and bumps a slot's generation on both registration and release,
 * so ids held from an earlier occupant stop matching.
 */
#include "engine/core/object.h"

namespace skylatch {

ObjectRegistry::Id ObjectRegistry::Register(Object* object) {
    uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.push_back({});
    }
    Slot& s = slots_[slot];
    s.object = object;
    if (++s.generation == 0) s.generation = 1;  // 0 is reserved for "no object"
    return {slot, s.generation};
}

void ObjectRegistry::Unregister(Id id) {
    if (id.slot >= slots_.size() || slots_[id.slot].generation != id.generation) return;
    Slot& s = slots_[id.slot];
    s.object = nullptr;
    // A slot's first occupant holds generation 1, its release makes it 2, and the next occupant
    // gets 3.
    if (++s.generation == 0) s.generation = 1;
    free_.push_back(id.slot);
}

}  // namespace skylatch
