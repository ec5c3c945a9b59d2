// The physics world: contact events after the step, the layer matrix, raycasts, forces, kinematic
// moves and constraints.
#include <gtest/gtest.h>
#include <LinearMath/btMatrix3x3.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/prelude.h"
#include "engine/scene/registration.h"
#include "tests/engine/scene_fixture.h"

using skylatch::kFreezeAll;
using skylatch::kFreezeNone;
using skylatch::kFreezePositionY;
using skylatch::PhysicsWorld;
using skylatch::testing::SceneFixture;

namespace {
std::vector<std::string> gContacts;

/// Logs "self<other" for triggers and "self*other" for collisions.
class ContactLog : public Behaviour {
public:
    static void Describe(TypeBuilder<ContactLog>&) {}
    void OnTrigger(Collider& other) override { gContacts.push_back(Owner().Name() + "<" + other.Owner().Name()); }
    void OnCollision(Collider& other) override { gContacts.push_back(Owner().Name() + "*" + other.Owner().Name()); }
};
SKYLATCH_REGISTER(ContactLog)

/// Ends its own object at its first trigger contact, as a projectile does.
class SelfDeactivating : public Behaviour {
public:
    static void Describe(TypeBuilder<SelfDeactivating>&) {}
    void OnTrigger(Collider& other) override {
        gContacts.push_back(Owner().Name() + "<" + other.Owner().Name());
        Owner().SetActive(false);
    }
};
SKYLATCH_REGISTER(SelfDeactivating)

template <class C = BoxCollider>
C& AddCollider(SceneObject& o, bool trigger = false) {
    auto& c = o.AddComponent<C>();
    c.SetTrigger(trigger);
    return c;
}

SceneObject& Box(Scene& s, const char* name, Vec3 at, bool trigger = false, SceneObject* parent = nullptr) {
    SceneObject& o = s.CreateObject(name, parent);
    o.SetPosition(at);
    AddCollider(o, trigger);
    return o;
}

Rigidbody& Body(SceneObject& o, bool kinematic = false, bool gravity = true) {
    auto& rb = o.AddComponent<Rigidbody>();
    rb.isKinematic = kinematic;
    rb.useGravity = gravity;
    return rb;
}

PhysicsWorld& World(SceneFixture& f) { return f.scene().Physics(); }

constexpr float kStep = 0.02f;
}  // namespace

TEST(PhysicsContacts, TransformDrivenColliderEnteringAStaticTriggerReachesBothObjectsOncePerOverlap) {
    gContacts.clear();
    SceneFixture f([](Scene& s) {
        SceneObject& rig = s.CreateObject("Rig");
        rig.SetPosition({-3, 0, 0});
        Box(s, "Player", {-3, 0, 0}, false, &rig).AddComponent<ContactLog>();
        Box(s, "Ground", {0, 0, 0}, true).AddComponent<ContactLog>();
    });
    SceneObject& rig = *f.scene().Find("Rig");
    // The player's collider moves only because its parent does: through the ground and out again.
    for (int i = 0; i <= 12; ++i) {
        rig.SetPosition({-3 + 0.5f * static_cast<float>(i), 0, 0});
        f.Step();
    }
    EXPECT_EQ(gContacts, (std::vector<std::string>{"Player<Ground", "Ground<Player"}));
    rig.SetPosition({0, 0, 0});  // back in: a second overlap
    f.Step();
    EXPECT_EQ(gContacts.size(), 4u);
}

TEST(PhysicsContacts, LayerMatrixDecidesWhichPairsMeet) {
    struct Case {
        int layerA, layerB;
        bool expectContact;
    };
    for (const Case& c : {Case{0, 0, true}, Case{8, 9, false}, Case{9, 8, false}, Case{8, 8, true}, Case{8, 0, true}}) {
        gContacts.clear();
        SceneFixture f([&](Scene& s) {
            s.Physics().SetLayerCollision(8, 9, false);
            SceneObject& a = Box(s, "A", {0, 0, 0}, true);
            a.SetLayer(c.layerA);
            a.AddComponent<ContactLog>();
            Box(s, "B", {0.5f, 0, 0}).SetLayer(c.layerB);
        });
        f.Step(3);
        EXPECT_EQ(gContacts.size(), c.expectContact ? 1u : 0u) << c.layerA << " with " << c.layerB;
    }
}

