// Slow motion, the frame statistics text and the rigid-body lock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "audio/do_not_penetrate.h"
#include "audio/performance_counter.h"
#include "audio/time_manager.h"
#include "engine/reflect/type_info.h"
#include "tests/engine/scene_fixture.h"

using skylatch::testing::SceneFixture;

TEST(SlowMotion, TimeScaleAndFixedStep) {
    struct Case {
        float factor;
        bool slow, reset;
        float scale, step;
    };
    const Case cases[] = {
        {0.05f, true, false, 0.05f, 0.001f},
        {0.05f, true, true, 1, 0.001f},  // the fixed step keeps its slow-motion value
        {0.2f, true, false, 0.2f, 0.004f},
        {0.2f, false, true, 1, 0.02f},  // a reset alone leaves the step alone
        {0.005f, true, false, 0.005f, 0.0001f},  // the smallest factor a scene may hold: the step's floor
        {1e-8f, true, true, 1, 0.0001f},         // set at run time below it: the floor, and frames still end
    };
    for (const Case& c : cases) {
        TimeManager* tm = nullptr;
        SceneFixture f([&](Scene& s) { tm = &s.CreateObject("Time").AddComponent<TimeManager>(); });
        f.engine.GetTime().SetTimeScale(0.5f);
        tm->slowdownFactor = c.factor;
        if (c.slow) TimeManager::Instance(f.engine)->DoSlowmotion();
        if (c.reset) TimeManager::Instance(f.engine)->ResetTimeScale();
        EXPECT_FLOAT_EQ(f.engine.GetTime().TimeScale(), c.scale) << c.factor << c.slow << c.reset;
        EXPECT_FLOAT_EQ(f.engine.GetTime().FixedDeltaTime(), c.step) << c.factor << c.slow << c.reset;
        f.Step(2);
        EXPECT_EQ(f.engine.GetTime().FrameCount(), 2u);
    }
}

namespace {
/// A frame statistics counter writing into a quiet label on its own object.
PerformanceCounter& AddLabelledCounter(Scene& s) {
    SceneObject& o = s.CreateObject("Stats");
    Text& label = o.AddComponent<Text>();
    label.quiet = true;
    PerformanceCounter& pc = o.AddComponent<PerformanceCounter>();
    pc.frameRateText = &label;
    return pc;
}
}  // namespace

TEST(FrameStatistics, TextFormat) {
    struct Case {
        float deltaTime, gameTimer;  ///< before the frame
        double realSeconds;
        float timeScale;
        int frames;
        const char* text;
    };
    const Case cases[] = {
        {0.0125f, 5.2875f, 0.0125, 1, 1, "12.5 ms (80 fps \nTime: 05.30"},
        {0, 0, 1.0 / 30, 1, 1, "3.3 ms (300 fps \nTime: 00.03"},  // the first frame: a tenth of it
        {0.01f, 249.99f, 0.01, 1, 1, "10.0 ms (100 fps \nTime: 250.00"},
        {0.004f, 0, 0.004, 1, 1, "4.0 ms (250 fps \nTime: 00.00"},  // 0.004 scaled s rounds down
        {1.0f / 30, 0, 1.0 / 30, 0.05f, 30, "33.3 ms (30 fps \nTime: 00.05"},  // slow motion: timer slows
        {0, 0, 0, 1, 1, "0.0 ms (inf fps \nTime: 00.00"},  // no real time yet: an infinite rate
    };
    for (const Case& c : cases) {
        PerformanceCounter* pc = nullptr;
        SceneFixture f([&](Scene& s) { pc = &AddLabelledCounter(s); });
        pc->deltaTime = c.deltaTime;
        pc->gameTimer = c.gameTimer;
        f.engine.GetTime().SetTimeScale(c.timeScale);
        for (int k = 0; k < c.frames; ++k) f.engine.Frame(c.realSeconds);
        EXPECT_EQ(pc->frameRateText->Get(), c.text);
    }
}

