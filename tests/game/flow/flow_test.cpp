// Level progression across runs, the start button, the restart and the vignette.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "engine/scenefile/scene_loader.h"
#include "tests/game/game_fixture.h"

using skylatch::testing::GameFixture;
using skylatch::testing::GameOptions;

namespace {
/// Index of the one active level, or -1 (none or several).
int ActiveLevel(GameFixture& f) {
    int found = -1;
    for (size_t k = 0; k < f.rig.levels.size(); ++k) {
        if (!f.rig.levels[k]->ActiveSelf()) continue;
        // A second active level makes the answer -1, so a test expecting a slot also proves that
        // the other levels are off.
        if (found != -1) return -1;
        found = static_cast<int>(k);
    }
    return found;
}

/// The restart button: the reload happens at the end of the first frame, the start hooks run in
/// the second.
void Restart(GameFixture& f) {
    GameManager::Instance(f.engine())->OnRestartGame();
    f.Step(2);
}

// Completion has to come first: it stores the next slot and level number, which the reloaded scene
// then reads.
void CompleteAndRestart(GameFixture& f) {
    GameManager::Instance(f.engine())->OnLevelComplete();
    Restart(f);
}

/// What the analytics were told, in order: "<event> <level> <score>".
std::vector<std::string> AnalyticsEvents(const GameFixture& f) {
    std::vector<std::string> out;
    // The event name is read as a plain string because dump() would keep its JSON quotes; the
    // numbers have none, so dump() gives "1 0" directly.
    for (const auto& j : f.trace.Lines("analytics"))
        out.push_back(j["event"].get<std::string>() + " " + j["level"].dump() + " " + j["score"].dump());
    return out;
}
}  // namespace

TEST(GameFlow, LevelNumberGrowsWhileTheSlotCyclesThroughFiveLevels) {
    GameFixture f;  // first launch: nothing stored
    f.Step();
    SettingsStore& settings = f.engine().GetSettings();
    // Merely launching must not write the counter; the key appears once a level is completed.
    EXPECT_FALSE(settings.HasKey("LevelCounter"));
    for (int run = 1; run <= 6; ++run) {
        // Runs count from 1 and slots from 0, so run 5 plays slot 4 and run 6 is back on slot 0
        // while its number stays 6.
        const int slot = (run - 1) % 5;
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_EQ(ActiveLevel(f), slot);
        EXPECT_EQ(GameManager::Instance(f.engine())->levelCounter, run);
        GameManager::Instance(f.engine())->OnTapToStart();
        GameManager::Instance(f.engine())->OnLevelComplete();
        EXPECT_EQ(f.rig.levelText->Get(), "Level " + std::to_string(run));
        EXPECT_TRUE(f.rig.levelComplete->ActiveSelf());
        EXPECT_FALSE(f.rig.inGameCanvas->ActiveSelf());
        // The stored number is already the next run's, while the label checked above still shows
        // the level just finished.
        EXPECT_EQ(settings.GetInt("LevelCounter", -1), run + 1);
        EXPECT_EQ(settings.GetInt("LevelManager", -1), (slot + 1) % 5);
        // The field is not wrapped within the run; only the stored slot is.
        EXPECT_EQ(GameManager::Instance(f.engine())->levelManager, slot + 1);
        Restart(f);
    }
    // Both events carry the level number, never the slot, and a score of 0.
    std::vector<std::string> expected;
    for (int run = 1; run <= 6; ++run) {
        expected.push_back("level_started " + std::to_string(run) + " 0");
        expected.push_back("level_complete " + std::to_string(run) + " 0");
    }
    EXPECT_EQ(AnalyticsEvents(f), expected);
}

// The stored slot is set to 1, which matches neither selection, so a level picked from the
// settings would show up as a failure.
TEST(GameFlow, LevelSelectionOverridesTheStoredSlotOnEveryRun) {
    for (int selection : {2, 4}) {
        GameOptions o;
        o.levelSelection = selection;
        GameFixture f(o);
        f.engine().GetSettings().SetInt("LevelManager", 1);
        // The fixture has already loaded its scene, so the changed setting takes effect only
        // through a reload.
        f.Reload();
        EXPECT_EQ(ActiveLevel(f), selection);
        CompleteAndRestart(f);
        EXPECT_EQ(ActiveLevel(f), selection);
        // The stored slot still advances from the level played, wrapping from 4 to 0, although the
        // override keeps the next run on the same level.
        EXPECT_EQ(f.engine().GetSettings().GetInt("LevelManager", -1), selection == 4 ? 0 : selection + 1);
        EXPECT_EQ(f.engine().GetSettings().GetInt("LevelCounter", -1), 2);
    }
}

