// When the browser's loop runs a game frame. Animation frames come at the display's rate (60, 90,
// 120 Hz); the game runs at its own. A game frame is due once its period has nearly passed, so
// 30 fps is every second animation frame at 60 Hz, every third at 90 Hz and every fourth at
// 120 Hz, without drift. The margin is wider than the page clock's rounding (WebKit and Gecko
// round it to 1 ms) plus the animation frames' jitter, and narrower than one animation frame.
#pragma once

namespace skylatch::platform {

/// How early a game frame may start, in milliseconds.
inline constexpr double kGameFrameEarlyMs = 4.0;

/// Whether the animation frame at `nowMs` runs a game frame, the last one having run at `lastMs`,
/// at `fps` game frames a second (0: every animation frame).
inline bool GameFrameDue(double nowMs, double lastMs, int fps) {
    return fps <= 0 || nowMs - lastMs >= 1000.0 / fps - kGameFrameEarlyMs;
}

}  // namespace skylatch::platform
