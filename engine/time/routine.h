#pragma once
// Routines: C++20 coroutines started on, and owned by, a Behaviour.
//
//   Routine Player::DeactivateShield() {
//       co_await WaitForRealSeconds(3.5f);
//       isShieldActive = false;
//   }
//   StartRoutine(DeactivateShield(), "DeactivateShield");
//
// A routine runs at once until its first wait, and is resumed in the frame's routine phase once
// its wait is over. It ends after its last step, when its owner's object leaves the active scene,
// or when the owner stops all its routines. Coroutine frames come from a pool, so starting a
// routine in a steady frame does not touch the heap.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "engine/core/object.h"
#include "engine/time/coroutine_compat.h"

namespace skylatch {

class Time;
class Behaviour;

enum class WaitKind : uint8_t { None, ScaledSeconds, RealSeconds, NextFrame };

class Routine {
public:
    struct promise_type {
        WaitKind wait = WaitKind::None;
        double waitSeconds = 0;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(coro::coroutine_handle<promise_type>::from_promise(*this)); }
        coro::suspend_always initial_suspend() noexcept { return {}; }
        coro::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
        static void* operator new(std::size_t size);
        static void operator delete(void* p, std::size_t size);
    };
    using Handle = coro::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) { Reset(); handle_ = o.handle_; o.handle_ = nullptr; }
        return *this;
    }
    ~Routine() { Reset(); }

    /// Hands the coroutine over to a scheduler.
    Handle Release() { Handle h = handle_; handle_ = nullptr; return h; }

private:
    explicit Routine(Handle h) : handle_(h) {}
    void Reset() { if (handle_) handle_.destroy(); handle_ = nullptr; }
    Handle handle_ = nullptr;
};

namespace detail {
struct WaitAwaiter {
    WaitKind kind;
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = kind;
        h.promise().waitSeconds = seconds;
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

/// Waits `seconds` of scaled game time (stretched by slow motion).
inline detail::WaitAwaiter WaitForSeconds(float seconds) { return {WaitKind::ScaledSeconds, seconds}; }
/// Waits `seconds` of real time, whatever the time scale.
inline detail::WaitAwaiter WaitForRealSeconds(float seconds) { return {WaitKind::RealSeconds, seconds}; }
/// Waits until the next frame's routine phase.
inline detail::WaitAwaiter NextFrame() { return {WaitKind::NextFrame, 0}; }

/// Runs the routines of one scene.
class RoutineScheduler {
public:
    using FaultHandler = void (*)(void* context, Behaviour& owner, const char* name, std::exception_ptr error);

    RoutineScheduler(const Time& time, FaultHandler onFault, void* faultContext)
        : time_(time), onFault_(onFault), faultContext_(faultContext) {}
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    /// Runs `routine` until its first wait, then keeps it until the wait is over.
    void Start(Behaviour& owner, Routine routine, const char* name);
    /// Resumes every routine whose wait is over (routines started meanwhile wait for the next tick).
    void Tick();
    /// Ends every routine of `owner`, also one that is running right now (it ends at its next wait).
    void StopAll(const Behaviour& owner);
    size_t Count() const;

private:
    static constexpr uint32_t kNoEntry = UINT32_MAX;
    static constexpr double kNever = 1e300;
    struct Entry {
        Routine::Handle handle;
        ObjectRegistry::Id owner;
        const char* name;
        double wakeAt;
        uint64_t frame;
        uint32_t nextOfOwner;  // the owner's next entry, in start order (kNoEntry: its last)
        bool dead;
        bool running;  // being resumed (possibly below a nested resume)
    };
    /// The entries of the owners in one registry slot, in start order, linked through nextOfOwner.
    struct Chain {
        uint32_t first = kNoEntry, last = kNoEntry;
    };
    /// Resumes entry `i`; returns false when it has ended (and was destroyed).
    bool Resume(size_t i);
    void Arm(Entry& e);
    /// Appends entry `i` to its owner's chain.
    void Link(uint32_t i);
    /// True when some entry may be due at these clocks; false only when none is.
    bool MaybeDue(double now, double realNow, uint64_t frame) const;
    /// The earliest wakes again, from the entries that still wait.
    void RecountWakes();
    /// Drops the dead entries once they are as many as the live ones (they move, so only outside a
    /// tick or a resume).
    void CompactIfWorthIt();
    void Compact();

    const Time& time_;
    FaultHandler onFault_;
    void* faultContext_;
    std::vector<Entry> entries_;
    std::vector<Chain> chains_;  // by owner's registry slot
    int running_ = 0;  // depth of nested resumes
    size_t deadCount_ = 0;
    bool ticking_ = false;
    // Lower bounds of what the waiting entries wait for, so that a tick with nothing due does not
    // visit them: the earliest wake in scaled and in real seconds, the earliest frame a next-frame
    // wait was armed in, and whether an entry suspended without a wait (due at every tick).
    double earliestScaled_ = kNever, earliestReal_ = kNever;
    uint64_t earliestFrame_ = UINT64_MAX;
    bool anyUnarmed_ = false;
};

}  // namespace skylatch
