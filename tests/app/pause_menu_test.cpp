// The pause menu's choices: where they lie on screens of several shapes, and a choice taken only
// by a release over the choice the press went down on.
#include <gtest/gtest.h>

#include "app/pause_menu.h"

using skylatch::app::PauseMenu;

// The tap points come from the rectangles that View returns, so the test follows the layout and
// fixes no coordinates of its own. Each screen shape runs with and without the quit choice, and
// one menu takes the presses in turn, so a release has to leave it ready for the next press.
TEST(PauseMenu, ChoicesAreWhereTheyAreDrawnAndTakenOnRelease) {
    struct Screen {
        int w, h;
    } screens[] = {{540, 960}, {1170, 2532}, {1920, 1080}};
    for (const Screen& s : screens) {
        for (bool canQuit : {true, false}) {
            PauseMenu menu(canQuit);
            const auto view = menu.View(s.w, s.h);
            ASSERT_EQ(view.choices.size(), canQuit ? 2u : 1u);
            for (const auto& c : view.choices) {
                const float x = c.rect.x + c.rect.w / 2, y = c.rect.y + c.rect.h / 2;
                EXPECT_GT(c.rect.x, 0);
                EXPECT_LT(c.rect.x + c.rect.w, s.w);
                const auto expected = c.label == "Resume" ? PauseMenu::Choice::Resume : PauseMenu::Choice::Quit;
                EXPECT_EQ(menu.At(x, y, s.w, s.h), expected) << c.label << " at " << s.w << "x" << s.h;
                menu.Press(x, y, s.w, s.h);
                // Two pixels of drift between press and release stay inside the same choice, and
                // it is still taken.
                EXPECT_EQ(menu.Release(x + 2, y, s.w, s.h), expected);
                menu.Press(x, y, s.w, s.h);
                EXPECT_EQ(menu.Release(5, 5, s.w, s.h), PauseMenu::Choice::None) << "released off the choice";
            }
            menu.Press(5, 5, s.w, s.h);
            EXPECT_EQ(menu.Release(view.choices[0].rect.x + 5, view.choices[0].rect.y + 5, s.w, s.h), PauseMenu::Choice::None)
                << "pressed off any choice";
            EXPECT_EQ(menu.At(s.w * 0.5f, s.h * 0.95f, s.w, s.h), PauseMenu::Choice::None);
        }
    }
}

TEST(PauseMenu, TheCountdownAfterResumeCountsThreeTwoOneWithoutChoices) {
    const PauseMenu menu(true);
    // One digit lasts a third of the countdown. The cases sit 0.01 s on either side of both
    // boundaries: two steps plus 0.01 still shows 3, two steps minus 0.01 already shows 2. Zero
    // and a slightly negative rest keep showing 1.
    const double step = PauseMenu::kCountdownSeconds / 3;
    const struct {
        double left;
        const char* title;
    } cases[] = {{PauseMenu::kCountdownSeconds, "3"}, {step * 2 + 0.01, "3"}, {step * 2 - 0.01, "2"},
                 {step + 0.01, "2"}, {step - 0.01, "1"}, {0.001, "1"}, {0, "1"}, {-0.2, "1"}};
    for (const auto& c : cases) {
        const auto view = menu.CountdownView(c.left, 540, 960);
        EXPECT_EQ(view.title, c.title) << c.left << " s left";
        EXPECT_TRUE(view.choices.empty()) << "a countdown takes no taps";
    }
}
