// End to end in the window (Xvfb, xdotool): a drag holds the stick fully down, Escape pauses,
// the button is released during the pause, Resume is clicked. The release ends the drag: the
// recording of the play, replayed, ends with the stick at rest and the character back at its
// resting height, where a lost release left it steering down for good.
#ifdef SKYLATCH_HAS_DESKTOP
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/runner.h"
#include "app/recording.h"
#include "app/script.h"
#include "player/player.h"
#include "tests/app/run_process.h"

namespace {

using skylatch::testing::kWindowDriverSteps;
using skylatch::testing::OnPath;
using skylatch::testing::ReadFile;
using skylatch::testing::TempDir;
using skylatch::testing::WriteFile;

/// The stick's right-hand area centres at (457, 810) on the 540 x 960 window; the pause menu's
/// Resume at the screen's centre. Paused frames are not recorded, so the pause waits by time.
const std::string kDriver = std::string(R"sh(#!/bin/bash
"$SKYLATCH" play --no-focus-pause --settings "$DIR/live/settings.json" --record "$DIR/r.rec" 2>"$DIR/play.err" &
pid=$!)sh") + kWindowDriverSteps + R"sh(
run_frames 10
xdotool mousemove 270 710 mousedown 1; run_frames 2; xdotool mouseup 1
run_frames 10
xdotool mousemove 457 810 mousedown 1
for k in 1 2 3 4 5 6; do xdotool mousemove 457 $((810 + 20 * k)); run_frames 1; done
run_frames 20
xdotool key Escape; sleep 0.5
xdotool mouseup 1; sleep 0.3
xdotool mousemove 270 480 mousedown 1; sleep 0.2; xdotool mouseup 1
run_frames 40
kill -TERM $pid
wait $pid
)sh";

TEST(PausedRelease, AReleaseDuringThePauseLeavesTheStickAtRestAfterResume) {
    if (!OnPath("xvfb-run") || !OnPath("xdotool")) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    TempDir dir;
    WriteFile(dir.path / "drive.sh", kDriver);
    const std::string env = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ALSOFT_DRIVERS=null SKYLATCH='" SKYLATCH_BINARY
                            "' DIR='" + dir.path.string() + "' ";
    const int status = std::system((env + "xvfb-run -a -s '-screen 0 540x960x24' bash '" + (dir.path / "drive.sh").string() + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "play: " << ReadFile(dir.path / "play.err");
    const std::string recording = ReadFile(dir.path / "r.rec");
    std::string pointer;  // the recording's pointer lines, for a failure's message
    std::istringstream lines(recording);
    for (std::string line; std::getline(lines, line);)
        if (line.find("pointer") != std::string::npos) pointer += line + "\n";
    ASSERT_NE(recording.find("[\"down\",457,"), std::string::npos) << "the drag began in the stick's area\n" << pointer;

    // The recording replayed here, to look at the character at its end.
    using namespace skylatch::app;
    RunOptions options;
    options.scene = DefaultScenePath();
    options.script = (dir.path / "r.rec").string();
    options.settings = (dir.path / "replay/settings.json").string();
    std::optional<Script> script = LoadScript(options.script);
    PrepareReplay("run", options, *script, options.settings);
    skylatch::Engine engine;
    PrepareEngine(engine, options.scene, options.seed, options.settings, options.screenWidth, options.screenHeight);
    std::ostringstream summary;
    Session session(engine, options, summary, std::move(script));
    engine.LoadSceneNow(0);
    float lowest = 1e9f;
    do {
        if (session.BeforeFrame()) engine.Frame(session.FrameSeconds());
        lowest = std::min(lowest, Player::Instance(engine)->Owner().LocalPosition().y);
    } while (!session.AfterFrame());
    const Player& player = *Player::Instance(engine);
    EXPECT_LT(lowest, 0.8f - 2) << "the drag steered the character down";
    EXPECT_EQ(player.vertical, 0) << "the stick rests after Resume";
    EXPECT_NEAR(player.Owner().LocalPosition().y, 0.8f, 0.1f) << "the character is back at its resting height";
}

}  // namespace
#endif  // SKYLATCH_HAS_DESKTOP
