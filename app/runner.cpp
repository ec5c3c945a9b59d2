/*
 * Runs the game without a window, from command-line options to an exit code. Run parses the
 * options, opens the trace, loads the script, sets up the engine and then loops:
 * Session::BeforeFrame feeds the coming frame its input, Engine::Frame runs it with
 * Session::FrameSeconds, and Session::AfterFrame decides whether to stop. The frame counter frame_
 * ties these together: it counts the frames begun and picks the script steps, the recorded input
 * and the recorded seconds. Failures travel as exceptions to ExitCodeOf, which turns them into a
 * message and a code. The settings file, trace and seed have to be in place before the scene
 * loads.
 */
#include "app/runner.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/autopilot.h"
#include "app/recording.h"
#include "engine/scenefile/scene_loader.h"
#include "engine/services/assets.h"
#include "engine/services/headless.h"
#include "engine/settings/settings_store.h"

namespace skylatch::app {

namespace {
constexpr int64_t kFramesPerAutopilotLevel = 30 * 240;  // a generous cap: four minutes a level
// A script whose last step is at frame 10 runs through frame 11, so the step's own frame is
// followed by one more.
constexpr int64_t kFramesAfterScript = 1;

/// A decimal number in [min, max], written as digits only: no sign, space or suffix, and a value
/// that does not fit is refused rather than wrapped.
uint64_t ParseNumber(const std::string& option, const std::string& v, uint64_t min, uint64_t max) {
    // from_chars stops at the first character that is no digit, so "12x" parses as 12 but leaves
    // `end` short of the string's end and is refused. A value past 64 bits comes back as an error
    // in `ec`.
    uint64_t x = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    bool digitsOnly = !v.empty() && v[0] >= '0' && v[0] <= '9';
    if (!digitsOnly || ec != std::errc() || end != v.data() + v.size() || x < min || x > max)
        throw OptionError(option + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                         ", got '" + v + "'");
    return x;
}

/// The (device, inode) of an existing file, following links; nothing when there is none.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
    // Comparing device and inode instead of path text makes "a.json", "./a.json" and a link to it
    // count as the same file. A path that stat cannot reach counts as no file.
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

/// Throws UsageError when `o.trace` is one of the run's input files.
void CheckTraceIsNoInput(const RunOptions& o, const std::string& settingsPath) {
    auto trace = o.trace == "-" ? std::nullopt : FileIdentity(o.trace);  // "-" is standard output
    // A trace file that does not exist yet cannot be one of the inputs. From here on `trace` holds
    // a value, so an input that is missing, and so yields nullopt, cannot compare equal to it.
    if (!trace) return;
    const std::pair<const char*, std::string> inputs[] = {
        {"scene", o.scene}, {"script", o.script}, {"settings", settingsPath}, {"analytics", AnalyticsPathBeside(settingsPath)}};
    for (const auto& [what, path] : inputs)
        if (FileIdentity(path) == trace)
            throw UsageError("--trace " + o.trace + " is the " + what + " file " + path + "; writing it would destroy it");
}
}  // namespace

TraceOutput::TraceOutput(const RunOptions& options, const std::string& settingsPath) {
    // The check has to come before the open below: opening with trunc empties the file at once,
    // and an input named as the trace would be lost before it was read.
    CheckTraceIsNoInput(options, settingsPath);
    if (options.trace == "-") {
        toStandardOutput_ = true;
    } else if (!options.trace.empty()) {
        file_ = std::make_unique<std::ofstream>(options.trace, std::ios::binary | std::ios::trunc);
        if (!*file_) throw UsageError(options.trace + ": cannot write the trace file");
    }
}

// The file writer keeps a bare pointer to the stream, so this object must outlive the trace's last
// line. Run declares it before the engine for that reason: locals are destroyed in reverse order.
// Without --trace no writer is set.
void TraceOutput::Attach(Trace& trace) const {
    if (toStandardOutput_)
        trace.SetWriter([](const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout), std::fputc('\n', stdout); });
    else if (std::ofstream* file = file_.get())
        trace.SetWriter([file](const std::string& line) { *file << line << '\n'; });
}

