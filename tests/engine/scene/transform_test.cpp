// World transforms are cached per object (the position apart from the rotation and scale): every
// change of an ancestor's transform or of the parent shows in the next read, equal bit for bit to
// the value derived through the chain.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "engine/prelude.h"
#include "tests/engine/scene_fixture.h"

using skylatch::testing::SceneFixture;

namespace {

/// The world placement derived through the parent chain from the local values, as a reference:
/// of a point `p` in the space of `parent`, and of an object.
Vec3 ChainPoint(const SceneObject* parent, Vec3 p) {
    for (const SceneObject* a = parent; a; a = a->Parent()) {
        const Vec3 s = a->LocalScale();
        p = a->LocalPosition() + a->LocalRotation() * Vec3{p.x * s.x, p.y * s.y, p.z * s.z};
    }
    return p;
}
Vec3 ChainPosition(const SceneObject& o) { return ChainPoint(o.Parent(), o.LocalPosition()); }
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

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
::testing::AssertionResult SameBits(Vec3 a, Vec3 b) {
    if (SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not bit for bit ("
                                         << b.x << ", " << b.y << ", " << b.z << ")";
}
::testing::AssertionResult SameBits(Quat a, Quat b) {
    if (SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z) && SameBits(a.w, b.w))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                         << ") is not bit for bit (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

/// The local position that places `o` at `world`, through the chain from the root down.
Vec3 ChainLocal(const SceneObject* parent, Vec3 world) {
    if (!parent) return world;
    const Vec3 inParent = ChainLocal(parent->Parent(), world);
    const Vec3 v = parent->LocalRotation().Inverse() * (inParent - parent->LocalPosition());
    const Vec3 s = parent->LocalScale();
    return {s.x != 0 ? v.x / s.x : 0, s.y != 0 ? v.y / s.y : 0, s.z != 0 ? v.z / s.z : 0};
}

}  // namespace

// Under parents whose transforms change nothing (a pool's holder), the world values skip the
// arithmetic where it gives the operand back; zeros of either sign, infinities and tiny values
// must still come out as the full arithmetic makes them.
TEST(Transform, UnderIdentityParentsTheWorldValuesEqualTheChainsArithmeticToTheBit) {
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const Vec3 points[] = {{1.5f, -2.25f, 300}, {0, 4, -0.0f}, {-0.0f, -0.0f, -0.0f}, {tiny, -tiny, 1e30f}, {inf, 1, 2}};
    const Quat rotations[] = {Quat::Euler({10, 20, 30}), Quat::Euler({0, 90, 0}), {-0.0f, 0.6f, -0.0f, 0.8f},
                              {0, 0, 0, -1}};
    // The holder at the root, with zeros of either sign; under it a plain holder or one that is turned.
    struct Holder {
        const char* what;
        Vec3 position;
        Quat rotation;
        Vec3 under;  // the holder's parent's Euler angles (all zero: an identity there too)
    };
    const Holder holders[] = {
        {"identity", {}, {}, {}},
        {"negative zeros", {-0.0f, 0, -0.0f}, {-0.0f, -0.0f, 0, 1}, {}},
        {"under a turned parent", {}, {}, {0, 30, 0}},
    };
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.what);
        SceneObject *top = nullptr, *holder = nullptr, *o = nullptr;
        SceneFixture f{[&](Scene& s) {
            top = &s.CreateObject("Top");
            holder = &s.CreateObject("Holder", top);
            o = &s.CreateObject("O", holder);
        }};
        top->SetLocalEulerAngles(h.under);
        holder->SetLocalPosition(h.position);
        holder->SetLocalRotation(h.rotation);
        for (const Vec3 p : points) {
            for (const Quat q : rotations) {
                SCOPED_TRACE(::testing::Message() << "p " << p.x << " " << p.y << " " << p.z << ", q " << q.x << " "
                                                  << q.y << " " << q.z << " " << q.w);
                o->SetPositionAndRotation(p, q);
                EXPECT_TRUE(SameBits(o->LocalPosition(), ChainLocal(holder, p)));
                const Quat inverse = ChainRotation(*holder).Inverse();
                EXPECT_TRUE(SameBits(o->LocalRotation(), (inverse * q).Normalized()));
                EXPECT_TRUE(SameBits(o->Position(), ChainPosition(*o)));
                EXPECT_TRUE(SameBits(o->Rotation(), ChainRotation(*o)));
                EXPECT_TRUE(SameBits(o->Forward(), ChainRotation(*o) * Vec3::Forward()));
                EXPECT_TRUE(SameBits(holder->InverseTransformPoint(p), ChainLocal(holder, p)));
                EXPECT_TRUE(SameBits(holder->TransformPoint(p), ChainPoint(holder, p)));
                o->SetPosition(p);
                EXPECT_TRUE(SameBits(o->LocalPosition(), ChainLocal(holder, p)));
                EXPECT_TRUE(SameBits(o->Position(), ChainPosition(*o)));
                o->SetRotation(q);
                EXPECT_TRUE(SameBits(o->LocalRotation(), (inverse * q).Normalized()));
            }
        }
    }
}

