// The headless runner from the outside: bad input exits 2 with a message naming file, place and
// problem; runs are reproducible.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include "app/runner.h"
#include "engine/core/file_read.h"
#include "engine/scenefile/scene_source.h"
#include "tests/app/run_process.h"

using skylatch::testing::ReadFile;
using skylatch::testing::RunSkylatch;
using skylatch::testing::TempDir;
using skylatch::testing::WriteFile;

namespace {
// A scene the runner can load without the game: a camera and a button whose binding hides a panel.
const char* kTinyScene = R"({
  "name": "Tiny",
  "objects": [
    {"name": "Camera", "tag": "MainCamera", "position": [0, 0, -10], "components": ["Camera"]},
    {"name": "Panel"},
    {"name": "Go", "components": [{"type": "Button", "fields": {"onClick": [{"target": "Panel", "setActive": false}]}}]}
  ]
})";
}  // namespace

// Each row breaks one thing and leaves the other inputs good, so the message can only come from
// the fault meant. Places count lines and columns from 1, and a fault in the structure also names
// its path within the JSON.
TEST(Runner, BadInputExitsTwoWithFileLinePathAndProblem) {
    TempDir dir;
    WriteFile(dir.path / "tiny.json", kTinyScene);
    // The unknown component stands on the third line. Only the line is checked for it, not the
    // column.
    WriteFile(dir.path / "bad.json", "{\n  \"name\": \"Bad\",\n  \"objects\": [{\"name\": \"A\", \"components\": [\"NoSuchThing\"]}]\n}\n");
    WriteFile(dir.path / "script.json", "{\"steps\": [\n  {\"frame\": 3, \"press\": \"Go\"},\n  {\"frame\": 4, \"jump\": true}\n]}\n");
    WriteFile(dir.path / "broken.json", "{\"steps\": [\n  {\"frame\": 3,, }\n]}\n");
    struct Case {
        std::string args, message;
    } cases[] = {
        {"run --frames 0", "--frames takes a whole number from 1"},
        {"run --bogus", "unknown option '--bogus'"},
        {"run --scene '" + (dir.path / "bad.json").string() + "' --frames 1",
         (dir.path / "bad.json").string() + ":3:"},
        {"run --scene '" + (dir.path / "tiny.json").string() + "' --script '" + (dir.path / "script.json").string() + "'",
         (dir.path / "script.json").string() + ":3:16: steps[1].jump: unknown action 'jump'"},
        {"run --scene '" + (dir.path / "tiny.json").string() + "' --script '" + (dir.path / "broken.json").string() + "'",
         (dir.path / "broken.json").string() + ":2:15: $:"},
        {"run --frames 1 --scene '" + (dir.path / "missing.json").string() + "'",
         "cannot open " + (dir.path / "missing.json").string() + ": it does not exist"},
    };
    for (const Case& c : cases) {
        auto r = RunSkylatch(c.args, dir.path);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST(Runner, CommandLineSaysWhatItTakes) {
    TempDir dir;
    // Help and version that were asked for go to stdout with exit code 0, while misuse goes to
    // stderr with 2. Where an expected message has a line break right after the quoted option, it
    // also proves that no suggestion follows: --xyzzy resembles nothing, and --record belongs to
    // the other command.
    struct Case {
        std::string args;
        int exitCode;
        std::string out, err;
    } cases[] = {
        {"", 2, "", "usage: skylatch run"},
        {"-h", 0, "usage: skylatch run", ""},
        {"--version", 0, "skylatch " SKYLATCH_VERSION, ""},
        {"launch", 2, "", "unknown command 'launch'"},
        {"run", 2, "", "nothing to run: give --autopilot, --script FILE or --frames N"},
        {"run --levle 3", 2, "", "unknown option '--levle'; did you mean '--levels'?"},
        {"run --autopliot", 2, "", "did you mean '--autopilot'?"},
        {"run --xyzzy", 2, "", "unknown option '--xyzzy'\n"},
        {"run --levels 2 --frames 5", 2, "", "--levels counts the autopilot's levels: it needs --autopilot"},
        // One table of options serves both commands: each suggests its own.
        {"play --recrod r.rec", 2, "", "skylatch play: unknown option '--recrod'; did you mean '--record'?\nusage: skylatch play"},
        {"play --no-focus-paus", 2, "", "did you mean '--no-focus-pause'?"},
        {"run --screenshot-a 3 x.png", 2, "", "did you mean '--screenshot-at'?"},
        {"run --record r.rec", 2, "", "unknown option '--record'\nusage: skylatch run"},
        {"play --help", 0, "  --record FILE ", ""},
        {"run --help", 0, "  --screenshot-at F FILE ", ""},
    };
    for (const Case& c : cases) {
        auto r = RunSkylatch(c.args, dir.path);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        // Both streams are searched for a part of the text, so the usage can grow without touching
        // this table.
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST(Runner, ScriptedRunTracesPressesAndEndsAfterTheLastStep) {
    TempDir dir;
    WriteFile(dir.path / "tiny.json", kTinyScene);
    // The press in frame 2 runs the button's binding, which hides the panel, and the inspection in
    // frame 3 has to see that. The last press names an object that the scene does not have.
    WriteFile(dir.path / "script.json",
              R"({"steps": [{"frame": 2, "press": "Go"}, {"frame": 3, "inspect": ["Panel"]}, {"frame": 4, "press": "Nobody"}]})");
    std::string args = "run --scene '" + (dir.path / "tiny.json").string() + "' --script '" + (dir.path / "script.json").string() +
                       "' --settings '" + (dir.path / "s/settings.json").string() + "' --trace -";
    auto r = RunSkylatch(args, dir.path);
    // The press on a missing object leaves an error line in the trace but does not fail the run,
    // so the exit code is still 0.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(R"({"frame":2,"type":"active","active":false,"object":"Panel"})"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("type":"inspect","active":false,"active_in_hierarchy":false)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("type":"error")"), std::string::npos) << r.out;
    // The last step is due before frame 4, and the run ends one frame later, at 5, so the effects
    // of that step can still show in the trace.
    EXPECT_NE(r.out.find(R"({"frame":5,"type":"end","frames":5,"reason":"script"})"), std::string::npos) << r.out;
    // The same run again gives the same trace, byte for byte.
    auto again = RunSkylatch(args, dir.path);
    EXPECT_EQ(again.out, r.out);
}

TEST(Runner, NumbersThatDoNotFitAreRefusedNotWrapped) {
    TempDir dir;
    WriteFile(dir.path / "tiny.json", kTinyScene);
    const std::string scene = " --scene '" + (dir.path / "tiny.json").string() + "'";
    auto script = [&](const std::string& frame) {
        WriteFile(dir.path / "s.json", "{\"steps\": [{\"frame\": " + frame + ", \"press\": \"Go\"}]}");
        return scene + " --script '" + (dir.path / "s.json").string() + "'";
    };
    // Some numbers are chosen to look valid once wrapped: 18446744073709551617 is 2^64 + 1 and
    // would become 1, and 4294967312 is 2^32 + 16 and would become 16, the smallest screen side.
    // 3000000000 is beyond a signed 32-bit integer. The leading space and the plus sign are forms
    // that strtol and its relatives would let through.
    struct Case {
        std::string args, message;
    } cases[] = {
        {"run --autopilot --levels 3000000000", "--levels takes a whole number from 1 to 10000, got '3000000000'"},
        {"run --levels -1", "--levels takes a whole number from 1"},
        {"run --frames 18446744073709551617", "--frames takes a whole number from 1 to 100000000"},
        {"run --frames ' 5'", "got ' 5'"},
        {"run --frames +5", "got '+5'"},
        {"run --seed 99999999999999999999", "--seed takes a whole number"},
        {"run --screen 3000000000x100", "--screen takes a whole number from 16 to 16384, got '3000000000'"},
        {"run --screen 100x4294967312", "got '4294967312'"},
        {"run" + script("1000000000000000000"), "steps[0].frame: expected \"frame\": a whole number from 1 to 100000000"},
        {"run" + script("18446744073709551615"), "steps[0].frame: expected \"frame\""},
        {"run" + script("0"), "steps[0].frame: expected \"frame\""},
    };
    for (const Case& c : cases) {
        auto r = RunSkylatch(c.args, dir.path);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST(Runner, AnAutopilotShortOfItsLevelsExitsOneSayingWhatItReached) {
    TempDir dir;
    WriteFile(dir.path / "tiny.json", kTinyScene);
    // Both cases are given a settings file inside the temp folder, so the outcome does not depend
    // on settings kept elsewhere on the machine.
    const std::string settings = " --settings '" + (dir.path / "s/settings.json").string() + "'";
    // The first case does not give --levels, and its message shows the default goal of 1. Here the
    // input is fine and the goal is missed, so the exit code is 1; 2 is kept for bad input.
    struct Case {
        std::string args, message;
    } cases[] = {
        // A scene without a start button: the autopilot cannot play it and reaches its frame cap.
        {"run --autopilot --frames 20 --scene '" + (dir.path / "tiny.json").string() + "'", "completed 0 of 1 levels in 20 frames"},
        // The game, with a frame cap shorter than a level.
        {"run --autopilot --levels 2 --frames 30", "completed 0 of 2 levels in 30 frames"},
    };
    for (const Case& c : cases) {
        auto r = RunSkylatch(c.args + settings, dir.path);
        EXPECT_EQ(r.exitCode, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST(Runner, ATraceNamingAnInputIsRefusedAndTheInputKept) {
    TempDir dir;
    WriteFile(dir.path / "tiny.json", kTinyScene);
    const std::string script = R"({"steps": [{"frame": 1, "press": "Go"}]})";
    WriteFile(dir.path / "script.json", script);
    // This also creates the folder s, which the link below and the path with two dots in the last
    // case go through.
    WriteFile(dir.path / "s/settings.json", "{\"LevelCounter\": 4}\n");
    std::filesystem::create_symlink(dir.path / "s/settings.json", dir.path / "link.json");
    // Ends in the option and a space; the loop adds each trace path in quotes.
    const std::string base = "run --scene '" + (dir.path / "tiny.json").string() + "' --script '" +
                             (dir.path / "script.json").string() + "' --settings '" + (dir.path / "s/settings.json").string() +
                             "' --trace ";
    // Only the first row spells the path as the option for that input does. The others reach the
    // same file through a dot, a symbolic link and a step up and back, so comparing the paths as
    // text would not catch them.
    struct Case {
        std::string trace, what;
    } cases[] = {
        {(dir.path / "tiny.json").string(), "scene"},
        {(dir.path / "." / "script.json").string(), "script"},  // another spelling of the same file
        {(dir.path / "link.json").string(), "settings"},        // a link to it
        {(dir.path / "s/../s/settings.json").string(), "settings"},
    };
    for (const Case& c : cases) {
        auto r = RunSkylatch(base + "'" + c.trace + "'", dir.path);
        EXPECT_EQ(r.exitCode, 2) << c.trace;
        EXPECT_NE(r.err.find("is the " + c.what + " file"), std::string::npos) << c.trace << "\n" << r.err;
    }
    // Exit code and message alone would not prove the files were spared, since opening one for
    // writing would already have emptied it. The contents are therefore compared after all the
    // runs.
    EXPECT_EQ(ReadFile(dir.path / "tiny.json"), kTinyScene);
    EXPECT_EQ(ReadFile(dir.path / "script.json"), script);
    EXPECT_EQ(ReadFile(dir.path / "s/settings.json"), "{\"LevelCounter\": 4}\n");
}

TEST(Runner, LinesOfAScriptStepCarryTheFrameTheStepRunsBefore) {
    TempDir dir;
    WriteFile(dir.path / "tiny.json", kTinyScene);
    // The steps leave frame 2 without one, so a line that carried the frame finished last instead
    // of the one about to run would show 0 and 2 in place of 1 and 3.
    WriteFile(dir.path / "script.json", R"({"steps": [{"frame": 1, "inspect": ["Panel"]}, {"frame": 3, "press": "Nobody"}]})");
    auto r = RunSkylatch("run --scene '" + (dir.path / "tiny.json").string() + "' --script '" + (dir.path / "script.json").string() +
                             "' --settings '" + (dir.path / "s/settings.json").string() + "' --trace -",
                         dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The scene line is written before the first frame runs, hence frame 0.
    EXPECT_NE(r.out.find(R"({"frame":0,"type":"scene")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"({"frame":1,"type":"inspect")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"({"frame":3,"type":"error")"), std::string::npos) << r.out;
}

TEST(Runner, InputsThatAreNoRegularFilesOrTooLargeAreRefusedWithoutBlocking) {
    TempDir dir;
    WriteFile(dir.path / "tiny.json", kTinyScene);
    // Nothing ever writes to this FIFO, so a plain open for reading would wait forever and the
    // test would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.path / "folder");
    // The spaces alone reach the limit and the two braces pass it, 4194306 bytes in all. The text
    // is still valid JSON, so only the size can be the reason it is refused.
    WriteFile(dir.path / "huge.json", std::string(skylatch::kMaxSceneFileBytes, ' ') + "{}");
    const std::string tiny = " --scene '" + (dir.path / "tiny.json").string() + "'";
    const std::string fifo = (dir.path / "fifo").string(), folder = (dir.path / "folder").string();
    // A scene, a script and settings are each tried, since each is opened for its own option. The
    // zero device opens at once but never reaches an end, so it has to be refused by its kind and
    // not by reading it.
    struct Case {
        std::string args, message;
    } cases[] = {
        {"run --frames 2 --scene '" + fifo + "'", "cannot open " + fifo + ": it is a FIFO, not a regular file"},
        {"run --frames 2 --scene '" + folder + "'", "it is a folder, not a regular file"},
        {"run --frames 2 --scene /dev/zero", "it is a character device, not a regular file"},
        {"run --frames 2 --scene '" + (dir.path / "huge.json").string() + "'", "it is larger than the limit of 4194304 bytes"},
        {"run" + tiny + " --script '" + fifo + "'", "cannot open " + fifo + ": it is a FIFO, not a regular file"},
        {"run" + tiny + " --frames 2 --settings '" + fifo + "'", fifo + " is a FIFO, not a regular file"},
        {"run" + tiny + " --frames 2 --settings '" + folder + "'", folder + " is a folder, not a regular file"},
    };
    for (const Case& c : cases) {
        auto r = RunSkylatch(c.args, dir.path);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // The settings path is a place the runner could also write to. The FIFO and the empty folder
    // must still be there, neither replaced by a file nor filled.
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path / "fifo"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path / "folder"));
}

TEST(Runner, AHeadlessRunNeverTouchesThePlayersStore) {
    TempDir dir;
    const auto data = dir.path / "data";
    // The stored level 3 is there to be noticed: a run that read this store would not start at
    // level 1, as is checked below.
    WriteFile(data / "settings.json", "{\"LevelCounter\": 3, \"LevelManager\": 2}\n");
    ::setenv("SKYLATCH_DATA_DIR", data.c_str(), 1);
    // No --settings is given, so the runner has to choose a store itself while the environment,
    // inherited by the child, points at the player's folder.
    auto r = RunSkylatch("run --autopilot --levels 1", dir.path);
    ::unsetenv("SKYLATCH_DATA_DIR");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("a scratch store"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Level 1: landed after"), std::string::npos) << "a first launch plays level 1\n" << r.out;
    // Compared byte for byte, so a rewrite with the same values but another layout would fail as
    // well.
    EXPECT_EQ(ReadFile(data / "settings.json"), "{\"LevelCounter\": 3, \"LevelManager\": 2}\n");
    EXPECT_FALSE(std::filesystem::exists(data / "analytics.jsonl"));
}

TEST(Runner, BothEntryPointsMapWhatTheirBodyThrowsToTheDocumentedExitCode) {
    // `skylatch run` and `skylatch play` run their whole body through ExitCodeOf.
    using skylatch::app::ExitCodeOf;
    struct Case {
        const char* name;
        // A lambda that only throws would be deduced to return void and would not convert to this
        // type, so the throwing bodies below state int as their result.
        std::function<int()> body;
        // The first case returns 1 on purpose: the value of the body has to pass through
        // unchanged, with nothing printed. Among the faults, only an option error is followed by
        // the usage text, and only the system error gives 1 instead of 2.
        int exitCode;
        std::string err;
    } cases[] = {
        {"no fault", [] { return 1; }, 1, ""},
        {"option", []() -> int { throw skylatch::app::OptionError("unknown option '--x'"); }, 2,
         "skylatch play: unknown option '--x'\nUSAGE\n"},
        {"bad input", []() -> int { throw skylatch::app::UsageError("--trace t is the scene file t"); }, 2,
         "skylatch play: --trace t is the scene file t\n"},
        {"scene file", []() -> int { throw skylatch::SceneFileError("s.json", "it does not exist"); }, 2,
         "skylatch play: cannot open s.json: it does not exist\n"},
        {"run time", []() -> int { throw std::system_error(ENOSPC, std::generic_category(), "scratch"); }, 1,
         "skylatch play: scratch: No space left on device\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // Runs in this process and not through the binary, so each kind of exception can be thrown
        // at will. The first argument becomes part of the prefix of each message.
        EXPECT_EQ(ExitCodeOf("play", "USAGE\n", c.body), c.exitCode) << c.name;
        // Reading the text also ends the capture. GoogleTest allows one capture of stderr at a
        // time, so each pass of the loop has to reach this line before the next one starts.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.name;
    }
}