// Exit code 2 means the command or its input files were refused, 1 that the run itself failed; the
// usage text follows option errors alone. Clauses are tried from the top, so a type derived from a
// later one must stand above it. An exception that matches none of them passes on to the caller.
int ExitCodeOf(const char* command, const char* usage, const std::function<int()>& body) {
    try {
        return body();
    } catch (const OptionError& e) {
        std::fprintf(stderr, "skylatch %s: %s\n%s", command, e.what(), usage);
        return 2;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "skylatch %s: %s\n", command, e.what());
        return 2;
    } catch (const SceneFileError& e) {
        std::fprintf(stderr, "skylatch %s: %s\n", command, e.what());
        return 2;
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "skylatch %s: %s\n", command, e.what());
        return 1;
    }
}

namespace {
/// Edits (insertions, deletions, substitutions) that turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
    // One row of the edit-distance table is enough: before row i is computed, row[j] is the
    // distance from the first i-1 characters of `a` to the first j of `b`. `diagonal` saves the
    // upper-left value, which the loop has already overwritten.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}
}  // namespace

std::string UnknownOption(const std::string& option) {
    static const char* const known[] = {"--scene", "--script", "--autopilot", "--levels", "--frames", "--seed",
                                        "--settings", "--trace", "--screen", "--help", "--screenshot", "--probe",
                                        "--debug-lines"};
    const char* nearest = nullptr;
    // The comparison below is strict, so a distance of 3 is still suggested and 4 is not, and a
    // tie keeps the name listed first. "--sceen" is two edits from "--scene" but one from
    // "--screen", so "--screen" is suggested.
    size_t best = 4;  // farther than three edits is no suggestion
    for (const char* k : known) {
        const size_t d = EditDistance(option, k);
        if (d < best) best = d, nearest = k;
    }
    std::string message = "unknown option '" + option + "'";
    if (nearest) message += "; did you mean '" + std::string(nearest) + "'?";
    return message;
}

const char* RunUsage() {
    return "usage: skylatch run [options]\n"
           "  --scene FILE      scene of build index 0 (default: the game scene)\n"
           "  --script FILE     input script: {\"steps\": [{\"frame\": F, ACTION}, ...]}\n"
           "  --autopilot       play like a person\n"
           "  --levels N        with --autopilot: stop after N completed levels (default 1)\n"
           "  --frames N        stop after N frames at the latest\n"
           "  --seed N          seed of the game's random numbers (default 1)\n"
           "  --settings FILE   the settings store file (default: a scratch store in memory)\n"
           "  --trace FILE|-    write the event trace as JSON lines\n"
           "  --screen WxH      screen size in pixels (default 540x960; a recording's own)\n"
           "  --screenshot-at F FILE  draw frame F into a PNG file (in a window; the run ends there)\n"
           "  --help            this text\n";
}

std::string DefaultScenePath() { return AssetStore::DefaultFolder() + "/scenes/game.json"; }

// "a/b.json" gives "a" and a bare "b.json" gives ".". A file in the root, "/b.json", gives an
// empty string, which still joins correctly when the caller appends "/" and a name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string AnalyticsPathBeside(const std::string& settingsPath) { return FolderOf(settingsPath) + "/analytics.jsonl"; }

