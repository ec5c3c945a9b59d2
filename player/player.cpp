/*
 * Flies the character by moving its parent rig forward and easing the character's own height and
 * roll inside it, so steering leaves the rig's heading alone. Landing stops both and holds a fixed
 * pose. Beside this, the sway methods run tweens on the rig's children that call back by name when
 * done, so those methods must stay registered and the children in order.
 */
#include "player/player.h"

#include "engine/scene/registration.h"

void Player::Describe(TypeBuilder<Player>& t) {
    t.Field("speed", &Player::speed)
        .Field("turnSpeed", &Player::turnSpeed)
        .Field("horizontal", &Player::horizontal)
        .Field("vertical", &Player::vertical)
        .Field("upMoveAmount", &Player::upMoveAmount)
        .Field("turnMoveAmount", &Player::turnMoveAmount)
        .Field("downMoveAmount", &Player::downMoveAmount)
        .Field("horizontalReference", &Player::horizontalReference)
        .Field("verticalReference", &Player::verticalReference)
        .Field("horizontalRandom", &Player::horizontalRandom)
        .Field("verticleRandom", &Player::verticleRandom)
        .Field("animationTime", &Player::animationTime)
        .Field("randomRange", &Player::randomRange)
        .Field("wrapEffect", &Player::wrapEffect)
        .Field("landingEffect", &Player::landingEffect)
        .Field("PowerSpawn", &Player::PowerSpawn)
        .Field("PowerSpawnPosition", &Player::PowerSpawnPosition)
        .Field("animator", &Player::animator)
        .Field("isLand", &Player::isLand)
        .Field("increaseSpeed", &Player::increaseSpeed)
        .Field("i", &Player::i)
        .Field("vibrateTime", &Player::vibrateTime)
        .Field("turretDestroyCount", &Player::turretDestroyCount)
        .Field("Hand", &Player::Hand)
        .Field("isShieldActive", &Player::isShieldActive)
        .Field("spark", &Player::spark)
        .Field("healthbar", &Player::healthbar)
        .Field("health", &Player::health)
        .Method("StartAnimate", &Player::StartAnimate)
        .Method("StartAnimation1", &Player::StartAnimation1)
        .Method("StartAnimation2", &Player::StartAnimation2)
        .Method("StartAnimation3", &Player::StartAnimation3)
        .Method("WarpPlay", &Player::WarpPlay)
        .Method("DestroyTurret", &Player::DestroyTurret)
        .Routine("FirePower", &Player::FirePower)
        .Routine("DeactivateShield", &Player::DeactivateShield)
        .Routine("DelayResetTime", &Player::DelayResetTime)
        .Routine("DelayAfterLanding", &Player::DelayAfterLanding)
        .Validate([](const Player& p) -> std::string {
            // The sway methods index the rig's children 0, 1 and 2 without a count check of their
            // own, so a hierarchy too small for them has to be refused here.
            const SceneObject& self = p.Owner();
            if (self.ChildCount() < 2) return "the character needs its body as child 0 and its shield as child 1";
            const SceneObject* rig = self.Parent();
            if (!rig) return "the character must ride a rig (its parent)";
            if (rig->ChildCount() < 3) return "the rig needs the target holder and two sway objects as children 0, 1 and 2";
            if (rig->GetChild(0).ChildCount() < 3) return "the target holder needs three target points";
            return "";
        });
}
SKYLATCH_REGISTER(Player)

SceneObject& Player::FlightRig() const {
    SceneObject* rig = Owner().Parent();
    if (!rig) throw skylatch::MissingReference("the Player's object has no parent (the FlightRig) at " + Owner().Path());
    return *rig;
}

void Player::OnStart() {
    // These assignments overwrite whatever the scene set for the same fields, the animator
    // reference included.
    health = 100;
    vibrateTime = 0;
    turretDestroyCount = 0;
    isShieldActive = false;
    animator = Owner().GetComponent<Animator>();
}

void Player::OnFrame() {
    const float dt = GetEngine().GetTime().DeltaTime();
    // The speed is a distance per frame but grows with seconds: from the 0.4 set at the start of a
    // run, one second of increase gives 1.4, which at 30 frames per second is 42 units a second
    // instead of 12.
    if (increaseSpeed && !isLand) speed += dt;
    if (!isLand) {
        // A step per rendered frame, not per second: the frame rate sets the real speed.
        SceneObject& rig = FlightRig();
        rig.SetPosition(rig.Position() + rig.Forward() * speed);
    }

    const skylatch::Input& input = GetEngine().GetInput();
    // Read before the landed check, so both fields follow the stick even when it no longer steers.
    horizontal = input.GetAxis(Axis::Horizontal);
    vertical = input.GetAxis(Axis::Vertical);

    SceneObject& self = Owner();
    if (isLand) {
        // The factor 5 clamps to 1: the landed pose itself, every frame.
        self.SetLocalRotation(skylatch::Lerp(Quat::Identity(), Quat::Euler(-90, 0, 0), 5));
        // Going on would ease the height and roll again and undo the landed pose.
        return;
    }
    const float amount = vertical > 0 ? upMoveAmount : downMoveAmount;
    const Vec3 local = self.LocalPosition();
    // At rest the character settles at local height 0.8, not 0.
    const Vec3 target{local.x, vertical * amount + 0.8f, local.z};
    // The share of the remaining distance covered this frame: a turnSpeed of 3 at 30 frames per
    // second gives 0.1, so the motion slows as it nears the target.
    const float k = turnSpeed * dt;
    self.SetLocalPosition(skylatch::Lerp(local, target, k));
    const Quat roll = Quat::Euler(0, 0, -(turnMoveAmount * horizontal));
    self.SetLocalRotation(skylatch::Lerp(self.LocalRotation(), roll, k));
}

void Player::StartAnimate() { StartAnimation1(); }

// Each numbered sway method names itself as the completion callback, so one call starts a loop
// that keeps picking new points.
void Player::StartAnimation1() { Sway(FlightRig().GetChild(0), "StartAnimation1"); }
void Player::StartAnimation2() { Sway(FlightRig().GetChild(1), "StartAnimation2"); }
void Player::StartAnimation3() { Sway(FlightRig().GetChild(2), "StartAnimation3"); }

void Player::Sway(SceneObject& holder, const char* callback) {
    skylatch::Random& random = GetEngine().GetRandom();
    // Drawn around the fixed references, not the holder's position, so repeated sways do not drift
    // away. The three loops share these two fields, which hold the latest draw.
    horizontalRandom = random.Range(horizontalReference - randomRange, horizontalReference + randomRange);
    verticleRandom = random.Range(verticalReference - randomRange, verticalReference + randomRange);
    // The callback goes to the character's object, since the sway methods live there and not on
    // the holder.
    GetScene().Tweens().Add(TweenRequest::MoveAxes(holder)
                                .X(horizontalRandom)
                                .Y(verticleRandom)
                                .Local()
                                .Duration(animationTime)
                                .Delay(1.5f)
                                .Linear()
                                .OnComplete(callback, &Owner()));
}

void Player::WarpPlay() { wrapEffect->Play(); }
