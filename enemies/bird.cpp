/*
 * Wakes the bird, hangs it under the player's flight rig and keeps it hopping about there. OnStart
 * runs the first glide, whose completion calls RandomAnimation by its registered name; from then
 * on each hop names the same method again. The chain runs until the tweens on the bird are
 * stopped, as Lazer::KillBird does.
 */
#include "enemies/bird.h"

#include "engine/scene/registration.h"
#include "player/player.h"

void Bird::Describe(TypeBuilder<Bird>& t) {
    t.Field("featherExplotion", &Bird::featherExplotion)
        .Field("time", &Bird::time)
        .Field("position", &Bird::position)
        .Field("verticleRandom", &Bird::verticleRandom)
        .Field("horizontalRandom", &Bird::horizontalRandom)
        .Field("fixedVerticle", &Bird::fixedVerticle)
        .Field("boxCollider", &Bird::boxCollider)
        .Field("birdMesh", &Bird::birdMesh)
        .Field("isBirdDead", &Bird::isBirdDead)
        .Method("StartAnimation", &Bird::StartAnimation)
        .Method("RandomAnimation", &Bird::RandomAnimation);
}
SKYLATCH_REGISTER(Bird)

void Bird::OnStart() {
    birdMesh->SetActive(true);
    Owner().SetParent(&Player::Instance(GetEngine())->FlightRig(), true);
    boxCollider->SetEnabled(true);
    fixedVerticle = 2;
    StartAnimation();
    isBirdDead = false;
}

void Bird::StartAnimation() {
    GetScene().Tweens().Add(
        TweenRequest::MoveAxes(Owner()).X(0).Local().Duration(time).Linear().OnComplete("RandomAnimation"));
}

void Bird::RandomAnimation() {
    skylatch::Random& random = GetEngine().GetRandom();
    // y first, then x: the order of the draws is part of a seeded run.
    const float y = random.Range(2 - verticleRandom, verticleRandom + 2);
    const float x = random.Range(-horizontalRandom, horizontalRandom);
    GetScene().Tweens().Add(TweenRequest::MoveAxes(Owner()).X(x).Y(y).Local().Linear().OnComplete("RandomAnimation", &Owner()));
}