TEST(PhysicsContacts, ColliderThatLeavesAndReturnsEntersAfresh) {
    gContacts.clear();
    SceneFixture f([](Scene& s) {
        Box(s, "Zone", {0, 0, 0}, true).AddComponent<ContactLog>();
        Box(s, "Visitor", {0.2f, 0, 0});
    });
    SceneObject& visitor = *f.scene().Find("Visitor");
    f.Step(2);
    ASSERT_EQ(gContacts.size(), 1u);
    visitor.SetActive(false);
    f.Step();
    visitor.SetActive(true);
    f.Step();
    EXPECT_EQ(gContacts.size(), 2u) << "reactivated after a step";
    visitor.SetActive(false);
    visitor.SetActive(true);  // within one frame, no step between
    f.Step();
    EXPECT_EQ(gContacts.size(), 3u) << "reactivated before any step";
    visitor.GetComponent<BoxCollider>()->SetEnabled(false);
    f.Step();
    visitor.GetComponent<BoxCollider>()->SetEnabled(true);
    f.Step();
    EXPECT_EQ(gContacts.size(), 4u) << "collider disabled and enabled";
    f.Step(3);
    EXPECT_EQ(gContacts.size(), 4u) << "a lasting overlap enters once";
}

TEST(PhysicsContacts, AQuietColliderFollowsEveryChangeOfItsFieldsObjectAndAncestors) {
    // A visitor rests beside a trigger zone for some steps, in which the world leaves it alone;
    // then one change takes it into the zone, and the next step meets it there.
    struct Case {
        const char* what;
        Vec3 start;  // of the visitor, under its holder at the origin
        int layer;   // of the visitor; the zone's layer 8 does not meet layer 9
        std::function<void(SceneObject& holder, SceneObject& visitor)> change;
    };
    auto box = [](SceneObject& v) -> BoxCollider& { return *v.GetComponent<BoxCollider>(); };
    const Case cases[] = {
        {"centre", {3, 0, 0}, 0, [&](SceneObject&, SceneObject& v) { box(v).SetCenter({-3, 0, 0}); }},
        {"size", {3, 0, 0}, 0, [&](SceneObject&, SceneObject& v) { box(v).SetSize({6, 1, 1}); }},
        {"holder moved", {3, 0, 0}, 0, [](SceneObject& h, SceneObject&) { h.SetPosition({-3, 0, 0}); }},
        {"holder shrunk", {3, 0, 0}, 0, [](SceneObject& h, SceneObject&) { h.SetLocalScale({0.1f, 0.1f, 0.1f}); }},
        {"layer", {0, 0, 0}, 9, [](SceneObject&, SceneObject& v) { v.SetLayer(0); }},
        {"moved while inactive", {3, 0, 0}, 0,
         [](SceneObject&, SceneObject& v) {
             v.SetActive(false);
             v.SetLocalPosition({0, 0, 0});
             v.SetActive(true);
         }},
        {"moved while disabled", {3, 0, 0}, 0,
         [&](SceneObject&, SceneObject& v) {
             box(v).SetEnabled(false);
             v.SetLocalPosition({0, 0, 0});
             box(v).SetEnabled(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gContacts.clear();
        SceneFixture f([&](Scene& s) {
            s.Physics().SetLayerCollision(8, 9, false);
            Box(s, "Zone", {0, 0, 0}, true).SetLayer(8);
            s.Find("Zone")->AddComponent<ContactLog>();
            SceneObject& holder = s.CreateObject("Holder");
            Box(s, "Visitor", c.start, false, &holder).SetLayer(c.layer);
        });
        f.Step(3);
        ASSERT_TRUE(gContacts.empty());
        c.change(*f.scene().Find("Holder"), *f.scene().Find("Holder/Visitor"));
        f.Step();
        EXPECT_EQ(gContacts, std::vector<std::string>{"Zone<Visitor"});
    }
}

TEST(PhysicsContacts, DynamicBodyLandingOnGroundCollidesOnceBothWaysAndStaticPairsStayQuiet) {
    gContacts.clear();
    SceneFixture f([](Scene& s) {
        SceneObject& ground = Box(s, "Ground", {0, -0.5f, 0});
        ground.SetLocalScale({10, 1, 10});
        ground.AddComponent<ContactLog>();
        SceneObject& crate = Box(s, "Crate", {0, 1.5f, 0});
        Body(crate);
        crate.AddComponent<ContactLog>();
        Box(s, "Post", {3, 0.5f, 0}).AddComponent<ContactLog>();  // static, touching the ground
    });
    f.Step(60);
    EXPECT_EQ(gContacts, (std::vector<std::string>{"Ground*Crate", "Crate*Ground"}));
    EXPECT_NEAR(f.scene().Find("Crate")->Position().y, 0.5f, 0.05f);
}

TEST(PhysicsContacts, HookThatDeactivatesItsObjectSkipsItsOtherContactsOfTheStep) {
    gContacts.clear();
    SceneFixture f([](Scene& s) {
        Box(s, "Shot", {0, 0, 0}, true).AddComponent<SelfDeactivating>();
        Box(s, "First", {0.5f, 0, 0}).AddComponent<ContactLog>();
        Box(s, "Second", {-0.5f, 0, 0}).AddComponent<ContactLog>();
    });
    f.Step();
    // Shot registered first, so (Shot, First) comes before (Shot, Second).
    EXPECT_EQ(gContacts, (std::vector<std::string>{"Shot<First"}));
    EXPECT_FALSE(f.scene().Find("Shot")->ActiveInHierarchy());
}

TEST(PhysicsRaycast, NearestHitHonoursLayersTriggersDistanceAndReportsTheRigidBodyObject) {
    SceneFixture f([](Scene& s) {
        Box(s, "Trigger", {0, 0, 2}, true);
        Box(s, "Hidden", {0, 0, 3}).SetLayer(skylatch::kLayerIgnoreRaycast);
        SceneObject& turret = s.CreateObject("Turret");
        turret.SetPosition({0, 0, 5});
        Body(turret, true);
        Box(s, "Barrel", {0, 0, 5}, false, &turret);
        SceneObject& crate = Box(s, "Crate", {0, 0, 8});
        Body(crate, false, false);
    });
    PhysicsWorld& w = World(f);
    auto cast = [&](uint32_t mask = skylatch::kDefaultRaycastLayers, float maxDistance = 1e30f) {
        RaycastHit hit;
        return w.Raycast({0, 0, 0}, {0, 0, 1}, hit, maxDistance, mask) ? hit : RaycastHit{};
    };
    RaycastHit hit = cast();
    ASSERT_NE(hit.object, nullptr);
    EXPECT_EQ(hit.object->Name(), "Trigger");
    EXPECT_NEAR(hit.distance, 1.5f, 0.01f);
    EXPECT_NEAR(hit.point.z, 1.5f, 0.01f);
    EXPECT_NEAR(hit.normal.z, -1, 0.01f);

    w.queriesHitTriggers = false;
    hit = cast();
    ASSERT_NE(hit.object, nullptr);
    EXPECT_EQ(hit.object->Name(), "Barrel") << "ignore-raycast layer skipped by default";
    EXPECT_EQ(hit.rigidbodyObject->Name(), "Turret");
    EXPECT_NEAR(hit.distance, 4.5f, 0.01f);

    EXPECT_EQ(cast(~0u).object->Name(), "Hidden");
    EXPECT_EQ(cast(skylatch::kDefaultRaycastLayers, 4.0f).object, nullptr);

    // Between steps the ray sees transforms as they are now.
    f.scene().Find("Turret")->SetActive(false);
    f.scene().Find("Crate")->SetPosition({0, 0, 6});
    hit = cast();
    ASSERT_NE(hit.object, nullptr);
    EXPECT_EQ(hit.object->Name(), "Crate");
    EXPECT_EQ(hit.rigidbodyObject->Name(), "Crate");
    EXPECT_NEAR(hit.distance, 5.5f, 0.01f);
}

TEST(PhysicsRaycast, ShapesTakeTheirObjectsWorldScaleAndCentreAndFollowChanges) {
    enum Kind { kBox, kSphere, kCapsuleY, kCapsuleZ };
    struct Case {
        Kind kind;
        Vec3 scale;
        float parentScale;
        Vec3 center;
        float expected;  // distance from the origin along +z to the volume around z = 10
    };
    const Case cases[] = {
        {kBox, {1, 1, 2}, 1, {}, 9},         {kBox, {1, 1, 1}, 2, {}, 9},           {kBox, {1, 1, 1}, 1, {0, 0, -1}, 8.5f},
        {kBox, {2, 2, 2}, 1, {0, 0, -1}, 7}, {kSphere, {1, 3, 1}, 1, {}, 8.5f},     {kCapsuleZ, {1, 1, 1}, 1, {}, 8},
        {kCapsuleY, {2, 1, 2}, 1, {}, 9},
    };
    for (const Case& c : cases) {
        SceneFixture f([&](Scene& s) {
            SceneObject& parent = s.CreateObject("Parent");
            parent.SetLocalScale(Vec3::One() * c.parentScale);
            SceneObject& o = s.CreateObject("Shape", &parent);
            o.SetPosition({0, 0, 10});
            o.SetLocalScale(c.scale);
            if (c.kind == kBox) {
                AddCollider(o).SetCenter(c.center);
            } else if (c.kind == kSphere) {
                AddCollider<SphereCollider>(o).SetCenter(c.center);
            } else {
                auto& capsule = AddCollider<CapsuleCollider>(o);
                capsule.SetCenter(c.center);
                capsule.SetHeight(4);
                capsule.SetDirection(c.kind == kCapsuleZ ? 2 : 1);
            }
        });
        RaycastHit hit;
        ASSERT_TRUE(World(f).Raycast({0, 0, 0}, {0, 0, 1}, hit)) << "case " << &c - cases;
        EXPECT_NEAR(hit.distance, c.expected, 0.01f) << "case " << &c - cases;
        // A new scale reshapes the volume at the next query.
        f.scene().Find("Parent/Shape")->SetLocalScale(c.scale * 2);
        ASSERT_TRUE(World(f).Raycast({0, 0, 0}, {0, 0, 1}, hit));
        EXPECT_LT(hit.distance, c.expected - 0.4f) << "case " << &c - cases;
    }
}

TEST(PhysicsRaycast, CollidersFollowEveryChangeOfTheirAncestorsBetweenQueries) {
    SceneObject *root = nullptr, *mid = nullptr, *shape = nullptr, *other = nullptr;
    SceneFixture f([&](Scene& s) {
        root = &s.CreateObject("Root");
        mid = &s.CreateObject("Mid", root);
        shape = &s.CreateObject("Shape", mid);
        other = &s.CreateObject("Other");
        shape->SetLocalPosition({1, 0, 0});
        AddCollider<SphereCollider>(*shape);
    });
    const std::function<void()> changes[] = {
        [&] {},
        [&] { root->SetLocalPosition({0, 3, 0}); },
        [&] {  // twice before a query: the second change finds nothing cached below the root
            root->SetLocalPosition({2, 0, 0});
            root->SetLocalPosition({-2, 1, 0});
        },
        [&] { mid->SetLocalEulerAngles({0, 0, 90}); },
        [&] { mid->SetLocalScale({2, 2, 2}); },
        [&] { shape->SetParent(other, true); },
        [&] { other->SetLocalPosition({4, 4, 0}); },
        [&] { shape->SetParent(nullptr, false); },
        [&] { root->SetLocalPosition({9, 9, 0}); },  // no longer an ancestor
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        const Vec3 at = shape->Position();
        const float radius = 0.5f * shape->LossyScale().x;
        RaycastHit hit;
        ASSERT_TRUE(World(f).Raycast(at + Vec3{0, 0, -20}, {0, 0, 1}, hit));
        EXPECT_NEAR(hit.distance, 20 - radius, 1e-3f);
        if (i % 2) World(f).Step(kStep);  // also between steps
    }
}

TEST(PhysicsBodies, BodyOnAChildGoesWhereItsParentTakesItAfterEveryStep) {
    SceneObject *parent = nullptr, *child = nullptr;
    SceneFixture f([&](Scene& s) {
        parent = &s.CreateObject("Parent");
        child = &s.CreateObject("Child", parent);
        child->SetLocalPosition({0, 1, 0});
        AddCollider(*child);
        Body(*child, false, false);
    });
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        World(f).Step(kStep);  // the body is pulled back into its object
        parent->SetLocalPosition({5.f * i, 0, 0});
        World(f).Step(kStep);
        EXPECT_NEAR(child->Position().x, 5.f * i, 1e-4f);
        EXPECT_NEAR(child->Position().y, 1, 1e-4f);
    }
}

TEST(PhysicsBodies, ExplosionForcePushesAwayWithLinearFalloffForOneStepAndNotBeyondTheRadius) {
    SceneFixture f([](Scene& s) {
        const float xs[] = {1, 3, 6};
        const char* names[] = {"Near", "Middle", "Far"};
        for (int i = 0; i < 3; ++i) Body(Box(s, names[i], {xs[i], 0, 0}), false, false);
        Body(Box(s, "Above", {0, 2, 0}), false, false);
    });
    const Vec3 center{0, 0, 0};
    for (const char* name : {"Near", "Middle", "Far", "Above"})
        f.scene().Find(name)->GetComponent<Rigidbody>()->AddExplosionForce(750, center, 5);
    World(f).Step(kStep);
    auto velocity = [&](const char* name) { return f.scene().Find(name)->GetComponent<Rigidbody>()->Velocity(); };
    EXPECT_NEAR(velocity("Near").x, 750 * (1 - 1 / 5.f) * kStep, 0.01f);
    EXPECT_NEAR(velocity("Middle").x, 750 * (1 - 3 / 5.f) * kStep, 0.01f);
    EXPECT_NEAR(velocity("Middle").y, 0, 1e-4f);
    EXPECT_EQ(velocity("Far"), Vec3{});
    EXPECT_NEAR(velocity("Above").y, 750 * (1 - 2 / 5.f) * kStep, 0.01f);
    const Vec3 before = velocity("Near");
    World(f).Step(kStep);
    EXPECT_NEAR(velocity("Near").x, before.x, 1e-4f) << "a plain force lasts one step";
    EXPECT_GT(f.scene().Find("Near")->Position().x, 1.0f);

    // An impulse changes the velocity by impulse / mass.
    Rigidbody& far = *f.scene().Find("Far")->GetComponent<Rigidbody>();
    far.mass = 2;
    far.AddExplosionForce(10, {5, 0, 0}, 5, 0, ForceMode::Impulse);
    World(f).Step(kStep);
    EXPECT_NEAR(far.Velocity().x, 10 * (1 - 1 / 5.f) / 2, 1e-3f);
}

TEST(PhysicsBodies, KinematicMovePositionArrivesWithinTheStepAndMeetsTriggersThere) {
    gContacts.clear();
    SceneFixture f([](Scene& s) {
        SceneObject& shot = Box(s, "Shot", {0, 0, 0}, true);
        Body(shot, true);
        shot.AddComponent<ContactLog>();
        Box(s, "Target", {0, 0, 3});
    });
    SceneObject& shot = *f.scene().Find("Shot");
    Rigidbody& rb = *shot.GetComponent<Rigidbody>();
    rb.MovePosition({0, 0, 1});
    rb.MoveRotation(Quat::Euler(0, 90, 0));
    EXPECT_EQ(shot.Position(), Vec3(0, 0, 0)) << "not before the step";
    World(f).Step(kStep);
    EXPECT_NEAR(shot.Position().z, 1, 1e-5f);
    EXPECT_NEAR(skylatch::Angle(shot.Rotation(), Quat::Euler(0, 90, 0)), 0, 0.01f);
    f.scene().DispatchContacts(World(f).BegunContacts());
    EXPECT_TRUE(gContacts.empty());
    rb.MovePosition({0, 0, 2.8f});
    World(f).Step(kStep);
    f.scene().DispatchContacts(World(f).BegunContacts());
    EXPECT_NEAR(shot.Position().z, 2.8f, 1e-5f);
    EXPECT_EQ(gContacts, (std::vector<std::string>{"Shot<Target"})) << "the trigger is at its target in the step";
}

TEST(PhysicsBodies, KinematicBodyVelocityIsItsMotionInTheLastStepWithOrWithoutSolidColliders) {
    // A trigger collider leaves the body hollow (its velocity is derived when asked); a solid one
    // makes it part of the body (Bullet saves its velocity in the step).
    for (bool trigger : {true, false}) {
        SceneFixture f([&](Scene& s) { Body(Box(s, "Shot", {0, 0, 0}, trigger), true); });
        SceneObject& shot = *f.scene().Find("Shot");
        Rigidbody& rb = *shot.GetComponent<Rigidbody>();
        World(f).Step(kStep);
        EXPECT_EQ(rb.Velocity(), Vec3()) << trigger;
        rb.MovePosition({0, 0, 1});
        rb.MoveRotation(Quat::Euler(0, 90, 0));
        World(f).Step(kStep);
        EXPECT_NEAR(rb.Velocity().z, 1 / kStep, 1e-2f) << trigger;
        EXPECT_NEAR(rb.AngularVelocity().y, 3.14159265f / 2 / kStep, 1e-2f) << trigger;
        const Vec3 moving = rb.Velocity();
        World(f).Step(kStep);
        EXPECT_EQ(rb.Velocity(), Vec3()) << trigger << ": at rest after a step without a move";
        rb.MovePosition({0, 0, 2});
        World(f).Step(kStep);
        shot.SetActive(false);
        EXPECT_EQ(rb.Velocity(), moving) << trigger << ": kept while out of the world";
    }
}

namespace {
/// The rotation Bullet reads back from the basis of `q`: where a kinematic body's target puts it.
Quat ReadBack(Quat q) {
    btMatrix3x3 basis;
    basis.setRotation(btQuaternion(q.x, q.y, q.z, q.w));
    btQuaternion r;
    basis.getRotation(r);
    return {r.x(), r.y(), r.z(), r.w()};
}
template <class T>
bool SameBits(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

TEST(PhysicsBodies, KinematicPullPlacesItsObjectAsTheLongWayWouldAfterAnyChangeBetweenSteps) {
    // A twin without a body, under the same parent, is placed the long way after every step: at
    // the asked rotation as Bullet reads it back, or, with no rotation asked, keeping its own
    // rotation to the bit. The pulled object must match it to the bit, also after a change of the
    // object, its parent or an ancestor between steps.
    struct Case {
        const char* name;
        void (*change)(SceneObject& object, SceneObject& parent, SceneObject& root);  // object: both
    };
    const Case cases[] = {
        {"nothing", [](SceneObject&, SceneObject&, SceneObject&) {}},
        {"the object turned", [](SceneObject& o, SceneObject&, SceneObject&) { o.SetRotation(Quat::Euler(10, 20, 30)); }},
        {"the object moved", [](SceneObject& o, SceneObject&, SceneObject&) { o.SetLocalPosition({1, 2, 3}); }},
        {"the parent turned", [](SceneObject&, SceneObject& p, SceneObject&) { p.SetLocalRotation(Quat::Euler(0, 45, 0)); }},
        {"the parent moved", [](SceneObject&, SceneObject& p, SceneObject&) { p.SetLocalPosition({0, 0, 4}); }},
        {"an ancestor turned", [](SceneObject&, SceneObject&, SceneObject& r) { r.SetLocalRotation(Quat::Euler(5, 0, 7)); }},
        {"an ancestor scaled", [](SceneObject&, SceneObject&, SceneObject& r) { r.SetLocalScale({2, 2, 2}); }},
    };
    // Near half a turn about y the read-back rotation drifts by an ulp in many steps.
    const Quat drifting = Quat(-0.000106026528f, 0.999885857f, -0.0125138843f, -0.00847186986f).Normalized();
    for (const Case& c : cases)
        for (bool identityChain : {true, false})
            for (bool askRotation : {true, false}) {
                SCOPED_TRACE(::testing::Message() << c.name << (identityChain ? ", identity chain" : ", turned chain")
                                                  << (askRotation ? ", rotation asked" : ", rotation kept"));
                SceneObject *root = nullptr, *parent = nullptr, *shot = nullptr, *twin = nullptr;
                SceneFixture f([&](Scene& s) {
                    root = &s.CreateObject("Root");
                    parent = &s.CreateObject("Parent", root);
                    if (!identityChain) parent->SetLocalRotation(Quat::Euler(0, 30, 0));
                    for (SceneObject** o : {&shot, &twin}) {
                        *o = &s.CreateObject(o == &shot ? "Shot" : "Twin", parent);
                        (*o)->SetLocalPosition({1, 0, 2});
                        (*o)->SetRotation(drifting);
                    }
                    AddCollider(*shot, true);  // a trigger: the body is hollow, as a laser's
                    Body(*shot, true);
                });
                Rigidbody& rb = *shot->GetComponent<Rigidbody>();
                for (int step = 0; step < 8; ++step) {
                    if (step == 4) {
                        c.change(*shot, *parent, *root);
                        c.change(*twin, *parent, *root);
                    }
                    const Vec3 to = shot->Position() + Vec3{0.01f, 0, 0.1f};
                    rb.MovePosition(to);
                    if (askRotation) rb.MoveRotation(drifting);
                    World(f).Step(0.001f);
                    if (askRotation)
                        twin->SetPositionAndRotation(to, ReadBack(drifting.Normalized()));
                    else
                        twin->SetPosition(to);
                    ASSERT_TRUE(SameBits(shot->LocalRotation(), twin->LocalRotation())) << step;
                    ASSERT_TRUE(SameBits(shot->LocalPosition(), twin->LocalPosition())) << step;
                    ASSERT_TRUE(SameBits(shot->Rotation(), twin->Rotation())) << step;
                    ASSERT_TRUE(SameBits(shot->Position(), twin->Position())) << step;
                }
            }
}

TEST(PhysicsBodies, ConstraintsKeepADynamicBodyInPlaceUnderGravity) {
    struct Case {
        int constraints;
        bool falls;
    };
    for (const Case& c : {Case{kFreezeNone, true}, Case{kFreezePositionY, false}, Case{kFreezeAll, false}}) {
        SceneFixture f([&](Scene& s) { Body(Box(s, "Body", {0, 5, 0})).constraints = c.constraints; });
        Rigidbody& rb = *f.scene().Find("Body")->GetComponent<Rigidbody>();
        rb.AddForce({0, 0, 100}, ForceMode::Impulse);
        for (int i = 0; i < 50; ++i) World(f).Step(kStep);
        const Vec3 p = f.scene().Find("Body")->Position();
        EXPECT_EQ(p.y < 4, c.falls) << c.constraints;
        EXPECT_EQ(p.z > 1, c.constraints != kFreezeAll) << c.constraints;
    }
}

TEST(PhysicsLifetime, PartsOfOneBodyNeverMeetAndDestroyingThemInAnyOrderIsSafe) {
    gContacts.clear();
    SceneFixture f([](Scene& s) {
        SceneObject& parent = Box(s, "Parent", {0, 0, 0});
        Body(parent);
        Box(s, "Child", {0, 0, 0}, true, &parent).AddComponent<ContactLog>();
        SceneObject& other = Box(s, "Other", {0, 0.5f, 0}, true);
        Body(other, true);
    });
    f.Step(2);
    EXPECT_EQ(gContacts, (std::vector<std::string>{"Child<Other"})) << "the child's trigger never meets its own body";
    EXPECT_EQ(World(f).ColliderCount(), 3u);
    f.scene().Destroy(*f.scene().Find("Parent"));
    f.Step(2);
    EXPECT_EQ(World(f).ColliderCount(), 1u);
    // The scene goes with the fixture while "Other" still takes part.
}

TEST(PhysicsContacts, GroupedTriggersMeetWhatTheySweepExactlyAsInBullet) {
    // 80 trigger spheres or turned boxes on a layer that meets one other layer are grouped (tested
    // apart from Bullet), half of them flown by kinematic bodies as lasers are. Swept through a
    // turning bar, a sphere that jumps into their way, a moving dynamic body and a capsule
    // body, they must report the same contacts, in the same order, and raycasts the same hits, as
    // with grouping off. Boxes have no grouped test against a capsule: beside one they stay in Bullet.
    // (Bullet's ray cast against a box stops within about 0.01 of the surface, by a margin that
    // follows the ray's length, which follows the world's bounds: hits are compared to 0.02.)
    struct Case {
        const char* name;
        bool boxes, capsule, grouped;
    };
    const Case cases[] = {
        {"spheres", false, true, true},
        {"boxes", true, false, true},
        {"boxes beside a capsule", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Log {
            std::vector<std::string> lines;
            std::vector<float> distances;  // of the hits, in order
        };
        auto run = [&](bool group, size_t& mostGrouped) {
            gContacts.clear();
            mostGrouped = 0;
            std::vector<SceneObject*> shots;
            SceneFixture f([&](Scene& s) {
                s.Physics().groupTriggers = group;
                for (int m = 0; m < 32; ++m) s.Physics().SetLayerCollision(9, m, m == 8);
                if (c.capsule) {
                    SceneObject& capsule = s.CreateObject("Capsule");
                    capsule.SetLayer(8);
                    capsule.SetPosition({0, 0, 5});
                    capsule.AddComponent<CapsuleCollider>();
                    Body(capsule, true, false);
                }
                SceneObject& box = Box(s, "Box", {4, 0, 5});
                box.SetLayer(8);
                box.SetLocalScale({5, 0.6f, 0.6f});  // a bar, whose ends sweep far as it turns
                SceneObject& ball = s.CreateObject("Ball");
                ball.SetLayer(8);
                ball.SetPosition({-4, 1, 5});
                AddCollider<SphereCollider>(ball).SetRadius(0.7f);
                Box(s, "Bystander", {0, 3, 5});  // layer 0: never met
                // A dynamic body meets them where it starts each step, before Bullet moves it.
                SceneObject& mover = Box(s, "Mover", {5.6f, 0.5f, 25});
                mover.SetLayer(8);
                Body(mover, false, false).SetVelocity({0, 0, -45});
                for (int i = 0; i < 80; ++i) {
                    SceneObject& o = s.CreateObject("S" + std::to_string(i));
                    o.SetLayer(9);
                    o.SetPosition({-6 + 0.15f * static_cast<float>(i), 0.05f * static_cast<float>(i % 20), 0});
                    if (c.boxes) {
                        AddCollider(o, true);
                        o.SetLocalScale({0.2f, 0.2f, 0.6f});
                        o.SetEulerAngles({static_cast<float>(i % 7) * 13, 30, static_cast<float>(i % 5) * 9});
                    } else {
                        AddCollider<SphereCollider>(o, true).SetRadius(0.2f);
                    }
                    if (i % 2) Body(o, true, false);
                    o.AddComponent<ContactLog>();
                    shots.push_back(&o);
                }
            });
            Log log;
            for (int frame = 0; frame < 64; ++frame) {
                for (SceneObject* o : shots) {
                    // Shot 61's body stands still for a few frames, then flies on.
                    if (o == shots[61] && frame >= 20 && frame < 26) continue;
                    const Vec3 to = o->Position() + Vec3{0, 0, 0.3f};
                    if (Rigidbody* rb = o->GetComponent<Rigidbody>())
                        rb->MovePosition(to);
                    else
                        o->SetPosition(to);
                }
                // Flown shots change between their body's moves: one grows, one is switched off
                // and on again, one is also placed by its transform (the body's move wins).
                Collider& grows = *shots[51]->GetComponent<Collider>();
                if (frame == 12 && c.boxes) static_cast<BoxCollider&>(grows).SetSize({6, 6, 2});
                if (frame == 12 && !c.boxes) static_cast<SphereCollider&>(grows).SetRadius(1.5f);
                if (frame == 14 || frame == 30) shots[63]->GetComponent<Collider>()->SetEnabled(frame == 30);
                if (frame == 16) shots[65]->SetPosition(shots[65]->Position() + Vec3{0, 3, 0});
                // A partner that stood still moves into the shots' way, and stands still again
                // long before they come; another turns where it stands, as a turret aiming.
                if (frame == 5) f.scene().Find("Ball")->SetPosition({-2, 0.5f, 16});
                f.scene().Find("Box")->SetEulerAngles({0, 45 + 9 * static_cast<float>(frame), 0});
                f.Step();
                mostGrouped = std::max(mostGrouped, World(f).GroupedColliderCount());
                gContacts.push_back("frame " + std::to_string(frame));
                // Along the line of shots as it passes, and after shot 10 from behind it.
                for (auto [from, along] : {std::pair<Vec3, Vec3>{{-7, 0.52f, 6}, {1, 0, 0}}, {{-4.5f, 0.5f, -1}, {0, 0, 1}}}) {
                    RaycastHit hit;
                    const bool hits = World(f).Raycast(from, along, hit);
                    log.lines.push_back(hits ? hit.object->Name() : "-");
                    if (hits) log.distances.push_back(hit.distance);
                }
            }
            log.lines.insert(log.lines.end(), gContacts.begin(), gContacts.end());
            return log;
        };
        size_t groupedOff = 0, groupedOn = 0;
        const Log bullet = run(false, groupedOff);
        EXPECT_GT(bullet.lines.size(), 150u);
        const Log grouped = run(true, groupedOn);
        EXPECT_EQ(grouped.lines, bullet.lines);
        ASSERT_EQ(grouped.distances.size(), bullet.distances.size());
        for (size_t i = 0; i < bullet.distances.size(); ++i) EXPECT_NEAR(grouped.distances[i], bullet.distances[i], 0.02f) << i;
        EXPECT_EQ(groupedOff, 0u);
        EXPECT_EQ(groupedOn, c.grouped ? 80u : 0u);
    }
}
