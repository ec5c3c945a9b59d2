// The shipped game scene played through the headless runner: the autopilot completes the five
// levels from a first launch, and scripted runs are reproducible and show the flow in the trace.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "tests/app/run_process.h"

using skylatch::testing::ReadFile;
using skylatch::testing::RunSkylatch;
using skylatch::testing::TempDir;
using skylatch::testing::WriteFile;

namespace {
// Turns a trace into one JSON value per line, in order. Empty lines are skipped; a line that is
// not valid JSON makes parse throw, which fails the calling test.
std::vector<nlohmann::json> Lines(const std::string& trace) {
    std::vector<nlohmann::json> out;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
}

// Keeps the settings under the test's own temporary folder and sends the trace to standard output,
// so callers read it from r.out. The settings path is quoted here, but `extra` goes in as it
// stands: a caller quotes its own paths.
std::string GameRun(const TempDir& dir, const std::string& extra) {
    return "run --settings '" + (dir.path / "data/settings.json").string() + "' --trace - " + extra;
}
}  // namespace

TEST(GameRun, AutopilotCompletesTheFiveLevelsFromAFirstLaunch) {
    TempDir dir;
    auto r = RunSkylatch(GameRun(dir, "--autopilot --levels 5 --seed 7"), dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> started, completed;
    int errors = 0;
    // Stays null when the trace has no end line; the lookup of "reason" below then yields null and
    // the expectation fails instead of crashing.
    nlohmann::json end;
    for (const auto& l : Lines(r.out)) {
        // Every analytics event other than level_started counts as a completion, so an event of a
        // third kind would show up as a mismatch in `completed`.
        if (l["type"] == "analytics") (l["event"] == "level_started" ? started : completed).push_back(l["level"]);
        if (l["type"] == "error") ++errors;
        if (l["type"] == "end") end = l;
    }
    // Comparing whole vectors checks the order too, and that no level is reported twice.
    EXPECT_EQ(completed, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(started, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(errors, 0) << r.out.substr(0, 2000);
    EXPECT_EQ(end["reason"], "levels");
    auto settings = nlohmann::json::parse(ReadFile(dir.path / "data/settings.json"));
    // The counter names the next level to play: levels 1 to 5 are done, so 6 is stored.
    EXPECT_EQ(settings["LevelCounter"], 6);
    EXPECT_EQ(settings["LevelManager"], 0);
    // Analytics went to the file beside the settings, one line per event.
    std::string analytics = ReadFile(dir.path / "data/analytics.jsonl");
    // Five starts and five completions make 10. Newlines are counted, so the last event must end
    // its line too.
    EXPECT_EQ(std::count(analytics.begin(), analytics.end(), '\n'), 10);
}

TEST(GameRun, SameSeedAndScriptGiveTheSameTraceByteForByte) {
    TempDir dir;
    WriteFile(dir.path / "script.json", R"({"steps": [
        {"frame": 5, "press": "StartButton"},
        {"frame": 60, "joystick": [0.5, 1]},
        {"frame": 120, "joystick": [-0.5, -1]},
        {"frame": 200, "joystick": [0, 0]},
        {"frame": 400, "inspect": ["FlightRig/Player", "GameManager"]}
    ]})");
    std::string args = GameRun(dir, "--script '" + (dir.path / "script.json").string() + "' --seed 3 --frames 450");
    auto first = RunSkylatch(args, dir.path);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Drops what the first run stored, so that the second also begins as a first launch. The
    // script lies outside this folder and survives.
    std::filesystem::remove_all(dir.path / "data");
    auto second = RunSkylatch(args, dir.path);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(first.out, second.out);
    // Two empty or cut-off outputs would also compare equal; this rules them out.
    EXPECT_GT(first.out.size(), 1000u);
}

TEST(GameRun, TraceShowsTheFlowOfOneLevel) {
    TempDir dir;
    auto r = RunSkylatch(GameRun(dir, "--autopilot --levels 1"), dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto lines = Lines(r.out);
    // Each check: the first line matching it, in this order through the run.
    struct Check {
        const char* what;
        // Each matcher tests the type first, and && stops there on other lines: looking up a
        // missing key in a const JSON object is undefined.
        std::function<bool(const nlohmann::json&)> match;
    } checks[] = {
        {"turret hum plays from the load", [](auto& l) { return l["type"] == "sound" && l["action"] == "play" && l["clip"] == "turret_fire"; }},
        {"scene loaded", [](auto& l) { return l["type"] == "scene" && l["build_index"] == 0; }},
        {"start screen hidden", [](auto& l) { return l["type"] == "active" && l["object"] == "StartScreen" && l["active"] == false; }},
        {"level started", [](auto& l) { return l["type"] == "analytics" && l["event"] == "level_started" && l["level"] == 1; }},
        {"camera released: sustained shake removed", [](auto& l) { return l["type"] == "shake" && l["action"] == "remove"; }},
        {"slow motion", [](auto& l) { return l["type"] == "timescale" && l["scale"] == 0.05; }},
        {"landing haptic", [](auto& l) { return l["type"] == "haptic" && l["kind"] == "medium"; }},
        {"normal speed again", [](auto& l) { return l["type"] == "timescale" && l["scale"] == 1; }},
        {"hand shown", [](auto& l) { return l["type"] == "active" && l["object"] == "HandAnchor/Hand" && l["active"] == true; }},
        {"an orb thrown", [](auto& l) { return l["type"] == "sound" && l["name"] == "Power"; }},
        {"a turret explodes", [](auto& l) { return l["type"] == "sound" && l["name"] == "Explode"; }},
        {"turret hum stops", [](auto& l) { return l["type"] == "sound" && l["action"] == "stop" && l["clip"] == "turret_fire"; }},
        {"level complete", [](auto& l) { return l["type"] == "analytics" && l["event"] == "level_complete" && l["level"] == 1; }},
        {"level label", [](auto& l) { return l["type"] == "text" && l["text"] == "Level 1"; }},
        {"next level stored", [](auto& l) { return l["type"] == "settings" && l["key"] == "LevelCounter" && l["value"] == 2; }},
        {"celebration", [](auto& l) { return l["type"] == "sound" && l["name"] == "Confett"; }},
    };
    // The position only moves forward, which is what enforces the order: a timescale line of 1
    // before the slow motion cannot satisfy "normal speed again". It is not advanced after a
    // match, so the next check starts on the matched line itself.
    size_t at = 0;
    for (const Check& c : checks) {
        while (at < lines.size() && !c.match(lines[at])) ++at;
        EXPECT_LT(at, lines.size()) << "missing or out of order: " << c.what;
        // With the lines used up, every later check would fail as well and hide which one was
        // missing first.
        if (at >= lines.size()) break;
    }
}

TEST(GameRun, APauseChangesNothingButItsOwnLines) {
    // The same level twice, the second time paused three times (mid-flight, during the landing's
    // slow motion, in the attack), each pause as long as a player's.
    const std::string steps = R"({"frame": 11, "press": "StartButton"}, {"frame": 60, "joystick": [0, 1]},
        {"frame": 140, "joystick": [0, -0.5]}, {"frame": 200, "joystick": [0, 0]})";
    // Starts with a comma because it is appended to the steps inside the same JSON array.
    const std::string pauses = R"(, {"frame": 100, "pause": 45}, {"frame": 660, "pause": 3}, {"frame": 760, "pause": 300})";
    std::vector<std::vector<nlohmann::json>> traces;
    for (const std::string& extra : {std::string(), pauses}) {
        // A new folder for each pass, so the second run does not start from the first one's stored
        // level.
        TempDir dir;
        WriteFile(dir.path / "script.json", "{\"steps\": [" + steps + extra + "]}");
        auto r = RunSkylatch(GameRun(dir, "--frames 900 --script '" + (dir.path / "script.json").string() + "'"), dir.path);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        traces.push_back(Lines(r.out));
    }
    // Only `unpaused` is a copy of the first trace; `paused` starts empty.
    std::vector<nlohmann::json> paused, unpaused = traces[0];
    for (const auto& l : traces[1])
        if (l["type"] == "pause") paused.push_back(l);
    // Must follow the loop above, which collects these lines. What remains is compared with its
    // frame numbers, so a pause may not shift any later frame.
    std::erase_if(traces[1], [](const nlohmann::json& l) { return l["type"] == "pause"; });
    EXPECT_EQ(traces[1], unpaused);
    // Three pauses, each with a line for its start and one for its end. Asserted, since the
    // elements are indexed next.
    ASSERT_EQ(paused.size(), 6u);
    EXPECT_EQ(paused[0], nlohmann::json::parse(R"({"frame": 100, "type": "pause", "paused": true})"));
    EXPECT_EQ(paused[1], nlohmann::json::parse(R"({"frame": 100, "type": "pause", "paused": false})"));
}

TEST(GameRun, TheSummaryNamesTheLevelNumberTheGameStored) {
    // The largest level number the game keeps, which a float cannot hold.
    TempDir dir;
    // 2147483647 is 2^31 - 1; the nearest float is 2147483648, so a detour through float would
    // change the number in the summary.
    WriteFile(dir.path / "data/settings.json", "{\"LevelCounter\": 2147483647}\n");
    // Built without GameRun, so no trace is requested on standard output, where the summary is
    // looked for.
    auto r = RunSkylatch("run --autopilot --settings '" + (dir.path / "data/settings.json").string() + "'", dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Level 2147483647: landed after"), std::string::npos) << r.out;
}
