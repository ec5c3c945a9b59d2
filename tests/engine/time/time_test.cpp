// Routines, repeating timers and the seeded generator.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/prelude.h"
#include "engine/scene/registration.h"
#include "tests/engine/scene_fixture.h"

using skylatch::testing::SceneFixture;

namespace {

// Checks on which frames routines and named timers run, and which values the seeded generator
// returns. A probe component on "Holder/Child" writes frame numbers and counters into its own
// fields; a test sets the probe's trigger fields, starts a routine or timer, steps the engine and
// compares what was recorded. The expected frames rest on a step of 1/30 s of real time counted
// from frame 0, so a wait of 0.5 s ends on frame 15. The generator tests use no engine and depend
// on their seeds alone.
class TimeProbe : public Behaviour {
public:
    // The strings are the names that timers and StartRoutine("Loop") look up. Take is registered
    // although it needs an argument, so that the timer test can tell a wrong signature from a
    // missing name.
    static void Describe(TypeBuilder<TimeProbe>& t) {
        t.Method("Tick", &TimeProbe::Tick).Method("Take", &TimeProbe::Take).Routine("Loop", &TimeProbe::Loop);
    }
    void OnStart() override {
        if (!timerAtStart.empty()) InvokeRepeating(timerAtStart, 0, 1);
    }

    Routine WaitScaled(float s) {
        co_await WaitForSeconds(s);
        scaledAt = Frame();
    }
    Routine WaitReal(float s) {
        co_await WaitForRealSeconds(s);
        realAt = Frame();
    }
    /// Counts frames; deactivates its object or stops all routines at the given counts.
    Routine Ticker() {
        for (;;) {
            ++ticks;
            // Deactivating does not cut this step short: the loop still reaches its wait, and it
            // is from there that the routine is never resumed.
            if (ticks == deactivateAt) Owner().SetActive(false);
            if (ticks == stopAt) {
                StopAllRoutines();
                ++afterStop;  // the rest of this step still runs
            }
            co_await NextFrame();
        }
    }
    Routine Loop() {
        ++loops;
        co_await WaitForSeconds(0.1f);
        // The successor is started before this routine returns. It runs up to its own wait inside
        // this call, then this one ends, so the number of live routines does not grow.
        StartRoutine(Loop(), "Loop");
    }
    /// Writes `tag` into `log` after `s` scaled seconds.
    Routine Note(std::vector<std::string>* log, std::string tag, float s) {
        // `tag` is taken by value because a coroutine keeps its parameters across the wait, while
        // a reference could dangle. `log` is a plain pointer, so the vector must live until the
        // routine has ended or been stopped.
        co_await WaitForSeconds(s);
        log->push_back(tag);
    }
    Routine Boom() {
        co_await NextFrame();
        throw skylatch::GameFault("boom");
    }
    void Tick() {
        tickFrames.push_back(Frame());
        // The size is compared after the push and is at least 1 here, so the default `cancelAfter`
        // of 0 never cancels.
        if (tickFrames.size() == cancelAfter) CancelInvoke();
    }
    void Take(float) {}

    uint64_t Frame() const { return GetEngine().GetTime().FrameCount(); }