// The label's numbers are written digit by digit (by printf past 10^13 s of the timer); over a sweep of
// frame times and timers (halves at every place, carries into a new digit, large values) they
// read as printf writes them.
TEST(FrameStatistics, TextReadsAsPrintfWritesIt) {
    PerformanceCounter* pc = nullptr;
    SceneFixture f([&](Scene& s) { pc = &AddLabelledCounter(s); });
    const auto printed = [](float deltaTime, float gameTimer) {
        const auto halfAway = [](double v, int decimals) {
            const double scale = std::pow(10.0, decimals);
            return std::round(v * scale) / scale;
        };
        char timer[48], line[128];
        std::snprintf(timer, sizeof timer, "%05.2f", halfAway(gameTimer, 2));
        std::snprintf(line, sizeof line, "%.1f ms (%.0f fps \nTime: %s", halfAway(deltaTime * 1000.0, 1),
                      std::round(1.0 / static_cast<double>(deltaTime)), timer);
        return std::string(line);
    };
    int checked = 0;
    for (float timer : {0.0f, 0.005f, 0.995f, 9.995f, 99.994f, 99.995f, 123.455f, 999.999f, 4096.125f, 1e6f, 3e9f, 3e13f})
        for (double seconds : {0.00005, 0.0004, 0.00095, 0.016, 1.0 / 30, 0.0995, 0.25}) {
            pc->gameTimer = timer;
            pc->deltaTime = static_cast<float>(seconds);
            f.engine.Frame(seconds);
            EXPECT_EQ(pc->frameRateText->Get(), printed(pc->deltaTime, pc->gameTimer)) << timer << " " << seconds;
            ++checked;
        }
    EXPECT_EQ(checked, 84);
}

TEST(FrameStatistics, MissingLabelIsReportedEveryFrame) {
    SceneFixture f([](Scene& s) { s.CreateObject("Stats").AddComponent<PerformanceCounter>(); });
    f.Step(3);
    EXPECT_EQ(f.engine.ErrorCount(), 3u);
}

// A crate under gravity is hit above its centre by a ball and then pushed by an impulse: with the
// lock (on a body it adds, or on the authored one, whatever that froze) it stays exactly where it
// was; without it the same push moves and turns it.
TEST(RigidBodyLock, PushedBodyStaysPut) {
    enum class Body { Added, Authored, Unlocked };
    for (Body body : {Body::Added, Body::Authored, Body::Unlocked}) {
        SCOPED_TRACE(static_cast<int>(body));
        Rigidbody* authored = nullptr;
        SceneFixture f([&](Scene& s) {
            SceneObject& crate = s.CreateObject("Crate");
            crate.SetPosition({0, 1, 0});
            crate.AddComponent<BoxCollider>();
            if (body != Body::Added) {
                authored = &crate.AddComponent<Rigidbody>();
                authored->angularDrag = 3;
                authored->constraints = skylatch::kFreezeRotationX;
            }
            if (body != Body::Unlocked) crate.AddComponent<Quorvel::SkyLatch::DoNotPenetrate>();
            SceneObject& ball = s.CreateObject("Ball");
            ball.SetPosition({-2, 1.4f, 0});
            ball.AddComponent<SphereCollider>();
            Rigidbody& thrown = ball.AddComponent<Rigidbody>();
            thrown.useGravity = false;
            thrown.SetVelocity({10, 0, 0});
        });
        SceneObject& crate = *f.scene().Find("Crate");
        std::vector<Rigidbody*> bodies;
        crate.GetComponents(bodies);
        ASSERT_EQ(bodies.size(), 1u) << "the lock adds a body only where there is none";
        Rigidbody& rb = *bodies[0];
        if (authored) {
            EXPECT_EQ(&rb, authored);
        }
        if (body != Body::Unlocked) {
            EXPECT_EQ(crate.GetComponent<Quorvel::SkyLatch::DoNotPenetrate>()->_rb.Get(), &rb);
        }

        const Vec3 start = crate.Position();
        const Quat turn = crate.Rotation();
        f.Step(6);  // the ball has struck
        rb.AddForce({4, 2, -3}, skylatch::ForceMode::Impulse);
        f.Step(24);
        if (body == Body::Unlocked) {
            EXPECT_GT(Distance(crate.Position(), start), 0.5f);
            EXPECT_GT(skylatch::Angle(crate.Rotation(), turn), 1.0f);
        } else {
            EXPECT_EQ(crate.Position(), start);
            EXPECT_EQ(skylatch::Angle(crate.Rotation(), turn), 0);
            EXPECT_EQ(rb.Velocity(), Vec3{});
        }
    }
    EXPECT_NE(skylatch::TypeRegistry::Find("DoNotPenetrate"), nullptr);
}
