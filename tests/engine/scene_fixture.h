#pragma once
// A small fixture: an engine whose scene is built in code by the test, stepped by hand.

#include <functional>
#include <memory>

#include "engine/engine.h"
#include "engine/scene/scene.h"

namespace skylatch::testing {

struct SceneFixture {
    using Builder = std::function<void(Scene&)>;

    explicit SceneFixture(Builder build, int targetFps = 30) : builder(std::move(build)) {
        engine.SetErrorEcho(false);
        engine.GetTime().SetTargetFrameRate(targetFps);
        engine.SetSceneFactory([this](Engine& e, int index) {
            auto scene = std::make_unique<Scene>(e, index);
            builder(*scene);
            return scene;  // the engine finishes it once the old scene is gone
        });
        engine.LoadSceneNow(0);
    }
    Scene& scene() { return engine.CurrentScene(); }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine.HeadlessFrame();
    }
    Builder builder;
    Engine engine;
};

}  // namespace skylatch::testing