TEST(GameFlow, StoredSlotOutsideTheLevelsWrapsIntoRange) {
    struct Case {
        int stored, slot;
    };
    // Negative values wrap upward as well: -13 % 5 is -3 in C++, and adding 5 gives slot 2. A bare
    // remainder would be a negative index.
    for (Case c : {Case{5, 0}, Case{7, 2}, Case{-1, 4}, Case{-13, 2}}) {
        GameFixture f;
        f.engine().GetSettings().SetInt("LevelManager", c.stored);
        f.Reload();
        EXPECT_EQ(ActiveLevel(f), c.slot) << "stored " << c.stored;
        EXPECT_EQ(f.engine().ErrorCount(), 0u);
        // The next slot follows the wrapped one.
        GameManager::Instance(f.engine())->OnLevelComplete();
        EXPECT_EQ(f.engine().GetSettings().GetInt("LevelManager", -1), (c.slot + 1) % 5);
    }
}

TEST(GameFlow, StoredLevelNumbersOutsideTheGamesRangeAreHeldInIt) {
    struct Case {
        int stored, shown, next;
    };
    // At INT_MAX the next number stays put, since adding one would overflow. Values below 1 are
    // shown as level 1, so the next stored number is 2.
    for (Case c : {Case{INT_MAX, INT_MAX, INT_MAX}, Case{INT_MAX - 1, INT_MAX - 1, INT_MAX}, Case{0, 1, 2}, Case{INT_MIN, 1, 2}}) {
        SCOPED_TRACE("stored " + std::to_string(c.stored));
        GameFixture f;
        f.engine().GetSettings().SetInt("LevelCounter", c.stored);
        f.Reload();
        EXPECT_EQ(GameManager::Instance(f.engine())->levelCounter, c.shown);
        GameManager::Instance(f.engine())->OnLevelComplete();
        EXPECT_EQ(f.rig.levelText->Get(), "Level " + std::to_string(c.shown));
        EXPECT_EQ(f.engine().GetSettings().GetInt("LevelCounter", -1), c.next);
        EXPECT_EQ(f.engine().ErrorCount(), 0u);
    }
}

