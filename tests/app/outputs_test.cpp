// The files a command writes, from the outside: an output that names an input is refused before
// anything is opened, an output never blocks, a write that fails is one line and exit code 1, a
// closed pipe ends the run as other tools end, signals end a session with its trace complete, and
// the option values that mean nothing are refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/recording.h"
#include "engine/settings/settings_store.h"
#include "tests/app/run_process.h"

using skylatch::testing::OnPath;
using skylatch::testing::ProcessResult;
using skylatch::testing::ReadFile;
using skylatch::testing::RunSkylatch;
using skylatch::testing::TempDir;
using skylatch::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

const char* kTinyScene = R"({
  "name": "Tiny",
  "objects": [
    {"name": "Camera", "tag": "MainCamera", "position": [0, 0, -10], "components": ["Camera"]},
    {"name": "Panel"}
  ]
})";

/// `script` under bash with $B the game and stderr captured; the exit code, or 128 + the signal
/// that ended bash's last command, as a shell shows it. On a busy machine xvfb-run now and then
/// fails on its own (exit 5 or 1, and a line of its own after the game's): not the game's doing,
/// so such a script runs once more.
ProcessResult Shell(const std::string& script, const fs::path& dir) {
    WriteFile(dir / "shell.sh", "B='" SKYLATCH_BINARY "'\ncd '" + dir.string() + "'\n" + script + "\n");
    const std::string err = (dir / "shell.err").string();
    ProcessResult r;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int status = std::system(("bash '" + (dir / "shell.sh").string() + "' 2>'" + err + "'").c_str());
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = ReadFile(err);
        if (r.err.find("xvfb-run: error:") == std::string::npos) break;
    }
    return r;
}

/// `script` under bash with $B the game, its standard output a pipe that nobody reads (whose
/// reading end was closed before it started), so that every write meets a closed pipe.
ProcessResult ShellIntoAClosedPipe(const std::string& script, const fs::path& dir) {
    WriteFile(dir / "shell.sh", "B='" SKYLATCH_BINARY "'\ncd '" + dir.string() + "'\n" + script + " 2>shell.err\n");
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    ::close(pipe[0]);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe[1], 1);
        ::execl("/bin/bash", "bash", (dir / "shell.sh").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[1]);
    int status = -1;
    ::waitpid(child, &status, 0);
    ProcessResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadFile(dir / "shell.err");
    return r;
}

/// A recording of `frames` frames on the tiny scene, without settings.
std::string TinyRecording(int frames) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, skylatch::app::ContentHash(kTinyScene));
    std::string text = std::string("{\"recording\":1,\"scene\":\"tiny.json\",\"scene_hash\":\"") + hash +
                       "\",\"screen\":[540,960],\"seed\":1,\"settings\":null}\n";
    for (int f = 1; f <= frames; ++f) text += "{\"frame\":" + std::to_string(f) + ",\"seconds\":0.0333}\n";
    return text + "{\"end\":{\"frames\":" + std::to_string(frames) + ",\"reason\":\"closed\"}}\n";
}

/// A virtual display for `play`, whose GL driver leaves allocations behind at exit that a leak
/// checker cannot attribute (see tests/platform/screenshot_test.cpp); the sound goes nowhere. The
/// X authority file lies in the script's folder, so xvfb-run makes no temporary folder of its own,
/// whose removal now and then failed on a busy machine.
const char* kWindow = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ALSOFT_DRIVERS=null xvfb-run -a -f \"$PWD/xauthority\" -s '-screen 0 540x960x24' ";

/// A folder of inputs: the tiny scene, a script, a recording, a settings file with its analytics.
struct Inputs {
    TempDir dir;
    std::string scene, script, recording, settings, analytics;
    Inputs() {
        scene = (dir.path / "tiny.json").string(), script = (dir.path / "script.json").string();
        recording = (dir.path / "r.rec").string(), settings = (dir.path / "s/settings.json").string();
        analytics = (dir.path / "s/analytics.jsonl").string();
        WriteFile(scene, kTinyScene);
        WriteFile(script, R"({"steps": [{"frame": 2, "inspect": ["Panel"]}]})");
        WriteFile(recording, TinyRecording(3));
        WriteFile(settings, "{\"LevelCounter\": 6}\n");
        WriteFile(analytics, "{\"event\":\"level_started\"}\n");
        ::setenv("SKYLATCH_DATA_DIR", (dir.path / "data").c_str(), 1);  // a person's play: never the real one
    }
    ~Inputs() { ::unsetenv("SKYLATCH_DATA_DIR"); }
    /// Every input is as it was, and the player's data folder was not made.
    void ExpectKept(const std::string& context) const {
        EXPECT_EQ(ReadFile(scene), kTinyScene) << context;
        EXPECT_EQ(ReadFile(script), R"({"steps": [{"frame": 2, "inspect": ["Panel"]}]})") << context;
        EXPECT_EQ(ReadFile(recording), TinyRecording(3)) << context;
        EXPECT_EQ(ReadFile(settings), "{\"LevelCounter\": 6}\n") << context;
        EXPECT_EQ(ReadFile(analytics), "{\"event\":\"level_started\"}\n") << context;
        EXPECT_FALSE(fs::exists(dir.path / "data")) << context;
    }
    std::string Q(const std::string& path) const { return "'" + path + "'"; }
};

}  // namespace