// Whether the chain above is an identity is kept between placements: a change anywhere up the
// chain (or a new parent) is seen by the next placement, which then takes the full arithmetic.
TEST(Transform, APlacementUnderHoldersFollowsEveryChangeUpTheChain) {
    struct Change {
        const char* what;
        std::function<void(SceneObject& top, SceneObject& holder, SceneObject& o, SceneObject& turned)> apply;
    };
    const Change changes[] = {
        {"the top turned", [](SceneObject& top, SceneObject&, SceneObject&, SceneObject&) { top.SetLocalEulerAngles({0, 30, 0}); }},
        {"the holder moved", [](SceneObject&, SceneObject& holder, SceneObject&, SceneObject&) { holder.SetLocalPosition({1, 0, 0}); }},
        {"the holder scaled", [](SceneObject&, SceneObject& holder, SceneObject&, SceneObject&) { holder.SetLocalScale({2, 2, 2}); }},
        {"a new parent", [](SceneObject&, SceneObject&, SceneObject& o, SceneObject& turned) { o.SetParent(&turned, false); }},
    };
    const Vec3 p{1.5f, -2.25f, 300};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        SceneObject *top = nullptr, *holder = nullptr, *o = nullptr, *turned = nullptr;
        SceneFixture f{[&](Scene& s) {
            top = &s.CreateObject("Top");
            holder = &s.CreateObject("Holder", top);
            o = &s.CreateObject("O", holder);
            turned = &s.CreateObject("Turned");
        }};
        turned->SetLocalEulerAngles({0, 0, 40});
        o->SetPosition(p);
        ASSERT_TRUE(SameBits(o->LocalPosition(), p));
        c.apply(*top, *holder, *o, *turned);
        o->SetPosition(p);
        EXPECT_TRUE(SameBits(o->LocalPosition(), ChainLocal(o->Parent(), p)));
        EXPECT_NEAR(Distance(o->Position(), p), 0, 1e-3f);
    }
}

// Placing an object under identity parents caches the world position it was given, and reading
// the forward axis caches it with the rotation: every later change of the chain drops them.
TEST(Transform, AWorldPositionKeptFromAPlacementAndTheForwardAxisFollowLaterChanges) {
    struct Change {
        const char* what;
        std::function<void(SceneObject& holder, SceneObject& o, SceneObject& other)> apply;
    };
    const Change changes[] = {
        {"holder moved", [](SceneObject& h, SceneObject&, SceneObject&) { h.SetLocalPosition({0, 3, 0}); }},
        {"holder turned", [](SceneObject& h, SceneObject&, SceneObject&) { h.SetLocalEulerAngles({0, 90, 0}); }},
        {"holder scaled", [](SceneObject& h, SceneObject&, SceneObject&) { h.SetLocalScale({2, 1, 1}); }},
        {"holder moved under another", [](SceneObject& h, SceneObject&, SceneObject& other) { h.SetParent(&other, false); }},
        {"object moved under another", [](SceneObject&, SceneObject& o, SceneObject& other) { o.SetParent(&other, false); }},
        {"other moved, then the object under it",
         [](SceneObject&, SceneObject& o, SceneObject& other) {
             other.SetLocalPosition({0, 0, -9});
             o.SetParent(&other, false);
         }},
        {"object turned", [](SceneObject&, SceneObject& o, SceneObject&) { o.SetLocalEulerAngles({45, 0, 0}); }},
        {"holder deactivated, then moved",
         [](SceneObject& h, SceneObject&, SceneObject&) {
             h.SetActive(false);
             h.SetLocalPosition({1, 1, 1});
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        SceneObject *holder = nullptr, *o = nullptr, *other = nullptr;
        SceneFixture f{[&](Scene& s) {
            holder = &s.CreateObject("Holder");
            o = &s.CreateObject("O", holder);
            other = &s.CreateObject("Other");
        }};
        other->SetLocalPosition({5, 0, 0});
        other->SetLocalEulerAngles({0, 0, 30});
        // The holder's own world values are not read before the placement.
        o->SetPositionAndRotation({1, 2, 3}, Quat::Euler({0, 20, 0}));
        EXPECT_EQ(o->Position(), (Vec3{1, 2, 3}));
        (void)o->Forward();
        change.apply(*holder, *o, *other);
        EXPECT_TRUE(SameBits(o->Position(), ChainPosition(*o)));
        EXPECT_TRUE(SameBits(o->Forward(), ChainRotation(*o) * Vec3::Forward()));
        // And once more through SetPosition, with the chain as the change left it.
        o->SetPosition({-1, 4, 2});
        (void)o->Forward();
        change.apply(*holder, *o, *other);
        EXPECT_TRUE(SameBits(o->Position(), ChainPosition(*o)));
        EXPECT_TRUE(SameBits(o->Forward(), ChainRotation(*o) * Vec3::Forward()));
    }
}
