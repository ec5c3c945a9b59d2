/*
 * Keeps tweens in reusable slots and runs them through a list of slot and id pairs, so freeing a
 * slot only makes its list entry stale. Add resolves the callbacks, fills a slot and begins the
 * tween at once if it has no delay. Tick hands each live entry to Update, which counts down the
 * delay, begins the tween, applies its value and delivers the completion. Callbacks may add or
 * stop tweens meanwhile, so a tween is looked up again after its update callback, and the list is
 * compacted only once the loop is over.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/scene.h"
#include "engine/time/time.h"

namespace skylatch {

namespace {
// Frame times are floats summed in doubles; a leg or delay counts as over within this margin, so
// that 30 frames of 1/30 s end a 1 s tween on frame 30 (the routines use the same margin).
constexpr double kEpsilon = 1e-6;

// The exponential curve reaches only 1 - 2^-10, about 0.999, at t = 1, so the end is returned
// explicitly. At t = 0.1 it is already at 0.5.
float Eased(Ease ease, float t) {
    if (t >= 1) return 1;
    if (t <= 0) return 0;
    return ease == Ease::Linear ? t : 1 - std::exp2(-10.0f * t);
}

float& AxisOf(Vec3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

/// `base` with the components named by `axes` taken from `to`.
Vec3 WithAxes(Vec3 base, Vec3 to, uint8_t axes) {
    if (axes & kAxisX) base.x = to.x;
    if (axes & kAxisY) base.y = to.y;
    if (axes & kAxisZ) base.z = to.z;
    return base;
}

// Components outside the mask are ignored: two moves of x alone to the same x are equal whatever
// their y and z hold.
bool SameAxes(Vec3 a, Vec3 b, uint8_t axes) {
    return (!(axes & kAxisX) || a.x == b.x) && (!(axes & kAxisY) || a.y == b.y) && (!(axes & kAxisZ) || a.z == b.z);
}

bool SameArg(const MethodArg& a, const MethodArg& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case MethodArg::Kind::None: return true;
        case MethodArg::Kind::Number: return a.number == b.number;
        case MethodArg::Kind::Object: return a.object == b.object;
        case MethodArg::Kind::Objects: return a.objects == b.objects;
        case MethodArg::Kind::Text: return a.text == b.text;
    }
    return false;
}

/// The Euler angle about `axis` at which `self`, with its other angles as in `euler`, faces
/// `point`: the forward axis for x and y, the up axis for z (roll leaves forward alone).
/// A point straight along the axis gives the current angle.
float FacingAngle(const SceneObject& self, Vec3 point, Vec3 euler, int axis) {
    Vec3 d = point - self.Position();
    float a = 0, b = 0;
    if (axis == 1) {
        // A point at +x from the object gives atan2(1, 0), a yaw of 90 degrees.
        a = d.x, b = d.z;  // yaw turns forward toward +x
    } else if (axis == 0) {
        // Undoing the yaw first leaves only the pitch to measure: an offset of (0, -1, 1) in that
        // frame gives 45 degrees.
        d = Quat::Euler(0, euler.y, 0).Inverse() * d;
        a = -d.y, b = d.z;  // positive pitch turns forward downward
    } else {
        // Roll is measured with both yaw and pitch undone, so only x and y matter here.
        d = Quat::Euler(euler.x, euler.y, 0).Inverse() * d;
        a = -d.x, b = d.y;  // positive roll turns up toward -x
    }
    if (a == 0 && b == 0) return AxisOf(euler, axis);
    return std::atan2(a, b) * kRad2Deg;
}

const MethodArg kNoArg;
}  // namespace

// Slots are reused without being reset, so a field added here must also be set in Add or Begin, or
// the next tween inherits the old value.
struct TweenService::Tween {
    uint64_t id = 0;  ///< 0 while the slot is free
    uint64_t addedFrame = 0;  ///< first updated in the frame after this one
    TweenKind kind = TweenKind::Move;
    TweenSpace space = TweenSpace::World;
    Ease ease = Ease::ExpoOut;
    LoopMode loop = LoopMode::None;
    uint8_t axes = kAxisAll;
    bool ignoreTimeScale = false;
    bool hasArg = false;
    bool begun = false;     ///< the delay has passed and the start values are taken
    bool reversed = false;  ///< ping-pong: this leg runs from the destination back to the start
    int lookAxis = 1;
    float duration = 1, delay = 0;
    Vec3 to;
    float from = 0, toValue = 0;
    Ref<SceneObject> target, lookTarget;
    Resolved update, complete;
    MethodArg arg;
    double elapsed = 0;  ///< seconds into the delay, then into the current leg
    Vec3 start, dest;    ///< move: positions; rotate: Euler angles; look-at: start Euler angles
};

TweenService::TweenService(Scene& scene, const Time& time) : scene_(scene), time_(time) {
    tweens_.reserve(64);
    free_.reserve(64);
    order_.reserve(64);
}

// Defined here because destroying the vector needs the complete Tween type, which the header only
// declares.
TweenService::~TweenService() = default;

// Growing the vector may move every tween, so no Tween reference or pointer may be kept across
// this call. The caller sets the id that makes the slot live.
uint32_t TweenService::Allocate() {
    ++active_;
    if (!free_.empty()) {
        uint32_t slot = free_.back();
        free_.pop_back();
        return slot;
    }
    tweens_.emplace_back();
    return static_cast<uint32_t>(tweens_.size() - 1);
}

// Call this once per allocation: a second call would list the slot twice and hand it to two
// tweens. The order entry stays behind, stale, until CompactOrder.
void TweenService::Free(uint32_t slot) {
    tweens_[slot].id = 0;
    free_.push_back(slot);
    --active_;
}

// Ids start at 1 and are not reused, so an entry for slot 3 with id 7 stays stale even after slot
// 3 is given to id 12.
bool TweenService::Live(OrderEntry e) const { return tweens_[e.slot].id == e.id; }

// Compares only what matters to moves, the one kind TakeOver passes in. The target is left out
// because RunningMove has already matched it.
bool TweenService::SameRequest(const Tween& a, const Tween& b) {
    return a.kind == b.kind && a.axes == b.axes && SameAxes(a.to, b.to, a.axes) && a.space == b.space &&
           a.duration == b.duration && a.delay == b.delay && a.ease == b.ease && a.loop == b.loop &&
           a.ignoreTimeScale == b.ignoreTimeScale && a.complete.receiver == b.complete.receiver &&
           a.complete.method == b.complete.method && a.hasArg == b.hasArg && (!a.hasArg || SameArg(a.arg, b.arg));
}

// Moves still in their delay are skipped. TakeOver runs before each Begin, so a target has at most
// one begun move and the first match is the only one.
int64_t TweenService::RunningMove(const Ref<SceneObject>& target, uint32_t except) const {
    for (const OrderEntry& e : order_) {
        if (e.slot == except || !Live(e)) continue;
        const Tween& t = tweens_[e.slot];
        if (t.kind == TweenKind::Move && t.begun && t.target == target) return e.slot;
    }
    return -1;
}

// A replaced move is freed without its completion callback. On false the caller must free `slot`
// itself.
bool TweenService::TakeOver(uint32_t slot) {
    const Tween& t = tweens_[slot];
    if (t.kind != TweenKind::Move) return true;
    const int64_t running = RunningMove(t.target, slot);
    if (running < 0) return true;
    if (SameRequest(tweens_[static_cast<size_t>(running)], t)) return false;
    Free(static_cast<uint32_t>(running));
    return true;
}

uint64_t TweenService::Add(const TweenRequest& r) {
    SceneObject& target = *r.target;
    // A callback goes to `receiver`, or to the tweened object when none is named.
    auto resolve = [&](std::string_view method, const Ref<SceneObject>& receiver) -> Resolved {
        auto [b, m] = scene_.ResolveMethod(receiver.Empty() ? target : *receiver, method);
        return {b, m};
    };
    // Everything that may throw for a bad name or object comes before Allocate, so a refused
    // request leaves no half-filled slot behind.
    Resolved complete, update;
    if (!r.onComplete.empty()) complete = resolve(r.onComplete, r.onCompleteReceiver);
    if (r.kind == TweenKind::Value && !r.onUpdate.empty()) update = resolve(r.onUpdate, r.onUpdateReceiver);
    if (r.kind == TweenKind::LookAt) (void)*r.lookTarget;  // an unset or dead object to face throws here

    const uint32_t slot = Allocate();
    Tween& t = tweens_[slot];
    t.id = nextId_++;
    t.addedFrame = time_.FrameCount();
    t.kind = r.kind;
    t.space = r.space;
    t.ease = r.ease;
    t.loop = r.loop;
    t.axes = r.axes;
    t.ignoreTimeScale = r.ignoreTimeScale;
    t.hasArg = r.hasArg;
    t.begun = false;
    t.reversed = false;
    t.lookAxis = std::clamp(r.lookAxis, 0, 2);
    t.duration = r.duration;
    t.delay = r.delay;
    t.to = r.to;
    t.from = r.from;
    t.toValue = r.toValue;
    t.target = r.target;
    t.lookTarget = r.lookTarget;
    t.update = update;
    t.complete = complete;
    if (r.hasArg) t.arg = r.onCompleteArg;  // assignment keeps the slot's capacity
    t.elapsed = 0;
    const uint64_t id = t.id;
    // Without a delay the start values are taken now, but addedFrame still holds back the first
    // step until the next frame.
    if (t.delay <= 0) {
        if (!TakeOver(slot)) {
            Free(slot);
            return 0;
        }
        Begin(tweens_[slot]);
    }
    // Listed only after the takeover check, so a dropped request leaves no entry.
    order_.push_back({slot, id});
    return id;
}

// Needs a live target. For a partial destination the other components are copied from the start:
// moving x to 5 from (1, 2, 3) gives (5, 2, 3). Apply writes all three, so the unnamed axes are
// held at their start values while the tween runs.
void TweenService::Begin(Tween& t) {
    const SceneObject& o = *t.target;
    const bool world = t.space == TweenSpace::World;
    t.begun = true;
    t.elapsed = 0;
    switch (t.kind) {
        case TweenKind::Move:
            t.start = world ? o.Position() : o.LocalPosition();
            t.dest = WithAxes(t.start, t.to, t.axes);
            break;
        case TweenKind::Rotate:
            t.start = world ? o.EulerAngles() : o.LocalEulerAngles();
            t.dest = WithAxes(t.start, t.to, t.axes);
            break;
        // Look-at works on world angles whatever `space` says, and its goal is computed afresh in
        // each Apply.
        case TweenKind::LookAt: t.start = o.EulerAngles(); break;
        case TweenKind::Value: break;
    }
}

bool TweenService::Apply(OrderEntry e, float p, bool end) {
    Tween& t = tweens_[e.slot];
    SceneObject& o = *t.target;
    const bool world = t.space == TweenSpace::World;
    // `p` is the eased progress of this leg, so on the way back p = 0.75 means q = 0.25, and an
    // ease-out leg starts fast in both directions.
    const float q = t.reversed ? 1 - p : p;
    switch (t.kind) {
        case TweenKind::Move: {
            // The last step writes the stored end value, since interpolating at 1 could miss it by
            // a rounding error.
            const Vec3 v = end ? (t.reversed ? t.start : t.dest) : LerpUnclamped(t.start, t.dest, q);
            if (world)
                o.SetPosition(v);
            else
                o.SetLocalPosition(v);
            return true;
        }
        case TweenKind::Rotate: {
            Vec3 euler = t.reversed ? t.start : t.dest;
            if (!end) {
                // Interpolating angle differences turns the short way: from 350 to 10 degrees is
                // +20, not -340.
                const Vec3 d{DeltaAngle(t.start.x, t.dest.x), DeltaAngle(t.start.y, t.dest.y), DeltaAngle(t.start.z, t.dest.z)};
                euler = t.start + d * q;
            }
            if (world)
                o.SetRotation(Quat::Euler(euler));
            else
                o.SetLocalRotation(Quat::Euler(euler));
            return true;
        }
        case TweenKind::LookAt: {
            Vec3 euler = t.start;
            const float from = AxisOf(euler, t.lookAxis);
            // Uses the current positions of both objects, so the turn follows a moving one. The
            // other two angles stay as they were at the start.
            const float wanted = FacingAngle(o, t.lookTarget->Position(), t.start, t.lookAxis);
            AxisOf(euler, t.lookAxis) = end ? (t.reversed ? from : wanted) : from + DeltaAngle(from, wanted) * q;
            o.SetRotation(Quat::Euler(euler));
            return true;
        }
        case TweenKind::Value: {
            const float v = end ? (t.reversed ? t.from : t.toValue) : t.from + (t.toValue - t.from) * q;
            if (!t.update.method) return true;
            Behaviour* receiver = t.update.receiver.Get();
            // Returning true lets a final step still complete; otherwise the next Update sees the
            // missing receiver and frees the tween.
            if (!receiver) return true;
            scene_.InvokeGuarded(*receiver, *t.update.method, MethodArg::Number(v), "tween update");
            return Live(e);  // the callback may have stopped it (and moved the storage)
        }
    }
    return true;
}

void TweenService::Complete(const Resolved& callback, bool hasArg) {
    if (!callback.method) return;
    if (Behaviour* receiver = callback.receiver.Get())
        scene_.InvokeGuarded(*receiver, *callback.method, hasArg ? callArg_ : kNoArg, "tween callback");
}

void TweenService::Update(OrderEntry e) {
    Tween* t = &tweens_[e.slot];
    // A missing receiver counts only if a method was resolved for it, as a tween without callbacks
    // has none.
    const bool gone = !t->target || (t->complete.method && !t->complete.receiver) ||
                      (t->update.method && !t->update.receiver) || (t->kind == TweenKind::LookAt && !t->lookTarget);
    if (gone) {
        Free(e.slot);
        return;
    }
    double step = t->ignoreTimeScale ? time_.UnscaledDeltaTime() : time_.DeltaTime();
    if (!t->begun) {
        t->elapsed += step;
        // The margin can let a delay end with `elapsed` just below it, hence the clamp to 0 below.
        if (t->elapsed + kEpsilon < t->delay) return;
        // The rest of this frame goes into the first step, so chained delays stay exact.
        step = std::max(0.0, t->elapsed - t->delay);
        // The overlap rule is applied here because another move may have begun on the target
        // during the delay.
        if (!TakeOver(e.slot)) {
            Free(e.slot);
            return;
        }
        // Begin sets `elapsed` to 0, so the leftover step must be computed before it.
        Begin(*t);
    }
    t->elapsed += step;
    // A duration of 0 or less ends on the first step, which also keeps the division below from
    // being reached.
    const bool end = t->duration <= 0 || t->elapsed + kEpsilon >= t->duration;
    const float p = end ? 1 : Eased(t->ease, static_cast<float>(t->elapsed / t->duration));
    // A tween stopped by its own update callback gets no completion call.
    if (!Apply(e, p, end) || !end) return;

    // The update callback may have added tweens and moved the storage, so the old pointer cannot
    // be used.
    t = &tweens_[e.slot];
    // Copied out because the slot may be freed below and reused by the callback itself.
    const Resolved callback = t->complete;
    const bool hasArg = t->hasArg;
    if (hasArg) callArg_ = t->arg;
    if (t->loop == LoopMode::PingPong) {
        t->reversed = !t->reversed;
        // The overshoot goes into the next leg: 1.02 s into a 1 s leg starts the way back at 0.02
        // s. It is capped at one leg, so a long stall ends at most one leg per tick.
        t->elapsed = t->duration > 0 ? std::clamp(t->elapsed - t->duration, 0.0, static_cast<double>(t->duration)) : 0;
    } else {
        // Freed before the callback, so a move requested there does not find this one still
        // running and get dropped as its duplicate.
        Free(e.slot);
    }
    Complete(callback, hasArg);
}

void TweenService::Tick() {
    ticking_ = true;
    const uint64_t frame = time_.FrameCount();
    const size_t count = order_.size();  // tweens added by callbacks wait for the next frame
    for (size_t k = 0; k < count; ++k) {
        // Copied, because a callback that adds a tween may reallocate the list.
        const OrderEntry e = order_[k];
        if (Live(e) && tweens_[e.slot].addedFrame != frame) Update(e);
    }
    ticking_ = false;
    CompactOrder();
}

// Packs the live entries in place and keeps their order, which is the order tweens run in.
void TweenService::CompactOrder() {
    size_t out = 0;
    for (const OrderEntry& e : order_)
        if (Live(e)) order_[out++] = e;
    order_.resize(out);
}

void TweenService::StopAll(const SceneObject& target) {
    for (const OrderEntry& e : order_)
        if (Live(e) && tweens_[e.slot].target.Get() == &target) Free(e.slot);
    // During a tick, compacting would shift entries under the loop's index, so Tick does it at its
    // end.
    if (!ticking_) CompactOrder();
}

size_t TweenService::ActiveCount() const { return active_; }

// Tweens still waiting out their delay count too.
bool TweenService::IsTweening(const SceneObject& target) const {
    for (const OrderEntry& e : order_)
        if (Live(e) && tweens_[e.slot].target.Get() == &target) return true;
    return false;
}

TweenRequest TweenRequest::Move(SceneObject& target, Vec3 to) {
    TweenRequest r;
    r.kind = TweenKind::Move;
    r.target = &target;
    r.to = to;
    return r;
}
TweenRequest TweenRequest::MoveAxes(SceneObject& target) {
    TweenRequest r = Move(target, {});
    // With no axis set the destination equals the start, so the object is held in place.
    r.axes = 0;
    return r;
}
TweenRequest TweenRequest::Rotate(SceneObject& target, Vec3 eulerTo) {
    TweenRequest r = Move(target, eulerTo);
    r.kind = TweenKind::Rotate;
    return r;
}
TweenRequest TweenRequest::RotateAxes(SceneObject& target) {
    TweenRequest r = Rotate(target, {});
    r.axes = 0;
    return r;
}
TweenRequest TweenRequest::LookAt(SceneObject& target, SceneObject& face, int axis) {
    TweenRequest r = Move(target, {});
    r.kind = TweenKind::LookAt;
    r.lookTarget = &face;
    r.lookAxis = axis;
    return r;
}
// The tween lives and stops with `target`, which also receives the callbacks unless another
// receiver is set. The request only views the method name, so the text must last until Add has
// resolved it.
TweenRequest TweenRequest::Value(SceneObject& target, float from, float to, std::string_view onUpdate) {
    TweenRequest r = Move(target, {});
    r.kind = TweenKind::Value;
    r.from = from;
    r.toValue = to;
    r.onUpdate = onUpdate;
    return r;
}
TweenRequest& TweenRequest::OnComplete(std::string_view method, SceneObject* receiver) {
    onComplete = method;
    onCompleteReceiver = receiver;
    // Drops the argument of an earlier OnComplete, so the last call decides.
    hasArg = false;
    return *this;
}
TweenRequest& TweenRequest::OnComplete(std::string_view method, SceneObject* receiver, MethodArg arg) {
    // Must come first, as this overload clears hasArg.
    OnComplete(method, receiver);
    hasArg = true;
    onCompleteArg = std::move(arg);
    return *this;
}

}  // namespace skylatch
