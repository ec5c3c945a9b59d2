#pragma once
// The engine: time, the seeded generator, input, services, the settings store, the one active
// scene and the frame function. The headless runner, the desktop loop and the browser loop all call
// Frame(); nothing else advances the game.
//
// Order of one frame (Frame):
//   1. clocks advance (capped at MaximumDeltaTime of game time);
//   2. pending start hooks run;
//   3. fixed steps while the accumulator holds one: physics hooks, the physics step, then the
//      trigger and collision hooks of the contacts that began in that step, in a stable order;
//   4. user-interface events (button presses) queued since the last frame;
//   5. frame hooks;
//   6. routines, then repeating timers;
//   7. tweens (and their callbacks);
//   8. late frame hooks;
//   9. camera shake, deferred destroys, the per-frame input edges cleared, a requested scene load;
//  then the platform renders.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "engine/core/trace.h"
#include "engine/input/input.h"
#include "engine/scene/scene.h"
#include "engine/services/camera_shake.h"
#include "engine/services/services.h"
#include "engine/time/time.h"

namespace skylatch {

class SettingsStore;
class AssetStore;
class DebugDraw;
class Button;

class Engine {
public:
    /// Builds the scene with the given build index (a file loader in the game, a builder in tests)
    /// and returns it still loading: the engine finishes it (Scene::FinishLoad) once it is the
    /// active scene. Building may throw; it must run no hook and touch nothing outside the scene.
    using SceneFactory = std::function<std::unique_ptr<Scene>(Engine& engine, int buildIndex)>;

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Time& GetTime() { return time_; }
    Random& GetRandom() { return random_; }
    Input& GetInput() { return input_; }
    Trace& GetTrace() { return trace_; }
    CameraShaker& GetShaker() { return shaker_; }
    Haptics& GetHaptics() { return *haptics_; }
    Analytics& GetAnalytics() { return *analytics_; }
    AudioDevice& GetAudio() { return *audio_; }
    SettingsStore& GetSettings() { return *settings_; }
    AssetStore& GetAssets() { return *assets_; }
    DebugDraw& GetDebug() { return *debug_; }

    void SetHaptics(std::unique_ptr<Haptics> h);
    void SetAnalytics(std::unique_ptr<Analytics> a);
    void SetAudio(std::unique_ptr<AudioDevice> a);
    void SetSettings(std::unique_ptr<SettingsStore> s);
    void SetAssets(std::unique_ptr<AssetStore> a);

    /// Screen size in pixels (for raycasts from screen points and the UI layout).
    int ScreenWidth() const { return screenWidth_; }
    int ScreenHeight() const { return screenHeight_; }
    void SetScreenSize(int w, int h) { screenWidth_ = w; screenHeight_ = h; }

    // Scenes.
    void SetSceneFactory(SceneFactory factory) { factory_ = std::move(factory); }
    /// Loads scene `buildIndex` now: builds it, tears the old scene down, then finishes the new one.
    /// A build that throws while a scene runs is reported (ReportError) and that scene goes on;
    /// with no scene yet, the exception reaches the caller.
    void LoadSceneNow(int buildIndex);
    /// Asks for scene `buildIndex` to replace the current one at the end of this frame.
    void LoadScene(int buildIndex) { pendingLoad_ = buildIndex; }
    /// The one active scene: what Frame runs and what Instance accessors search.
    Scene& CurrentScene() { return *scene_; }
    /// Counts scene loads: tells a reloaded scene from the one before (they may share an address).
    uint64_t SceneLoads() const { return sceneLoads_; }
    bool HasScene() const { return scene_ != nullptr; }

    /// Queues a press of `button` for the next frame's user-interface phase.
    void PressButton(Button& button);

    /// Runs one frame that lasted `realSeconds` of real time. Without a scene it does nothing.
    void Frame(double realSeconds);
    /// Runs one headless frame: exactly 1 / target frame rate real seconds.
    void HeadlessFrame() { Frame(time_.HeadlessFrameSeconds()); }

    /// Reports a fault outside any component (for example a bad script action).
    void ReportError(const std::string& message);
    /// Every fault line goes to stderr and the trace; tests can also count them here.
    size_t ErrorCount() const { return errorCount_; }
    const std::string& LastError() const { return lastError_; }
    void SetErrorEcho(bool echo) { echoErrors_ = echo; }

private:
    Time time_;
    Random random_;
    Input input_;
    Trace trace_;
    CameraShaker shaker_;
    std::unique_ptr<Haptics> haptics_;
    std::unique_ptr<Analytics> analytics_;
    std::unique_ptr<AudioDevice> audio_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<AssetStore> assets_;
    std::unique_ptr<DebugDraw> debug_;
    SceneFactory factory_;
    std::unique_ptr<Scene> scene_;
    int pendingLoad_ = -1;
    uint64_t sceneLoads_ = 0;
    std::vector<Ref<Button>> pendingPresses_;
    int screenWidth_ = 540;
    int screenHeight_ = 960;
    size_t errorCount_ = 0;
    std::string lastError_;
    bool echoErrors_ = true;
};

}  // namespace skylatch
