#pragma once
// What each fuzz target does with one input. The unit tests replay the inputs that once failed
// (tests/data/fuzz-regressions/<target>/) through the same functions, under the sanitizers.
//
// Bad input must be refused the documented way (SceneFileError, UsageError, a settings warning);
// anything else escaping, a sanitizer report or an abort is a finding.

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/runner.h"
#include "app/script.h"
#include "engine/engine.h"
#include "engine/reflect/type_info.h"
#include "engine/scenefile/scene_loader.h"
#include "engine/settings/settings_store.h"
#include "engine/ui/widgets.h"

namespace skylatch::fuzz {

constexpr int kFramesPerInput = 6;

/// Runs `frames` headless frames of the engine's scene: every button is pressed in the second
/// frame and the screen tapped in the third, so bindings, hooks and the physics all run.
inline void RunFrames(Engine& engine, int frames) {
    for (int f = 0; f < frames; ++f) {
        if (f == 1)
            for (Component* c : engine.CurrentScene().ComponentsOfType(TypeRegistry::Of<Button>()))
                engine.PressButton(static_cast<Button&>(*c));
        if (f == 2) engine.GetInput().PointerDown(static_cast<float>(engine.ScreenWidth()) / 2, static_cast<float>(engine.ScreenHeight()) / 3);
        engine.HeadlessFrame();
    }
}

/// A scene file: loaded (a refusal ends the input), then played for a few frames.
inline void RunSceneInput(std::string_view bytes) {
    Engine engine;
    engine.SetErrorEcho(false);
    const std::string text(bytes);
    engine.SetSceneFactory([text](Engine& e, int buildIndex) { return LoadSceneText(e, text, "fuzz.json", buildIndex); });
    try {
        engine.LoadSceneNow(0);
    } catch (const SceneFileError&) {
        return;
    }
    RunFrames(engine, kFramesPerInput);
}

/// A small scene for scripts to act on: a camera, a panel, a button that hides it.
constexpr const char* kScriptScene = R"({"name": "Fuzz", "objects": [
  {"name": "Camera", "tag": "MainCamera", "position": [0, 0, -10], "components": ["Camera"]},
  {"name": "Panel", "children": [{"name": "Box", "components": [{"type": "MeshRenderer", "fields": {"shape": 1}}]}]},
  {"name": "Go", "components": [{"type": "Button", "fields": {"onClick": [{"target": "Panel", "setActive": false}]}}]}]})";

/// A script: read (a refusal ends the input), then every step applied to the small scene, one
/// frame after another.
inline void RunScriptInput(std::string_view bytes) {
    app::Script script;
    try {
        script = app::ParseScript(std::string(bytes), "fuzz-script.json");
    } catch (const app::UsageError&) {
        return;
    }
    Engine engine;
    engine.SetErrorEcho(false);
    engine.SetSceneFactory([](Engine& e, int buildIndex) { return LoadSceneText(e, kScriptScene, "scene.json", buildIndex); });
    engine.LoadSceneNow(0);
    int applied = 0;
    for (const app::ScriptStep& step : script.steps) {
        if (++applied > 16) break;
        app::ApplyStep(engine, step);
        engine.HeadlessFrame();
    }
}

/// A settings file: opened (a bad file gives the defaults and is kept aside), written, and opened
/// again, which must then read what was written without a warning.
inline void RunSettingsInput(std::string_view bytes, const std::string& folder) {
    const std::string path = folder + "/settings.json";
    for (const char* leftover : {"/settings.json", "/settings.json.corrupt-1"}) ::unlink((folder + leftover).c_str());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    int counter = 0;
    {
        SettingsStore store(path);
        counter = store.GetInt("LevelCounter", 1);
        store.SetInt("LevelCounter", counter < 1000 ? counter + 1 : 1);
    }
    SettingsStore again(path);
    if (again.LoadWarning() || again.GetInt("LevelCounter", 0) != (counter < 1000 ? counter + 1 : 1)) std::abort();
}

}  // namespace skylatch::fuzz