RunOptions ParseRunOptions(const std::vector<std::string>& args, bool& help) {
    RunOptions o;
    o.scene = DefaultScenePath();
    help = false;
    bool levelsGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves `i` past it, so the loop does not read it as an
        // option. `a` stays bound to the option's own element, so messages still name the option
        // after `i` has moved.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw OptionError(a + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") help = true;
        else if (a == "--scene") o.scene = value();
        else if (a == "--script") o.script = value();
        else if (a == "--autopilot") o.autopilot = true;
        else if (a == "--levels") o.levels = static_cast<int>(ParseNumber(a, value(), 1, kMaxLevels)), levelsGiven = true;
        else if (a == "--frames") o.frames = static_cast<int64_t>(ParseNumber(a, value(), 1, kMaxFrames));
        else if (a == "--seed") o.seed = ParseNumber(a, value(), 0, UINT64_MAX), o.seedGiven = true;
        else if (a == "--settings") o.settings = value();
        else if (a == "--trace") o.trace = value();
        else if (a == "--screen") {
            const std::string& v = value();
            // Splits at the first 'x': "540x960" gives "540" and "960". In "540x960x2" the second
            // part is "960x2", which ParseNumber refuses.
            size_t x = v.find('x');
            if (x == std::string::npos) throw OptionError("--screen takes WxH, got '" + v + "'");
            o.screenWidth = static_cast<int>(ParseNumber(a, v.substr(0, x), kMinScreen, kMaxScreen));
            o.screenHeight = static_cast<int>(ParseNumber(a, v.substr(x + 1), kMinScreen, kMaxScreen));
            // Tells a size asked for on the command line from the default, even when the two are
            // equal; PrepareReplay needs the difference to know whether it may adopt the
            // recording's screen.
            o.screenGiven = true;
        } else throw OptionError(UnknownOption(a));
    }
    // Help skips the checks on combinations below, but an unknown option or a bad value anywhere
    // in the arguments has already thrown.
    if (help) return o;
    if (!o.script.empty() && o.autopilot) throw OptionError("--script and --autopilot do not go together");
    if (levelsGiven && !o.autopilot) throw OptionError("--levels counts the autopilot's levels: it needs --autopilot");
    return o;
}

void PrepareEngine(Engine& engine, const std::string& scenePath, uint64_t seed, const std::string& settingsPath,
                   int screenWidth, int screenHeight) {
    engine.GetRandom().Seed(seed);
    engine.SetScreenSize(screenWidth, screenHeight);
    auto store = std::make_unique<SettingsStore>(settingsPath, &engine.GetTrace());
    // Stops the run before the engine is given a store that refused its file.
    if (store->Refused()) throw UsageError(*store->LoadWarning());
    engine.SetSettings(std::move(store));
    // Without a settings file the analytics path must stay empty as well: AnalyticsPathBeside
    // would turn an empty path into "./analytics.jsonl", in the current folder.
    engine.SetAnalytics(std::make_unique<HeadlessAnalytics>(
        engine.GetTrace(), settingsPath.empty() ? std::string() : AnalyticsPathBeside(settingsPath)));
    // The factory runs after this function has returned, so it holds its own copy of the path. A
    // fault in the scene file therefore shows up when the scene is loaded, not here.
    engine.SetSceneFactory([scenePath](Engine& e, int buildIndex) {
        if (buildIndex != 0) throw std::runtime_error("no scene with build index " + std::to_string(buildIndex));
        return LoadSceneFile(e, scenePath, buildIndex);
    });
}

Session::Session(Engine& engine, const RunOptions& options, std::ostream& summary)
    : Session(engine, options, summary, options.script.empty() ? std::nullopt : std::optional<Script>(LoadScript(options.script))) {}

