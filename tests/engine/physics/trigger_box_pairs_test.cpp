// Trigger box pairs: the overlap test against Bullet's own box-box detector, the pair's manifold
// against Bullet's algorithm when a trigger leaves, and the contacts a scene sees.
#include "engine/physics/trigger_box_pairs.h"

#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/physics/bullet_glue.h"
#include "engine/prelude.h"
#include "engine/scene/registration.h"
#include "tests/engine/scene_fixture.h"

using skylatch::BoxesMeet;
using skylatch::kTouchSlop;
using skylatch::MeetBoxes;
using skylatch::testing::SceneFixture;

namespace {

/// Whether Bullet's detector adds a point no farther apart than the slop.
bool BulletTouches(const btTransform& a, const btBoxShape& boxA, const btTransform& b, const btBoxShape& boxB) {
    struct Probe : btDiscreteCollisionDetectorInterface::Result {
        bool touching = false;
        void setShapeIdentifiersA(int, int) override {}
        void setShapeIdentifiersB(int, int) override {}
        void addContactPoint(const btVector3&, const btVector3&, btScalar distance) override { touching |= distance <= kTouchSlop; }
    } probe;
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformA = a;
    input.m_transformB = b;
    btBoxBoxDetector(&boxA, &boxB).getClosestPoints(input, probe, nullptr);
    return probe.touching;
}

btTransform Pose(btVector3 at, btVector3 axis = {0, 1, 0}, btScalar degrees = 0) {
    return btTransform(btQuaternion(axis.normalized(), degrees * SIMD_PI / 180), at);
}

}  // namespace

TEST(TriggerBoxPairs, MeetBoxesAnswersAsBulletsDetector) {
    const btBoxShape unit(btVector3(0.5f, 0.5f, 0.5f));
    const btBoxShape rod(btVector3(0.05f, 0.05f, 1.f));  // thin: a margin of its own
    const btVector3 diagonal(1, 1, 0);
    struct Case {
        const char* name;
        const btBoxShape& a;
        btTransform poseA;
        const btBoxShape& b;
        btTransform poseB;
        BoxesMeet expected;
    };
    const Case cases[] = {
        {"overlapping", unit, Pose({0, 0, 0}), unit, Pose({0.7f, 0.1f, 0}), BoxesMeet::Touch},
        {"apart", unit, Pose({0, 0, 0}), unit, Pose({1.01f, 0, 0}), BoxesMeet::Apart},
        {"faces flush", unit, Pose({0, 0, 0}), unit, Pose({1, 0, 0}), BoxesMeet::Touch},
        {"within the margins only", unit, Pose({0, 0, 0}), unit, Pose({0.95f, 0, 0}), BoxesMeet::Touch},  // cores 0.03 apart
        {"apart by less than the slop", unit, Pose({0, 0, 0}), unit, Pose({1.0005f, 0, 0}), BoxesMeet::Apart},
        {"one inside the other", unit, Pose({0, 0, 0}), rod, Pose({0.1f, 0, 0}, {1, 2, 3}, 30), BoxesMeet::Touch},
        {"rotated, corner in", unit, Pose({0, 0, 0}), unit, Pose({1.2f, 0, 0}, {0, 0, 1}, 45), BoxesMeet::Touch},
        {"rotated, corner out", unit, Pose({0, 0, 0}), unit, Pose({1.22f, 0, 0}, {0, 0, 1}, 45), BoxesMeet::Apart},
        {"edge across edge", unit, Pose({0, 0, 0}, diagonal, 45), unit, Pose({0, 1.2f, 0}, {1, -1, 0}, 45), BoxesMeet::Touch},
        {"edge across edge, apart", unit, Pose({0, 0, 0}, diagonal, 45), unit, Pose({0, 1.5f, 0}, {1, -1, 0}, 45), BoxesMeet::Apart},
        {"near-parallel edges", unit, Pose({0, 0, 0}, {0, 0, 1}, 45), unit, Pose({1.4142f, 0, 0}, {0, 0, 1}, 45.0001f), BoxesMeet::Touch},
        {"rod through a face", rod, Pose({0, 0.5f, 0}, {1, 0, 0}, 80), unit, Pose({0, 0, 0}), BoxesMeet::Touch},
    };
    for (const Case& c : cases) {
        const BoxesMeet meet = MeetBoxes(c.poseA, c.a.getHalfExtentsWithMargin(), c.poseB, c.b.getHalfExtentsWithMargin(), kTouchSlop);
        EXPECT_EQ(meet, c.expected) << c.name;
        EXPECT_EQ(meet == BoxesMeet::Touch, BulletTouches(c.poseA, c.a, c.poseB, c.b)) << c.name;
    }
}

