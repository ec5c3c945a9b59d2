#include "enemies/lazer_look_at.h"

#include <cstring>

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

namespace {

/// The lasers of a turret turn to its aim in the same frame, one after another: the rotation of
/// the last aim asked for is kept (on this thread, as engines may run side by side).
Quat AimRotation(Vec3 direction) {
    thread_local Vec3 lastDirection;
    thread_local Quat lastRotation = Quat::LookRotation(lastDirection, Vec3::Up());
    if (std::memcmp(&direction, &lastDirection, sizeof direction) != 0) {
        lastDirection = direction;
        lastRotation = Quat::LookRotation(direction, Vec3::Up());
    }
    return lastRotation;
}

}  // namespace

void LazerLookAt::OnFrame() {
    SceneObject& self = Owner();
    self.SetRotation(AimRotation(turret->moveDirection));
    self.SetPosition(self.Position() + self.Forward() * speed);  // per frame, not scaled by time
    dist = Distance(self.Position(), Player::Instance(GetEngine())->Owner().Position());
    // Repeated while close; the first request's time stands.
    if (dist < 5) GetScene().Destroy(self, 1.0f);
}
