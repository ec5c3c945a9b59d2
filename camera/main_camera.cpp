/*
 * Moves the camera through flight and landing, and animates the hand the player attacks with.
 * During flight the late frame hook pins the camera to the rig; after landing, tweens and a
 * routine take over and pass control on by method name. The player object is looked up afresh
 * through Player::Instance at each step. The follow flag has to be off before the landing moves,
 * since the late hook would otherwise overwrite the tweened position.
 */
#include "camera/main_camera.h"

#include "engine/scene/registration.h"
#include "player/player.h"

void MainCamera::Describe(TypeBuilder<MainCamera>& t) {
    t.Field("PowerSpawn", &MainCamera::PowerSpawn)
        .Field("offset", &MainCamera::offset)
        .Field("isFollowPlayer", &MainCamera::isFollowPlayer)
        .Field("isAttackEnemyTime", &MainCamera::isAttackEnemyTime)
        .Field("turretsCount", &MainCamera::turretsCount)
        .Method("AnimateHand", &MainCamera::AnimateHand)
        .Method("ReAnimateHand", &MainCamera::ReAnimateHand)
        .Method("AfterLandPlayer", &MainCamera::AfterLandPlayer)
        .Method("EnableHand", &MainCamera::EnableHand)
        .Method("DestroyPower", &MainCamera::DestroyPower)
        .Method("DestroyTurret", &MainCamera::DestroyTurret)
        .Method("StartConfett", &MainCamera::StartConfett)
        .Routine("DelayHideBody", &MainCamera::DelayHideBody)
        .Routine("DeactiveTurret", &MainCamera::DeactiveTurret)
        .Routine("DelaySound", &MainCamera::DelaySound);
}
SKYLATCH_REGISTER(MainCamera)

void MainCamera::OnStart() {
    // Sustained: the first entry of the shaker's list, removed by the second ground stage.
    GetEngine().GetShaker().StartShake(1.5f, 1.5f, 0.25f);
    isFollowPlayer = true;
    // Replaces any value set earlier through the field; DestroyTurret counts it down and completes
    // the level when it reaches exactly zero.
    turretsCount = 3;
}

void MainCamera::OnLateFrame() {
    if (!isFollowPlayer) return;
    Owner().SetPosition(Player::Instance(GetEngine())->FlightRig().Position() + offset);
}

void MainCamera::AnimateHand() {
    SceneObject& hand = *Player::Instance(GetEngine())->Hand;
    GetScene().Tweens().Add(TweenRequest::MoveAxes(hand)
                                .Z(hand.Position().z - 0.075f)
                                .Duration(0.1f)
                                .Linear()
                                .OnComplete("ReAnimateHand", &Owner()));
}

void MainCamera::ReAnimateHand() {
    SceneObject& hand = *Player::Instance(GetEngine())->Hand;
    // Reads the position again after the dip, so a press from z = 1 goes to 0.925 and back to 1.
    GetScene().Tweens().Add(TweenRequest::MoveAxes(hand).Z(hand.Position().z + 0.075f).Duration(0.1f).Linear());
}

void MainCamera::AfterLandPlayer() {
    Scene& scene = GetScene();
    scene.Tweens().Add(TweenRequest::RotateAxes(Owner()).X(-60).Duration(0.5f));
    // Only the move carries the completion, so EnableHand runs once although two tweens end after
    // 0.5 s.
    scene.Tweens().Add(
        TweenRequest::Move(Owner(), {-7.93f, 1.437f, 3.761f}).Local().Duration(0.5f).OnComplete("EnableHand", &Owner()));
    StartRoutine(DelayHideBody(), "DelayHideBody");
}

Routine MainCamera::DelayHideBody() {
    co_await WaitForSeconds(0.3f);
    HideBody();
}

void MainCamera::EnableHand() {
    // Repeats what DelayHideBody did about 0.2 s earlier; this is harmless because HideBody sets
    // fixed y and z and keeps x.
    HideBody();
    SceneObject& hand = *Player::Instance(GetEngine())->Hand;
    hand.SetLocalPosition({0.42f, 0.97f, -0.271f});
    hand.SetActive(true);
}

void MainCamera::HideBody() {
    SceneObject& character = Player::Instance(GetEngine())->Owner();
    character.SetLocalPosition({character.LocalPosition().x, 0.45f, -0.15f});
    character.GetChild(0).SetActive(false);
}