TEST(Outputs, AnOutputNamingAnInputIsRefusedBeforeAnythingIsOpened) {
    Inputs in;
    fs::create_symlink(in.settings, in.dir.path / "link.json");
    const std::string scene = " --scene " + in.Q(in.scene), settings = " --settings " + in.Q(in.settings);
    const std::string trace = (in.dir.path / "t.jsonl").string();
    struct Case {
        std::string args, message;
    } cases[] = {
        {"run --frames 2" + scene + settings + " --trace " + in.Q(in.scene), "--trace " + in.scene + " is the scene file"},
        {"run" + scene + " --script " + in.Q(in.script) + settings + " --trace " + in.Q(in.dir.path.string() + "/./script.json"),
         "is the script file"},
        {"run --frames 2" + scene + settings + " --trace " + in.Q(in.analytics), "is the analytics file"},
        // The screenshot of `run` and `play`, and the recording: all before a window opens.
        {"run" + scene + settings + " --screenshot-at 2 " + in.Q((in.dir.path / "link.json").string()),
         "--screenshot " + (in.dir.path / "link.json").string() + " is the settings file"},
        {"play" + scene + settings + " --screenshot " + in.Q(in.scene), "--screenshot " + in.scene + " is the scene file"},
        {"play" + scene + settings + " --record " + in.Q(in.settings), "--record " + in.settings + " is the settings file"},
        {"play" + scene + " --record " + in.Q(in.analytics) + settings, "is the analytics file"},
        {"play" + scene + " --script " + in.Q(in.recording) + " --screenshot " + in.Q(in.recording), "is the script file"},
        // The store writes its files too.
        {"run --frames 2" + scene + " --settings " + in.Q(in.scene), "--settings " + in.scene + " is the scene file"},
        {"run" + scene + " --script " + in.Q(in.script) + " --settings " + in.Q(in.script), "is the script file"},
        {"run --frames 2" + scene + " --settings " + in.Q(in.analytics), "is the analytics file"},
        // Two outputs on one file, also one not there yet.
        {"play" + scene + settings + " --trace " + in.Q(trace) + " --record " + in.Q(in.dir.path.string() + "/x/../t.jsonl"),
         "--trace " + trace + " and --record " + in.dir.path.string() + "/x/../t.jsonl name the same file\n"},
        {"run --frames 2" + scene + " --settings " + in.Q(trace) + " --trace " + in.Q(trace), "--trace " + trace + " is the settings file"},
    };
    for (const Case& c : cases) {
        auto r = RunSkylatch(c.args, in.dir.path);
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        in.ExpectKept(c.args);
        EXPECT_FALSE(fs::exists(trace)) << c.args;
    }
}

TEST(Outputs, AnOutputThatCannotBeWrittenIsOneLineAndExitOne) {
    Inputs in;
    const std::string run = "\"$B\" run --autopilot --levels 1";
    struct Case {
        std::string script, message;
        int exitCode;
    } cases[] = {
        {run + " --trace /dev/full >/dev/null", "skylatch run: /dev/full: the trace could not be written: No space left on device\n", 1},
        {run + " --trace - >/dev/full", "skylatch run: the standard output: the trace could not be written: No space left on device\n", 1},
        {run + " >/dev/full", "skylatch run: the standard output could not be written: No space left on device\n", 1},
        {run + " --trace - >&-", "skylatch run: the standard output: the trace could not be written: Bad file descriptor\n", 1},
        // A full disk: the file may not grow beyond 1 KiB.
        {"trap '' XFSZ; ulimit -f 1; " + run + " --trace t.jsonl >/dev/null", "skylatch run: t.jsonl: the trace could not be written: File too large\n", 1},
        // The window's outputs: the recording and the screenshot.
        {std::string(kWindow) + "\"$B\" play --no-focus-pause --frames 3 --scene tiny.json --settings s/settings.json --record /dev/full",
         "skylatch play: /dev/full: the recording could not be written; it ends here\n", 1},
        {std::string(kWindow) + "\"$B\" play --frames 2 --scene tiny.json --screenshot /dev/full >/dev/null",
         "skylatch play: /dev/full: the screenshot could not be written: No space left on device\n", 1},
    };
    const bool window = OnPath("xvfb-run");
    for (const Case& c : cases) {
        if (c.script.find("xvfb-run") != std::string::npos && !window) continue;
        auto r = Shell(c.script, in.dir.path);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.script << "\n" << r.err;
        EXPECT_EQ(r.err, c.message) << c.script;
    }
    in.ExpectKept("");
    // A closed pipe ends the run quietly, by SIGPIPE, as other tools do (a shell shows 141), and
    // a replay's scratch folder goes with it.
    fs::create_directories(in.dir.path / "tmp");
    for (const std::string& script : {run + " --trace -", run + " --levels 5", std::string("TMPDIR=\"$PWD/tmp\" \"$B\" run --scene tiny.json --script r.rec --trace -")}) {
        auto r = ShellIntoAClosedPipe(script, in.dir.path);
        EXPECT_EQ(r.exitCode, 128 + SIGPIPE) << script << "\n" << r.err;
        EXPECT_EQ(r.err, "") << script;
    }
    EXPECT_TRUE(fs::is_empty(in.dir.path / "tmp"));
    in.ExpectKept("");
}

