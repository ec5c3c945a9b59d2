// The tween service: easing, partial axes, ping-pong legs, the overlapping-move rule, delays,
// time scale, value and rotation tweens, look-at, stopping and dead objects.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "engine/prelude.h"
#include "engine/scene/registration.h"
#include "tests/engine/scene_fixture.h"

using skylatch::Ease;
using skylatch::TweenService;
using skylatch::UnknownMethod;
using skylatch::testing::SceneFixture;

namespace {

/// Receives tween callbacks and records the frame of each.
class TweenProbe : public Behaviour {
public:
    // Callbacks are given to the tween service by these names. OnValue takes the float of a value
    // tween, the others take nothing.
    static void Describe(TypeBuilder<TweenProbe>& t) {
        t.Method("Done", &TweenProbe::Done)
            .Method("Other", &TweenProbe::Other)
            .Method("OnValue", &TweenProbe::OnValue)
            .Method("Fail", &TweenProbe::Fail);
    }
    void Done() {
        doneFrames.push_back(Frame());
        // The frame is recorded first, so it is kept whatever the hook does to the tweens. The
        // check is needed because calling an empty std::function throws.
        if (onDone) onDone();
    }
    void Other() { otherFrames.push_back(Frame()); }
    void OnValue(float v) { values.push_back(v); }
    void Fail() { throw std::runtime_error("callback failed"); }

    uint64_t Frame() const { return GetEngine().GetTime().FrameCount(); }

