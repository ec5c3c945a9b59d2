#pragma once
#include <vector>

#include "engine/prelude.h"

/// Level selection and progress: activates the level of the current slot, starts a run, reloads
/// the scene and records a completed level. Progress lives in the settings keys "LevelCounter"
/// (the level number, shown and reported) and "LevelManager" (the slot into `levels`).
class GameManager : public Behaviour {
public:
    static void Describe(TypeBuilder<GameManager>& t);
    static Ref<GameManager> Instance(Engine& engine) { return instance.Get(engine); }

    /// 30 frames per second without vertical sync; loads the progress and activates the level.
    void OnCreate() override;

    /// The start button: starts the run.
    void OnTapToStart();
    /// The restart button: reloads scene 0.
    void OnRestartGame();
    /// The last turret fell: reports it, shows the level-complete screen, stores the next level.
    void OnLevelComplete();

    int levelSelection = 0;  ///< -1: slot from the settings; otherwise this slot on every run
    int levelCounter = 0;    ///< level number, from 1 up to INT_MAX, where it stays
    int levelManager = 0;    ///< slot into `levels`; after a completion it may equal levels.size()
    std::vector<Ref<SceneObject>> levels;
    bool isLevelComplete = false;
    bool isGameOver = false;  ///< unused
    bool isGameStart = false;
    bool isBirdDead = false;  ///< unused (the bird keeps its own flag)
    Ref<SceneObject> Bird;
    Ref<SceneObject> Confett1;
    Ref<SceneObject> Confett2;
    Ref<AudioVoice> tuuretFire;

private:
    static inline InstanceCache<GameManager> instance;
};
