// Placeholder until the tween service lands.
#include "engine/tween/tween.h"

#include "engine/scene/scene.h"

namespace skylatch {

struct TweenService::Tween {};

TweenService::TweenService(Scene& scene, const Time& time) : scene_(scene), time_(time) {}
TweenService::~TweenService() = default;
uint64_t TweenService::Add(const TweenRequest&) { return 0; }
void TweenService::StopAll(const SceneObject&) {}
void TweenService::Tick() {}
size_t TweenService::ActiveCount() const { return 0; }
bool TweenService::IsTweening(const SceneObject&) const { return false; }

TweenRequest TweenRequest::Move(SceneObject& target, Vec3 to) {
    TweenRequest r;
    r.kind = TweenKind::Move;
    r.target = &target;
    r.to = to;
    return r;
}
TweenRequest TweenRequest::MoveAxes(SceneObject& target) {
    TweenRequest r = Move(target, {});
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
    hasArg = false;
    return *this;
}
TweenRequest& TweenRequest::OnComplete(std::string_view method, SceneObject* receiver, MethodArg arg) {
    OnComplete(method, receiver);
    hasArg = true;
    onCompleteArg = std::move(arg);
    return *this;
}

}  // namespace skylatch
