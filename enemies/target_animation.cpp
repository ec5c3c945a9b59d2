/*
 * Moves the target points that the turrets aim at, in a pattern chosen by the game manager's level
 * slot. OnStart must have found the three points before a pattern starts. Slot 1 uses endless
 * swings, while the other patterns queue one whole cycle of delayed moves and let the last move's
 * completion queue the next. Those completions call methods by the names registered in Describe.
 */
#include "enemies/target_animation.h"

#include "engine/scene/registration.h"
#include "flow/game_manager.h"

void TargetAnimation::Describe(TypeBuilder<TargetAnimation>& t) {
    t.Field("leftTarget", &TargetAnimation::leftTarget)
        .Field("rightTarget", &TargetAnimation::rightTarget)
        .Field("middleTarget", &TargetAnimation::middleTarget)
        .Method("StartAnimation", &TargetAnimation::StartAnimation)
        .Method("Level2Animation", &TargetAnimation::Level2Animation)
        .Method("Level3Animation", &TargetAnimation::Level3Animation)
        .Validate([](const TargetAnimation& t) -> std::string {
            return t.Owner().ChildCount() >= 3 ? "" : "the target holder needs three children: left, middle, right";
        });
}
SKYLATCH_REGISTER(TargetAnimation)

void TargetAnimation::OnStart() {
    leftTarget = &Owner().GetChild(0);
    middleTarget = &Owner().GetChild(1);
    rightTarget = &Owner().GetChild(2);
}

void TargetAnimation::StartAnimation() {
    switch (GameManager::Instance(GetEngine())->levelManager) {
        case 1: {
            // Every leg's end calls this again; the repeated requests equal the running swings and
            // are dropped by the tween service, so each point keeps one endless swing.
            skylatch::TweenService& tweens = GetScene().Tweens();
            // Each swing goes from the point's current local x to 0.2 or -0.2 in half a second and
            // back; the middle point stays still.
            tweens.Add(TweenRequest::MoveAxes(*leftTarget).X(0.2f).Local().Duration(0.5f).Linear().PingPong().OnComplete(
                "StartAnimation", &Owner()));
            tweens.Add(TweenRequest::MoveAxes(*rightTarget).X(-0.2f).Local().Duration(0.5f).Linear().PingPong().OnComplete(
                "StartAnimation", &Owner()));
            break;
        }
        case 2: Level2Animation(); break;
        case 3:
        case 4: Level3Animation(); break;
        default: break;
    }
}

// All six moves are queued at once and kept apart by their delays: up from 0 to 1 s, down from 1
// to 2 s. Only the last carries the completion, so a cycle starts one successor and not six.
void TargetAnimation::Level2Animation() {
    skylatch::TweenService& tweens = GetScene().Tweens();
    auto rise = [](SceneObject& point, float y, float delay) {
        return TweenRequest::MoveAxes(point).Y(y).Local().Duration(1).Delay(delay).Linear();
    };
    tweens.Add(rise(*leftTarget, 0.6f, 0));
    tweens.Add(rise(*rightTarget, 0.6f, 0));
    tweens.Add(rise(*middleTarget, 0.6f, 0));
    tweens.Add(rise(*leftTarget, -0.6f, 1));
    tweens.Add(rise(*rightTarget, -0.6f, 1));
    tweens.Add(rise(*middleTarget, -0.6f, 1).OnComplete("Level2Animation", &Owner()));
}

// The two outer points pass each other from 0 to 2 s and return from 2 to 4 s. The middle point is
// not moved, so a turret aiming at it is unaffected by this pattern.
void TargetAnimation::Level3Animation() {
    skylatch::TweenService& tweens = GetScene().Tweens();
    auto cross = [](SceneObject& point, float x, float delay) {
        return TweenRequest::MoveAxes(point).X(x).Local().Duration(2).Delay(delay).Linear();
    };
    tweens.Add(cross(*leftTarget, 1, 0));
    tweens.Add(cross(*rightTarget, -1, 0));
    tweens.Add(cross(*leftTarget, -1, 2));
    tweens.Add(cross(*rightTarget, 1, 2).OnComplete("Level3Animation", &Owner()));
}
