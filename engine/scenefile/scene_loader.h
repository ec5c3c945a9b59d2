#pragma once
// Loading a scene from a JSON scene file (the format is described in docs/scene-format.md).
//
// A file is refused as a whole: it is parsed and checked, its objects and components built, every
// field read and every reference resolved, and every component's scene contract checked, all
// before any hook runs. The scene comes back still loading, its roots held inactive: the engine
// makes it its active scene and calls Scene::FinishLoad, which applies the authored active flags
// and runs the creation hooks. A refused file throws SceneFileError and leaves nothing behind.

#include <memory>
#include <string>

#include "engine/scene/scene.h"
#include "engine/scenefile/scene_source.h"

namespace skylatch {

class Engine;

/// Loads the scene file at `path` as scene `buildIndex`. Throws SceneFileError.
std::unique_ptr<Scene> LoadSceneFile(Engine& engine, const std::string& path, int buildIndex);

/// Loads a scene from `text`; `fileNameForMessages` starts every error message.
std::unique_ptr<Scene> LoadSceneText(Engine& engine, const std::string& text, const std::string& fileNameForMessages,
                                     int buildIndex);

}  // namespace skylatch
