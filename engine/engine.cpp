#include "engine/engine.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "engine/physics/physics_world.h"
#include "engine/services/assets.h"
#include "engine/services/debug_draw.h"
#include "engine/services/headless.h"
#include "engine/settings/settings_store.h"
#include "engine/tween/tween.h"
#include "engine/ui/widgets.h"

namespace skylatch {

Engine::Engine()
    : shaker_(&trace_),
      haptics_(std::make_unique<HeadlessHaptics>(trace_)),
      analytics_(std::make_unique<HeadlessAnalytics>(trace_, "")),
      audio_(std::make_unique<HeadlessAudio>()),
      settings_(std::make_unique<SettingsStore>("", &trace_)),
      assets_(std::make_unique<AssetStore>(AssetStore::DefaultFolder())),
      debug_(std::make_unique<DebugDraw>()) {
    time_.SetTrace(&trace_);
}

Engine::~Engine() {
    // The scene goes before the services its voices and bodies release their resources to.
    scene_.reset();
}

void Engine::SetHaptics(std::unique_ptr<Haptics> h) { haptics_ = std::move(h); }
void Engine::SetAnalytics(std::unique_ptr<Analytics> a) { analytics_ = std::move(a); }
void Engine::SetAudio(std::unique_ptr<AudioDevice> a) { audio_ = std::move(a); }
void Engine::SetSettings(std::unique_ptr<SettingsStore> s) {
    settings_ = std::move(s);
    settings_->SetTrace(&trace_);
}
void Engine::SetAssets(std::unique_ptr<AssetStore> a) { assets_ = std::move(a); }

void Engine::LoadSceneNow(int buildIndex) {
    if (!factory_) throw std::logic_error("no scene factory set");
    pendingLoad_ = -1;
    // Building runs no hook and activates nothing, so the new scene can be built while the old one
    // still runs, and a build that fails leaves the old one as it was.
    std::unique_ptr<Scene> next;
    try {
        next = factory_(*this, buildIndex);
        if (!next) throw std::runtime_error("the scene factory made no scene");
    } catch (const std::exception& e) {
        if (!scene_) throw;
        ReportError("scene " + std::to_string(buildIndex) + " not loaded, scene " + std::to_string(scene_->BuildIndex()) +
                    " goes on: " + e.what());
        return;
    }
    pendingPresses_.clear();
    // The old scene goes before the new one comes to life: its voices and bodies release their
    // device resources first, and the new scene's hooks find only their own scene.
    scene_.reset();
    shaker_.Clear();
    scene_ = std::move(next);
    scene_->FinishLoad();
    ++sceneLoads_;
    trace_.Emit("scene", {{"build_index", buildIndex}});
}

void Engine::PressButton(Button& button) { pendingPresses_.emplace_back(&button); }

void Engine::Frame(double realSeconds) {
    if (!scene_) return;
    Scene& scene = *scene_;
    time_.BeginFrame(realSeconds);
    trace_.SetFrame(time_.FrameCount());
    debug_->Clear();
    audio_->Update(time_.UnscaledDeltaTime());

    scene.FlushStarts();

    // Fixed steps. The accumulator holds at most MaximumDeltaTime of game time, so a stall costs
    // a bounded number of steps, and every step that time asks for is taken.
    double& acc = time_.FixedAccumulator();
    while (acc + 1e-9 >= time_.FixedDeltaTime()) {
        const float step = time_.FixedDeltaTime();
        acc -= step;
        time_.SetInPhysicsStep(true);
        scene.DispatchPhysics();
        scene.Physics().Step(step);
        scene.DispatchContacts(scene.Physics().BegunContacts());
        if (std::string refused = scene.Physics().TakeRefusedPairsReport(); !refused.empty()) ReportError(refused);
        time_.SetInPhysicsStep(false);
        scene.FlushStarts();
    }
    if (acc < 0) acc = 0;

    // Button presses queued by the platform or the script.
    if (!pendingPresses_.empty()) {
        std::vector<Ref<Button>> presses;
        presses.swap(pendingPresses_);
        for (auto& b : presses)
            if (Button* button = b.Get()) button->Press();
    }

    scene.DispatchFrame();
    scene.Routines().Tick();
    scene.Timers().Tick();
    scene.Tweens().Tick();
    scene.DispatchLateFrame();

    shaker_.Update(time_.UnscaledDeltaTime());
    scene.ProcessDestroys();
    input_.EndFrame();

    if (pendingLoad_ >= 0) LoadSceneNow(pendingLoad_);
}

void Engine::ReportError(const std::string& message) {
    ++errorCount_;
    lastError_ = message;
    if (echoErrors_) std::fprintf(stderr, "error: %s\n", message.c_str());
    trace_.Emit("error", {{"message", message}});
}

}  // namespace skylatch
