#include "flow/game_manager.h"

#include <algorithm>
#include <climits>
#include <string>

#include "enemies/target_animation.h"
#include "engine/scene/registration.h"
#include "flow/ui_manager.h"
#include "player/player.h"

void GameManager::Describe(TypeBuilder<GameManager>& t) {
    t.Field("levelSelection", &GameManager::levelSelection)
        .Field("levelCounter", &GameManager::levelCounter)
        .Field("levelManager", &GameManager::levelManager)
        .Field("levels", &GameManager::levels)
        .Field("isLevelComplete", &GameManager::isLevelComplete)
        .Field("isGameOver", &GameManager::isGameOver)
        .Field("isGameStart", &GameManager::isGameStart)
        .Field("isBirdDead", &GameManager::isBirdDead)
        .Field("Bird", &GameManager::Bird)
        .Field("Confett1", &GameManager::Confett1)
        .Field("Confett2", &GameManager::Confett2)
        .Field("tuuretFire", &GameManager::tuuretFire)
        .Method("OnTapToStart", &GameManager::OnTapToStart)
        .Method("OnRestartGame", &GameManager::OnRestartGame)
        .Method("OnLevelComplete", &GameManager::OnLevelComplete)
        .Validate([](const GameManager& g) -> std::string {
            const int n = static_cast<int>(g.levels.size());
            if (n == 0) return "levels is empty: a game needs at least one level";
            for (int i = 0; i < n; ++i)
                if (!g.levels[static_cast<size_t>(i)]) return "levels[" + std::to_string(i) + "] is null";
            if (g.levelSelection == -1 || (g.levelSelection >= 0 && g.levelSelection < n)) return "";
            return "levelSelection " + std::to_string(g.levelSelection) + " is neither -1 nor a slot of levels (" +
                   std::to_string(n) + " entries)";
        });
}
SKYLATCH_REGISTER(GameManager)

void GameManager::OnCreate() {
    // The rig's forward motion is counted per frame, so this rate sets its real speed.
    GetEngine().GetTime().SetVSyncCount(0);
    GetEngine().GetTime().SetTargetFrameRate(30);

    SettingsStore& settings = GetEngine().GetSettings();
    // Level numbers start at 1: a stored number below that (which the game never writes) reads as 1.
    levelCounter = std::max(1, settings.GetInt("LevelCounter", 1));
    if (levelSelection == -1) {
        levelManager = settings.GetInt("LevelManager", 0);
        // A slot stored by a build with more levels wraps into this one's list.
        const int n = static_cast<int>(levels.size());
        if (n > 0) levelManager = ((levelManager % n) + n) % n;
    } else {
        levelManager = levelSelection;
    }
    skylatch::At(levels, levelManager, "levels")->SetActive(true);
}

void GameManager::OnTapToStart() {
    isGameStart = true;
    TargetAnimation::Instance(GetEngine())->StartAnimation();
    Ref<Player> player = Player::Instance(GetEngine());
    player->StartAnimate();
    player->speed = 0.4f;
    Ref<UIManager> ui = UIManager::Instance(GetEngine());
    ui->mainGameCanvas->SetActive(false);
    ui->inGameCanvas->SetActive(true);
    ui->IncreaseVignettTra(0, 1, 2);
    player->WarpPlay();
    if (levelManager == 4 || levelManager == 2) Bird->SetActive(true);
    GetEngine().GetAnalytics().LevelStarted(levelCounter, 0);
}

void GameManager::OnRestartGame() { GetEngine().LoadScene(0); }

void GameManager::OnLevelComplete() {
    tuuretFire->Stop();
    GetEngine().GetAnalytics().LevelComplete(levelCounter, 0);

    SettingsStore& settings = GetEngine().GetSettings();
    levelManager = levelManager + 1;
    // Only the stored slot wraps; the field keeps the incremented value for the rest of the run.
    settings.SetInt("LevelManager", levelManager == static_cast<int>(levels.size()) ? 0 : levelManager);

    Ref<UIManager> ui = UIManager::Instance(GetEngine());
    ui->inGameCanvas->SetActive(false);
    ui->levelCompeleteCounter->Set("Level " + std::to_string(levelCounter));
    ui->levelComplete->SetActive(true);

    // The number stops at the largest a stored value holds instead of wrapping to negative levels.
    if (levelCounter < INT_MAX) levelCounter = levelCounter + 1;
    settings.SetInt("LevelCounter", levelCounter);
}
