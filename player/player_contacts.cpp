// The Player's contacts: bombs, shield pickups and the three ground stages ending in the landing.
#include "audio/audio_manager.h"
#include "audio/time_manager.h"
#include "camera/main_camera.h"
#include "enemies/bird.h"
#include "flow/game_manager.h"
#include "flow/ui_manager.h"
#include "player/player.h"

namespace {

void HitBomb(Player& player, SceneObject& bomb) {
    bomb.RequireComponent<MeshRenderer>("MeshRenderer").enabled = false;
    bomb.GetChild(0).SetActive(true);
    bomb.GetChild(1).SetActive(false);
    player.GetEngine().GetShaker().ShakeOnce(20, 30, 0, 1.5f);
    player.healthbar->SetValue(player.healthbar->Value() - 15);  // shield or not, run started or not
    AudioManager::Instance(player.GetEngine())->Play("Explode");
}

/// The dive: pitches the rig straight down, lets the speed grow, and kills a living bird on the
/// bird slots (the bird's own flag stays as it is).
void Dive(Player& player) {
    player.GetScene().Tweens().Add(TweenRequest::Rotate(player.FlightRig(), {90, 0, 0}).Duration(1));
    player.increaseSpeed = true;
    const int slot = GameManager::Instance(player.GetEngine())->levelManager;
    if (slot != 2 && slot != 4) return;  // the bird is not even looked up elsewhere
    Bird& bird = *Bird::Instance(player.GetEngine());
    if (bird.isBirdDead) return;
    bird.Owner().SetParent(nullptr, true);
    player.GetScene().Tweens().StopAll(bird.Owner());
    bird.boxCollider->SetEnabled(false);
    bird.birdMesh->SetActive(false);
    bird.featherExplotion->Play();
    AudioManager::Instance(player.GetEngine())->Play("BirdDead");
}

/// The camera swing: the camera stops following and moves to its fixed pose in real time; the
/// sustained shake ends (removing from an empty list does nothing).
void ReleaseCamera(Player& player) {
    MainCamera& camera = *MainCamera::Instance(player.GetEngine());
    camera.isFollowPlayer = false;
    SceneObject& view = camera.Owner();
    auto& tweens = player.GetScene().Tweens();
    tweens.Add(TweenRequest::Move(view, {-7.81f, 4.76f, -3.42f}).Local().IgnoreTimeScale().Duration(1.5f));
    tweens.Add(TweenRequest::Rotate(view, {-45, 0, 0}).Local().IgnoreTimeScale().Duration(1.5f));
    player.GetEngine().GetShaker().RemoveFirst();
}

}  // namespace

void Player::OnTrigger(Collider& other) {
    SceneObject& o = other.Owner();
    if (o.CompareTag("Bomb")) HitBomb(*this, o);

    if (o.CompareTag("PowerUps")) {
        isShieldActive = true;
        Owner().GetChild(1).SetActive(true);
        o.SetActive(false);
        StartRoutine(DeactivateShield(), "DeactivateShield");
    }

    if (o.CompareTag("Ground")) {
        const int stage = i;
        i = stage + 1;
        if (stage == 0) {
            Dive(*this);
        } else if (stage == 1) {
            ReleaseCamera(*this);
        } else if (stage == 2) {
            speed = 0;
            TimeManager::Instance(GetEngine())->DoSlowmotion();
            StartRoutine(DelayResetTime(), "DelayResetTime");
            wrapEffect->Stop();
            animator->SetTrigger("Landing");
            isLand = true;
            landingEffect->SetPosition(Owner().Position() + Vec3::Up() / 1.25f);
            landingEffect->SetActive(true);
            StartRoutine(DelayAfterLanding(), "DelayAfterLanding");
            UIManager::Instance(GetEngine())->IncreaseVignettTra(1, 0, 1);
            AudioManager& audio = *AudioManager::Instance(GetEngine());
            audio.isRandomHapticOn = false;
            if (audio.isVibration == 0) GetEngine().GetHaptics().Play(HapticKind::MediumImpact);
            // From now on the character meets no triggers, and the ground it landed on is solid.
            Owner().RequireComponent<Collider>("Collider").SetEnabled(false);
            o.RequireComponent<Collider>("Collider").SetTrigger(false);
            FlightRig().SetPosition({-7.9f, -0.312f, 3.359f});
        }
    }
}

Routine Player::DeactivateShield() {
    co_await WaitForRealSeconds(3.5f);  // real: the slow motion does not stretch the shield
    isShieldActive = false;
    Owner().GetChild(1).SetActive(false);
}

Routine Player::DelayResetTime() {
    co_await WaitForRealSeconds(1.5f);
    TimeManager::Instance(GetEngine())->ResetTimeScale();
}

Routine Player::DelayAfterLanding() {
    co_await WaitForSeconds(1.0f);  // scaled: stretched by the slow motion
    MainCamera::Instance(GetEngine())->AfterLandPlayer();
    animator->SetTrigger("Idle");
    co_await WaitForSeconds(0.2f);
    animator->SetTrigger("OnAttack");
}
