// The power volley: every active turret in turn, destroyed by an orb thrown from above the hand.
#include "audio/audio_manager.h"
#include "enemies/turret.h"
#include "player/player.h"

Routine Player::FirePower() {
    std::vector<Ref<Turret>> turrets;
    for (Turret* t : GetScene().FindAllActive<Turret>()) turrets.emplace_back(t);
    for (const Ref<Turret>& turret : turrets) {
        co_await WaitForSeconds(0.35f);
        GetScene().Tweens().Add(TweenRequest::LookAt(FlightRig(), turret->Owner(), 1).Duration(0.3f).Linear());
        co_await WaitForSeconds(0.2f);  // the orb leaves while the rig is still turning
        SceneObject& target = turret->Owner();
        SceneObject& orb = GetScene().Clone(*PowerSpawn, Hand->Position() + Vec3(0, 0.7f, 0), Quat::Identity());
        GetScene().Tweens().Add(TweenRequest::Move(orb, target.Position())
                                    .Duration(1)
                                    .Linear()
                                    .OnComplete("DestroyTurret", &Owner(), MethodArg::Objects({&target, &orb})));
        if (AudioManager::Instance(GetEngine())->isVibration == 0) GetEngine().GetHaptics().Play(HapticKind::Selection);
    }
}

void Player::DestroyTurret(const std::vector<Ref<SceneObject>>& destroyObjectsOnComplete) {
    SceneObject& turret = *skylatch::At(destroyObjectsOnComplete, 0, "destroyObjectsOnComplete");
    SceneObject& orb = *skylatch::At(destroyObjectsOnComplete, 1, "destroyObjectsOnComplete");
    ++turretDestroyCount;
    Turret::BreakApart(turret);  // the turret's object itself stays active, only invisible
    orb.SetActive(false);
    if (turretDestroyCount == 3) {
        if (AudioManager::Instance(GetEngine())->isVibration == 0) GetEngine().GetHaptics().Play(HapticKind::Success);
        GetEngine().GetShaker().ShakeOnce(20, 30, 0, 1.5f);
    }
}
