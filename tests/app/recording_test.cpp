// Recordings replayed by the headless runner: the recorded pointer reaches the game's buttons,
// the recording's seed, screen and settings are adopted, and recordings that cannot replay the
// play they name are refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "app/recording.h"
#include "app/runner.h"
#include "engine/core/file_read.h"
#include "tests/app/run_process.h"

using skylatch::testing::ReadFile;
using skylatch::testing::RunSkylatch;
using skylatch::testing::TempDir;
using skylatch::testing::TraceBefore;
using skylatch::testing::WriteFile;

namespace {

// Hashes the scene file as it is on disk now, so the recordings built here go on matching when the
// game scene is edited.
std::string GameSceneHash() {
    char hex[17];
    const std::string bytes = skylatch::ReadRegularFile(skylatch::app::DefaultScenePath(), skylatch::kMaxSceneFileBytes).bytes;
    // Zero padding keeps the hash at exactly 16 digits, which with the terminator fills the
    // buffer. The refusal test relies on that width when it overwrites 16 characters of the
    // header.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(skylatch::app::ContentHash(bytes)));
    return hex;
}

/// A recording of the game scene: 60 frames of uneven real time, with a tap on the start button
/// (at 270, 700 on the 540 x 960 screen) in frames 35 and 36.
std::string Recording(const std::string& headerExtra = "", const std::string& version = "1") {
    // The extra text goes in just before the closing brace of the header, so it must start with a
    // comma. It may repeat a key that is already there, which is how the duplicate seed case is
    // made. The version is pasted in as raw JSON text.
    std::string text = "{\"recording\":" + version + ",\"scene\":\"game.json\",\"scene_hash\":\"" + GameSceneHash() +
                       "\",\"screen\":[540,960],\"seed\":3,\"settings\":null" + headerExtra + "}\n";
    for (int f = 1; f <= 60; ++f) {
        text += "{\"frame\":" + std::to_string(f) + ",\"seconds\":" + (f % 3 ? "0.0331" : "0.0412");
        if (f == 35) text += ",\"pointer\":[[\"move\",270,700],[\"down\",270,700]]";
        if (f == 36) text += ",\"pointer\":[[\"up\",271,701]]";
        if (f == 50) text += ",\"keys\":[1,0]";
        text += "}\n";
    }
    return text + "{\"end\":{\"frames\":60,\"reason\":\"closed\"}}\n";
}

// Builds the arguments for RunSkylatch, with the trace sent to stdout so that a test finds it in
// the result's out. The settings path lies in a data folder that this helper does not make: a test
// that wants settings to be there first writes them itself.
std::string Replay(const TempDir& dir, const std::string& file, const std::string& extra = "") {
    return "run --script '" + (dir.path / file).string() + "' --settings '" + (dir.path / "data/settings.json").string() +
           "' --trace - " + extra;
}

}  // namespace

