#pragma once
// Repeating timers that call a registered no-argument method of a Behaviour by name, in scaled time.
// A timer pauses while its owner's object is out of the active scene (its schedule waits with it);
// it is removed by CancelAll or when its owner is destroyed.

#include <cstdint>
#include <vector>

#include "engine/core/object.h"

namespace skylatch {

class Behaviour;
class Time;
struct MethodInfo;

class TimerService {
public:
    using Invoker = void (*)(void* context, Behaviour& owner, const MethodInfo& method);

    TimerService(const Time& time, Invoker invoke, void* context) : time_(time), invoke_(invoke), context_(context) {}

    /// First call `delay` scaled seconds from now, then every `interval` seconds (an interval of 0
    /// or less calls once per frame).
    void Add(Behaviour& owner, const MethodInfo& method, float delay, float interval);
    void CancelAll(const Behaviour& owner);
    /// Calls every timer that is due, at most kMaxCatchUp times each per frame.
    void Tick();
    size_t Count() const { return timers_.size(); }

    static constexpr int kMaxCatchUp = 8;

private:
    struct Timer {
        ObjectRegistry::Id owner;
        const MethodInfo* method;
        double nextAt;
        double interval;
        bool cancelled;
    };
    const Time& time_;
    Invoker invoke_;
    void* context_;
    std::vector<Timer> timers_;
    bool ticking_ = false;
    bool anyCancelled_ = false;
};

}  // namespace skylatch