Session::Session(Engine& engine, const RunOptions& options, std::ostream& summary, std::optional<Script> script)
    : engine_(engine), options_(options), script_(std::move(script)) {
    if (script_) {
        // The steps are sorted by frame, so the last one is also the latest; AfterFrame uses it to
        // end a plain script.
        if (!script_->steps.empty()) lastScriptFrame_ = script_->steps.back().frame;
        for (const std::string& w : script_->warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
        if (script_->recording) router_ = std::make_unique<PointerRouter>(engine_);
    }
    if (options.autopilot) autopilot_ = std::make_unique<Autopilot>(engine, summary, options.trace.empty(), options.levels);
}

Session::~Session() = default;

int Session::CompletedLevels() const { return autopilot_ ? autopilot_->CompletedLevels() : 0; }

// Prepares the coming frame and returns true, or returns false when the game is paused; then
// frame_ stays put and the caller must not run Engine::Frame.
bool Session::BeforeFrame() {
    // Counts down a scripted pause. With pauseFrames 3, the call that meets the step and the next
    // two return false; the one after brings the count to 0, resumes and goes on to the frame. A
    // pause set through SetPaused has count 0 and lasts until it is lifted there.
    if (paused_ && scriptedPause_ > 0 && --scriptedPause_ == 0) SetPaused(false);
    if (paused_) return false;
    // The steps are sorted by frame; nextStep_ is the first one of a frame still to come.
    if (script_ && pauseTakenBefore_ != frame_ + 1)
        for (size_t i = nextStep_; i < script_->steps.size() && script_->steps[i].frame == frame_ + 1; ++i)
            if (script_->steps[i].kind == ScriptStep::Kind::Pause) {
                // frame_ does not move during the pause, so the same step is met again on
                // resuming; this mark keeps it from pausing a second time.
                pauseTakenBefore_ = frame_ + 1;
                SetPaused(true);
                // Must follow SetPaused, which resets the count to 0.
                scriptedPause_ = script_->steps[i].pauseFrames;
                return false;
            }
    // A recorded frame's input reaches the engine as the window handed it over: pointer events
    // (while the trace still names the frame before), the screen, the keys, the joystick's axes.
    const RecordedFrame* recorded = router_ && static_cast<size_t>(frame_) < script_->frames.size()
                                        ? &script_->frames[static_cast<size_t>(frame_)]
                                        : nullptr;
    // frame_ has not been raised yet, so index frame_ is the coming frame: frames[0] before frame
    // 1. Past the recording's end `recorded` is null and no recorded input is applied.
    if (recorded) {
        for (const PointerEvent& e : recorded->pointer) router_->Handle(e);
        if (recorded->screenWidth > 0) engine_.SetScreenSize(recorded->screenWidth, recorded->screenHeight);
        if (recorded->keys) router_->SetKeyboard(recorded->keyH, recorded->keyV);
    }
    if (router_) router_->BeforeFrame();
    ++frame_;
    // What the steps and decisions write belongs to the frame they run before.
    engine_.GetTrace().SetFrame(static_cast<uint64_t>(frame_));
    // A step whose frame has already gone by is passed over without being applied, so it cannot
    // hold up the ones after it.
    if (script_)
        for (; nextStep_ < script_->steps.size() && script_->steps[nextStep_].frame <= frame_; ++nextStep_)
            if (script_->steps[nextStep_].frame == frame_) ApplyStep(engine_, script_->steps[nextStep_]);
    if (autopilot_) autopilot_->BeforeFrame(frame_);
    if (recorded)
        for (const ScriptStep& s : recorded->commands) ApplyStep(engine_, s);
    return true;
}

void Session::SetPaused(bool paused) {
    // Returning here also leaves a running countdown alone when a pause is asked for twice.
    if (paused == paused_) return;
    paused_ = paused;
    scriptedPause_ = 0;
    engine_.GetTrace().SetFrame(static_cast<uint64_t>(frame_ + 1));  // the frame it comes before
    engine_.GetTrace().Emit("pause", {{"paused", paused}});
    engine_.GetAudio().SetPaused(paused);
}

void Session::End(const std::string& reason) {
    engine_.GetTrace().Emit("end", {{"frames", frame_}, {"reason", reason}});
}

// Call it after BeforeFrame: frame_ then numbers the frame about to run, and frame 1 takes its
// time from frames[0]. Past the last recorded frame the engine's fixed headless step is used.
double Session::FrameSeconds() const {
    if (Replays() && frame_ >= 1 && static_cast<size_t>(frame_) <= script_->frames.size())
        return script_->frames[static_cast<size_t>(frame_ - 1)].seconds;
    return engine_.GetTime().HeadlessFrameSeconds();
}

// Sets endReason_ and returns true once the run is over. A negative options_.frames means no
// --frames was given; with --frames, a replay stops by that count instead of at the recording's
// end. A recording without frames still runs one.
bool Session::AfterFrame() {
    if (Replays() && options_.frames < 0) {
        // A recording ends where the play did, or, cut short, after its last whole frame.
        if (frame_ >= std::max<int64_t>(1, static_cast<int64_t>(script_->frames.size())))
            endReason_ = script_->recording->endReason.empty() ? "recording" : script_->recording->endReason;
        return !endReason_.empty();
    }
    // Finished levels are tested first, so reaching the goal on the very frame of the cap counts
    // as success. Without --frames, --levels 2 is capped at 2 × 7200 = 14400 frames.
    if (autopilot_ && autopilot_->Done()) endReason_ = "levels";
    else if (options_.frames > 0 && frame_ >= options_.frames) endReason_ = "frames";
    else if (options_.frames < 0 && !autopilot_ && frame_ >= lastScriptFrame_ + kFramesAfterScript) endReason_ = "script";
    else if (options_.frames < 0 && autopilot_ && frame_ >= kFramesPerAutopilotLevel * options_.levels) endReason_ = "frames";
    return !endReason_.empty();
}

namespace {
/// A private folder under the system's temporary folder, removed with all it holds.
struct ScratchFolder {
    std::filesystem::path path;
    ~ScratchFolder() {
        // The error_code overload keeps a failed removal from throwing out of a destructor. An
        // empty path means no folder was made.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

std::filesystem::path MakeScratchFolder() {
    // mkdtemp replaces the six X's in place, so the name must be a writable string; it then holds
    // the folder's real path.
    std::string name = (std::filesystem::temp_directory_path() / "skylatch-replay-XXXXXX").string();
    if (!::mkdtemp(name.data())) throw UsageError(std::string("cannot make a scratch folder: ") + std::strerror(errno));
    return name;
}
}  // namespace

int Run(const std::vector<std::string>& args) {
    return ExitCodeOf("run", RunUsage(), [&] {
        bool help = false;
        RunOptions options = ParseRunOptions(args, help);
        if (help) {
            std::fputs(RunUsage(), stdout);
            return 0;
        }
        if (options.script.empty() && !options.autopilot && options.frames < 0)
            throw OptionError("nothing to run: give --autopilot, --script FILE or --frames N");
        const TraceOutput trace(options, options.settings);
        // Declared before the engine so that it is destroyed after it: the folder goes once the
        // engine that owns the settings store is gone.
        ScratchFolder scratchFolder;
        Engine engine;
        trace.Attach(engine.GetTrace());
        std::optional<Script> script;
        // Loaded here instead of by Session, because a recording can still change the settings
        // path, seed and screen the engine is prepared with.
        if (!options.script.empty()) script = LoadScript(options.script);
        // A recording replayed without --settings starts from the settings it was played with, in
        // a scratch folder removed after the run.
        const bool scratchReplay = script && script->recording && options.settings.empty();
        if (scratchReplay) {
            scratchFolder.path = MakeScratchFolder();
            options.settings = (scratchFolder.path / "settings.json").string();
        }
        // Must come after the scratch path is set and before PrepareEngine: it writes the
        // recording's settings to that missing file, which the store then opens, and may change
        // the seed and screen.
        if (script) PrepareReplay("run", options, *script, options.settings);
        PrepareEngine(engine, options.scene, options.seed, options.settings, options.screenWidth, options.screenHeight);
        const bool scratch = options.settings.empty() || scratchReplay;
        Session session(engine, options, std::cout, std::move(script));
        // With --trace - standard output carries the trace's JSON lines, and this sentence would
        // break them up.
        if (scratch && options.trace != "-")
            std::printf("a scratch store: this run starts from %s and saves nothing (--settings FILE keeps its progress)\n",
                        scratchReplay ? "the recording's settings" : "a first launch");
        engine.LoadSceneNow(0);
        do {
            // FrameSeconds is read after BeforeFrame has moved frame_. A paused turn runs no
            // engine frame, yet AfterFrame is still asked.
            if (session.BeforeFrame()) engine.Frame(session.FrameSeconds());
        } while (!session.AfterFrame());
        session.End(session.EndReason());
        if (options.trace.empty() && !options.autopilot)
            std::printf("ran %lld frames (%s), %zu run-time errors\n", static_cast<long long>(session.FramesRun()),
                        session.EndReason().c_str(), engine.ErrorCount());
        // An autopilot run succeeds when its levels are completed; stopping at a frame limit, its
        // own or that of --frames, gives exit code 1.
        if (options.autopilot && session.EndReason() != "levels") {
            std::fprintf(stderr, "skylatch run: the autopilot completed %d of %d levels in %lld frames (frame cap reached)\n",
                         session.CompletedLevels(), options.levels, static_cast<long long>(session.FramesRun()));
            return 1;
        }
        return 0;
    });
}

}  // namespace skylatch::app
