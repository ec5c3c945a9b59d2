/*
 * Keeps a flat list of timers and calls the due ones on the scaled clock. Owners are held by id
 * and resolved again in each tick, so a destroyed owner cancels its timers. Cancelling only marks
 * entries; the end of Tick erases them, so indices stay valid while callbacks add or cancel.
 */
#include "engine/time/timers.h"

#include "engine/scene/component.h"
#include "engine/scene/scene_object.h"
#include "engine/time/time.h"

namespace skylatch {

void TimerService::Add(Behaviour& owner, const MethodInfo& method, float delay, float interval) {
    timers_.push_back({owner.Id(), &method, time_.Now() + delay, interval, false});
}

void TimerService::CancelAll(const Behaviour& owner) {
    for (Timer& t : timers_)
        if (t.owner == owner.Id()) {
            t.cancelled = true;
            anyCancelled_ = true;
        }
}

void TimerService::Tick() {
    ticking_ = true;
    const double now = time_.Now() + 1e-6;
    // Timers added by a callback lie past this count and wait for the next tick.
    const size_t count = timers_.size();
    for (size_t i = 0; i < count; ++i) {
        auto* owner = static_cast<Behaviour*>(ObjectRegistry::Resolve(timers_[i].owner));
        if (!owner) {
            timers_[i].cancelled = true;
            anyCancelled_ = true;
            continue;
        }
        if (timers_[i].cancelled) continue;
        if (!owner->Owner().ActiveInHierarchy()) {
            timers_[i].nextAt += time_.DeltaTime();  // paused: the schedule waits with its object
            continue;
        }
        for (int n = 0; n < kMaxCatchUp && !timers_[i].cancelled && now >= timers_[i].nextAt; ++n) {
            // Stepping from the planned time avoids drift: due at 1.0 with interval 0.1, a tick at
            // 1.25 calls three times.
            timers_[i].nextAt += timers_[i].interval > 0 ? timers_[i].interval : 0;
            const MethodInfo& method = *timers_[i].method;
            invoke_(context_, *owner, method);  // may add or cancel timers
            if (timers_[i].interval <= 0) {
                // 1e-9 lies within the 1e-6 margin, so it is due next tick even if scaled time
                // stands still.
                timers_[i].nextAt = time_.Now() + 1e-9;  // next frame
                break;
            }
        }
        // A timer that fell too far behind skips the missed calls instead of bursting later.
        if (!timers_[i].cancelled && timers_[i].interval > 0 && now >= timers_[i].nextAt)
            timers_[i].nextAt = time_.Now() + timers_[i].interval;
    }
    ticking_ = false;
    if (anyCancelled_) {
        std::erase_if(timers_, [](const Timer& t) { return t.cancelled; });
        anyCancelled_ = false;
    }
}

}  // namespace skylatch
