// One frame of a busy scene: 1,000 objects, 200 running tweens, 100 kinematic bodies moved in
// every physics step, and frame hooks on every object. Reports the time per frame and the heap
// allocations per steady frame, counted by replacing the global allocator.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "bench/heap_counter.h"
#include "engine/prelude.h"
#include "engine/scene/registration.h"
#include "engine/scenefile/scene_loader.h"
#include "engine/services/assets.h"


namespace {

/// Spins its object a little every frame: a stand-in for the game's per-frame hooks.
class Spinner : public Behaviour {
public:
    static void Describe(TypeBuilder<Spinner>& t) { t.Field("rate", &Spinner::rate).Method("Bounce", &Spinner::Bounce); }
    void OnFrame() override {
        angle += rate * GetEngine().GetTime().DeltaTime();
        Owner().SetLocalRotation(Quat::Euler(0, angle, 0));
    }
    void Bounce() { ++bounces; }
    float rate = 30;
    float angle = 0;
    int bounces = 0;
};
SKYLATCH_REGISTER(Spinner)

/// Moves its kinematic body along a circle in every physics step.
class Mover : public Behaviour {
public:
    static void Describe(TypeBuilder<Mover>& t) { t.Field("phase", &Mover::phase); }
    void OnStart() override { body = Owner().GetComponent<Rigidbody>(); }
    void OnPhysics() override {
        phase += GetEngine().GetTime().DeltaTime();
        Vec3 p = Owner().Position();
        body->MovePosition({p.x + std::cos(phase) * 0.05f, p.y, p.z + std::sin(phase) * 0.05f});
    }
    float phase = 0;
    Ref<Rigidbody> body;
};
SKYLATCH_REGISTER(Mover)

struct BusyScene {
    Engine engine;
    BusyScene() {
        engine.SetErrorEcho(false);
        engine.GetTime().SetTargetFrameRate(30);
        engine.SetSceneFactory([](Engine& e, int index) {
            auto scene = std::make_unique<Scene>(e, index);
            for (int i = 0; i < 1000; ++i) {
                SceneObject& o = scene->CreateObject("Object" + std::to_string(i));
                o.SetLocalPosition({static_cast<float>(i % 40) * 3.0f, 0, static_cast<float>(i / 40) * 3.0f});
                o.AddComponent<Spinner>().rate = 10.0f + static_cast<float>(i % 7);
                o.AddComponent<skylatch::MeshRenderer>();
                if (i < 100) {
                    o.AddComponent<BoxCollider>();
                    auto& rb = o.AddComponent<Rigidbody>();
                    rb.isKinematic = true;
                    o.AddComponent<Mover>().phase = static_cast<float>(i);
                }
            }
            return scene;  // the engine finishes it
        });
        engine.LoadSceneNow(0);
        Scene& s = engine.CurrentScene();
        for (int i = 0; i < 200; ++i) {
            SceneObject& o = *s.Roots()[static_cast<size_t>(200 + i)];
            Vec3 p = o.LocalPosition();
            s.Tweens().Add(TweenRequest::MoveAxes(o).Y(p.y + 2).Local().Duration(0.5f + 0.01f * static_cast<float>(i % 10))
                               .Linear().PingPong().OnComplete("Bounce"));
        }
        for (int i = 0; i < 60; ++i) engine.HeadlessFrame();  // warm up pools and caches
    }
};

/// Runs the benchmark's frames, counting the heap allocations they make.
void MeasureFrames(benchmark::State& state, BusyScene& scene) {
    long long allocs = 0;
    long long frames = 0;
    for (auto _ : state) {
        long long before = skylatch::bench::HeapAllocations();
        scene.engine.HeadlessFrame();
        allocs += skylatch::bench::HeapAllocations() - before;
        ++frames;
    }
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0;
    state.counters["tweens"] = static_cast<double>(scene.engine.CurrentScene().Tweens().ActiveCount());
}

void BM_BusyFrame(benchmark::State& state) {
    BusyScene scene;
    MeasureFrames(state, scene);
}
BENCHMARK(BM_BusyFrame)->Unit(benchmark::kMicrosecond);

/// The same scene after slow motion has set the fixed step to 0.001 s: about 33 physics steps a frame.
void BM_BusyFrameSmallFixedStep(benchmark::State& state) {
    BusyScene scene;
    scene.engine.GetTime().SetFixedDeltaTime(0.001f);
    for (int i = 0; i < 10; ++i) scene.engine.HeadlessFrame();
    MeasureFrames(state, scene);
}
BENCHMARK(BM_BusyFrameSmallFixedStep)->Unit(benchmark::kMicrosecond);

/// A frame of the game itself in flight: the shipped scene after the start button, turrets
/// firing pooled lasers, the character steering, target points swaying. Measured once every
/// pooled laser has flown (a pooled object's first activation prepares its physics body, a
/// one-time cost); clones the game asks for (a pool growing) are reported beside it.
constexpr int kGameFrames = 150;

void BM_GameFlightFrame(benchmark::State& state) {
    Engine engine;
    engine.SetErrorEcho(false);
    const std::string scene = skylatch::AssetStore::DefaultFolder() + "/scenes/game.json";
    engine.SetSceneFactory([&](Engine& e, int index) { return skylatch::LoadSceneFile(e, scene, index); });
    engine.LoadSceneNow(0);
    auto* start = engine.CurrentScene().Find("StartButton");
    if (!start || !start->GetComponent<skylatch::Button>()) {
        state.SkipWithError("the game scene has no StartButton");
        return;
    }
    for (int i = 0; i < 5; ++i) engine.HeadlessFrame();
    engine.PressButton(*start->GetComponent<skylatch::Button>());
    constexpr int kWarmFrames = 480;     // every pooled laser has flown once by then
    constexpr int kMeasuredFrames = 150;  // and the landing is still ahead
    for (int i = 0; i < kWarmFrames; ++i) engine.HeadlessFrame();
    long long allocs = 0, frames = 0;
    size_t objectsBefore = engine.CurrentScene().ObjectCount();
    for (auto _ : state) {
        if (frames == kMeasuredFrames) {
            // Keep measuring flight: start over from the same point instead of landing.
            state.PauseTiming();
            engine.LoadSceneNow(0);
            for (int i = 0; i < 5; ++i) engine.HeadlessFrame();
            engine.PressButton(*engine.CurrentScene().Find("StartButton")->GetComponent<skylatch::Button>());
            for (int i = 0; i < kWarmFrames; ++i) engine.HeadlessFrame();
            objectsBefore = engine.CurrentScene().ObjectCount();
            frames = 0;
            state.ResumeTiming();
        }
        long long before = skylatch::bench::HeapAllocations();
        engine.HeadlessFrame();
        allocs += skylatch::bench::HeapAllocations() - before;
        ++frames;
    }
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0;
    state.counters["clones_made"] = static_cast<double>(engine.CurrentScene().ObjectCount() - objectsBefore);
}
BENCHMARK(BM_GameFlightFrame)->Unit(benchmark::kMicrosecond)->Iterations(kGameFrames);

/// The shipped game scene from its file to the end of its first frame: reading and checking the
/// file, building the objects, creation hooks, pools filled, the first frame's start hooks.
void BM_GameSceneLoadToFirstFrame(benchmark::State& state) {
    const std::string scene = skylatch::AssetStore::DefaultFolder() + "/scenes/game.json";
    for (auto _ : state) {
        Engine engine;
        engine.SetErrorEcho(false);
        engine.SetSceneFactory([&](Engine& e, int index) { return skylatch::LoadSceneFile(e, scene, index); });
        const auto start = std::chrono::steady_clock::now();
        engine.LoadSceneNow(0);
        engine.HeadlessFrame();
        // The engine's teardown is not part of it.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_GameSceneLoadToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
