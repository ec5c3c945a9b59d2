// World transforms are cached per object (the position apart from the rotation and scale): every
// change of an ancestor's transform or of the parent shows in the next read, equal bit for bit to
// the value derived through the chain.
#include <gtest/gtest.h>

#include <functional>

#include "engine/prelude.h"
#include "tests/engine/scene_fixture.h"

using skylatch::testing::SceneFixture;

namespace {

/// The world placement derived through the parent chain from the local values, as a reference.
Vec3 ChainPosition(const SceneObject& o) {
    Vec3 p = o.LocalPosition();
    for (const SceneObject* a = o.Parent(); a; a = a->Parent()) {
        const Vec3 s = a->LocalScale();
        p = a->LocalPosition() + a->LocalRotation() * Vec3{p.x * s.x, p.y * s.y, p.z * s.z};
    }
    return p;
}
Quat ChainRotation(const SceneObject& o) {
    return o.Parent() ? (ChainRotation(*o.Parent()) * o.LocalRotation()).Normalized() : o.LocalRotation();
}
Vec3 ChainScale(const SceneObject& o) {
    Vec3 s = o.LocalScale();
    for (const SceneObject* a = o.Parent(); a; a = a->Parent())
        s = {s.x * a->LocalScale().x, s.y * a->LocalScale().y, s.z * a->LocalScale().z};
    return s;
}

/// A chain A > B > C under the root and a lone D beside it.
struct Chain {
    SceneObject *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    SceneFixture f{[this](Scene& s) {
        a = &s.CreateObject("A");
        b = &s.CreateObject("B", a);
        c = &s.CreateObject("C", b);
        d = &s.CreateObject("D");
    }};
};

}  // namespace

TEST(Transform, CachedWorldPlacementFollowsEveryChangeInTheChain) {
    Chain chain;
    SceneObject *a = chain.a, *b = chain.b, *c = chain.c, *d = chain.d;
    a->SetLocalPosition({1, 2, 3});
    a->SetLocalEulerAngles({10, 20, 30});
    a->SetLocalScale({2, 2, 2});
    b->SetLocalPosition({0, 1, 0});
    b->SetLocalEulerAngles({0, 45, 0});
    c->SetLocalPosition({0.5f, 0, -1});
    d->SetLocalPosition({-4, 0, 0});
    d->SetLocalEulerAngles({0, 0, 90});
    const std::function<void()> changes[] = {
        [&] { a->SetLocalPosition({3, 2, 1}); },             // grandparent moves
        [&] { a->SetLocalEulerAngles({0, 90, 0}); },         // grandparent turns
        [&] { b->SetLocalScale({1, 3, 1}); },                // parent scales
        [&] { c->SetPosition({7, 7, 7}); },                  // the object itself, in world terms
        [&] { b->SetParent(d, true); },                      // the chain changes, world kept
        [&] { d->SetLocalPosition({0, -2, 5}); },            // the new grandparent moves
        [&] { b->SetParent(nullptr, false); },               // to the root, local kept
        [&] { a->SetLocalPosition({9, 9, 9}); },             // the old grandparent: no effect
        [&] { c->LookAt({0, 0, 0}); },
        [&] { c->SetPositionAndRotation({2, 0, 1}, Quat::Euler({0, 30, 0})); },
        [&] { b->SetPositionAndRotation({1, 1, 1}, b->Rotation()); },  // moved, not turned
        [&] { b->SetPositionAndRotation({1, 1, 1}, Quat::Euler({5, 0, 0})); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        (void)c->Position();  // cached before the change
        (void)c->Rotation();
        const uint32_t version = c->WorldVersion();
        EXPECT_EQ(c->WorldVersion(), version);  // reading changes nothing
        const Vec3 position = c->Position();
        const Quat rotation = c->Rotation();
        changes[i]();
        // The version vouches for the world placement: a new one whenever the placement moved.
        if (ChainPosition(*c) != position || ChainRotation(*c) != rotation) {
            EXPECT_NE(c->WorldVersion(), version);
        }
        EXPECT_EQ(c->Position(), ChainPosition(*c));
        EXPECT_EQ(c->Rotation(), ChainRotation(*c));
        EXPECT_EQ(c->LossyScale(), ChainScale(*c));
        EXPECT_EQ(b->Position(), ChainPosition(*b));
    }
}

TEST(Transform, AWatcherIsToldWheneverTheWorldVersionOrTheLayerChanges) {
    struct Counter final : skylatch::ChangeWatcher {
        int told = 0;
        void Changed() override { ++told; }
    } watcher;
    Chain chain;
    SceneObject *a = chain.a, *b = chain.b, *c = chain.c, *d = chain.d;
    ASSERT_EQ(c->SetChangeWatcher(&watcher), nullptr);
    const std::function<void()> changes[] = {
        [&] { a->SetLocalPosition({1, 0, 0}); },
        [&] { b->SetLocalEulerAngles({0, 90, 0}); },
        [&] { a->SetLocalScale({2, 2, 2}); },
        [&] { c->SetPositionAndRotation({0, 1, 0}, c->Rotation()); },  // a move without a turn
        [&] { c->SetLocalScale({3, 1, 1}); },
        [&] { b->SetParent(d); },
        [&] { d->SetLocalPosition({0, 0, 4}); },
        [&] { a->SetLocalPosition({5, 0, 0}); },  // no longer an ancestor
        [&] { c->SetLayer(3); },
        [&] { c->SetLayer(3); },  // the same layer
        [&] { d->SetLocalScale({1, 1, 1}); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        const uint32_t version = c->WorldVersion();
        const int layer = c->GetLayer();
        watcher.told = 0;
        changes[i]();
        EXPECT_EQ(watcher.told > 0, c->WorldVersion() != version || c->GetLayer() != layer);
    }
    EXPECT_EQ(c->SetChangeWatcher(nullptr), &watcher);
}