TEST(Outputs, AFifoIsWrittenWhenItHasAReaderAndRefusedAtOnceWhenNot) {
    Inputs in;
    ASSERT_EQ(::mkfifo((in.dir.path / "fifo").c_str(), 0600), 0);
    const std::string tiny = " --scene tiny.json --settings s/settings.json ";
    struct Case {
        std::string script, message;
        int exitCode;
    } cases[] = {
        {"timeout 60 \"$B\" run --frames 2" + tiny + "--trace fifo", "skylatch run: fifo: cannot write the trace file: it is a FIFO that nobody reads\n", 2},
        {"timeout 60 \"$B\" play" + tiny + "--record fifo", "skylatch play: fifo: cannot write the recording: it is a FIFO that nobody reads\n", 2},
        {"timeout 60 \"$B\" run" + tiny + "--screenshot-at 2 fifo",
         "skylatch run: fifo: cannot write the screenshot: it is a FIFO that nobody reads\n", 2},
        {"timeout 60 \"$B\" run --frames 2" + tiny + "--trace s", "skylatch run: s: cannot write the trace file: Is a directory\n", 2},
        {"cat fifo >read.jsonl & timeout 60 \"$B\" run --frames 2" + tiny + "--trace fifo && wait", "", 0},
    };
    for (const Case& c : cases) {
        auto r = Shell(c.script, in.dir.path);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.script << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.script << "\n" << r.err;
    }
    EXPECT_NE(ReadFile(in.dir.path / "read.jsonl").find("{\"frame\":2,\"type\":\"end\",\"frames\":2,\"reason\":\"frames\"}"), std::string::npos);
}

TEST(Outputs, SigintSigtermAndSighupEndASessionWithItsTraceComplete) {
    Inputs in;
    // Waits until the game catches the signal, sends it, and waits for the game.
    const std::string waitAndSend =
        " & pid=$!; for i in $(seq 1200); do grep -q '^SigCgt:' /proc/$pid/status 2>/dev/null && "
        "[ $(( 0x$(grep '^SigCgt:' /proc/$pid/status | cut -f2) >> ($SIG - 1) & 1 )) = 1 ] && break; sleep 0.05; done; "
        "kill -$SIG $pid; wait $pid";
    struct Case {
        int signal;
        std::string command;
        int exitCode;
    } cases[] = {
        {SIGINT, "\"$B\" run --frames 100000000 --scene tiny.json --trace t.jsonl >/dev/null", 1},
        {SIGTERM, "\"$B\" run --frames 100000000 --scene tiny.json --trace t.jsonl >/dev/null", 1},
        {SIGHUP, "\"$B\" run --frames 100000000 --scene tiny.json --trace t.jsonl >/dev/null", 1},
        {SIGHUP, std::string(kWindow) + "\"$B\" play --scene tiny.json --settings s/settings.json --trace t.jsonl", 0},
    };
    for (const Case& c : cases) {
        if (c.command.find("xvfb-run") != std::string::npos && !OnPath("xvfb-run")) continue;
        fs::remove(in.dir.path / "t.jsonl");
        const std::string play = c.command.find("play") != std::string::npos ? "pgrep -n -P $outer -f \"^$B play --scene tiny\"" : "";
        // Under xvfb-run the game is a child of it: the signal goes to the game itself, looked for
        // among xvfb-run's children (another test may run the same command at the same time).
        const std::string script = "SIG=" + std::to_string(c.signal) + "; " +
                                   (play.empty() ? c.command + waitAndSend
                                                 : c.command + " & outer=$!; for i in $(seq 1200); do pid=$(" + play +
                                                       "); [ -n \"$pid\" ] && grep -q '^SigCgt:' /proc/$pid/status && [ $(( 0x$(grep "
                                                       "'^SigCgt:' /proc/$pid/status | cut -f2) >> ($SIG - 1) & 1 )) = 1 ] && break; "
                                                       "sleep 0.05; done; kill -$SIG $pid; wait $outer");
        auto r = Shell(script, in.dir.path);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.signal << " " << c.command << "\n" << r.err;
        const std::string trace = ReadFile(in.dir.path / "t.jsonl");
        EXPECT_NE(trace.find("\"type\":\"end\""), std::string::npos) << c.signal << " " << c.command;
        EXPECT_NE(trace.find("\"reason\":\"signal\"}\n"), std::string::npos) << c.signal << " " << c.command << "\n" << trace.substr(trace.size() > 300 ? trace.size() - 300 : 0);
    }
}

