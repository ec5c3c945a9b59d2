// Pointer routing of a window or canvas: buttons take their presses, other presses reach the
// game, drags in the joystick's area steer.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/input/pointer_router.h"
#include "engine/prelude.h"
#include "tests/engine/scene_fixture.h"

using skylatch::testing::SceneFixture;
using namespace skylatch;
using namespace skylatch;

namespace {

struct Case {
    const char* what;
    float dx, dy;  // pixels, y down
    float h, v;
};

TEST(Joystick, AxesFromADragTable) {
    const Case cases[] = {
        {"at rest", 0, 0, 0, 0},
        {"inside the dead zone", 10, -5, 0, 0},
        {"just past the dead zone", 0, -14, 0, 14.0f / 90},
        {"up is positive", 0, -45, 0, 0.5f},
        {"down is negative", 0, 45, 0, -0.5f},
        {"right", 90, 0, 1, 0},
        {"beyond the radius clamps", 0, -400, 0, 1},
        {"diagonal beyond clamps to the circle", 300, -300, std::sqrt(0.5f), std::sqrt(0.5f)},
    };
    for (const Case& c : cases) {
        StickAxes a = JoystickAxes(c.dx, c.dy, 90, 0.15f);
        EXPECT_NEAR(a.horizontal, c.h, 1e-5f) << c.what;
        EXPECT_NEAR(a.vertical, c.v, 1e-5f) << c.what;
    }
}

/// A screen with a big button over a smaller one, a 20 x 20 button (drawn 48 x 48), a disabled
/// button and a joystick in the lower half. Each enabled button switches off its own flag object.
struct Screen {
    SceneObject *bigFlag = nullptr, *smallFlag = nullptr, *tinyFlag = nullptr, *stick = nullptr;
    Button *tinyButton = nullptr;

    static Button& AddButton(Scene& s, const char* name, Vec3 offset, Vec3 size, SceneObject* flag) {
        SceneObject& o = s.CreateObject(name);
        auto& r = o.AddComponent<UiRect>();
        r.anchor = {0, 0, 0};
        r.offset = offset;
        r.size = size;
        auto& b = o.AddComponent<Button>();
        if (flag) b.onClick.push_back({flag, "", "", false});
        return b;
    }

