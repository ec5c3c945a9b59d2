#pragma once
// The tween service: animates an object's position or rotation, turns it toward another object
// about one axis, or runs a number from one value to another, over time.
//
// Rules (the game relies on them):
// - Defaults: duration 1 s, no delay, no loop, world space, the time scale followed, and the
//   exponential ease-out 1 - 2^(-10 t); every tween ends exactly on its destination.
// - A partial destination (only some of x, y, z) keeps the other components as they are.
// - Ping-pong loops forever, delivering the completion callback at the end of every leg.
// - When a move begins on an object that already runs a move, a request whose every value equals
//   the running one's is dropped; any other stops the running move and takes over. A delayed
//   request is compared when its delay has passed.
// - Callbacks name a method of a component on the receiver (the tweened object unless given);
//   the name is resolved when the request is made, and an unknown one throws UnknownMethod.
// - A tween whose object (or callback receiver) is destroyed ends quietly; inactive objects keep
//   their tweens.
// - Timing: a tween takes its start values when it begins (when requested, or when its delay has
//   passed) and first advances in the frame after the request; the part of a frame left over when
//   a delay ends goes into the first step, so chained delays add up exactly. Tweens run in the
//   order they were requested.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/reflect/type_info.h"

namespace skylatch {

class Scene;
class SceneObject;
class Behaviour;
class Time;

enum class TweenKind : uint8_t { Move, Rotate, LookAt, Value };
enum class TweenSpace : uint8_t { World, Local };
enum class Ease : uint8_t { ExpoOut, Linear };
enum class LoopMode : uint8_t { None, PingPong };

enum AxisMask : uint8_t { kAxisX = 1, kAxisY = 2, kAxisZ = 4, kAxisAll = 7 };

struct TweenRequest {
    TweenKind kind = TweenKind::Move;
    Ref<SceneObject> target;
    /// Move: position; rotate: Euler angles in degrees.
    Vec3 to;
    uint8_t axes = kAxisAll;
    TweenSpace space = TweenSpace::World;
    float duration = 1;
    float delay = 0;
    Ease ease = Ease::ExpoOut;
    LoopMode loop = LoopMode::None;
    bool ignoreTimeScale = false;

    // Value tweens.
    float from = 0, toValue = 0;
    std::string_view onUpdate;  ///< method taking a number, called with each new value
    Ref<SceneObject> onUpdateReceiver;

    // Look-at tweens: face `lookTarget`, turning about one axis (0 x, 1 y, 2 z).
    Ref<SceneObject> lookTarget;
    int lookAxis = 1;

    std::string_view onComplete;  ///< method name; empty for none
    Ref<SceneObject> onCompleteReceiver;
    bool hasArg = false;
    MethodArg onCompleteArg;

    static TweenRequest Move(SceneObject& target, Vec3 to);
    /// A move of some axes only; set them with X(), Y(), Z().
    static TweenRequest MoveAxes(SceneObject& target);
    static TweenRequest Rotate(SceneObject& target, Vec3 eulerTo);
    static TweenRequest RotateAxes(SceneObject& target);
    static TweenRequest LookAt(SceneObject& target, SceneObject& face, int axis);
    static TweenRequest Value(SceneObject& target, float from, float to, std::string_view onUpdate);

    TweenRequest& X(float v) { to.x = v; axes = static_cast<uint8_t>(axes | kAxisX); return *this; }
    TweenRequest& Y(float v) { to.y = v; axes = static_cast<uint8_t>(axes | kAxisY); return *this; }
    TweenRequest& Z(float v) { to.z = v; axes = static_cast<uint8_t>(axes | kAxisZ); return *this; }
    TweenRequest& Local() { space = TweenSpace::Local; return *this; }
    TweenRequest& Duration(float s) { duration = s; return *this; }
    TweenRequest& Delay(float s) { delay = s; return *this; }
    TweenRequest& Linear() { ease = Ease::Linear; return *this; }
    TweenRequest& PingPong() { loop = LoopMode::PingPong; return *this; }
    TweenRequest& IgnoreTimeScale() { ignoreTimeScale = true; return *this; }
    /// Completion callback on `receiver` (the tweened object when null).
    TweenRequest& OnComplete(std::string_view method, SceneObject* receiver = nullptr);
    TweenRequest& OnComplete(std::string_view method, SceneObject* receiver, MethodArg arg);
};

class TweenService {
public:
    TweenService(Scene& scene, const Time& time);
    ~TweenService();

    /// Starts (or, with a delay, schedules) a tween. Returns its id, 0 when the request was
    /// dropped at once. Throws UnknownMethod for a callback name no component of the receiver has.
    uint64_t Add(const TweenRequest& request);
    /// Stops every tween of `target` without callbacks.
    void StopAll(const SceneObject& target);
    /// Advances every tween by this frame's time; runs callbacks (faults are reported).
    void Tick();
    size_t ActiveCount() const;
    bool IsTweening(const SceneObject& target) const;

private:
    struct Tween;
    struct Resolved {
        Ref<Behaviour> receiver;
        const MethodInfo* method = nullptr;
    };
    /// A tween in the order it was added; stale when the slot's id no longer matches.
    struct OrderEntry {
        uint32_t slot;
        uint64_t id;
    };
    static bool SameRequest(const Tween& a, const Tween& b);
    uint32_t Allocate();
    void Free(uint32_t slot);
    bool Live(OrderEntry e) const;
    /// The slot of the move that has begun on `target`, or -1.
    int64_t RunningMove(const Ref<SceneObject>& target, uint32_t except) const;
    /// Applies the overlapping-move rule to a move about to begin; false when it is dropped.
    bool TakeOver(uint32_t slot);
    void Begin(Tween& t);
    void Update(OrderEntry e);
    /// Sets the tweened value at eased fraction `p` of the current leg (`end`: exactly its end).
    /// False when the tween was stopped by its update callback.
    bool Apply(OrderEntry e, float p, bool end);
    void Complete(const Resolved& callback, bool hasArg);
    void CompactOrder();

    Scene& scene_;
    const Time& time_;
    std::vector<Tween> tweens_;
    std::vector<uint32_t> free_;
    std::vector<OrderEntry> order_;
    MethodArg callArg_;  // completion argument of the callback being made; keeps its capacity
    size_t active_ = 0;
    bool ticking_ = false;
    uint64_t nextId_ = 1;
};

}  // namespace skylatch
