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
struct SceneDef;

/// Loads scenes and keeps the last text that read without a fault with what it gave: a game that
/// reloads its one scene for every level need not parse and check the same text again. The file
/// is read at every load, so a changed file or another name is read anew. One loader per engine's
/// scene factory.
class SceneFileLoader {
public:
    SceneFileLoader();
    ~SceneFileLoader();
    SceneFileLoader(const SceneFileLoader&) = delete;
    SceneFileLoader& operator=(const SceneFileLoader&) = delete;

    /// As LoadSceneFile.
    std::unique_ptr<Scene> LoadFile(Engine& engine, const std::string& path, int buildIndex);
    /// As LoadSceneText.
    std::unique_ptr<Scene> LoadText(Engine& engine, const std::string& text, const std::string& fileNameForMessages,
                                    int buildIndex);

private:
    std::string fileName_, text_;
    // The definition points into the parsed document, so both stay together.
    std::unique_ptr<const SceneSource> source_;
    std::unique_ptr<const SceneDef> def_;
};

/// Loads the scene file at `path` as scene `buildIndex`. Throws SceneFileError.
std::unique_ptr<Scene> LoadSceneFile(Engine& engine, const std::string& path, int buildIndex);

/// Loads a scene from `text`; `fileNameForMessages` starts every error message.
std::unique_ptr<Scene> LoadSceneText(Engine& engine, const std::string& text, const std::string& fileNameForMessages,
                                     int buildIndex);

}  // namespace skylatch