TEST(TriggerBoxPairs, MeetBoxesAgreesWithBulletsDetectorNearContact) {
    // Random poses about touching distance, of boxes of every proportion: any slip in the order of
    // the sums or in a tolerance shows as a pair on which the two disagree.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1), size(0.02f, 3);
    int touching = 0;
    for (int i = 0; i < 20000; ++i) {
        const btBoxShape a(btVector3(size(random), size(random), size(random)));
        const btBoxShape b(btVector3(size(random), size(random), size(random)));
        const btTransform poseA(btQuaternion(unit(random), unit(random), unit(random), unit(random)).normalized(),
                                btVector3(unit(random), unit(random), unit(random)) * 5);
        btQuaternion turn(unit(random), unit(random), unit(random), unit(random));
        if (i % 4 == 0) turn = poseA.getRotation() * btQuaternion(btVector3(0, 0, 1), unit(random) * 1e-3f);  // near-parallel
        // Along a random direction, at about the distance where the bounding spheres meet.
        const btVector3 direction = btVector3(unit(random), unit(random), unit(random)).normalized();
        const btScalar reach = (a.getHalfExtentsWithMargin().length() + b.getHalfExtentsWithMargin().length()) * (0.4f + 0.5f * std::fabs(unit(random)));
        const btTransform poseB(turn.normalized(), poseA.getOrigin() + direction * reach);
        const bool ours = MeetBoxes(poseA, a.getHalfExtentsWithMargin(), poseB, b.getHalfExtentsWithMargin(), kTouchSlop) == BoxesMeet::Touch;
        ASSERT_EQ(ours, BulletTouches(poseA, a, poseB, b)) << "pose " << i;
        touching += ours;
    }
    EXPECT_GT(touching, 2000);  // both answers are well represented
    EXPECT_LT(touching, 18000);
}

namespace {

/// Two Bullet worlds that differ only in the box-box algorithm, stepped through the same poses.
struct TwinWorlds {
    struct World {
        explicit World(bool ours) : dispatcher(&config), world(&dispatcher, &broadphase, &config) {
            if (ours) skylatch::UseTriggerBoxPairs(dispatcher);
            trigger.setCollisionShape(&box);
            trigger.setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
            solid.setCollisionShape(&box);
            solid.setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
            world.addCollisionObject(&trigger);
            world.addCollisionObject(&solid);
        }
        ~World() {
            world.removeCollisionObject(&trigger);
            world.removeCollisionObject(&solid);
        }
        bool Touching() {
            for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
                const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
                for (int j = 0; j < m->getNumContacts(); ++j)
                    if (m->getContactPoint(j).getDistance() <= kTouchSlop) return true;
            }
            return false;
        }
        btDefaultCollisionConfiguration config;
        btCollisionDispatcher dispatcher;
        btDbvtBroadphase broadphase;
        btCollisionWorld world;
        btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
        btCollisionObject trigger, solid;
    };
    World ours{true}, bullets{false};

    /// Both worlds with the trigger at `at`, after their collision detection.
    void Place(const btTransform& at) {
        for (World* w : {&ours, &bullets}) {
            w->trigger.setWorldTransform(at);
            w->world.performDiscreteCollisionDetection();
        }
    }
};

}  // namespace

