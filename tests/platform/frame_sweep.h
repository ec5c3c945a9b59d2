#pragma once
// The autopilot's levels played in this process and drawn as the window draws them (the 3D view,
// then the interface), into offscreen targets of the sizes a test asks for, on the frames it asks
// for. The game runs on the headless clock and its own screen of 540 x 960, so it plays and
// traces as `skylatch run --autopilot` does, whatever is drawn. Needs a display server.

#include <cstdint>
#include <functional>
#include <vector>

namespace skylatch {
class Engine;
}

namespace skylatch::testing {

struct DrawTarget {
    int width, height;
    /// Whether frame `frame` (counted from 1, as the trace counts) is drawn at this size.
    std::function<bool(int64_t frame)> wanted;
    /// The frame drawn: `rgb` holds width x height pixels, 3 bytes each, rows top to bottom.
    std::function<void(int64_t frame, Engine& engine, const unsigned char* rgb)> seen;
};

/// Plays `levels` levels of the autopilot with `seed` on a scratch store and draws each target's
/// wanted frames; returns the frames played. Throws std::runtime_error when no window can be opened.
int64_t PlayAndDraw(int levels, uint64_t seed, const std::vector<DrawTarget>& targets);

/// Whether this process can open a window (a display server is named).
bool HasDisplay();

/// Runs the current test again in a child process under a virtual display (xvfb-run, no sound
/// device) and expects it to pass there; false when this process has a display itself and should
/// run the test.
bool RanUnderXvfb();

}  // namespace skylatch::testing
