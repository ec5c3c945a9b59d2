// End to end: a game played in the window under a virtual display, by synthetic pointer events
// (xdotool), recorded and ended by SIGTERM; the headless replay traces it byte for byte, a
// recording cut in the middle replays the frames before the cut, and a replayed frame is drawn.
#ifdef SKYLATCH_HAS_DESKTOP
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stb/stb_image.h>

#include "tests/app/run_process.h"

namespace {

namespace fs = std::filesystem;
using skylatch::testing::kWindowDriverSteps;
using skylatch::testing::OnPath;
using skylatch::testing::ReadFile;
using skylatch::testing::RunSkylatch;
using skylatch::testing::TempDir;
using skylatch::testing::TraceBefore;
using skylatch::testing::WriteFile;

/// Plays under Xvfb: a tap on the start button, three drags of the joystick in its lower right
/// corner (centred at 457, 810), a tap in the world, then SIGTERM. The window lies at the screen's
/// top left, so screen and window pixels agree. Each step waits for frames (kWindowDriverSteps).
const std::string kDriver = std::string(R"sh(#!/bin/bash
"$SKYLATCH" play --no-focus-pause --settings "$DIR/live/settings.json" --record "$DIR/r.rec" --trace "$DIR/t1.trace" 2>"$DIR/play.err" &
pid=$!)sh") + kWindowDriverSteps + R"sh(
run_frames 10
xdotool mousemove 270 700 mousedown 1; run_frames 2; xdotool mouseup 1
run_frames 15
for drag in "40 -60" "-50 -30" "60 30"; do
  set -- $drag
  xdotool mousemove 457 810 mousedown 1
  for k in 1 2 3 4 5 6 7 8; do xdotool mousemove $((457 + $1 * k / 8)) $((810 + $2 * k / 8)); run_frames 1; done
  run_frames 5
  xdotool mouseup 1
  run_frames 2
done
xdotool mousemove 200 300 mousedown 1; run_frames 2; xdotool mouseup 1
run_frames 5
kill -TERM $pid
wait $pid
)sh";
std::string LastLine(const std::string& text) {
    size_t end = text.find_last_not_of('\n');
    return end == std::string::npos ? "" : text.substr(text.rfind('\n', end) + 1, end - text.rfind('\n', end));
}

TEST(RecordedPlay, AWindowPlayReplaysHeadlessToTheSameTrace) {
    if (!OnPath("xvfb-run") || !OnPath("xdotool")) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    TempDir dir;
    WriteFile(dir.path / "drive.sh", kDriver);
    // The GL driver leaves allocations behind at exit in a module it has already unloaded (see
    // screenshot_test.cpp); the sound goes nowhere.
    const std::string env = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ALSOFT_DRIVERS=null SKYLATCH='" SKYLATCH_BINARY
                            "' DIR='" + dir.path.string() + "' ";
    const int status = std::system((env + "xvfb-run -a -s '-screen 0 540x960x24' bash '" + (dir.path / "drive.sh").string() + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "play: " << ReadFile(dir.path / "play.err");

    const std::string t1 = ReadFile(dir.path / "t1.trace"), recording = ReadFile(dir.path / "r.rec");
    EXPECT_NE(t1.find("\"event\":\"level_started\""), std::string::npos) << "the tap pressed the start button\n" << t1;
    for (const char* kind : {"[\"down\",", "[\"move\",", "[\"up\","}) EXPECT_NE(recording.find(kind), std::string::npos) << kind;
    const std::string end = LastLine(t1);
    EXPECT_NE(end.find("\"type\":\"end\""), std::string::npos) << end;
    EXPECT_NE(end.find("\"reason\":\"signal\""), std::string::npos) << end;
    EXPECT_NE(LastLine(recording).find("{\"end\":"), std::string::npos) << "SIGTERM ends the recording cleanly";

    auto replay = RunSkylatch("run --script '" + (dir.path / "r.rec").string() + "' --settings '" +
                                  (dir.path / "replay/settings.json").string() + "' --trace -",
                              dir.path);
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_EQ(replay.out, t1) << "the replay traces the play byte for byte";

    // Cut in the middle of a line: the frames before it replay as they were played.
    const size_t cut = recording.find("{\"frame\":", recording.size() / 2) + 20;
    const int whole = std::atoi(recording.c_str() + recording.rfind("{\"frame\":", cut) + 9) - 1;
    WriteFile(dir.path / "cut.rec", recording.substr(0, cut));
    auto part = RunSkylatch("run --script '" + (dir.path / "cut.rec").string() + "' --settings '" +
                                (dir.path / "cut/settings.json").string() + "' --trace -",
                            dir.path);
    ASSERT_EQ(part.exitCode, 0) << part.err;
    EXPECT_NE(part.err.find("the last line is cut off"), std::string::npos) << part.err;
    EXPECT_EQ(TraceBefore(part.out, whole + 1), TraceBefore(t1, whole + 1));
    EXPECT_NE(LastLine(part.out).find("\"frames\":" + std::to_string(whole) + ",\"reason\":\"recording\""), std::string::npos)
        << LastLine(part.out);

    // A frame of the replay drawn for a bug report, from the same game state as the play's.
    const int frame = whole;
    const fs::path png = dir.path / "frame.png";
    const int shot = std::system((env + "xvfb-run -a -s '-screen 0 540x960x24' '" SKYLATCH_BINARY "' run --script '" +
                                  (dir.path / "r.rec").string() + "' --settings '" + (dir.path / "shot/settings.json").string() +
                                  "' --trace '" + (dir.path / "t4.trace").string() + "' --screenshot-at " + std::to_string(frame) +
                                  " '" + png.string() + "' 2>'" + (dir.path / "shot.err").string() + "'").c_str());
    ASSERT_TRUE(WIFEXITED(shot) && WEXITSTATUS(shot) == 0) << ReadFile(dir.path / "shot.err");
    EXPECT_EQ(TraceBefore(ReadFile(dir.path / "t4.trace"), frame + 1), TraceBefore(t1, frame + 1));
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 540);
    EXPECT_EQ(h, 960);
    stbi_image_free(pixels);
}

}  // namespace
#endif  // SKYLATCH_HAS_DESKTOP
