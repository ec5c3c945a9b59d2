// The game's dynamics world against Bullet's own: the same bodies stepped side by side.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/physics/dynamics_world.h"

namespace {

struct Drop {
    btVector3 position, velocity, spin;
    btScalar linearDamping, angularDamping;
    bool continuous;  // a motion threshold, hence predictive contacts and clamped motion
};

/// Fast boxes dropped onto a thin plate, with and without a motion threshold, and slower ones
/// tumbling onto it, with four dampings between them.
const Drop kDrops[] = {
    {{0, 3, 0}, {0, -120, 0}, {0, 0, 0}, 0.632f, 0.1f, true},
    {{2, 3, 0}, {0, -120, 0}, {0, 0, 0}, 0.632f, 0.1f, false},
    {{-2, 1, 1}, {1, -4, 0}, {3, 1, -2}, 0.632f, 0.632f, false},
    {{-1, 2, -2}, {0, -2, 1}, {-1, 4, 0}, 0, 0, true},
    {{1, 1.5f, 2}, {0.5f, 0, 0}, {0, 2, 5}, 0.1f, 0.5f, false},
    {{3, 2.5f, -1}, {-1, -6, 0}, {2, 2, 2}, 0.5f, 0, false},
};

uint32_t Bits(btScalar f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

template <class World>
struct Rig {
    Rig() {
        // As the game's world: bounds for active objects only.
        world.setForceUpdateAllAabbs(false);
        world.addRigidBody(&plate);
        for (const Drop& d : kDrops) {
            btVector3 inertia;
            box.calculateLocalInertia(1, inertia);
            auto body = std::make_unique<btRigidBody>(btScalar(1), nullptr, &box, inertia);
            body->setWorldTransform(btTransform(btQuaternion::getIdentity(), d.position));
            body->setLinearVelocity(d.velocity);
            body->setAngularVelocity(d.spin);
            body->setDamping(d.linearDamping, d.angularDamping);
            if (d.continuous) {
                body->setCcdMotionThreshold(0.1f);
                body->setCcdSweptSphereRadius(0.15f);
            }
            body->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(body.get());
            bodies.push_back(std::move(body));
        }
        sweeper.setCollisionFlags(sweeper.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        sweeper.setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(&sweeper);
        // Two kinematic objects that are no rigid bodies, as the game's trigger volumes: one
        // turning across the plate, active, one moved while asleep, which keeps its old bounds.
        for (btCollisionObject* o : {&volume, &sleeper}) {
            o->setCollisionShape(&box);
            o->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
            world.addCollisionObject(o);
        }
        sleeper.forceActivationState(ISLAND_SLEEPING);
    }
    ~Rig() {
        for (auto& b : bodies)
            if (b->isInWorld()) world.removeRigidBody(b.get());
        world.removeCollisionObject(&volume);
        world.removeCollisionObject(&sleeper);
        world.removeRigidBody(&sweeper);
        world.removeRigidBody(&plate);
    }

    /// Moves the kinematic box across the plate and steps.
    void Step(int i, btScalar step) {
        sweeper.setWorldTransform(btTransform(btQuaternion(0.01f * i, 0, 0), btVector3(-3 + 0.02f * i, 0.25f, 0)));
        volume.setWorldTransform(btTransform(btQuaternion(0.03f * i, 0.02f * i, 0), btVector3(3 - 0.03f * i, 0.2f, 0.5f)));
        sleeper.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.2f, 0.01f * i)));
        world.stepSimulation(step, 0);
    }

    /// Every float of every body's state the next step reads, bit for bit.
    std::vector<uint32_t> State() const {
        std::vector<uint32_t> bits;
        auto add = [&](const btVector3& v) {
            for (int i = 0; i < 3; ++i) bits.push_back(Bits(v[i]));
        };
        auto body = [&](const btRigidBody& b) {
            for (const btTransform* t : {&b.getWorldTransform(), &b.getInterpolationWorldTransform()}) {
                for (int r = 0; r < 3; ++r) add(t->getBasis()[r]);
                add(t->getOrigin());
            }
            add(b.getLinearVelocity());
            add(b.getAngularVelocity());
            bits.push_back(Bits(b.getHitFraction()));
            bits.push_back(static_cast<uint32_t>(b.getActivationState()));
        };
        for (const auto& b : bodies) body(*b);
        body(sweeper);
        // The broadphase's bounds of every object and its pairs, in the order found.
        const btCollisionObjectArray& objects = world.getCollisionObjectArray();
        for (int i = 0; i < objects.size(); ++i) {
            add(objects[i]->getBroadphaseHandle()->m_aabbMin);
            add(objects[i]->getBroadphaseHandle()->m_aabbMax);
            const auto* proxy = static_cast<const btDbvtProxy*>(objects[i]->getBroadphaseHandle());
            bits.push_back(static_cast<uint32_t>(proxy->stage));
            add(proxy->leaf->volume.Mins());
            add(proxy->leaf->volume.Maxs());
        }
        bits.push_back(broadphase.m_updates_call);
        bits.push_back(broadphase.m_updates_done);
        const btBroadphasePairArray& pairs = const_cast<btDbvtBroadphase&>(broadphase).getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i) {
            bits.push_back(static_cast<uint32_t>(pairs[i].m_pProxy0->m_uniqueId));
            bits.push_back(static_cast<uint32_t>(pairs[i].m_pProxy1->m_uniqueId));
        }
        return bits;
    }

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    World world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape plateShape{btVector3(10, 0.05f, 10)};
    btRigidBody plate{0, nullptr, &plateShape};
    btBoxShape box{btVector3(0.2f, 0.2f, 0.2f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    btRigidBody sweeper{0, nullptr, &box};
    btCollisionObject volume, sleeper;
};

TEST(DynamicsWorld, StepsEveryBodyAndBoundsAsBulletsOwnWorldBitForBit) {
    Rig<btDiscreteDynamicsWorld> bullet;
    Rig<skylatch::DynamicsWorld> ours;
    ASSERT_EQ(bullet.State(), ours.State());
    // First three step lengths in turn, more pairs of damping and step than the world keeps
    // factors for, then the game's small fixed step; the dynamic boxes leave for a while (the
    // steps without islands or solver) and two come back.
    const btScalar steps[] = {1 / 60.f, 0.001f, 1 / 30.f};
    auto both = [&](auto&& change) {
        change(bullet);
        change(ours);
    };
    for (int i = 0; i < 400; ++i) {
        if (i == 240) both([](auto& r) { for (auto& b : r.bodies) r.world.removeRigidBody(b.get()); });
        if (i == 300) both([](auto& r) { for (int k = 2; k < 4; ++k) r.world.addRigidBody(r.bodies[k].get()); });
        const btScalar step = i < 120 ? steps[i % 3] : 0.001f;
        bullet.Step(i, step);
        ours.Step(i, step);
        ASSERT_EQ(bullet.State(), ours.State()) << "after step " << i;
        if (i == 239) {
            // The fast box with a motion threshold stopped on the plate; the one without went through.
            EXPECT_GT(ours.bodies[0]->getWorldTransform().getOrigin().y(), 0);
            EXPECT_LT(ours.bodies[1]->getWorldTransform().getOrigin().y(), -1);
        }
    }
}

}  // namespace
