/*
 * Looks up the active player, game manager and tappable turrets afresh on each call; the pointers
 * are borrowed from the scene, so they must not outlive its objects.
 */
#include "app/game_view.h"

#include "enemies/turret.h"
#include "flow/game_manager.h"
#include "player/player.h"

namespace skylatch::app {

GameView::GameView(const Scene& scene)
    : player(scene.FindFirstActive<Player>()), gameManager(scene.FindFirstActive<GameManager>()) {}

void TappableTurrets(const Scene& scene, std::vector<SceneObject*>& out) {
    out.clear();
    for (Component* c : scene.ComponentsOfType(TypeRegistry::Of<Turret>()))
        if (c && c->Owner().ActiveInHierarchy() && c->Owner().CompareTag("Turret")) out.push_back(&c->Owner());
}

}  // namespace skylatch::app
