/*
 * Aims the shoot point at `playerLookObject` each frame, turns the turret to the same direction
 * and clones one straight laser at the aim origin. Each laser is handed a pointer to its turret,
 * which gives it access to the shared `moveDirection` and to the cached rotation made from it. The
 * start hook has to fill `shootPoint` before a frame or a shot uses it, and the frame writes
 * `moveDirection` before it asks for the rotation.
 */
#include "enemies/turret_look_at.h"

#include <cstring>

#include "enemies/lazer_look_at.h"
#include "enemies/turret.h"
#include "engine/scene/registration.h"

void TurretLookAt::Describe(TypeBuilder<TurretLookAt>& t) {
    t.Field("Lazer", &TurretLookAt::Lazer)
        .Field("shootPoint", &TurretLookAt::shootPoint)
        .Field("maxDistance", &TurretLookAt::maxDistance)
        .Field("fireRate", &TurretLookAt::fireRate)
        .Field("horizontalReference", &TurretLookAt::horizontalReference)
        .Field("verticalReference", &TurretLookAt::verticalReference)
        .Field("horizontalRandom", &TurretLookAt::horizontalRandom)
        .Field("verticleRandom", &TurretLookAt::verticleRandom)
        .Field("animationTime", &TurretLookAt::animationTime)
        .Field("spawnDistance", &TurretLookAt::spawnDistance)
        .Field("spawnRetuenSpeed", &TurretLookAt::spawnRetuenSpeed)
        .Field("lr", &TurretLookAt::lr)
        .Field("playerLookObject", &TurretLookAt::playerLookObject)
        .Field("moveDirection", &TurretLookAt::moveDirection)
        .Field("bulletFire", &TurretLookAt::bulletFire)
        .Field("nextFire", &TurretLookAt::nextFire)
        .Method("shootLazer", &TurretLookAt::shootLazer)
        .Method("StartAnimation", &TurretLookAt::StartAnimation)
        .Validate([](const TurretLookAt& turret) -> std::string {
            // The start hook takes child 0 without a check of its own, so the scene is held to it
            // here.
            return turret.Owner().ChildCount() >= 1 ? "" : "an aiming turret needs its shoot point as child 0";
        });
}
SKYLATCH_REGISTER(TurretLookAt)

void TurretLookAt::OnStart() { shootPoint = &Owner().GetChild(0); }

void TurretLookAt::OnFrame() {
    shootPoint->LookAt(playerLookObject->Position(), Vec3::Up());
    const Vec3 origin = shootPoint->Position();
    const Vec3 direction = shootPoint->Forward().Normalized();

    // Diagnostic only: the hit is used for nothing else, so the cast through the whole level is
    // made only while the debug lines are shown.
    auto& debug = GetEngine().GetDebug();
    if (debug.Shown()) {
        constexpr Color kBlue{0, 0, 1, 1};
        RaycastHit hit;
        if (GetScene().Physics().Raycast(origin, direction, hit))
            debug.DrawLine(origin, hit.point, kBlue);
        else
            debug.DrawRay(origin, direction * 5000, kBlue);
    }

    moveDirection = direction;
    // Turning the owner carries its child, the shoot point, along; `origin` and `direction` were
    // therefore read before this step.
    Owner().SetRotation(AimRotation());
    if (spawnDistance > 2) spawnDistance -= spawnRetuenSpeed;  // per frame, may end up to one step below 2
    Emit(origin);
}

Quat TurretLookAt::AimRotation() const {
    // Comparing bits lets a NaN direction match itself, which == never would, so it is not
    // recomputed on each call.
    if (!aimKnown_ || std::memcmp(&moveDirection, &aimedDirection_, sizeof moveDirection) != 0) {
        aimedDirection_ = moveDirection;
        aimRotation_ = Quat::LookRotation(moveDirection, Vec3::Up());
        aimKnown_ = true;
    }
    return aimRotation_;
}

void TurretLookAt::shootLazer() {
    const Vec3 origin = shootPoint->Position();
    // The offset runs along the owner's forward axis: origin (0, 0, 0), forward (0, 0, 1) and
    // distance 3 give (0, 0, 3).
    Emit(origin + Owner().Forward() * spawnDistance);
}

void TurretLookAt::Emit(Vec3 position) {
    SceneObject& laser = GetScene().Clone(*Lazer, position, Quat::Identity());
    laser.RequireComponent<LazerLookAt>("LazerLookAt").turret = this;
}

void TurretLookAt::StartAnimation() {
    constexpr float kHalfWidth = 0.06f;  // degrees: the aiming turret's sway is fixed and tiny
    // References of 10 and 20 degrees keep x within 9.94 to 10.06 and y within 19.94 to 20.06.
    StartTurretSway(*this, horizontalReference, verticalReference, kHalfWidth, animationTime, horizontalRandom, verticleRandom);
}
