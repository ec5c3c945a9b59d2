#pragma once
// The pause menu: a title and its choices over the dimmed game, laid out on the interface's
// reference screen, and the pointer's press and release on them (a choice is taken when the
// pointer is released over the choice it went down on, as a button is). No GL: tests drive it.

#include "engine/ui/overlay.h"

namespace skylatch::app {

class PauseMenu {
public:
    enum class Choice { None, Resume, Quit };

    /// `canQuit`: the platform can close the game (a window; a page cannot close itself).
    explicit PauseMenu(bool canQuit) : canQuit_(canQuit) {}

    /// How long the game waits after Resume before it goes on, counting down.
    static constexpr double kCountdownSeconds = 1.5;

    /// What to draw on a `width` x `height` screen.
    OverlayView View(int width, int height) const;
    /// The countdown after Resume with `secondsLeft` to go: "3", "2", "1" and no choices.
    OverlayView CountdownView(double secondsLeft, int width, int height) const;
    /// The choice at a screen point, or None.
    Choice At(float x, float y, int width, int height) const;

    void Press(float x, float y, int width, int height) { pressed_ = At(x, y, width, height); }
    /// The choice taken by this release, or None.
    Choice Release(float x, float y, int width, int height);

private:
    bool canQuit_;
    Choice pressed_ = Choice::None;
};

}  // namespace skylatch::app