TEST(Outputs, RunsThatAreNoPersonsPlayNeverTouchThePlayersStore) {
    Inputs in;
    const fs::path data = in.dir.path / "data";
    struct Case {
        std::string args;
        bool window;
    } cases[] = {
        {"run --scene tiny.json --script r.rec", false},
        {"run --frames 3 --scene tiny.json", false},
        {"run --scene tiny.json --screenshot-at 2 shot.png", true},
        {"play --scene tiny.json --script r.rec", true},
        {"play --scene tiny.json --frames 2 --screenshot shot.png", true},
    };
    const bool window = OnPath("xvfb-run");
    for (bool stored : {false, true}) {
        if (stored) WriteFile(data / "settings.json", "{\"LevelCounter\": 3}\n");
        for (const Case& c : cases) {
            if (c.window && !window) continue;
            auto r = Shell(std::string(c.window ? kWindow : "") + "\"$B\" " + c.args + " >out.txt", in.dir.path);
            EXPECT_EQ(r.exitCode, 0) << c.args << "\n" << r.err;
            EXPECT_NE(ReadFile(in.dir.path / "out.txt").find("a scratch store"), std::string::npos) << c.args;
            if (stored) {
                EXPECT_EQ(ReadFile(data / "settings.json"), "{\"LevelCounter\": 3}\n") << c.args;
            }
            EXPECT_EQ(fs::exists(data), stored) << c.args << ": the player's store is never made";
            EXPECT_FALSE(fs::exists(data / "analytics.jsonl")) << c.args;
        }
    }
}

TEST(Outputs, OptionValuesThatMeanNothingAreRefused) {
    Inputs in;
    struct Case {
        std::string args, message;
    } cases[] = {
        {"run --frames 2 --settings ''", "--settings takes FILE, got an empty value"},
        {"play --settings ''", "--settings takes FILE, got an empty value"},
        {"run --frames 2 --trace ''", "--trace takes FILE|-, got an empty value"},
        {"run --frames 2 --scene ''", "--scene takes FILE, got an empty value"},
        {"run --frames 2 --settings nd/", "--settings nd/ names a folder: name the settings file in it (nd/settings.json)"},
        {"play --settings nd/..", "--settings nd/.. names a folder"},
        {"run --frames 2 --screenshot-at 2", "--screenshot-at needs values: F FILE"},
        {"run --frames 2 --screenshot-at 2 x.png", "--screenshot-at F ends the run at frame F: not with --frames"},
    };
    for (const Case& c : cases) {
        auto r = RunSkylatch(c.args, in.dir.path);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find("\nusage: skylatch"), std::string::npos) << c.args << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(in.dir.path / "nd"));
    in.ExpectKept("");
}

TEST(Outputs, ASecondProcessOnTheStoreSavesNothingAndSaysSo) {
    Inputs in;
    // The first process: this one, holding the store as a window left open would.
    skylatch::SettingsStore first(in.settings);
    first.SetInt("LevelCounter", 6);
    auto r = RunSkylatch("run --autopilot --levels 1 --settings " + in.Q(in.settings), in.dir.path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(in.settings + " is in use by another skylatch (a window or a run on the same store); this one starts from its "
                                       "values and saves nothing"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Level 6"), std::string::npos) << "it plays from the first one's values\n" << r.out;
    first.SetInt("LevelManager", 1);
    EXPECT_EQ(ReadFile(in.settings), "{\n  \"LevelCounter\": 6,\n  \"LevelManager\": 1\n}\n");
    EXPECT_EQ(ReadFile(in.analytics), "{\"event\":\"level_started\"}\n") << "nor does it append to the analytics file";
}