TEST(TriggerBoxPairs, LeavingTriggerTouchesWhileBulletsLastPointsDo) {
    // The trigger leaves the solid box through a face. Bullet's points of the last step that
    // touched stay in its manifold, refreshed: within the slop, the pair still touches.
    TwinWorlds twins;
    struct Step {
        float x;
        bool touching;
    };
    for (const Step& s : {Step{0.99f, true}, Step{0.9995f, true}, Step{1.0004f, true}, Step{1.0008f, true}, Step{1.005f, false},
                          Step{0.998f, true}, Step{1.2f, false}}) {
        twins.Place(Pose({s.x, 0.01f, 0}));
        EXPECT_EQ(twins.bullets.Touching(), s.touching) << "Bullet's algorithm at x = " << s.x;
        EXPECT_EQ(twins.ours.Touching(), s.touching) << "at x = " << s.x;
    }
}

namespace {
std::vector<std::string> gBegun;

class BeginLog : public Behaviour {
public:
    static void Describe(TypeBuilder<BeginLog>&) {}
    void OnTrigger(Collider& other) override { gBegun.push_back(Owner().Name() + "<" + other.Owner().Name()); }
    void OnCollision(Collider& other) override { gBegun.push_back(Owner().Name() + "*" + other.Owner().Name()); }
};
SKYLATCH_REGISTER(BeginLog)

SceneObject& Box(Scene& s, const char* name, Vec3 at, bool trigger) {
    SceneObject& o = s.CreateObject(name);
    o.SetPosition(at);
    o.AddComponent<BoxCollider>().SetTrigger(trigger);
    return o;
}
}  // namespace

TEST(TriggerBoxPairs, TurnedTriggerMovingInAndOutBeginsOncePerEntry) {
    for (const float degrees : {0.f, 30.f, 45.f}) {
        gBegun.clear();
        SceneFixture f([&](Scene& s) {
            Box(s, "Floor", {0, 0, 0}, false);
            SceneObject& laser = Box(s, "Laser", {-3, 0.2f, 0}, true);
            laser.SetRotation(Quat::Euler(degrees, degrees, 0));
            laser.SetLocalScale({0.2f, 0.2f, 1});
            laser.AddComponent<BeginLog>();
        });
        SceneObject& laser = *f.scene().Find("Laser");
        // Through the floor box and out, then back in.
        for (int i = 0; i <= 24; ++i) {
            laser.SetPosition({-3 + 0.25f * static_cast<float>(i), 0.2f, 0});
            f.Step();
        }
        EXPECT_EQ(gBegun, std::vector<std::string>{"Laser<Floor"}) << degrees << " degrees";
        laser.SetPosition({0.3f, 0.2f, 0});
        f.Step(2);
        EXPECT_EQ(gBegun.size(), 2u) << degrees << " degrees";
    }
}

TEST(TriggerBoxPairs, TriggerMadeSolidMeetsABodyAsSolid) {
    // The crate sinks into the trigger, which then turns solid: the pair is made anew with
    // Bullet's algorithm, whose contacts push the crate out and hold it on top (a trigger's one
    // point handed to the solver would not).
    gBegun.clear();
    SceneFixture f([](Scene& s) {
        Box(s, "Ground", {0, 0, 0}, true);
        SceneObject& crate = Box(s, "Crate", {0, 0.95f, 0}, false);
        crate.AddComponent<Rigidbody>();
        crate.AddComponent<BeginLog>();
    });
    f.Step(3);
    EXPECT_EQ(gBegun, std::vector<std::string>{"Crate<Ground"});
    f.scene().Find("Ground")->GetComponent<BoxCollider>()->SetTrigger(false);
    f.Step(60);
    EXPECT_NEAR(f.scene().Find("Crate")->Position().y, 1.0f, 0.05f);
}
