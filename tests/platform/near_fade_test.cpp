// What is left of a mesh or a particle near the eye and past the object it ends at: a part fades
// with what it belongs to, large meshes never fade, a beam ends at its object, puffs fade as they
// fill the view.
#ifdef SKYLATCH_HAS_PLATFORM
#include <gtest/gtest.h>

#include "engine/platform/gles/near_fade.h"
#include "engine/prelude.h"
#include "tests/engine/scene_fixture.h"

using namespace skylatch;
using skylatch::gles::MeshFade;
using skylatch::testing::SceneFixture;

namespace {

const Vec3 kEye{0, 0, 0};
const Vec3 kForward{0, 0, 1};

MeshRenderer& AddMesh(SceneObject& o, Shape shape) {
    auto& m = o.AddComponent<MeshRenderer>();
    m.shape = shape;
    return m;
}

/// A bomb with its cap, the same cap standing alone beside it, a wall and a beam segment ending
/// at a target 10 units ahead; each placed by the test.
struct Passing {
    SceneObject *bomb = nullptr, *loneCap = nullptr, *wall = nullptr, *beam = nullptr, *target = nullptr;
    MeshRenderer *bombMesh = nullptr, *cap = nullptr, *loneCapMesh = nullptr, *wallMesh = nullptr, *beamMesh = nullptr;

    void Build(Scene& s) {
        bomb = &s.CreateObject("Bomb");
        bomb->SetLocalScale({1.2f, 1.2f, 1.2f});
        bombMesh = &AddMesh(*bomb, Shape::Sphere);
        SceneObject& shell = s.CreateObject("Shell");
        shell.SetParent(bomb, false);
        shell.SetLocalPosition({0, 0.5f, 0});
        shell.SetLocalScale({0.3f, 0.1f, 0.3f});
        cap = &AddMesh(shell, Shape::Cylinder);
        loneCap = &s.CreateObject("LoneCap");
        loneCap->SetLocalScale({0.36f, 0.12f, 0.36f});
        loneCapMesh = &AddMesh(*loneCap, Shape::Cylinder);
        wall = &s.CreateObject("Wall");
        wall->SetLocalScale({12, 9, 1.6f});
        wallMesh = &AddMesh(*wall, Shape::Box);
        target = &s.CreateObject("Target");
        target->SetPosition({0, 0, 10});
        beam = &s.CreateObject("Beam");
        beam->SetLocalScale({0.07f, 0.07f, 1.2f});
        beamMesh = &AddMesh(*beam, Shape::Box);
        beamMesh->endsAt = target;
    }
};

TEST(NearFade, APartFadesNoLaterThanTheMeshItBelongsTo) {
    Passing p;
    SceneFixture f{[&](Scene& s) { p.Build(s); }};
    bool leaderMattered = false;
    for (float distance : {0.5f, 0.8f, 1.1f, 1.4f, 1.8f, 2.4f, 3.5f, 5.0f, 8.0f}) {
        p.bomb->SetPosition({0, -0.4f, distance});
        p.loneCap->SetPosition(p.cap->Owner().Position());
        const float bomb = MeshFade(*p.bombMesh, kEye, kForward), cap = MeshFade(*p.cap, kEye, kForward);
        const float alone = MeshFade(*p.loneCapMesh, kEye, kForward);
        EXPECT_LE(cap, bomb + 1e-6f) << "at " << distance;
        EXPECT_LE(cap, alone + 1e-6f) << "at " << distance;
        if (cap < alone - 0.05f) leaderMattered = true;
    }
    EXPECT_TRUE(leaderMattered) << "the cap alone fades later than the bomb: the case must show it";
    p.bomb->SetPosition({0, 0, 8});
    EXPECT_FLOAT_EQ(MeshFade(*p.cap, kEye, kForward), 1);  // far off, both solid

    p.bombMesh->enabled = false;  // a hidden body leads nothing: the cap goes by its own size
    p.bomb->SetPosition({0, -0.4f, 1.4f});
    p.loneCap->SetPosition(p.cap->Owner().Position());
    EXPECT_FLOAT_EQ(MeshFade(*p.cap, kEye, kForward), MeshFade(*p.loneCapMesh, kEye, kForward));
}

TEST(NearFade, LargeMeshesStaySolidAndABeamEndsAtItsObject) {
    Passing p;
    SceneFixture f{[&](Scene& s) { p.Build(s); }};
    for (float distance : {0.3f, 2.0f, 5.0f}) {
        p.wall->SetPosition({0, 0, distance});
        EXPECT_FLOAT_EQ(MeshFade(*p.wallMesh, kEye, kForward), 1) << "at " << distance;
    }
    struct Case {
        float depth;  // of the beam segment's centre; the target is at 10, the segment's radius 0.6
        float low, high;
    };
    const Case cases[] = {{30, 1, 1}, {10.7f, 1, 1}, {10, 0.5f, 0.5f}, {9.7f, 0.01f, 0.3f}, {9.3f, 0, 0}, {8, 0, 0}};
    for (const Case& c : cases) {
        p.beam->SetPosition({1.5f, 0, c.depth});  // beside the target: only the depth counts
        const float fade = MeshFade(*p.beamMesh, kEye, kForward);
        EXPECT_GE(fade, c.low - 1e-4f) << "at depth " << c.depth;
        EXPECT_LE(fade, c.high + 1e-4f) << "at depth " << c.depth;
    }
    p.beam->SetPosition({0, 0, 30});
    p.target->SetActive(false);  // nothing to aim at: nothing of the beam is drawn
    EXPECT_FLOAT_EQ(MeshFade(*p.beamMesh, kEye, kForward), 0);
}

// A puff the camera flies through fades by its apparent size at any distance; a streak passing
// one and a half units from the eye is left alone.
TEST(NearFade, ParticlesFadeAsTheyFillTheView) {
    struct Case {
        const char* what;
        float distance, size, low, high;
    };
    const Case cases[] = {
        {"a small puff at the character", 8.6f, 0.35f, 1, 1},
        {"a grown puff far off", 20, 1, 1, 1},
        {"a grown puff the camera nears", 9, 1, 0.05f, 0.95f},
        {"a grown puff the camera flies through", 5, 1, 0, 0},
        {"a streak passing one and a half units from the eye", 1.5f, 0.05f, 1, 1},
        {"a streak at the eye", 0.2f, 0.05f, 0, 0},
    };
    for (const Case& c : cases) {
        const float fade = skylatch::gles::ParticleFade(c.distance, c.size);
        EXPECT_GE(fade, c.low - 1e-4f) << c.what;
        EXPECT_LE(fade, c.high + 1e-4f) << c.what;
    }
}

}  // namespace
#endif