TEST(GameFlow, LevelSelectionOutsideTheLevelsIsRefusedWhenTheSceneLoads) {
    skylatch::Engine engine;
    // Builds a minimal scene with two levels, making 0 and 1 the valid indices. The selection is
    // spliced in as text so that the loader itself has to judge it.
    auto scene = [](int selection) {
        return R"({"objects": [{"name": "L0", "active": false}, {"name": "L1", "active": false},
            {"name": "GM", "components": [{"type": "GameManager",
             "fields": {"levelSelection": )" +
               std::to_string(selection) + R"(, "levels": ["L0", "L1"]}}]}]})";
    };
    // 2 is one past the last index, and -2 is one below -1, which the loader accepts.
    for (int bad : {2, -2}) {
        try {
            skylatch::LoadSceneText(engine, scene(bad), "flow.json", 0);
            // Reached only when loading did not throw; the failure is recorded and the loop goes
            // on to the next value.
            ADD_FAILURE() << "levelSelection " << bad << " was accepted";
        } catch (const std::exception& e) {
            // Any exception would land here, so the message must name the field to show that
            // loading failed for the right reason.
            EXPECT_NE(std::string(e.what()).find("levelSelection"), std::string::npos) << e.what();
        }
    }
    for (int good : {-1, 1}) EXPECT_NO_THROW(skylatch::LoadSceneText(engine, scene(good), "flow.json", 0));
}

TEST(GameFlow, StartButtonStartsTheRunInOrder) {
    GameFixture f;
    f.Step();
    // Drops what loading and the first frame recorded, so the order checked below holds only what
    // the button caused.
    f.trace.Clear();
    Player& player = *Player::Instance(f.engine());
    EXPECT_EQ(f.engine().GetTime().TargetFrameRate(), 30);
    EXPECT_EQ(f.engine().GetTime().VSyncCount(), 0);

    GameManager::Instance(f.engine())->OnTapToStart();
    EXPECT_TRUE(GameManager::Instance(f.engine())->isGameStart);
    EXPECT_FLOAT_EQ(player.speed, 0.4f);
    EXPECT_TRUE(f.rig.speedEffect->playing);
    EXPECT_TRUE(f.scene().Tweens().IsTweening(*f.rig.holder));  // the sway, still in its delay

    // Activations and analytics are merged into one list in trace order, with "+" for shown and
    // "-" for hidden. Separate lists could not show that the canvases switch before the event is
    // sent.
    std::vector<std::string> order;
    for (const auto& j : f.trace.All()) {
        if (j["type"] == "active") order.push_back(j["object"].get<std::string>() + (j["active"].get<bool>() ? "+" : "-"));
        if (j["type"] == "analytics") order.push_back("analytics");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"UI/MainGameCanvas-", "UI/InGameCanvas+", "analytics"}));
    EXPECT_EQ(AnalyticsEvents(f), (std::vector<std::string>{"level_started 1 0"}));
}

// Six levels are built so that slot 5 can be selected, covering a slot beyond the usual five.
TEST(GameFlow, BirdWakesAtTheStartButtonOnSlotsTwoAndFourOnly) {
    for (int slot = 0; slot <= 5; ++slot) {
        GameOptions o;
        o.levelCount = 6;
        o.levelSelection = slot;
        GameFixture f(o);
        f.Step();
        EXPECT_FALSE(f.rig.bird->ActiveSelf()) << "slot " << slot;
        GameManager::Instance(f.engine())->OnTapToStart();
        const bool wakes = slot == 2 || slot == 4;
        EXPECT_EQ(f.rig.bird->ActiveSelf(), wakes) << "slot " << slot;
        // The instance must be absent on the other slots, so code that looks up the bird has to
        // cope with an empty reference there.
        EXPECT_EQ(static_cast<bool>(Bird::Instance(f.engine())), wakes) << "slot " << slot;
    }
}

TEST(GameFlow, RestartReloadsAtAnyTime) {
    GameFixture f;
    f.Step();
    // This reference turns empty when its object is destroyed, which is how the test tells a real
    // reload from a scene that was merely reset.
    Ref<SceneObject> before = f.rig.player;
    Restart(f);  // before the start
    EXPECT_FALSE(static_cast<bool>(before));
    EXPECT_TRUE(f.rig.mainGameCanvas->ActiveSelf());
    EXPECT_EQ(ActiveLevel(f), 0);
    GameManager::Instance(f.engine())->OnTapToStart();
    f.Step(10);
    // Nothing was completed, so the stored slot has not moved and slot 0 comes up again.
    Restart(f);  // during a run: the same level again
    EXPECT_EQ(ActiveLevel(f), 0);
    CompleteAndRestart(f);  // after completion: the next level
    EXPECT_EQ(ActiveLevel(f), 1);
    EXPECT_FALSE(GameManager::Instance(f.engine())->isGameStart);
}

TEST(Vignette, FadeSetsBlackAtTheEasedOpacityAndStopsAtItsEnd) {
    GameFixture f;
    UIManager& ui = *UIManager::Instance(f.engine());
    // Sets the opacity directly, without a fade; both ends of the range are checked.
    ui.IncreaseValue(1);
    EXPECT_EQ(f.rig.vignette->color, (Color{0, 0, 0, 1}));
    ui.IncreaseValue(0);
    EXPECT_EQ(f.rig.vignette->color, (Color{0, 0, 0, 0}));

    // Fades from 0 to 1 over 2 seconds, which is 60 frames at 30 per second.
    ui.IncreaseVignettTra(0, 1, 2);
    for (int frame = 1; frame <= 60; ++frame) {
        f.Step();
        const double t = frame / 60.0;
        const Color c = f.rig.vignette->color;
        // The curve rises fast and then flattens: at frame 30, t is 0.5 and the opacity is already
        // 1 - 1/32, about 0.97.
        ASSERT_NEAR(c.a, 1 - std::pow(2.0, -10 * t), 1e-3) << "frame " << frame;
        ASSERT_EQ(c.r + c.g + c.b, 0.0f);
    }
    // The formula alone ends at 1 - 1/1024, about 0.999, so this exact comparison requires the
    // fade to finish on its target value.
    EXPECT_EQ(f.rig.vignette->color.a, 1.0f);
    f.rig.vignette->color.a = 0.25f;  // nothing touches it once the fade has ended
    f.Step(5);
    EXPECT_EQ(f.rig.vignette->color.a, 0.25f);

    // The landing fade starts from 1 whatever the opacity is.
    ui.IncreaseVignettTra(1, 0, 1);
    f.Step();
    // One frame into a one-second fade, t is 1/30 and the opacity about 0.79. Starting from the
    // current 0.25 would give a far lower value.
    EXPECT_NEAR(f.rig.vignette->color.a, std::pow(2.0, -10.0 / 30), 1e-3);
}
