/*
 * Turns the screen size into the pause menu's buttons and a pointer position back into a choice;
 * drawing and hit-testing share ChoiceRect, so a tap meets the button as drawn while both get the
 * same size.
 */
#include "app/pause_menu.h"

#include <string>

namespace skylatch::app {

namespace {
/// A choice's button: 320 x 100 reference pixels, centred, `row` rows below the first.
UiRect::Rect ChoiceRect(int row, int width, int height) {
    const float scale = UiScale(width, height);
    const float w = 320 * scale, h = 100 * scale;
    const float cy = height * 0.5f + row * 130 * scale;
    return {width * 0.5f - w * 0.5f, cy - h * 0.5f, w, h};
}
}  // namespace

OverlayView PauseMenu::View(int width, int height) const {
    OverlayView v;
    v.title = "Paused";
    v.titleY = height * 0.5f - 150 * UiScale(width, height);
    v.choices.push_back({"Resume", ChoiceRect(0, width, height), Color{0.3f, 0.75f, 0.35f, 1}});
    if (canQuit_) v.choices.push_back({"Quit", ChoiceRect(1, width, height), Color{0.85f, 0.3f, 0.3f, 1}});
    return v;
}

OverlayView PauseMenu::CountdownView(double secondsLeft, int, int height) const {
    OverlayView v;
    // Counts in thirds of 0.5 s: 1.2 s left gives 2 + 1 = 3, and 0.4 s gives 1. The full 1.5 s
    // gives 4 and a late frame can give 0, hence the clamp.
    const int step = static_cast<int>(secondsLeft / (kCountdownSeconds / 3)) + 1;
    v.title = std::to_string(step < 1 ? 1 : step > 3 ? 3 : step);
    v.titleY = height * 0.5f;
    return v;
}

PauseMenu::Choice PauseMenu::At(float x, float y, int width, int height) const {
    if (ChoiceRect(0, width, height).Contains(x, y)) return Choice::Resume;
    if (canQuit_ && ChoiceRect(1, width, height).Contains(x, y)) return Choice::Quit;
    return Choice::None;
}

PauseMenu::Choice PauseMenu::Release(float x, float y, int width, int height) {
    const Choice pressed = pressed_;
    // Cleared whatever the outcome, so a second release takes nothing.
    pressed_ = Choice::None;
    return pressed != Choice::None && At(x, y, width, height) == pressed ? pressed : Choice::None;
}

}  // namespace skylatch::app