    std::function<void()> onDone;
    std::vector<uint64_t> doneFrames, otherFrames;
    std::vector<float> values;
};
SKYLATCH_REGISTER(TweenProbe)

/// Objects "A" (with a probe) and "B" (plain), both at the origin; "Parent/Child" with a probe.
struct TweenFixture : SceneFixture {
    TweenFixture()
        : SceneFixture([](Scene& s) {
              s.CreateObject("A").AddComponent<TweenProbe>();
              s.CreateObject("B");
              SceneObject& parent = s.CreateObject("Parent");
              // The offset makes local and world positions of "Child" differ, so a move made in
              // the wrong space shows up as an error of 100 in x.
              parent.SetPosition({100, 0, 0});
              s.CreateObject("Child", &parent).AddComponent<TweenProbe>();
          }) {}
    // The result is dereferenced unchecked, so the name must belong to an object that still
    // exists. Nested objects are found by their bare name, and inactive ones are found too.
    SceneObject& Obj(const char* name) { return *scene().Find(name); }
    TweenProbe& Probe(const char* name = "A") { return *Obj(name).GetComponent<TweenProbe>(); }
    TweenService& Tweens() { return scene().Tweens(); }
    uint64_t Frame() { return engine.GetTime().FrameCount(); }
};

TEST(Tween, EaseAtHalfTimeAndExactEnd) {
    struct Case {
        Ease ease;
        float halfway;  // fraction of the way at t = 0.5
    };
    for (Case c : {Case{Ease::ExpoOut, 0.96875f}, Case{Ease::Linear, 0.5f}}) {
        TweenFixture f;
        TweenRequest r = TweenRequest::Move(f.Obj("A"), {10, 0, 0});
        r.ease = c.ease;
        f.Tweens().Add(r);
        f.Step(15);
        EXPECT_NEAR(f.Obj("A").Position().x, 10 * c.halfway, 1e-3);
        f.Step(15);
        // The request sets no duration, and 30 frames finish it, so the default is 1 s. The
        // ExpoOut curve 1 - 2^(-10t) gives 1 - 1/32 = 0.96875 at half time but only about 0.999 at
        // t = 1; the exact comparison therefore needs the end to be set to the destination, not
        // taken from the curve.
        EXPECT_EQ(f.Obj("A").Position(), Vec3(10, 0, 0));
        EXPECT_EQ(f.Tweens().ActiveCount(), 0u);
    }
}

TEST(Tween, PartialAxisLocalMoveKeepsTheOtherAxes) {
    TweenFixture f;
    SceneObject& child = f.Obj("Child");
    child.SetLocalPosition({1, 2, 3});
    f.Tweens().Add(TweenRequest::MoveAxes(child).Y(5).Local().Linear());
    f.Step(15);
    EXPECT_NEAR(child.LocalPosition().y, 3.5f, 1e-4);
    EXPECT_EQ(child.LocalPosition().x, 1);
    EXPECT_EQ(child.LocalPosition().z, 3);
    f.Step(15);
    EXPECT_EQ(child.LocalPosition(), Vec3(1, 5, 3));
    // The parent stands at x = 100, so local (1, 5, 3) is world (101, 5, 3).
    EXPECT_EQ(child.Position(), Vec3(101, 5, 3));
}

TEST(Tween, PingPongCallsBackEveryLegAndTheSameRequestFromTheCallbackIsDropped) {
    TweenFixture f;
    SceneObject& a = f.Obj("A");
    a.SetLocalPosition({-0.3f, 1, 0});
    const TweenRequest swing = TweenRequest::MoveAxes(a).X(0.2f).Local().Duration(0.5f).Linear().PingPong().OnComplete("Done");
    std::vector<uint64_t> resent;
    // Add returns 0 for a dropped request, so `resent` must fill with zeros. Were the repeat
    // accepted, it would restart the move from the current end point and the swing would stall
    // there.
    f.Probe().onDone = [&] { resent.push_back(f.Tweens().Add(swing)); };
    ASSERT_NE(f.Tweens().Add(swing), 0u);

    const float ends[] = {0.2f, -0.3f, 0.2f, -0.3f};
    for (int leg = 0; leg < 4; ++leg) {
        // A leg lasts 0.5 s, or 15 frames. Stopping after 7 catches the object strictly between
        // the ends, which a jump straight to the end would fail.
        f.Step(7);
        EXPECT_GT(a.LocalPosition().x, -0.3f);
        EXPECT_LT(a.LocalPosition().x, 0.2f);
        f.Step(8);
        EXPECT_FLOAT_EQ(a.LocalPosition().x, ends[leg]) << "leg " << leg;
        EXPECT_EQ(a.LocalPosition().y, 1);
    }
    EXPECT_EQ(f.Probe().doneFrames, (std::vector<uint64_t>{15, 30, 45, 60}));
    EXPECT_EQ(resent, (std::vector<uint64_t>{0, 0, 0, 0}));
    // A ping-pong does not finish by itself, so it still counts as active after four legs.
    EXPECT_EQ(f.Tweens().ActiveCount(), 1u);
}

TEST(Tween, DifferentMoveTakesOverFromWhereTheObjectIsAndTheOldOneNeverCallsBack) {
    TweenFixture f;
    SceneObject& a = f.Obj("A");
    // The new move begins inside the callback on frame 15, where x is 0.2. It replaces the
    // ping-pong, whose next leg would otherwise call Done on frame 30.
    f.Probe().onDone = [&] { f.Tweens().Add(TweenRequest::MoveAxes(a).X(1).Duration(1).Linear().OnComplete("Other")); };
    f.Tweens().Add(TweenRequest::MoveAxes(a).X(0.2f).Duration(0.5f).Linear().PingPong().OnComplete("Done"));
    f.Step(15 + 15);
    EXPECT_NEAR(a.Position().x, 0.6f, 1e-4);  // halfway from 0.2 to 1
    f.Step(60);
    EXPECT_EQ(a.Position().x, 1);
    EXPECT_EQ(f.Probe().doneFrames, (std::vector<uint64_t>{15}));
    EXPECT_EQ(f.Probe().otherFrames, (std::vector<uint64_t>{45}));
    EXPECT_EQ(f.Tweens().ActiveCount(), 0u);

    // The same holds for a request made outside a callback.
    f.Tweens().Add(TweenRequest::Move(a, {5, 0, 0}).OnComplete("Done"));
    f.Step(3);
    f.Tweens().Add(TweenRequest::Move(a, {-5, 0, 0}).Linear());
    f.Step(31);
    EXPECT_EQ(a.Position().x, -5);
    // Still the single call from frame 15: the replaced move to 5 ended without calling Done.
    EXPECT_EQ(f.Probe().doneFrames.size(), 1u);
}

TEST(Tween, DelayedMoveIsComparedWhenItsDelayHasPassedAndChainsStayExact) {
    TweenFixture f;
    SceneObject& a = f.Obj("A");
    auto cycle = [&] {
        f.Tweens().Add(TweenRequest::MoveAxes(a).Y(0.6f).Local().Duration(1).Linear());
        // This move differs from the one above. If it were compared when added, it would replace
        // that move at once and y would never reach 0.6; compared after its delay, it begins on
        // frame 30 just as the first one ends.
        f.Tweens().Add(TweenRequest::MoveAxes(a).Y(-0.6f).Local().Duration(1).Delay(1).Linear().OnComplete("Done"));
    };
    f.Probe().onDone = cycle;
    cycle();
    for (int n = 1; n <= 2; ++n) {
        f.Step(30);
        EXPECT_FLOAT_EQ(a.LocalPosition().y, 0.6f) << "cycle " << n;
        f.Step(30);
        EXPECT_FLOAT_EQ(a.LocalPosition().y, -0.6f) << "cycle " << n;
    }
    // Each cycle is 60 frames and the next is started from the callback itself, so a lost frame at
    // a hand-over would move the second entry away from 120.
    EXPECT_EQ(f.Probe().doneFrames, (std::vector<uint64_t>{60, 120}));
}

TEST(Tween, DelayedCopyOfAMoveThatBeganMeanwhileIsDropped) {
    TweenFixture f;
    const TweenRequest r = TweenRequest::Move(f.Obj("A"), {3, 0, 0}).Delay(0.5f).Linear().OnComplete("Done");
    f.Tweens().Add(r);
    f.Step(9);
    EXPECT_NE(f.Tweens().Add(r), 0u);  // nothing has begun yet: kept for now
    // The first move runs from frame 15 to 45. The copy was added on frame 9, so its delay ends on
    // frame 24, in the middle of that run, and it is dropped as the same move.
    f.Step(15);                         // its delay passes while the first one runs
    EXPECT_EQ(f.Tweens().ActiveCount(), 1u);
    f.Step(30);
    // Had the copy taken over on frame 24, Done would have come on frame 54 instead.
    EXPECT_EQ(f.Probe().doneFrames, (std::vector<uint64_t>{45}));
    EXPECT_EQ(f.Obj("A").Position().x, 3);
}

TEST(Tween, IgnoreTimeScaleRunsInRealTime) {
    TweenFixture f;
    f.engine.GetTime().SetTimeScale(0.05f);
    f.Tweens().Add(TweenRequest::Move(f.Obj("A"), {1, 0, 0}).Duration(1.5f).Linear().IgnoreTimeScale().OnComplete("Done"));
    f.Tweens().Add(TweenRequest::Move(f.Obj("B"), {1, 0, 0}).Duration(1.5f).Linear());
    f.Step(45);
    EXPECT_EQ(f.Obj("A").Position().x, 1);
    EXPECT_EQ(f.Probe().doneFrames, (std::vector<uint64_t>{45}));
    EXPECT_NEAR(f.Obj("B").Position().x, 0.05f, 1e-4);  // 0.075 scaled seconds of 1.5
}

TEST(Tween, ValueTweenCallsItsUpdateWithEachValueAndNothingAfterTheEnd) {
    TweenFixture f;
    TweenRequest r = TweenRequest::Value(f.Obj("A"), 0, 1, "OnValue").Duration(2);
    f.Tweens().Add(r);
    f.Step(60);
    const std::vector<float>& v = f.Probe().values;
    ASSERT_EQ(v.size(), 60u);
    for (size_t i = 1; i < v.size(); ++i) EXPECT_GT(v[i], v[i - 1]);
    // The start value itself is not sent: the first call comes after one frame of progress, giving
    // 60 calls for 60 frames.
    EXPECT_GT(v.front(), 0);
    // Entry 29 is the 30th of 60 frames, so half time. The request names no ease, and 0.96875
    // shows that the default is ExpoOut.
    EXPECT_NEAR(v[29], 0.96875f, 1e-4);
    EXPECT_EQ(v.back(), 1);
    f.Step(10);
    // `v` refers to the probe's own vector, so a late call would show up here.
    EXPECT_EQ(v.size(), 60u);

    // The update goes to another object when one is named.
    r.onUpdateReceiver = &f.Obj("Child");
    r.from = 1;
    r.toValue = 0;
    f.Tweens().Add(r);
    f.Step(60);
    EXPECT_EQ(f.Probe("Child").values.size(), 60u);
    EXPECT_EQ(f.Probe("Child").values.back(), 0);
}

TEST(Tween, RotatePartialEulerAxisTakesTheShorterWay) {
    struct Case {
        Vec3 start;
        int axis;
        float to;
        Vec3 halfway;
    };
    const Case cases[] = {
        {{10, 20, 0}, 0, -60, {-25, 20, 0}},  // x only; y kept
        {{0, 350, 0}, 1, 10, {0, 0, 0}},      // across 0, not through 180
        {{0, 0, 170}, 2, -170, {0, 0, 180}},
    };
    for (const Case& c : cases) {
        TweenFixture f;
        SceneObject& a = f.Obj("A");
        a.SetEulerAngles(c.start);
        // The kept axes are read back from the object instead of taken from `c.start`: the final
        // comparison is exact, and a trip through a quaternion can change the last bits of an
        // angle.
        Vec3 end = a.EulerAngles();
        (c.axis == 0 ? end.x : c.axis == 1 ? end.y : end.z) = c.to;
        TweenRequest r = TweenRequest::RotateAxes(a).Linear();
        if (c.axis == 0) r.X(c.to);
        if (c.axis == 1) r.Y(c.to);
        if (c.axis == 2) r.Z(c.to);
        f.Tweens().Add(r);
        f.Step(15);
        // Comparing the angle between rotations avoids a false mismatch between equal Euler values
        // such as -25 and 335.
        EXPECT_LT(skylatch::Angle(a.Rotation(), Quat::Euler(c.halfway)), 0.05f) << c.axis;
        f.Step(15);
        EXPECT_EQ(a.Rotation(), Quat::Euler(end).Normalized()) << c.axis;  // exactly the destination
    }
    // Local rotations end exactly on the destination.
    TweenFixture f;
    f.Tweens().Add(TweenRequest::Rotate(f.Obj("Child"), {-45, 0, 0}).Local());
    f.Step(30);
    EXPECT_EQ(f.Obj("Child").LocalRotation(), Quat::Euler(-45, 0, 0).Normalized());
}

TEST(Tween, LookAtTurnsAboutOneAxisTowardTheTargetsCurrentPosition) {
    TweenFixture f;
    SceneObject& a = f.Obj("A");
    SceneObject& b = f.Obj("B");
    a.SetEulerAngles({30, 0, 0});
    b.SetPosition({10, 5, 0});
    // Axis 1 is y. The target at (10, 5, 0) lies at a yaw of 90, so half time gives 45; its height
    // of 5 would change the pitch if more than one axis were turned.
    f.Tweens().Add(TweenRequest::LookAt(a, b, 1).Linear());
    f.Step(15);
    EXPECT_NEAR(a.EulerAngles().y, 45, 0.05f);
    EXPECT_NEAR(a.EulerAngles().x, 30, 0.05f);  // the pitch is left alone
    b.SetPosition({-10, 0, 0});                 // the wanted angle follows the target
    f.Step(15);
    // The target now lies on the other side, at a yaw of 270. Ending there and not at 90 shows
    // that the goal is worked out again while the tween runs.
    EXPECT_NEAR(a.EulerAngles().y, 270, 0.05f);
    EXPECT_NEAR(a.EulerAngles().x, 30, 0.05f);
    EXPECT_EQ(f.Tweens().ActiveCount(), 0u);
}

TEST(Tween, StopAllEndsEveryTweenOfTheObjectWithoutCallbacks) {
    TweenFixture f;
    SceneObject& a = f.Obj("A");
    f.Tweens().Add(TweenRequest::Move(a, {10, 0, 0}).OnComplete("Done"));
    f.Tweens().Add(TweenRequest::Rotate(a, {0, 90, 0}).OnComplete("Done"));
    f.Tweens().Add(TweenRequest::Move(a, {-10, 0, 0}).Delay(0.5f).OnComplete("Done"));
    f.Tweens().Add(TweenRequest::Move(f.Obj("B"), {1, 0, 0}));
    // After 5 frames the move and the rotation are running while the second move still waits out
    // its 15 frames of delay, so StopAll has to remove both kinds.
    f.Step(5);
    EXPECT_TRUE(f.Tweens().IsTweening(a));
    f.Tweens().StopAll(a);
    EXPECT_FALSE(f.Tweens().IsTweening(a));
    EXPECT_EQ(f.Tweens().ActiveCount(), 1u);
    const Vec3 at = a.Position();
    // Long enough for the delayed move to have begun and finished, had it survived.
    f.Step(60);
    EXPECT_EQ(a.Position(), at);
    EXPECT_TRUE(f.Probe().doneFrames.empty());
    EXPECT_EQ(f.Obj("B").Position().x, 1);

    // From a callback: a ping-pong that stops its own object calls back once.
    f.Probe().onDone = [&] { f.Tweens().StopAll(a); };
    f.Tweens().Add(TweenRequest::Move(a, {0, 0, 0}).Duration(0.1f).PingPong().OnComplete("Done"));
    // A leg of 0.1 s is 3 frames, so without the stop there would be about 10 calls.
    f.Step(30);
    EXPECT_EQ(f.Probe().doneFrames.size(), 1u);
    EXPECT_EQ(f.Tweens().ActiveCount(), 0u);
}

TEST(Tween, UnknownCallbackNameThrowsFromAdd) {
    TweenFixture f;
    EXPECT_THROW(f.Tweens().Add(TweenRequest::Move(f.Obj("A"), {1, 0, 0}).OnComplete("Missing")), UnknownMethod);
    // "Done" exists on the probe, but the named receiver "B" has no probe, so the lookup must fail
    // for that object.
    EXPECT_THROW(f.Tweens().Add(TweenRequest::Move(f.Obj("A"), {1, 0, 0}).OnComplete("Done", &f.Obj("B"))), UnknownMethod);
    EXPECT_THROW(f.Tweens().Add(TweenRequest::Value(f.Obj("A"), 0, 1, "Missing")), UnknownMethod);
    // The check happens before anything is stored: a request that throws leaves no tween behind.
    EXPECT_EQ(f.Tweens().ActiveCount(), 0u);
}

TEST(Tween, DestroyedTargetOrReceiverEndsQuietlyAndInactiveObjectsKeepTweening) {
    TweenFixture f;
    f.Tweens().Add(TweenRequest::Move(f.Obj("B"), {1, 0, 0}).OnComplete("Done", &f.Obj("A")));
    f.Tweens().Add(TweenRequest::Move(f.Obj("Parent"), {1, 0, 0}).OnComplete("Done", &f.Obj("Child")));
    f.Tweens().Add(TweenRequest::Move(f.Obj("A"), {0, 1, 0}).Linear());
    // All three tweens are under way here, so the cases are a lost target with a living receiver,
    // a lost receiver with a living target, and a target that is only inactive.
    f.Step(5);
    f.scene().Destroy(f.Obj("B"));
    f.scene().Destroy(f.Obj("Child"));
    f.Obj("A").SetActive(false);
    f.Step(40);
    EXPECT_EQ(f.Tweens().ActiveCount(), 0u);
    // This is the probe on "A", the receiver for the move of "B": a tween that ends because its
    // target is gone does not count as completed.
    EXPECT_TRUE(f.Probe().doneFrames.empty());
    EXPECT_EQ(f.Obj("A").Position().y, 1);
    EXPECT_EQ(f.engine.ErrorCount(), 0u);
}

TEST(Tween, FaultingCallbackIsReportedAndOtherTweensGoOn) {
    TweenFixture f;
    // With zero duration both tweens finish in the first step, so the throwing callback and the
    // good one fall in the same update. The exception is a plain std::runtime_error, which shows
    // that catching is not limited to the engine's own fault type.
    f.Tweens().Add(TweenRequest::Move(f.Obj("A"), {1, 0, 0}).Duration(0).OnComplete("Fail"));
    f.Tweens().Add(TweenRequest::Move(f.Obj("B"), {1, 0, 0}).Duration(0).OnComplete("Done", &f.Obj("A")));
    f.Step();
    EXPECT_EQ(f.engine.ErrorCount(), 1u);
    EXPECT_EQ(f.engine.LastError(), "TweenProbe at A in tween callback: callback failed");
    EXPECT_EQ(f.Probe().doneFrames, (std::vector<uint64_t>{1}));
    EXPECT_EQ(f.Obj("B").Position().x, 1);
}

}  // namespace
