/*
 * Aims a turret at one of the rig's moving target points every frame and fires pooled lasers from
 * its shoot point on a repeating timer. OnStart needs the player and its rig, and every shot needs
 * the published pooler, whose pool 0 must hold objects with a Lazer component. Swaying is a
 * separate chain of rotation tweens, each ending in a call to StartAnimation. BreakApart ends the
 * firing and replaces the visible turret with loose pieces.
 */
#include "enemies/turret.h"

#include "enemies/lazer.h"
#include "enemies/object_pooler.h"
#include "engine/scene/registration.h"
#include "player/player.h"

SKYLATCH_ENUM_RANGE(TurretTarget, TurretTarget::target1, TurretTarget::target3)

void Turret::Describe(TypeBuilder<Turret>& t) {
    t.Field("target", &Turret::target)
        .Field("Lazer", &Turret::Lazer)
        .Field("brokenTurret", &Turret::brokenTurret)
        .Field("shootPoint", &Turret::shootPoint)
        .Field("maxDistance", &Turret::maxDistance)
        .Field("fireRate", &Turret::fireRate)
        .Field("horizontalReference", &Turret::horizontalReference)
        .Field("verticalReference", &Turret::verticalReference)
        .Field("horizontalRandom", &Turret::horizontalRandom)
        .Field("verticleRandom", &Turret::verticleRandom)
        .Field("animationTime", &Turret::animationTime)
        .Field("spawnDistance", &Turret::spawnDistance)
        .Field("spawnRetuenSpeed", &Turret::spawnRetuenSpeed)
        .Field("randomRange", &Turret::randomRange)
        .Field("isTest", &Turret::isTest)
        .Field("initialDistanceRight", &Turret::initialDistanceRight)
        .Field("initialDistanceleft", &Turret::initialDistanceleft)
        .Field("distRight", &Turret::distRight)
        .Field("distLeft", &Turret::distLeft)
        .Method("shootLazer", &Turret::shootLazer)
        .Method("StartAnimation", &Turret::StartAnimation)
        .Method("CancelPoolObject", &Turret::CancelPoolObject)
        .Validate([](const Turret& turret) -> std::string {
            return turret.Owner().ChildCount() >= 1 ? "" : "a turret needs its shoot point as child 0";
        });
}
SKYLATCH_REGISTER(Turret)

namespace {
/// Child `index` of the TargetHolder (child 0 of the rig that carries the Player).
SceneObject& RigTargetPoint(Engine& engine, int index) {
    return Player::Instance(engine)->FlightRig().GetChild(0).GetChild(index);
}
}  // namespace

// The numbering does not follow the child order: target1 is the middle point (child 1), target2
// the right (child 2) and target3 the left (child 0). Any other value gives null, and both callers
// then leave out the aiming.
SceneObject* Turret::TargetPoint() const {
    switch (target) {
        case TurretTarget::target1: return &RigTargetPoint(GetEngine(), 1);
        case TurretTarget::target2: return &RigTargetPoint(GetEngine(), 2);
        case TurretTarget::target3: return &RigTargetPoint(GetEngine(), 0);
    }
    return nullptr;
}

void Turret::OnStart() {
    const Vec3 here = Owner().Position();
    initialDistanceRight = Distance(here, RigTargetPoint(GetEngine(), 2).Position());
    initialDistanceleft = Distance(here, RigTargetPoint(GetEngine(), 0).Position());
    shootPoint = &Owner().GetChild(0);
    // The first shot has no delay; after that one follows every fireRate seconds until
    // CancelInvoke.
    InvokeRepeating("shootLazer", 0, fireRate);
}

void Turret::OnFrame() {
    if (SceneObject* point = TargetPoint()) Owner().LookAt(point->Position(), Vec3::Up());
}

void Turret::shootLazer() {
    Ref<SceneObject> shot = ObjectPooler::SharedInstance.Get(GetEngine())->GetPooledObject(0);
    if (!shot) return;  // pool 0 exhausted and not allowed to grow: this shot is skipped
    // The laser is placed while still inactive, so it does not start its flight from where its
    // last one ended.
    shot->SetPositionAndRotation(shootPoint->Position(), shootPoint->Rotation());
    // The leading colons are needed because the member named Lazer hides the class inside Turret.
    auto& laser = shot->RequireComponent<::Lazer>("Lazer");
    laser.isLookingAtObject = true;
    shot->SetActive(true);
    // A reused laser still holds the point of its last shot, so the target is set anew; its
    // physics step measures the distance to it.
    if (SceneObject* point = TargetPoint()) laser.target = point;
    shot->SetActive(true);
}

// Works for any behaviour that registers a StartAnimation method, since the completion calls it by
// name. The angles are written back to the caller's fields: a reference of 10 with a halfWidth of
// 5 gives 5 to 15. The horizontal draw comes before the vertical one, and swapping them would
// change a seeded run.
void StartTurretSway(Behaviour& turret, float horizontalReference, float verticalReference, float halfWidth,
                     float animationTime, float& horizontalRandom, float& verticleRandom) {
    auto& random = turret.GetEngine().GetRandom();
    horizontalRandom = random.Range(horizontalReference - halfWidth, horizontalReference + halfWidth);
    verticleRandom = random.Range(verticalReference - halfWidth, verticalReference + halfWidth);
    turret.GetScene().Tweens().Add(TweenRequest::RotateAxes(turret.Owner())
                                       .X(horizontalRandom)
                                       .Y(verticleRandom)
                                       .Local()
                                       .Duration(animationTime)
                                       .Linear()
                                       .OnComplete("StartAnimation", &turret.Owner()));
}

void Turret::StartAnimation() {
    StartTurretSway(*this, horizontalReference, verticalReference, randomRange, animationTime, horizontalRandom, verticleRandom);
}

// Only the timer stops; lasers already fired go on.
void Turret::CancelPoolObject() { CancelInvoke(); }

SceneObject& Turret::BreakApart(SceneObject& turretObject) {
    SceneObject* group = turretObject.Parent();
    if (!group) throw skylatch::MissingReference("parent of turret " + turretObject.Path());
    // Every child of the group is hidden, the turret included, so each of them must carry a
    // MeshRenderer.
    for (SceneObject* part : group->Children()) part->RequireComponent<MeshRenderer>("MeshRenderer").enabled = false;
    Turret& turret = turretObject.RequireComponent<Turret>("Turret");
    // Hiding the meshes does not stop the timer; without this call the unseen turret would go on
    // shooting.
    turret.CancelInvoke();
    const Vec3 centre = turretObject.Position();
    SceneObject& broken = turretObject.GetScene().Clone(*turret.brokenTurret, centre, Quat::Identity());
    // The force starts from the point where the broken copy was placed, so the pieces fly
    // outwards. Each direct child needs a Rigidbody.
    for (SceneObject* piece : broken.Children())
        piece->RequireComponent<Rigidbody>("Rigidbody").AddExplosionForce(750, centre, 5, 0, ForceMode::Force);
    return broken;
}