TEST(Recording, ReplayTapsThroughTheButtonsAndEndsAsThePlayDid) {
    TempDir dir;
    WriteFile(dir.path / "r.rec", Recording());
    auto r = RunSkylatch(Replay(dir, "r.rec"), dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The pointer goes down in frame 35 and comes up one pixel away in frame 36, so the level has
    // to start in frame 36, the frame of the release.
    EXPECT_NE(r.out.find("{\"frame\":36,\"type\":\"analytics\",\"event\":\"level_started\",\"level\":1,\"score\":0}"), std::string::npos)
        << "the release over the start button presses it\n" << r.out;
    EXPECT_NE(r.out.find("{\"frame\":60,\"type\":\"end\",\"frames\":60,\"reason\":\"closed\"}\n"), std::string::npos) << r.out;
    // Both runs name the same settings path, so whatever the first one leaves there must not
    // change the trace of the second.
    EXPECT_EQ(RunSkylatch(Replay(dir, "r.rec"), dir.path).out, r.out) << "a replay is reproducible";

}

TEST(Recording, ACutOffLastLineIsLeftOutWithAWarning) {
    TempDir dir;
    const std::string whole = Recording();
    // Cut inside frame 41's line: the replay runs the 40 whole frames before it.
    const size_t cut = whole.find("{\"frame\":41,") + 12;
    WriteFile(dir.path / "cut.rec", whole.substr(0, cut));
    auto r = RunSkylatch(Replay(dir, "cut.rec"), dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("cut.rec:42: the last line is cut off; it is left out and the replay ends after frame 40"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("{\"frame\":40,\"type\":\"end\",\"frames\":40,\"reason\":\"recording\"}"), std::string::npos) << r.out;

    WriteFile(dir.path / "whole.rec", whole);
    // The first replay was given a settings path in this folder. Removing it lets the whole
    // recording start as the cut one did, without a settings file, so the two traces can be
    // compared.
    std::filesystem::remove_all(dir.path / "data");
    const std::string full = RunSkylatch(Replay(dir, "whole.rec"), dir.path).out;
    EXPECT_EQ(TraceBefore(full, 41), TraceBefore(r.out, 41)) << "the frames before the cut trace as in the whole recording";
    // Guards the comparison above against two traces that agree only because nothing happened: the
    // tap in frame 36 has to be among the frames compared.
    EXPECT_NE(TraceBefore(full, 41).find("level_started"), std::string::npos);
}

TEST(Recording, RefusedWithExitTwoAndTheReason) {
    TempDir dir;
    const std::string good = Recording();
    auto withLine = [&](const std::string& extra) { return good.substr(0, good.find("{\"end\"")) + extra; };
    std::string otherScene = good;
    // The replacement has the same 16 digits of length, so the header stays well formed and only
    // the comparison of hashes can refuse it.
    otherScene.replace(otherScene.find(GameSceneHash()), 16, "0123456789abcdef");
    std::string gap = good;
    gap.erase(gap.find("{\"frame\":3,"), gap.find("{\"frame\":4,") - gap.find("{\"frame\":3,"));
    // Each case is a recording's text, extra options for the command line, and a part of the
    // message expected on stderr. The oversized command adds up as follows: 11 characters open the
    // script, 4194304 spaces follow and one brace closes it, 4194316 bytes in all. The size is
    // counted after the JSON escapes are undone.
    struct Case {
        std::string name, text, extra, message;
    } cases[] = {
        {"version", Recording("", "2"), "", "r.rec:1: a recording of format version 2; this build reads version 1"},
        {"scene", otherScene, "", "was played on another scene (game.json 0123456789abcdef)"},
        {"screen", good, "--screen 400x800", "was played on a screen of 540x960, not 400x800"},
        {"seed", good, "--seed 5", "was played with seed 3, not 5"},
        {"gap", gap, "", "r.rec:4: expected \"frame\": 3 (frames follow one another from 1)"},
        {"garbage", withLine("{\"frame\":61,\"seconds\":0.03}\nnot json\n"), "", "r.rec:63: not a JSON line"},
        {"after the end", good + "{\"frame\":61,\"seconds\":0.03}\n", "", "r.rec:63: nothing may follow the \"end\" line"},
        {"end count", withLine("{\"end\":{\"frames\":59,\"reason\":\"closed\"}}\n"), "", "the end names 59 frames, the recording holds 60"},
        {"seconds", withLine("{\"frame\":61,\"seconds\":-1}\n"), "", "r.rec:62: \"seconds\" is a number from 0 to 1"},
        {"pointer", withLine("{\"frame\":61,\"seconds\":0.03,\"pointer\":[[\"hover\",1,2]]}\n"), "", "unknown pointer event 'hover'"},
        {"command", withLine("{\"frame\":61,\"seconds\":0.03,\"commands\":[\"{\\\"steps\\\": 3}\"]}\n"), "", "r.rec:62:1:1: $: expected \"steps\""},
        {"header", "{\"recording\":1,\"seed\":1}\n", "", "r.rec:1: the header names \"scene_hash\", \"seed\" and \"screen\""},
        {"header cut off", good.substr(0, good.find('\n')), "", "r.rec:1: the header line is cut off"},
        // Duplicate keys, refused as scripts and scenes refuse them (a reader would keep one).
        {"duplicate in a frame", withLine("{\"frame\":61,\"seconds\":0.03,\"keys\":[1,0],\"keys\":[0,0]}\n"), "",
         "r.rec:62: duplicate key 'keys'"},
        {"duplicate in the header", Recording(",\"seed\":4"), "", "r.rec:1: duplicate key 'seed'"},
        {"duplicate in the end", withLine("{\"end\":{\"frames\":60,\"reason\":\"a\",\"reason\":\"b\"}}\n"), "",
         "r.rec:62: duplicate key 'reason' in the end"},
        {"duplicate in a command", withLine("{\"frame\":61,\"seconds\":0.03,\"commands\":[\"{\\\"steps\\\":[],\\\"steps\\\":[]}\"]}\n"), "",
         "r.rec:62:1:"},
        // A command holds a script: past the script limit it is refused like a script file.
        {"command past the script limit",
         withLine("{\"frame\":61,\"seconds\":0.03,\"commands\":[\"{\\\"steps\\\":[]" + std::string(skylatch::kMaxScriptFileBytes, ' ') + "}\"]}\n"),
         "", "r.rec:62: a script of 4194316 bytes, larger than the limit of 4194304 bytes"},
        {"screen below the smallest", withLine("{\"frame\":61,\"seconds\":0.03,\"screen\":[10,10]}\n"), "",
         "r.rec:62: \"screen\" is [width, height], each from 16 to 16384"},
        {"pointer event of two parts", withLine("{\"frame\":61,\"seconds\":0.03,\"pointer\":[[\"up\",1]]}\n"), "",
         "r.rec:62: a pointer event is"},
        {"a nested value where a number goes", withLine("{\"frame\":61,\"seconds\":[0.03]}\n"), "",
         "r.rec:62: \"seconds\" is a number from 0 to 1"},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, so the messages can all name r.rec.
        WriteFile(dir.path / "r.rec", c.text);
        auto r = RunSkylatch(Replay(dir, "r.rec", c.extra), dir.path);
        EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        // An empty stdout shows that the refusal comes before the first trace line. For the faults
        // behind frame 60 this means that the recording is checked to its end before a frame is
        // traced.
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST(Recording, TheReplayStartsFromTheRecordedSettings) {
    TempDir dir;
    // The header carries the settings as a JSON string that itself holds JSON, not as a nested
    // object. That is why this text goes through dump below, which adds the outer quotes and
    // escapes the inner ones.
    const std::string stored = "{\"IsMute\":1,\"LevelCounter\":3}";
    // The 15 characters replaced are the settings key with its colon and null. The position comes
    // from a second call of Recording, which is sound because equal arguments build equal text.
    WriteFile(dir.path / "r.rec", Recording("").replace(Recording().find("\"settings\":null"), 15,
                                                       "\"settings\":" + nlohmann::json(stored).dump()));
    auto r = RunSkylatch(Replay(dir, "r.rec"), dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The level can only come from the recorded LevelCounter of 3: the folder is fresh and has no
    // settings file yet.
    EXPECT_NE(r.out.find("\"event\":\"level_started\",\"level\":3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"active\":true,\"object\":\"StartScreen/SoundOffButton\""), std::string::npos) << "muted, as recorded";

    // A settings file that is there already and differs is used, with a warning.
    WriteFile(dir.path / "data/settings.json", "{\"IsMute\":0}");
    auto again = RunSkylatch(Replay(dir, "r.rec"), dir.path);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.err.find("the settings file differs from the one"), std::string::npos) << again.err;
    // The file says not muted and the recording says muted, so the sound-on button in the trace
    // shows which of the two was used.
    EXPECT_NE(again.out.find("StartScreen/SoundOnButton"), std::string::npos);
}

TEST(Recording, AReplayWhoseScratchFolderCannotBeMadeExitsOneWithTheReason) {
    // Without --settings a replay starts from the recorded settings in a scratch folder under the
    // temporary folder; a temporary folder that is not there is a fault of the run, not a crash,
    // and an empty TMPDIR counts as unset (/tmp).
    TempDir dir;
    WriteFile(dir.path / "r.rec", Recording());
    const char* tmpdir = std::getenv("TMPDIR");
    // A copy is needed because setenv and unsetenv may invalidate the pointer that getenv
    // returned. After the first change the pointer only tells whether the variable was set at all,
    // and must not be read through.
    const std::string saved = tmpdir ? tmpdir : "";
    struct Case {
        std::string tmpdir;
        int exitCode;
        std::string err;
    } cases[] = {
        {(dir.path / "missing").string(), 1, "skylatch run: cannot make a scratch folder in " + (dir.path / "missing").string() + ": No such file"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        // The Replay helper is not used here because it always adds --settings, and with that
        // option the replay would not start from a scratch folder.
        auto r = RunSkylatch("run --script '" + (dir.path / "r.rec").string() + "' --trace -", dir.path);
        // Restored right after the child has ended and before the checks, so later tests in this
        // process find the variable as it was, unset included.
        tmpdir ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.tmpdir << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST(Recording, WhatTheRecorderWritesTheReplayReadsBack) {
    // A window shrunk to nothing (the smallest screen is written), the screen and the keys
    // changed more than once between two frames (a pause), and two commands before one frame:
    // the replay reads one screen, the keys as they ended, and both commands in order.
    using skylatch::app::ScreenSide;
    TempDir dir;
    skylatch::app::RunOptions options;
    options.scene = skylatch::app::DefaultScenePath();
    options.seed = 9;
    const std::string path = (dir.path / "r.rec").string();
    {
        // The block around the recorder ends its life before the file is loaded below. The sides
        // of 10 and 0 are both raised to 16 by ScreenSide, and the reader accepts nothing smaller
        // in a recording.
        skylatch::app::Recorder recorder(skylatch::app::OpenOutput(path, "recording"), path, options, (dir.path / "none.json").string(), ScreenSide(10), ScreenSide(0));
        // This call and those that follow, up to the first Frame, are gathered into the line of
        // frame 1. For the screen and the keys the last value counts; pointer events and commands
        // are each kept.
        recorder.Pointer(skylatch::PointerEvent::Kind::Down, 5, 6);
        recorder.Screen(ScreenSide(3), ScreenSide(3));
        recorder.Screen(ScreenSide(540), ScreenSide(960));
        recorder.Keys(1, 0);
        recorder.Keys(0, -1);
        recorder.Command(R"({"steps": [{"frame": 1, "joystick": [0, 1]}]})");
        recorder.Command(R"({"steps": [{"frame": 1, "press": "StartButton"}]})");
        recorder.Frame(1, 0.0333);
        // The same keys and the same screen as before, so frame 2 has nothing to record but its
        // time.
        recorder.Keys(0, -1);
        recorder.Screen(ScreenSide(540), ScreenSide(960));
        recorder.Frame(2, 0.0334);
        recorder.Close(2, "closed");
    }
    // The same loader reads scripts and recordings. The recording member is set only for the
    // latter, so it is asserted before the header's values are read through it.
    const skylatch::app::Script script = skylatch::app::LoadScript(path);
    ASSERT_TRUE(script.recording);
    // The header keeps the size the recorder was opened with. The change to 540 x 960 belongs to
    // frame 1 and must not alter it.
    EXPECT_EQ(script.recording->screenWidth, 16);
    EXPECT_EQ(script.recording->screenHeight, 16);
    ASSERT_EQ(script.frames.size(), 2u);
    const auto& first = script.frames[0];
    EXPECT_EQ(first.pointer.size(), 1u);
    EXPECT_EQ(first.screenWidth, 540);
    EXPECT_TRUE(first.keys);
    EXPECT_EQ(first.keyV, -1);
    ASSERT_EQ(first.commands.size(), 2u);
    EXPECT_EQ(first.commands[0].kind, skylatch::app::ScriptStep::Kind::Joystick);
    EXPECT_EQ(first.commands[1].object, "StartButton");
    // A width of 0 in a frame means no change of screen. It cannot be mistaken for a real size,
    // since a recorded side is at least 16.
    EXPECT_EQ(script.frames[1].screenWidth, 0) << "unchanged screens and keys are not written again";
    EXPECT_FALSE(script.frames[1].keys);
    // The file also goes through the real binary, which compares the scene hash, so the recorder
    // and the replay have to agree on how that hash is made.
    auto r = RunSkylatch(Replay(dir, "r.rec"), dir.path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(Recording, PauseStepsOfOneFrameAddUp) {
    const auto script = skylatch::app::ParseScript(
        R"({"steps": [{"frame": 5, "pause": 3}, {"frame": 5, "press": "A"}, {"frame": 5, "pause": 2}, {"frame": 6, "pause": 1}]})", "s.json");
    // Four steps become three: the pauses of 3 and 2 at frame 5 merge into the first of them,
    // giving 5, although a press stands between them. The pause at frame 6 belongs to another
    // frame and stays apart.
    ASSERT_EQ(script.steps.size(), 3u);
    EXPECT_EQ(script.steps[0].pauseFrames, 5);
    EXPECT_EQ(script.steps[1].object, "A");
    EXPECT_EQ(script.steps[2].pauseFrames, 1);
    // The place named is the index in the source text, 3, and not the position after merging, 2,
    // so a message points at the step the author of the script wrote.
    EXPECT_EQ(script.steps[2].Where(), "s.json: steps[3]");
}

#if SKYLATCH_COUNTS_HEAP
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the child the
// environment of the test.
extern char** environ;

namespace {
/// Peak resident kilobytes of `skylatch run --script FILE --frames 1`.
long PeakKilobytesOfAReplay(const std::string& file) {
    // An argv takes pointers to mutable characters, so the fixed words are local strings that
    // outlive the spawn call. The binary is started directly and not through a shell, so the
    // memory measured is that of skylatch itself.
    std::string binary = SKYLATCH_BINARY, run = "run", script = "--script", frames = "--frames", one = "1";
    char* argv[] = {binary.data(), run.data(), script.data(), const_cast<char*>(file.c_str()), frames.data(), one.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    // Unlike a total over all children, wait4 reports the usage of this one child, so a large
    // replay cannot raise the figure of another. A child that fails or is killed gives -1, which
    // the callers' checks for a positive value catch; its peak would say nothing about a full
    // replay.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}
}  // namespace

TEST(Recording, AReplayHoldsASmallMultipleOfItsFile) {
    // 16 MiB recordings of the three shapes that cost the most: one frame line of pointer events
    // (its JSON document alone was 11 bytes a byte), many short frames, and commands of short steps.
    const std::string header = Recording().substr(0, Recording().find('\n') + 1);
    const size_t size = 16u << 20;
    // The first event is written here without a comma, and the loop adds the others with one in
    // front, until this single line alone brings the file to 16 MiB.
    std::string events = header + "{\"frame\":1,\"seconds\":0.03,\"pointer\":[[\"up\",1,2]";
    while (events.size() < size) events += ",[\"up\",1,2]";
    events += "]}\n{\"end\":{\"frames\":1,\"reason\":\"closed\"}}\n";
    std::string frames = header;
    // Frame numbers have to follow one another from 1, so the counter is raised before each use.
    int n = 0;
    while (frames.size() < size) frames += "{\"frame\":" + std::to_string(++n) + ",\"seconds\":0}\n";
    // The quotes carry a backslash in the file because this script sits inside a JSON string of
    // the frame line. With 1001 steps of about 30 bytes a command is some 30 KB, far below the
    // script limit of 4194304 bytes, so size is no ground to refuse it.
    std::string steps = "{\\\"steps\\\":[{\\\"frame\\\":1,\\\"press\\\":\\\"A\\\"}";
    for (int i = 0; i < 1000; ++i) steps += ",{\\\"frame\\\":1,\\\"press\\\":\\\"A\\\"}";
    steps += "]}";
    std::string commands = header;
    int m = 0;
    while (commands.size() < size) commands += "{\"frame\":" + std::to_string(++m) + ",\"seconds\":0,\"commands\":[\"" + steps + "\"]}\n";
    TempDir dir;
    WriteFile(dir.path / "small.rec", Recording());
    // The small replay costs the program, its libraries and the scene. Subtracting it leaves
    // roughly what the large recording adds.
    const long base = PeakKilobytesOfAReplay((dir.path / "small.rec").string());
    ASSERT_GT(base, 0);
    for (const auto& [name, text] : {std::pair{"pointer events", events}, {"frames", frames}, {"commands", commands}}) {
        WriteFile(dir.path / "big.rec", text);
        const long peak = PeakKilobytesOfAReplay((dir.path / "big.rec").string());
        ASSERT_GT(peak, 0) << name;
        // Linux gives the peak in kilobytes, hence the factor 1024. For a 16 MiB file the limit is
        // about 96 MiB above the small replay.
        EXPECT_LT(static_cast<double>(peak - base) * 1024, 6.0 * static_cast<double>(text.size()))
            << name << ": " << peak - base << " KB more for " << text.size() << " bytes";
    }
}
#endif
