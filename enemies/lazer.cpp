/*
 * Flies a pooled laser forward in physics steps and settles what it touches. The target point does
 * not steer it; it is only measured against, and coming within 10 units starts the delayed
 * switch-off. Contacts are sorted by tag: the player and sparks end the flight at once, while a
 * bird is killed and the laser flies on. Switching the object off is also what frees it for the
 * next shot.
 */
#include "enemies/lazer.h"

#include "audio/audio_manager.h"
#include "enemies/bird.h"
#include "engine/scene/registration.h"
#include "flow/game_manager.h"
#include "player/player.h"

void Lazer::Describe(TypeBuilder<Lazer>& t) {
    t.Field("speed", &Lazer::speed)
        .Field("rotationSpeed", &Lazer::rotationSpeed)
        .Field("dist", &Lazer::dist)
        .Field("mindist", &Lazer::mindist)
        .Field("rocketLocalTrans", &Lazer::rocketLocalTrans)
        .Field("focusDistance", &Lazer::focusDistance)
        .Field("isLookingAtObject", &Lazer::isLookingAtObject)
        .Field("target", &Lazer::target)
        .Field("offset", &Lazer::offset)
        .Field("rb", &Lazer::rb)
        .Field("sparks", &Lazer::sparks)
        .Method("Homingmissile", &Lazer::Homingmissile)
        .Method("Deactivate", &Lazer::Deactivate)
        .Routine("DelayDeactive", &Lazer::DelayDeactive);
}
SKYLATCH_REGISTER(Lazer)

void Lazer::OnStart() { rb->maxDepenetrationVelocity = 10; }

void Lazer::Homingmissile() {
    const float step = GetEngine().GetTime().DeltaTime();  // the fixed step inside physics hooks
    Rigidbody& body = *rb;  // one lookup of the reference for both uses
    SceneObject& self = Owner();
    body.MovePosition(body.Position() + self.Forward() * speed * step);
    // Every step within range starts another routine; the first to finish ends them all.
    if (Distance(self.Position(), target->Position()) < 10) StartRoutine(DelayDeactive(), "DelayDeactive");
}

Routine Lazer::DelayDeactive() {
    co_await WaitForSeconds(1.0f);
    Owner().SetActive(false);
}

// The routines are stopped too, so that an expiry begun on this flight cannot switch the laser off
// during its next one.
void Lazer::Deactivate() {
    Owner().SetActive(false);
    StopAllRoutines();
}

void Lazer::OnTrigger(Collider& other) {
    const SceneObject& o = other.Owner();
    if (o.CompareTag("Bird")) {
        KillBird();
    } else if (o.CompareTag("Player")) {
        HitPlayer();
    } else if (o.CompareTag("Spark")) {
        HitSpark();
    }
}

// Detaching keeps the world placement, so the feathers burst where the bird was hit and not
// wherever the rig moves next. Stopping the tweens breaks the chain in which one hop starts
// another, and the disabled collider keeps later lasers from hitting it again.
void Lazer::KillBird() {
    Bird& bird = *Bird::Instance(GetEngine());
    SceneObject& body = bird.Owner();
    body.SetParent(nullptr, true);
    GetScene().Tweens().StopAll(body);
    bird.boxCollider->SetEnabled(false);
    bird.birdMesh->SetActive(false);
    bird.featherExplotion->Play();
    bird.isBirdDead = true;
    AudioManager::Instance(GetEngine())->Play("BirdDead");
}

void Lazer::HitPlayer() {
    // One contact in thirty costs health; the draw comes first, whatever the flags say.
    const int draw = GetEngine().GetRandom().Range(0, 30);
    if (draw == 10 && !Player::Instance(GetEngine())->isShieldActive && GameManager::Instance(GetEngine())->isGameStart) {
        AudioManager& audio = *AudioManager::Instance(GetEngine());
        if (audio.isVibration == 0) GetEngine().GetHaptics().Play(HapticKind::Selection);
        Slider& health = *Player::Instance(GetEngine())->healthbar;
        // The bar drops only from above 15: 16 becomes 11, but 15 stays. The sound and the
        // vibration come either way.
        if (health.Value() > 15) health.SetValue(health.Value() - 5);
        audio.Play("Injured");
    }
    Deactivate();
}

void Lazer::HitSpark() {
    Player& player = *Player::Instance(GetEngine());
    // Here the draw is made only while the shield is up, so the shield's state changes how many
    // numbers a seeded run uses.
    if (player.isShieldActive && GetEngine().GetRandom().Range(0, 10) == 5) {
        AudioManager::Instance(GetEngine())->Play("BulletImpact");
        player.spark->SetPosition(Owner().Position());
        player.spark->Play();
    }
    Deactivate();
}
