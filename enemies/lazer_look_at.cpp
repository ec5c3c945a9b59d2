/*
 * Moves a laser along its turret's current aim every frame, so a shot already in the air bends
 * when the turret turns, and schedules its destruction once the player is near.
 */
#include "enemies/lazer_look_at.h"

#include "enemies/turret_look_at.h"
#include "engine/scene/registration.h"
#include "player/player.h"

void LazerLookAt::Describe(TypeBuilder<LazerLookAt>& t) {
    t.Field("speed", &LazerLookAt::speed)
        .Field("dist", &LazerLookAt::dist)
        .Field("turret", &LazerLookAt::turret)
        .Field("rb", &LazerLookAt::rb);
}
SKYLATCH_REGISTER(LazerLookAt)

void LazerLookAt::OnStart() { rb = Owner().GetComponent<Rigidbody>(); }

void LazerLookAt::OnFrame() {
    SceneObject& self = Owner();
    // The rotation is set first because Forward() on the next line must follow the new aim.
    self.SetRotation(turret->AimRotation());
    self.SetPosition(self.Position() + self.Forward() * speed);  // per frame, not scaled by time
    dist = Distance(self.Position(), Player::Instance(GetEngine())->Owner().Position());
    // Repeated while close; the first request's time stands.
    if (dist < 5) GetScene().Destroy(self, 1.0f);
}
