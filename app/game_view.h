#pragma once
// What the autopilot reads of the game, typed: the components' own members through const
// pointers. A renamed member stops the build instead of reading as nothing, and the pilot can
// change the game only as a player does, through its input.

#include <vector>

class GameManager;
class Player;

namespace skylatch {
class Scene;
class SceneObject;
}  // namespace skylatch

namespace skylatch::app {

/// The game's state in one frame, looked up in the scene.
struct GameView {
    explicit GameView(const Scene& scene);

    const ::Player* player = nullptr;            ///< the first active Player, or nullptr
    const ::GameManager* gameManager = nullptr;  ///< the first active GameManager, or nullptr
};

/// The turrets a tap can destroy, into `out`: active objects tagged "Turret" that carry the Turret
/// component.
void TappableTurrets(const Scene& scene, std::vector<SceneObject*>& out);

}  // namespace skylatch::app
