/*
 * Runs coroutines for their owning behaviours and resumes them from Tick when their waits are
 * over. Start appends an entry, links it into the chain of its owner's slot and resumes it at
 * once; Resume then either arms the next wait or destroys the frame and marks the entry dead. Dead
 * entries keep their place until Compact, because Tick and Resume hold indices into entries_ while
 * routines start and stop others. Coroutine frames come from one pool shared by all schedulers.
 */
#include "engine/time/routine.h"

#include <algorithm>
#include <array>
#include <new>

#include "engine/scene/component.h"
#include "engine/time/time.h"

namespace skylatch {

namespace {
// Coroutine frames are small and short-lived; a free list per size class keeps steady frames off
// the heap once the pool has warmed up.
class FramePool {
public:
    static constexpr std::array<std::size_t, 5> kClasses{128, 256, 512, 1024, 2048};

    // Rounds the size up to its class, so 300 bytes take a 512-byte block that any later frame of
    // 257 to 512 bytes can reuse. Sizes above 2048 go straight to the heap.
    void* Allocate(std::size_t size) {
        int c = ClassOf(size);
        if (c < 0) return ::operator new(size);
        if (Node* n = free_[c]) {
            free_[c] = n->next;
            return n;
        }
        return ::operator new(kClasses[c]);
    }
    // The size must be the one given to Allocate: it alone tells which list the block belongs to,
    // or that it came straight from the heap.
    void Release(void* p, std::size_t size) {
        int c = ClassOf(size);
        if (c < 0) {
            ::operator delete(p);
            return;
        }
        Node* n = static_cast<Node*>(p);
        // The link is written into the freed block itself, so the list needs no memory of its own.
        n->next = free_[c];
        free_[c] = n;
    }
    ~FramePool() {
        for (Node* head : free_)
            while (head) {
                Node* next = head->next;
                ::operator delete(head);
                head = next;
            }
    }

private:
    struct Node {
        Node* next;
    };
    static int ClassOf(std::size_t size) {
        for (std::size_t i = 0; i < kClasses.size(); ++i)
            if (size <= kClasses[i]) return static_cast<int>(i);
        return -1;
    }
    std::array<Node*, kClasses.size()> free_{};
};

FramePool& Pool() {
    static FramePool pool;
    return pool;
}
}  // namespace

void* Routine::promise_type::operator new(std::size_t size) { return Pool().Allocate(size); }
void Routine::promise_type::operator delete(void* p, std::size_t size) { Pool().Release(p, size); }

RoutineScheduler::~RoutineScheduler() {
    for (Entry& e : entries_)
        if (!e.dead) e.handle.destroy();
}

// Turns the wait into an absolute time and lowers the matching earliest mark, which lets Tick skip
// its pass. Waiting 2 scaled seconds from Now() = 10 gives wakeAt = 12.
void RoutineScheduler::Arm(Entry& e) {
    auto& p = e.handle.promise();
    switch (p.wait) {
        case WaitKind::ScaledSeconds: e.wakeAt = time_.Now() + p.waitSeconds; break;
        case WaitKind::RealSeconds: e.wakeAt = time_.UnscaledNow() + p.waitSeconds; break;
        default: e.wakeAt = 0; break;
    }
    // A NextFrame wait needs a frame greater than this one: armed in frame 7, it is due from frame
    // 8.
    e.frame = time_.FrameCount();
    switch (p.wait) {
        case WaitKind::ScaledSeconds: earliestScaled_ = std::min(earliestScaled_, e.wakeAt); break;
        case WaitKind::RealSeconds: earliestReal_ = std::min(earliestReal_, e.wakeAt); break;
        case WaitKind::NextFrame: earliestFrame_ = std::min(earliestFrame_, e.frame); break;
        case WaitKind::None: anyUnarmed_ = true; break;
    }
}

// Appends to the tail of the slot's chain. The entry's nextOfOwner must already be kNoEntry, or
// the chain would run on into unrelated entries.
void RoutineScheduler::Link(uint32_t i) {
    const uint32_t slot = entries_[i].owner.slot;
    if (slot >= chains_.size()) chains_.resize(slot + 1);
    Chain& chain = chains_[slot];
    if (chain.last == kNoEntry) chain.first = i;
    else entries_[chain.last].nextOfOwner = i;
    chain.last = i;
}

void RoutineScheduler::Start(Behaviour& owner, Routine routine, const char* name) {
    Routine::Handle h = routine.Release();
    if (!h) return;
    entries_.push_back({h, owner.Id(), name, 0, 0, kNoEntry, false, false});
    const size_t i = entries_.size() - 1;
    // Linked before the first resume, so that a StopAll called from inside the routine finds it.
    Link(static_cast<uint32_t>(i));
    Resume(i);
}

// Returns true if the routine is waiting again, false if it has ended. Calls nest when a routine
// starts another, hence running_ is a counter; above zero it holds off Compact, which would move
// the entry at index i.
bool RoutineScheduler::Resume(size_t i) {
    ++running_;
    entries_[i].running = true;
    Routine::Handle h = entries_[i].handle;
    h.resume();
    --running_;
    Entry& e = entries_[i];  // re-read: the routine may have started others
    e.running = false;
    auto& promise = h.promise();
    if (promise.error) {
        // The promise lives inside the frame, so the error is copied out before destroy frees it.
        std::exception_ptr error = promise.error;
        promise.error = nullptr;
        // StopAll may have marked and counted this entry during the run; counting it twice would
        // spoil Count.
        if (!e.dead) {
            e.dead = true;
            ++deadCount_;
        }
        h.destroy();
        // The owner may be gone by now, in which case the fault is not reported.
        if (auto* owner = static_cast<Behaviour*>(ObjectRegistry::Resolve(e.owner)))
            onFault_(faultContext_, *owner, e.name, error);
        return false;
    }
    if (h.done() || e.dead) {
        if (!e.dead) {
            e.dead = true;
            ++deadCount_;
        }
        h.destroy();
        return false;
    }
    Arm(e);
    return true;
}

// The marks can be too early but not too late: stopping a routine leaves its mark behind, which
// costs one idle pass before RecountWakes corrects it.
bool RoutineScheduler::MaybeDue(double now, double realNow, uint64_t frame) const {
    return anyUnarmed_ || now >= earliestScaled_ || realNow >= earliestReal_ || frame > earliestFrame_;
}

// Arm can only lower the marks, so raising them takes a pass over the live entries.
void RoutineScheduler::RecountWakes() {
    earliestScaled_ = earliestReal_ = kNever;
    earliestFrame_ = UINT64_MAX;
    anyUnarmed_ = false;
    for (const Entry& e : entries_) {
        if (e.dead) continue;
        switch (e.handle.promise().wait) {
            case WaitKind::ScaledSeconds: earliestScaled_ = std::min(earliestScaled_, e.wakeAt); break;
            case WaitKind::RealSeconds: earliestReal_ = std::min(earliestReal_, e.wakeAt); break;
            case WaitKind::NextFrame: earliestFrame_ = std::min(earliestFrame_, e.frame); break;
            case WaitKind::None: anyUnarmed_ = true; break;
        }
    }
}

void RoutineScheduler::Tick() {
    // The margin lets a wake at 2.0 fire when rounding has left the clock at 1.9999995, instead of
    // a frame late.
    const double now = time_.Now() + 1e-6;
    const double realNow = time_.UnscaledNow() + 1e-6;
    const uint64_t frame = time_.FrameCount();
    if (!MaybeDue(now, realNow, frame)) return;
    ticking_ = true;
    // Routines started during this pass lie beyond count and are first checked in the next Tick.
    // Starting one may also reallocate entries_, so e must not be used after Resume.
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        Entry& e = entries_[i];
        if (e.dead) continue;
        bool due = false;
        switch (e.handle.promise().wait) {
            case WaitKind::ScaledSeconds: due = now >= e.wakeAt; break;
            case WaitKind::RealSeconds: due = realNow >= e.wakeAt; break;
            case WaitKind::NextFrame: due = frame > e.frame; break;
            case WaitKind::None: due = true; break;
        }
        if (due) Resume(i);
    }
    ticking_ = false;
    RecountWakes();
    CompactIfWorthIt();
}