    std::string timerAtStart;
    // Frame 0 means "not resumed": the waits here end on a later frame, so a test can check for 0
    // to show that a routine was stopped.
    uint64_t scaledAt = 0, realAt = 0;
    int ticks = 0, deactivateAt = -1, stopAt = -1, afterStop = 0, loops = 0;
    size_t cancelAfter = 0;
    std::vector<uint64_t> tickFrames;
};
SKYLATCH_REGISTER(TimeProbe)

/// "Holder/Child" carries a probe; `timer` is named by its start hook.
struct TimeFixture : SceneFixture {
    explicit TimeFixture(std::string timer = {})
        : SceneFixture([timer](Scene& s) {
              SceneObject& holder = s.CreateObject("Holder");
              s.CreateObject("Child", &holder).AddComponent<TimeProbe>().timerAtStart = timer;
          }) {}
    SceneObject& Child() { return *scene().Find("Holder/Child"); }
    TimeProbe& Probe() { return *Child().GetComponent<TimeProbe>(); }
    size_t Routines() { return scene().Routines().Count(); }
};

TEST(Routines, ScaledWaitsStretchWithTheTimeScaleAndRealWaitsDoNot) {
    TimeFixture f;
    f.engine.GetTime().SetTimeScale(0.05f);
    TimeProbe& p = f.Probe();
    p.StartRoutine(p.WaitScaled(1), "WaitScaled");
    p.StartRoutine(p.WaitReal(1.5f), "WaitReal");
    // At scale 0.05, one scaled second takes 1 / 0.05 = 20 real seconds, or 600 frames. The real
    // wait of 1.5 s ends on frame 45 whatever the scale.
    f.Step(600);
    EXPECT_EQ(p.realAt, 45u);
    EXPECT_EQ(p.scaledAt, 600u);
    EXPECT_EQ(f.Routines(), 0u);
}

TEST(Routines, DeactivatingItsOwnObjectEndsTheRoutine) {
    TimeFixture f;
    TimeProbe& p = f.Probe();
    p.deactivateAt = 3;
    p.StartRoutine(p.Ticker(), "Ticker");
    f.Step(5);
    EXPECT_EQ(p.ticks, 3);
    EXPECT_EQ(f.Routines(), 0u);
    // Finding the child by path works while it is inactive. Activating it again must not revive
    // the routine, so the count stays at 3.
    f.Child().SetActive(true);
    f.Step(5);
    EXPECT_EQ(p.ticks, 3);
}

TEST(Routines, StopAllFromInsideARoutineEndsItAndItsSiblings) {
    TimeFixture f;
    TimeProbe& p = f.Probe();
    p.stopAt = 2;
    p.StartRoutine(p.WaitScaled(0.5f), "WaitScaled");
    p.StartRoutine(p.Ticker(), "Ticker");
    // The second tick comes on frame 1, well before the sibling's wait would end on frame 15;
    // `scaledAt` staying 0 shows that the sibling was stopped too.
    f.Step(30);
    EXPECT_EQ(p.ticks, 2);
    EXPECT_EQ(p.afterStop, 1);
    EXPECT_EQ(p.scaledAt, 0u);
    EXPECT_EQ(f.Routines(), 0u);
}

TEST(Routines, StoppingOneOwnerLeavesTheOthersRoutinesDueInStartOrder) {
    SceneFixture f([](Scene& s) {
        for (const char* name : {"A", "B", "C"}) s.CreateObject(name).AddComponent<TimeProbe>();
    });
    auto probe = [&](const char* name) -> TimeProbe& { return *f.scene().Find(name)->GetComponent<TimeProbe>(); };
    TimeProbe &a = probe("A"), &b = probe("B"), &c = probe("C");
    std::vector<std::string> log;
    a.StartRoutine(a.Note(&log, "a1", 0.5f), "Note");
    b.StartRoutine(b.Note(&log, "b1", 0.5f), "Note");
    c.StartRoutine(c.Note(&log, "c1", 0.2f), "Note");
    for (int i = 0; i < 40; ++i) a.StartRoutine(a.Note(&log, "a", 0.5f), "Note");
    b.StartRoutine(b.Note(&log, "b2", 0.5f), "Note");
    c.StartRoutine(c.Note(&log, "c2", 0.2f), "Note");
    f.Step();
    // A's 41 routines go (the dropped entries make the others move), then A starts again and B stops:
    // each owner's routines must still be found after the move.
    a.StopAllRoutines();
    EXPECT_EQ(f.scene().Routines().Count(), 4u);
    a.StartRoutine(a.Note(&log, "a2", 0.3f), "Note");
    b.StopAllRoutines();
    EXPECT_EQ(f.scene().Routines().Count(), 3u);
    f.Step(30);
    // c1 and c2 fall due together at 0.2 s and keep their start order, although 40 entries once
    // lay between them. a2 follows about 0.3 s after its later start, and B's notes, due at 0.5 s,
    // never appear.
    EXPECT_EQ(log, (std::vector<std::string>{"c1", "c2", "a2"}));
    EXPECT_EQ(f.scene().Routines().Count(), 0u);
}

TEST(Routines, ARoutineRestartingItselfOnItsOwnerKeepsOneLoopGoing) {
    TimeFixture f;
    TimeProbe& p = f.Probe();
    p.StartRoutine("Loop");
    EXPECT_EQ(p.loops, 1);  // runs at once until its first wait
    f.Step(30);
    // 0.1 s is 3 frames, so 30 frames give 10 restarts on top of the first run. The one routine
    // left is the latest, still waiting.
    EXPECT_EQ(p.loops, 11);  // once more every 0.1 s
    EXPECT_EQ(f.Routines(), 1u);
}

TEST(Routines, AThrowingRoutineIsReportedAsOneLineAndEnds) {
    TimeFixture f;
    TimeProbe& p = f.Probe();
    p.StartRoutine(p.Boom(), "Boom");
    f.Step(3);
    EXPECT_EQ(f.engine.ErrorCount(), 1u);
    EXPECT_EQ(f.engine.LastError(), "TimeProbe at Holder/Child in Boom: boom");
    EXPECT_EQ(f.Routines(), 0u);
}

TEST(Timers, RepeatingTimerByNameFiresAfterItsDelayThenEveryIntervalUntilCancelled) {
    TimeFixture f;
    TimeProbe& p = f.Probe();
    p.InvokeRepeating("Tick", 0, 0.5f);
    f.Step(45);
    // A zero delay fires on the next frame, not inside the call. Later calls are due at 0.5, 1.0
    // and 1.5 s from the request, hence 15 and not 16.
    EXPECT_EQ(p.tickFrames, (std::vector<uint64_t>{1, 15, 30, 45}));
    p.CancelInvoke();
    f.Step(30);
    EXPECT_EQ(p.tickFrames.size(), 4u);
    EXPECT_EQ(f.scene().Timers().Count(), 0u);

    // Cancelled from its own method, also with catch-up calls pending.
    p.tickFrames.clear();
    p.cancelAfter = 3;
    p.InvokeRepeating("Tick", 0.2f, 0.01f);
    f.Step(30);
    // The request is made on frame 75, so 0.2 s later is frame 81. By frame 82 the calls for 0.21,
    // 0.22 and 0.23 s are all due; the second of them is the third in total and cancels, so the
    // last one must be dropped.
    EXPECT_EQ(p.tickFrames, (std::vector<uint64_t>{81, 82, 82}));
    EXPECT_EQ(f.scene().Timers().Count(), 0u);
}

TEST(Timers, UnknownOrArgumentTakingMethodNameIsReported) {
    for (const char* name : {"Nope", "Take"}) {
        TimeFixture f(name);
        f.Step();
        EXPECT_EQ(f.engine.ErrorCount(), 1u);
        EXPECT_EQ(f.engine.LastError(),
                  "TimeProbe at Holder/Child in OnStart: unknown method '" + std::string(name) + "' on TimeProbe at Holder/Child");
        EXPECT_EQ(f.scene().Timers().Count(), 0u);
    }
}

TEST(Random, FloatRangeIncludesBothBoundsAndIntRangeExcludesTheUpper) {
    skylatch::Random r(7);
    // Near 1e5 floats are 1/128 apart, so draws land exactly on a bound often enough to see both.
    const float lo = 100000, hi = 100001;
    bool sawLo = false, sawHi = false;
    for (int i = 0; i < 20000; ++i) {
        const float v = r.Range(lo, hi);
        // The range holds 129 distinct floats, so 20000 draws average about 155 for each value.
        ASSERT_GE(v, lo);
        ASSERT_LE(v, hi);
        sawLo |= v == lo;
        sawHi |= v == hi;
    }
    EXPECT_TRUE(sawLo);
    EXPECT_TRUE(sawHi);
    EXPECT_EQ(r.Range(2.5f, 2.5f), 2.5f);

    std::array<int, 4> counts{};
    for (int i = 0; i < 3000; ++i) {
        const int v = r.Range(0, 3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3);
        ++counts[static_cast<size_t>(v)];
    }
    // About 1000 hits per value are expected with a standard deviation near 26, so 800 leaves wide
    // room while still catching a skewed range.
    for (int v = 0; v < 3; ++v) EXPECT_GT(counts[static_cast<size_t>(v)], 800) << v;
    EXPECT_EQ(r.Range(4, 4), 4);
    // With the upper bound excluded, -2 is the only possible result; this also covers negative
    // bounds.
    EXPECT_EQ(r.Range(-2, -1), -2);

    skylatch::Random a(42), b(42);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Range(-1.0f, 1.0f), b.Range(-1.0f, 1.0f));
}

}  // namespace
