// MainCamera: the follow, the landing moves, the hand press and the attack button.
#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"

using skylatch::testing::GameFixture;
using skylatch::testing::GameOptions;

namespace {
void ExpectNear(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(CameraFollow, StartHookShakesFollowsAndExpectsThreeTurrets) {
    GameFixture f;
    MainCamera& camera = f.rig.camera->RequireComponent<MainCamera>("test");
    camera.isFollowPlayer = false;  // authored off: the start hook turns it on anyway
    f.Step();
    EXPECT_TRUE(camera.isFollowPlayer);
    EXPECT_EQ(camera.turretsCount, 3);
    EXPECT_EQ(f.engine().GetShaker().ActiveCount(), 1u);
}

TEST(CameraFollow, CameraSitsAtTheRigsPositionOfThisFramePlusOffset) {
    GameOptions o;
    o.playerSpeed = 0.4f;
    o.cameraOffset = {1, 3, -7};
    GameFixture f(o);
    f.rig.flightRig->SetEulerAngles({0, 30, 0});
    f.rig.camera->SetEulerAngles({20, -10, 5});
    for (int frame = 0; frame < 10; ++frame) {
        f.Step();
        ExpectNear(f.rig.camera->Position(), f.rig.flightRig->Position() + Vec3{1, 3, -7});
    }
    EXPECT_GT(f.rig.flightRig->Position().z, 3);
    ExpectNear(f.rig.camera->EulerAngles(), Quat::Euler(20, -10, 5).EulerAngles(), 1e-3f);

    MainCamera::Instance(f.engine())->isFollowPlayer = false;  // as the second ground stage does
    const Vec3 held = f.rig.camera->Position();
    f.Step(5);
    EXPECT_EQ(f.rig.camera->Position(), held);
}

TEST(CameraLanding, MovesHideTheBodyAndShowTheHandOnTime) {
    GameFixture f;
    f.Step();
    MainCamera& camera = *MainCamera::Instance(f.engine());
    camera.isFollowPlayer = false;
    // A parent for the camera, so that the move's local space shows.
    SceneObject& mount = f.scene().CreateObject("Mount");
    mount.SetPosition({10, 0, 0});
    f.rig.camera->SetParent(&mount, true);
    f.rig.camera->SetEulerAngles({10, 20, 0});
    f.rig.player->SetLocalPosition({0.3f, 0.9f, 0.2f});

    camera.AfterLandPlayer();
    f.Step(8);
    EXPECT_TRUE(f.rig.body->ActiveSelf());
    f.Step();  // 0.3 s: the routine
    EXPECT_FALSE(f.rig.body->ActiveSelf());
    ExpectNear(f.rig.player->LocalPosition(), {0.3f, 0.45f, -0.15f});
    EXPECT_FALSE(f.rig.hand->ActiveSelf());

    f.rig.body->SetActive(true);  // shown meanwhile: the move's end hides it again
    f.rig.player->SetLocalPosition({0.3f, 1, 1});
    f.Step(6);  // 0.5 s: the move's end
    ExpectNear(f.rig.camera->LocalPosition(), {-7.93f, 1.437f, 3.761f});
    const Vec3 euler = f.rig.camera->EulerAngles();
    EXPECT_NEAR(skylatch::DeltaAngle(euler.x, -60), 0, 1e-2);
    EXPECT_NEAR(skylatch::DeltaAngle(euler.y, 20), 0, 1e-2);
    EXPECT_NEAR(skylatch::DeltaAngle(euler.z, 0), 0, 1e-2);
    EXPECT_FALSE(f.rig.body->ActiveSelf());
    ExpectNear(f.rig.player->LocalPosition(), {0.3f, 0.45f, -0.15f});
    EXPECT_TRUE(f.rig.hand->ActiveSelf());
    ExpectNear(f.rig.hand->LocalPosition(), {0.42f, 0.97f, -0.271f});
}

TEST(CameraLanding, HandPressDipsAndReturnsFromWhereItStarts) {
    GameFixture f;
    f.Step();
    MainCamera& camera = *MainCamera::Instance(f.engine());
    camera.isFollowPlayer = false;
    f.rig.hand->SetActive(true);
    const Vec3 rest = f.rig.hand->Position();
    camera.AnimateHand();
    f.Step(3);  // 0.1 s
    ExpectNear(f.rig.hand->Position(), rest - Vec3{0, 0, 0.075f});
    f.Step(3);
    ExpectNear(f.rig.hand->Position(), rest);

    // A press during a press measures from the hand's current place: no rest position is kept.
    camera.AnimateHand();
    f.Step();
    const float caught = f.rig.hand->Position().z;
    EXPECT_NEAR(caught, rest.z - 0.025f, 1e-4);
    camera.AnimateHand();
    f.Seconds(0.5);
    ExpectNear(f.rig.hand->Position(), {rest.x, rest.y, caught});
}

TEST(CameraLanding, AttackButtonOpensTheAttackTime) {
    GameFixture f;
    f.Step();
    for (int press = 0; press < 2; ++press) {
        f.rig.hand->RequireComponent<Hand>("test").OnTapToAttack();
        EXPECT_FALSE(f.rig.joystick->ActiveSelf());
        EXPECT_TRUE(f.rig.tapToPlay->ActiveSelf());
        EXPECT_TRUE(MainCamera::Instance(f.engine())->isAttackEnemyTime);
        f.rig.tapToPlay->SetActive(false);  // as an accepted tap does
    }
}
