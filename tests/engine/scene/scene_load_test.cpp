// Scene loads: the new scene is built while the old one runs and comes to life after the old one
// is gone; a load that fails is reported and the old scene goes on; a frame without a scene does
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/prelude.h"
#include "engine/scene/registration.h"
#include "engine/scenefile/scene_loader.h"

namespace {
// Steps an Engine through scene changes and checks which scenes came to life and in what order.
// The scenes hold a Keeper, whose creation hook and destructor append to this shared log, so the
// log order is the order of hooks and teardown. The log outlives each engine, and tests that read
// it clear it before they create one. The last test uses no Keeper and watches the engine's trace,
// clock and error count instead.
std::vector<std::string> gLog;

/// Logs its creation (with what its scene's accessor finds then) and its destruction.
class Keeper : public Behaviour {
public:
    static void Describe(TypeBuilder<Keeper>& t) { t.Field("label", &Keeper::label); }
    static Ref<Keeper> Instance(Engine& engine) { return instance.Get(engine); }
    ~Keeper() override { gLog.push_back(label + ".gone"); }
    // Logs the label of the Keeper the accessor finds, not just its own: were the old scene's
    // Keeper still found, the entry would read "scene1.create finds scene0".
    void OnCreate() override { gLog.push_back(label + ".create finds " + Instance(GetEngine())->label); }
    void OnFrame() override { ++frames; }

    std::string label;
    int frames = 0;

private:
    static inline InstanceCache<Keeper> instance;
};
SKYLATCH_REGISTER(Keeper)

std::unique_ptr<Scene> KeeperScene(Engine& engine, int index) {
    auto scene = std::make_unique<Scene>(engine, index);
    // The label is set after AddComponent returns, yet the hook is expected to log it: creation
    // hooks must wait until the factory is done.
    scene->CreateObject("Keeper").AddComponent<Keeper>().label = "scene" + std::to_string(index);
    return scene;
}
}  // namespace

TEST(SceneLoad, TheOldSceneIsGoneBeforeAnyHookOfTheNewOneRuns) {
    gLog.clear();
    Engine engine;
    engine.SetSceneFactory(KeeperScene);
    engine.LoadSceneNow(0);
    engine.HeadlessFrame();
    engine.LoadScene(1);
    engine.HeadlessFrame();
    // Compared while the engine still lives, so the list ends without a "scene1.gone".
    EXPECT_EQ(gLog, (std::vector<std::string>{"scene0.create finds scene0", "scene0.gone", "scene1.create finds scene1"}));
    EXPECT_EQ(engine.CurrentScene().BuildIndex(), 1);
    EXPECT_EQ(engine.SceneLoads(), 2u);
}

TEST(SceneLoad, AReloadThatFailsIsReportedAndTheOldSceneGoesOn) {
    struct Case {
        const char* what;
        Engine::SceneFactory fail;
        std::string error;
    };
    const std::string prefix = "scene 1 not loaded, scene 0 goes on: ";
    const Case cases[] = {
        {"factory throws after building part of the scene",
         [](Engine& e, int i) -> std::unique_ptr<Scene> {
             auto half = KeeperScene(e, i);
             throw std::runtime_error("no level data");
         },
         prefix + "no level data"},
        {"factory makes no scene", [](Engine&, int) { return std::unique_ptr<Scene>(); },
         prefix + "the scene factory made no scene"},
        {"scene file refused",
         [](Engine& e, int i) {
             return skylatch::LoadSceneText(e, R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})", "level.json", i);
         },
         prefix + "level.json:1:52: objects[0].components[0].type: unknown component type 'Nope'"},
    };
    for (const Case& c : cases) {
        gLog.clear();
        Engine engine;
        engine.SetErrorEcho(false);
        // Index 0 builds normally, so each case has a running scene to fall back to; any other
        // index takes the failing path.
        engine.SetSceneFactory([&](Engine& e, int i) { return i == 0 ? KeeperScene(e, i) : c.fail(e, i); });
        engine.LoadSceneNow(0);
        engine.HeadlessFrame();
        Scene* old = &engine.CurrentScene();
        // Counted with scene 0 already running, so an object left over from the failed scene would
        // raise it.
        const size_t live = skylatch::ObjectRegistry::LiveCount();

        engine.LoadScene(1);
        engine.HeadlessFrame();  // the load fails at the end of this frame
        engine.HeadlessFrame();
        EXPECT_EQ(engine.ErrorCount(), 1u) << c.what;
        EXPECT_EQ(engine.LastError(), c.error) << c.what;
        EXPECT_EQ(&engine.CurrentScene(), old) << c.what;
        EXPECT_EQ(engine.SceneLoads(), 1u) << c.what;
        // One frame before the request, the frame at whose end the load fails, and one after it: 1
        // + 1 + 1 = 3. A restarted or paused old scene would show fewer.
        EXPECT_EQ(Keeper::Instance(engine)->frames, 3) << c.what;
        EXPECT_EQ(skylatch::ObjectRegistry::LiveCount(), live) << c.what << ": the failed scene left objects behind";
        EXPECT_EQ(gLog.front(), "scene0.create finds scene0") << c.what;
        // Looks for creation entries alone, because destroying a half-built scene may still log
        // "scene1.gone".
        EXPECT_TRUE(std::none_of(gLog.begin(), gLog.end(), [](const std::string& l) { return l.rfind("scene1.create", 0) == 0; }))
            << c.what << ": a hook of the failed scene ran";
    }
}

TEST(SceneLoad, WithoutASceneAFrameDoesNothingAndAFailedFirstLoadReachesTheCaller) {
    Engine engine;
    std::vector<std::string> trace;
    engine.GetTrace().SetWriter([&](const std::string& line) { trace.push_back(line); });
    engine.HeadlessFrame();  // nothing loaded yet
    engine.SetSceneFactory([](Engine&, int) -> std::unique_ptr<Scene> { throw std::runtime_error("no level data"); });
    EXPECT_THROW(engine.LoadSceneNow(0), std::runtime_error);  // no old scene to go on with
    EXPECT_FALSE(engine.HasScene());
    engine.HeadlessFrame();
    // Neither of the two frames without a scene advances the count.
    EXPECT_EQ(engine.GetTime().FrameCount(), 0u);
    EXPECT_EQ(engine.ErrorCount(), 0u);
    EXPECT_TRUE(trace.empty());
}
