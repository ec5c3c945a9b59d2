/*
 * Steers a run one frame at a time, and sets up the engine and settings store it uses. BeforeFrame
 * feeds in recorded input, script steps and autopilot decisions and tells the caller whether a
 * game frame follows; FrameSeconds then gives that frame's length and AfterFrame whether the
 * session is over. The methods share frame_, which only BeforeFrame raises and which stands still
 * during pauses, so code running before the increment means the frame to come as frame_ + 1.
 */
#include "app/session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "app/autopilot.h"
#include "app/outputs.h"
#include "engine/scenefile/scene_loader.h"
#include "engine/services/headless.h"
#include "engine/settings/settings_store.h"

namespace skylatch::app {

namespace {
constexpr int64_t kFramesPerAutopilotLevel = 30 * 240;  // a generous cap: four minutes a level
// With the last step at frame 20, AfterFrame ends the run at frame 21.
constexpr int64_t kFramesAfterScript = 1;

/// $TMPDIR, or /tmp when it is unset or empty (as the data folder's variables are read).
std::string TemporaryFolder() {
    // The null test must come first: getenv returns null for an unset variable.
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}
}  // namespace

ScratchFolder::ScratchFolder() {
    // mkdtemp needs the six X at the end and overwrites them in this buffer, so `name` holds the
    // real path only after the call.
    std::string name = TemporaryFolder() + "/skylatch-replay-XXXXXX";
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a scratch folder in " + TemporaryFolder() + ": " + std::strerror(errno));
    path_ = name;
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string StoreChoice::Notice() const {
    return std::string("a scratch store: this run starts from ") + (fromRecording ? "the recording's settings" : "a first launch") +
           " and saves nothing (--settings FILE keeps its progress)";
}

// An explicit settings path wins, then the player's own store, then a scratch one. Without a
// recording the scratch path stays empty; with one it lies in a folder the returned choice owns,
// so the choice must outlive the use of that store.
StoreChoice ChooseStore(Options& options, const std::optional<Script>& script, const std::string& playersStore) {
    StoreChoice choice;
    if (!options.run.settings.empty()) return choice;
    const bool personPlays = !playersStore.empty() && options.run.script.empty() && options.screenshot.empty();
    if (personPlays) {
        options.run.settings = playersStore;
        return choice;
    }
    choice.scratch = true;
    if (script && script->recording) {
        choice.fromRecording = true;
        choice.folder = std::make_unique<ScratchFolder>();
        options.run.settings = (choice.folder->Path() / "settings.json").string();
    }
    return choice;
}

void PrepareEngine(Engine& engine, const std::string& scenePath, uint64_t seed, const std::string& settingsPath,
                   int screenWidth, int screenHeight) {
    engine.GetRandom().Seed(seed);
    engine.SetScreenSize(screenWidth, screenHeight);
    auto store = std::make_unique<SettingsStore>(settingsPath, &engine.GetTrace());
    // Thrown before the store is handed over, so a refused file never becomes the engine's
    // settings.
    if (store->Refused()) throw UsageError(*store->LoadWarning());
    // A store another process holds saves nothing, and neither does its analytics file.
    const bool keeps = !settingsPath.empty() && !store->InUseElsewhere();
    // `store` is null after this move, so `keeps` has to be worked out above.
    engine.SetSettings(std::move(store));
    engine.SetAnalytics(std::make_unique<HeadlessAnalytics>(engine.GetTrace(), keeps ? AnalyticsPathBeside(settingsPath) : std::string()));
    // The closure holds its own copy of the path and shares one loader among its copies, so it
    // stays valid after this function returns.
    engine.SetSceneFactory([scenePath, loader = std::make_shared<SceneFileLoader>()](Engine& e, int buildIndex) {
        if (buildIndex != 0) throw std::runtime_error("no scene with build index " + std::to_string(buildIndex));
        return loader->LoadFile(e, scenePath, buildIndex);
    });
}

Session::Session(Engine& engine, const RunOptions& options, std::ostream& summary)
    : Session(engine, options, summary, options.script.empty() ? std::nullopt : std::optional<Script>(LoadScript(options.script))) {}

// `script` is moved from in the initializer list, so the body must read script_.
Session::Session(Engine& engine, const RunOptions& options, std::ostream& summary, std::optional<Script> script)
    : engine_(engine), options_(options), script_(std::move(script)) {
    if (script_) {
        if (!script_->steps.empty()) lastScriptFrame_ = script_->steps.back().frame;
        for (const std::string& w : script_->warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
        // Made for recordings only; RecordedFrameToCome takes its presence as the sign of one.
        if (script_->recording) router_ = std::make_unique<PointerRouter>(engine_);
    }
    if (options.autopilot) autopilot_ = std::make_unique<Autopilot>(engine, summary, options.trace.empty(), options.levels);
}

Session::~Session() = default;

int Session::CompletedLevels() const { return autopilot_ ? autopilot_->CompletedLevels() : 0; }

// False means no game frame now. For a pause of 2 before frame 5, the first call starts it, the
// second counts to 1, and the third counts to 0, resumes and goes on to frame 5: two calls return
// false.
bool Session::BeforeFrame() {
    CountDownScriptedPause();
    if (paused_ || TakePauseStep()) return false;
    // Must precede the increment, since the lookup uses frame_ as the index of the frame to come.
    const RecordedFrame* recorded = RecordedFrameToCome();
    if (recorded) ReplayInput(*recorded);
    if (router_) router_->BeforeFrame();
    ++frame_;
    // What the steps and decisions write belongs to the frame they run before.
    engine_.GetTrace().SetFrame(static_cast<uint64_t>(frame_));
    RunScriptSteps();
    if (autopilot_) autopilot_->BeforeFrame(frame_);
    if (recorded)
        for (const ScriptStep& s : recorded->commands) ApplyStep(engine_, s);
    return true;
}

// A length of 0 marks a pause without a count, which this leaves alone.
void Session::CountDownScriptedPause() {
    if (paused_ && scriptedPause_ > 0 && --scriptedPause_ == 0) SetPaused(false);
}

bool Session::TakePauseStep() {
    // nextStep_ does not move during a pause, so without pauseTakenBefore_ the same step would be
    // taken again after each resume and the frame never reached.
    if (!script_ || pauseTakenBefore_ == frame_ + 1) return false;
    // The steps are sorted by frame; nextStep_ is the first one of a frame still to come.
    for (size_t i = nextStep_; i < script_->steps.size() && script_->steps[i].frame == frame_ + 1; ++i)
        if (script_->steps[i].kind == ScriptStep::Kind::Pause) {
            pauseTakenBefore_ = frame_ + 1;
            // SetPaused clears scriptedPause_, so the length has to be stored after it.
            SetPaused(true);
            scriptedPause_ = script_->steps[i].pauseFrames;
            return true;
        }
    return false;
}

// At frame_ 4 this gives frames[4], which is frame 5; past the recording's end it gives null.
const RecordedFrame* Session::RecordedFrameToCome() const {
    if (!router_ || static_cast<size_t>(frame_) >= script_->frames.size()) return nullptr;
    return &script_->frames[static_cast<size_t>(frame_)];
}

void Session::ReplayInput(const RecordedFrame& recorded) {
    // A recorded frame's input reaches the engine as the window handed it over: pointer events
    // (while the trace still names the frame before), the screen, the keys, the joystick's axes.
    for (const PointerEvent& e : recorded.pointer) router_->Handle(e);
    if (recorded.screenWidth > 0) engine_.SetScreenSize(recorded.screenWidth, recorded.screenHeight);
    if (recorded.keys) router_->SetKeyboard(recorded.keyH, recorded.keyV);
}

void Session::RunScriptSteps() {
    if (!script_) return;
    // A pause step passes through here as well, and ApplyStep does nothing for it.
    for (; nextStep_ < script_->steps.size() && script_->steps[nextStep_].frame <= frame_; ++nextStep_)
        if (script_->steps[nextStep_].frame == frame_) ApplyStep(engine_, script_->steps[nextStep_]);
}

// A repeated call changes nothing, so it neither emits a second record nor loses a running count.
// A real change drops the count, so resuming early ends a scripted pause for good.
void Session::SetPaused(bool paused) {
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

// Meant for after BeforeFrame, when frame_ is already raised: frame 5 reads frames[4]. Past the
// recording it falls back to the headless length.
double Session::FrameSeconds() const {
    if (Replays() && frame_ >= 1 && static_cast<size_t>(frame_) <= script_->frames.size())
        return script_->frames[static_cast<size_t>(frame_ - 1)].seconds;
    return engine_.GetTime().HeadlessFrameSeconds();
}

bool Session::AfterFrame() {
    // A given frame count skips this branch, so it limits a replay too. The minimum of 1 makes a
    // recording without frames end after its first frame.
    if (Replays() && options_.frames < 0) {
        // A recording ends where the play did, or, cut short, after its last whole frame.
        if (frame_ >= std::max<int64_t>(1, static_cast<int64_t>(script_->frames.size())))
            endReason_ = script_->recording->endReason.empty() ? "recording" : script_->recording->endReason;
        return !endReason_.empty();
    }
    // Finished levels take precedence over a limit reached on the same frame. With a negative
    // count, an autopilot of 3 levels stops at 3 * 7200 = 21600 frames; a count of 0 meets none of
    // the frame limits.
    if (autopilot_ && autopilot_->Done()) endReason_ = "levels";
    else if (options_.frames > 0 && frame_ >= options_.frames) endReason_ = "frames";
    else if (options_.frames < 0 && !autopilot_ && frame_ >= lastScriptFrame_ + kFramesAfterScript) endReason_ = "script";
    else if (options_.frames < 0 && autopilot_ && frame_ >= kFramesPerAutopilotLevel * options_.levels) endReason_ = "frames";
    return !endReason_.empty();
}

}  // namespace skylatch::app