void RoutineScheduler::CompactIfWorthIt() {
    // Waiting until half the entries are dead, such as 5 of 10, keeps single stops from each
    // paying for a full pass.
    if (!ticking_ && running_ == 0 && deadCount_ > 0 && deadCount_ * 2 >= entries_.size()) Compact();
}

void RoutineScheduler::Compact() {
    // Indices change below, so the chains are emptied and built anew; live entries keep their
    // relative order.
    for (const Entry& e : entries_) chains_[e.owner.slot] = {};
    size_t out = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].dead) continue;
        entries_[out] = entries_[i];
        entries_[out].nextOfOwner = kNoEntry;
        Link(static_cast<uint32_t>(out++));
    }
    entries_.resize(out);
    deadCount_ = 0;
}

void RoutineScheduler::StopAll(const Behaviour& owner) {
    const ObjectRegistry::Id id = owner.Id();
    if (id.slot >= chains_.size()) return;
    // The chain is taken apart and what stays (an earlier owner of the slot's entries) linked again.
    uint32_t i = chains_[id.slot].first;
    chains_[id.slot] = {};
    while (i != kNoEntry) {
        Entry& e = entries_[i];
        const uint32_t next = e.nextOfOwner;
        // Cleared before any relinking, or a kept entry would still lead to ones taken off the
        // chain.
        e.nextOfOwner = kNoEntry;
        if (!e.dead) {
            // The whole Id is compared, since the chain is found by slot alone.
            if (e.owner == id) {
                e.dead = true;
                ++deadCount_;
                // A routine that is running right now is destroyed by Resume once it suspends.
                if (!e.running) e.handle.destroy();
            } else {
                Link(i);
            }
        }
        i = next;
    }
    CompactIfWorthIt();
}

size_t RoutineScheduler::Count() const { return entries_.size() - deadCount_; }

}  // namespace skylatch
