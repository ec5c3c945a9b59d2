// The tap attack of MainCamera: orbs thrown at turrets, their destruction and the celebration.
#include <algorithm>

#include "audio/audio_manager.h"
#include "camera/main_camera.h"
#include "enemies/turret.h"
#include "flow/game_manager.h"
#include "flow/ui_manager.h"
#include "player/player.h"

namespace {
/// The scene's main camera, else the camera on `self`.
skylatch::Camera& ViewCamera(const MainCamera& self) {
    if (skylatch::Camera* main = skylatch::Camera::Main(self.GetScene())) return *main;
    return self.Owner().RequireComponent<skylatch::Camera>("Camera");
}
}  // namespace

void MainCamera::OnFrame() {
    Engine& engine = GetEngine();
    if (!engine.GetInput().PointerWentDown()) return;
    // Presses before Hand::OnTapToAttack has run are dropped here, with no orb and no sound.
    if (!isAttackEnemyTime) return;
    if (GameManager::Instance(GetEngine())->isLevelComplete) return;
    const auto ray =
        ViewCamera(*this).ScreenPointToRay(engine.GetInput().PointerPosition(), engine.ScreenWidth(), engine.ScreenHeight());
    UIManager::Instance(GetEngine())->tapToPlay->SetActive(false);

    RaycastHit hit;
    // A hit on anything not tagged "Turret" counts as a miss and takes the else branch, like a ray
    // that hits nothing.
    if (GetScene().Physics().Raycast(ray.origin, ray.direction, hit) && hit.collider->Owner().CompareTag("Turret")) {
        // The tag is checked on the collider's object, but the orb flies to, and DestroyTurret
        // acts on, the object holding the rigidbody.
        SceneObject& turret = *hit.rigidbodyObject;
        SceneObject& orb = GetScene().Clone(*PowerSpawn, Owner().Position(), Quat::Identity());
        AnimateHand();
        // The destination is the turret's position at the tap. The argument order matters:
        // DestroyTurret reads the turret at index 0 and the orb at index 1.
        GetScene().Tweens().Add(TweenRequest::Move(orb, turret.Position())
                                    .Duration(0.5f)
                                    .Linear()
                                    .OnComplete("DestroyTurret", &Owner(), MethodArg::Objects({&turret, &orb})));
    } else {
        AnimateHand();
        SpawnPower(ray.origin, ray.direction);
    }
    AudioManager::Instance(GetEngine())->Play("Power");
}

void MainCamera::SpawnPower(Vec3 origin, Vec3 direction) {
    SceneObject& orb = GetScene().Clone(*PowerSpawn, Owner().Position(), Quat::Identity());
    // The orb starts at the camera but aims from the ray's origin: origin (0, 1, 0) with direction
    // (0, 0, 1) ends at (0, 1, 51).
    const Vec3 destination = origin + direction * 50 + Vec3(0, 0, 1);
    GetScene().Tweens().Add(
        TweenRequest::Move(orb, destination).Duration(1).Linear().OnComplete("DestroyPower", &Owner(), MethodArg::Object(&orb)));
}

void MainCamera::DestroyPower(Ref<SceneObject> power) { power->SetActive(false); }

void MainCamera::DestroyTurret(const std::vector<Ref<SceneObject>>& destroyObjectsOnComplete) {
    Ref<SceneObject> turret = skylatch::At(destroyObjectsOnComplete, 0, "destroyObjectsOnComplete");
    SceneObject& orb = *skylatch::At(destroyObjectsOnComplete, 1, "destroyObjectsOnComplete");
    // A later orb at a turret already destroyed only goes out: no second explosion or count.
    if (std::find(destroyedTurrets.begin(), destroyedTurrets.end(), turret) != destroyedTurrets.end()) {
        orb.SetActive(false);
        return;
    }
    SceneObject& target = *turret;
    // Recorded at once, because the turret stays active for another 0.1 s and other orbs may still
    // be in flight. With two taps on one turret 0.2 s apart, the first orb takes the count from 3
    // to 2 and the second finds the turret listed.
    destroyedTurrets.push_back(turret);

    AudioManager::Instance(GetEngine())->Play("Explode");
    --turretsCount;
    Turret::BreakApart(target);
    StartRoutine(DeactiveTurret(turret), "DeactiveTurret");
    orb.SetActive(false);
    // Each turret is counted once, so the steps below run only for the one that takes the count
    // from 1 to 0.
    if (turretsCount != 0) return;

    GameManager& game = *GameManager::Instance(GetEngine());
    game.OnLevelComplete();
    game.isLevelComplete = true;  // no further taps
    // Shows the body again that HideBody had hidden.
    Player::Instance(GetEngine())->Owner().GetChild(0).SetActive(true);
    // Unlike the landing move, this one is not marked Local. The confetti waits for its end.
    GetScene().Tweens().Add(TweenRequest::Move(Owner(), {-7.93f, 1.853f, -0.151f}).Duration(1).OnComplete("StartConfett", &Owner()));
}

Routine MainCamera::DeactiveTurret(Ref<SceneObject> turret) {
    co_await WaitForSeconds(0.1f);
    turret->SetActive(false);
}

void MainCamera::StartConfett() {
    GameManager& game = *GameManager::Instance(GetEngine());
    game.Confett1->SetActive(true);
    game.Confett2->SetActive(true);
    StartRoutine(DelaySound(), "DelaySound");
}

Routine MainCamera::DelaySound() {
    AudioManager::Instance(GetEngine())->Play("Confett");
    co_await WaitForSeconds(2.0f);
    AudioManager::Instance(GetEngine())->Play("Confett");
    co_await WaitForSeconds(0.5f);
    // Starts a fresh routine and lets this one finish, so the sound plays at 0, 2, 2.5, 4.5, 5 s
    // and so on, with no end condition of its own.
    StartRoutine(DelaySound(), "DelaySound");
}