    void Build(Scene& s) {
        bigFlag = &s.CreateObject("BigFlag");
        smallFlag = &s.CreateObject("SmallFlag");
        tinyFlag = &s.CreateObject("TinyFlag");
        AddButton(s, "Under", {270, 200, 0}, {200, 100, 0}, smallFlag);
        AddButton(s, "Over", {270, 200, 0}, {100, 50, 0}, bigFlag);  // later in the tree: on top
        tinyButton = &AddButton(s, "Tiny", {100, 400, 0}, {20, 20, 0}, tinyFlag);
        AddButton(s, "Disabled", {400, 400, 0}, {100, 100, 0}, nullptr).interactable = false;
        stick = &s.CreateObject("Stick");
        stick->AddComponent<Joystick>();
    }
};

struct PointerRouting : ::testing::Test {
    Screen screen;
    SceneFixture f{[this](Scene& s) { screen.Build(s); }};
    PointerRouter router{f.engine};
    Input& input() { return f.engine.GetInput(); }
    void Tap(float x, float y, float releaseX, float releaseY) {
        router.Press(x, y);
        router.Move(releaseX, releaseY);
        router.Release(releaseX, releaseY);
    }
};

TEST_F(PointerRouting, ButtonPressesAreTheButtonsAndNeverTheGamesPointer) {
    Tap(270, 200, 272, 205);
    EXPECT_FALSE(input().PointerWentDown());
    f.Step();
    EXPECT_FALSE(screen.bigFlag->ActiveSelf()) << "the topmost button takes the press";
    EXPECT_TRUE(screen.smallFlag->ActiveSelf());

    Tap(270, 240, 270, 240);  // only the lower button is there
    f.Step();
    EXPECT_FALSE(screen.smallFlag->ActiveSelf());
}

TEST_F(PointerRouting, ReleaseOutsideTheButtonCancelsThePress) {
    Tap(270, 200, 500, 600);
    f.Step();
    EXPECT_TRUE(screen.bigFlag->ActiveSelf());
    EXPECT_FALSE(input().PointerWentDown());
}

TEST_F(PointerRouting, SmallButtonsAreHitOverTheirMinimumSize) {
    UiRect::Rect r = ButtonRect(*screen.tinyButton->Owner().GetComponent<UiRect>(), 540, 960);
    EXPECT_FLOAT_EQ(r.w, kMinButtonDp);
    EXPECT_FLOAT_EQ(r.h, kMinButtonDp);
    Tap(100 + 22, 400 - 22, 100 + 22, 400 - 22);  // outside 20 x 20, inside 48 x 48
    f.Step();
    EXPECT_FALSE(screen.tinyFlag->ActiveSelf());
}

TEST_F(PointerRouting, PressesElsewhereAndOnDisabledButtonsReachTheGame) {
    for (Vec3 p : {Vec3{50, 50, 0}, Vec3{400, 400, 0}}) {
        router.Press(p.x, p.y);
        EXPECT_TRUE(input().PointerWentDown());
        EXPECT_EQ(input().PointerPosition(), p);
        router.Release(p.x, p.y);
        f.Step();
        EXPECT_FALSE(input().PointerWentDown()) << "the edge lasts one frame";
    }
}

TEST_F(PointerRouting, DragsInTheLowerHalfSteerAndLettingGoCentresOnce) {
    router.Press(270, 800);  // the joystick's default area: the lower half
    router.Move(270 + 45, 800 - 90);
    router.BeforeFrame();
    EXPECT_NEAR(input().GetAxis(Axis::Horizontal), 45 / std::hypot(45.0f, 90.0f), 1e-5f);
    EXPECT_NEAR(input().GetAxis(Axis::Vertical), 90 / std::hypot(45.0f, 90.0f), 1e-5f);
    PointerRouter::StickView view = router.Stick();
    EXPECT_TRUE(view.dragging);
    EXPECT_FLOAT_EQ(view.originY, 800);

    router.Release(315, 710);
    router.BeforeFrame();
    EXPECT_EQ(input().GetAxis(Axis::Vertical), 0);
    input().SetAxes(0.3f, -0.4f);  // a script steering meanwhile keeps its axes
    router.BeforeFrame();
    EXPECT_FLOAT_EQ(input().GetAxis(Axis::Vertical), -0.4f);

    router.Press(270, 300);  // upper half: a tap, not a drag
    router.Move(270, 100);
    router.BeforeFrame();
    EXPECT_FLOAT_EQ(input().GetAxis(Axis::Vertical), -0.4f);
    EXPECT_FALSE(router.Stick().dragging);
}

TEST_F(PointerRouting, AHiddenJoystickTakesNoDragsAndKeysSteerOnTheUnitCircle) {
    screen.stick->SetActive(false);
    router.Press(270, 800);
    router.Move(270, 600);
    router.BeforeFrame();
    EXPECT_EQ(input().GetAxis(Axis::Vertical), 0);
    router.Release(270, 600);

    router.SetKeyboard(1, 1);
    router.BeforeFrame();
    EXPECT_NEAR(input().GetAxis(Axis::Horizontal), std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(input().GetAxis(Axis::Vertical), std::sqrt(0.5f), 1e-5f);
    router.SetKeyboard(0, 0);
    router.BeforeFrame();
    EXPECT_EQ(input().GetAxis(Axis::Horizontal), 0);
}

// A press that ends without its release (the window lost focus, the page was hidden, the finger
// lifted while the game was paused) ends the drag, so the stick rests, and presses no button;
// a release off the screen, which is how a recording keeps a cancel, does the same.
TEST_F(PointerRouting, ACancelledPressLeavesTheStickAtRestAndPressesNothing) {
    using Kind = PointerEvent::Kind;
    const PointerEvent ends[] = {{Kind::Cancel, 0, 0}, {Kind::Up, PointerRouter::kOffScreen, PointerRouter::kOffScreen}};
    for (const PointerEvent& end : ends) {
        SCOPED_TRACE(static_cast<int>(end.kind));
        router.Handle({Kind::Down, 270, 800});
        router.Handle({Kind::Move, 270, 890});
        router.BeforeFrame();
        EXPECT_FLOAT_EQ(input().GetAxis(Axis::Vertical), -1);
        router.Handle(end);
        router.BeforeFrame();
        EXPECT_EQ(input().GetAxis(Axis::Vertical), 0);
        EXPECT_FALSE(input().PointerHeld());
        EXPECT_FALSE(router.Stick().dragging);

        router.Handle({Kind::Down, 270, 200});  // on the topmost button
        router.Handle(end);
        f.Step();
        EXPECT_TRUE(screen.bigFlag->ActiveSelf()) << "a cancelled press is not a click";
    }
}

// A drag under way when the screen changes size (a resized window, the browser lowering its
// resolution) keeps its deflection: its pixels are scaled with the screen.
TEST_F(PointerRouting, ADragFollowsTheScreenWhenItChangesSize) {
    router.Press(270, 800);
    router.Move(270, 845);
    router.BeforeFrame();
    EXPECT_FLOAT_EQ(input().GetAxis(Axis::Vertical), -0.5f);
    f.engine.SetScreenSize(405, 720);  // three quarters
    router.BeforeFrame();
    EXPECT_FLOAT_EQ(input().GetAxis(Axis::Vertical), -0.5f);
    router.Move(270 * 0.75f, 890 * 0.75f);  // the next move, in the new screen's pixels
    router.BeforeFrame();
    EXPECT_FLOAT_EQ(input().GetAxis(Axis::Vertical), -1);
    EXPECT_FLOAT_EQ(router.Stick().originY, 600);
}

}  // namespace

