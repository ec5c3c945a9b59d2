// Scene contracts the game's components state: a scene that breaks one is refused at load with
// the component's place and the reason, before any hook runs.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/scenefile/scene_loader.h"

TEST(SceneContracts, BrokenContractsAreRefusedAtLoadWithTheirReason) {
    struct Case {
        const char* scene;
        const char* message;
    } cases[] = {
        {R"({"name": "S", "objects": [{"name": "T", "components": ["Turret"]}]})",
         "s.json:1:56: objects[0].components[0]: a turret needs its shoot point as child 0"},
        {R"({"name": "S", "objects": [{"name": "H", "children": [{"name": "L"}], "components": ["TargetAnimation"]}]})",
         "objects[0].components[0]: the target holder needs three children: left, middle, right"},
        {R"({"name": "S", "objects": [{"name": "P", "children": [{"name": "Body"}, {"name": "Shield"}], "components": ["Player"]}]})",
         "objects[0].components[0]: the character must ride a rig (its parent)"},
        {R"({"name": "S", "objects": [{"name": "A", "components": ["AudioManager"]}]})",
         "objects[0].components[0]: themeClips needs at least three clips"},
    };
    for (const Case& c : cases) {
        skylatch::Engine engine;
        try {
            skylatch::LoadSceneText(engine, c.scene, "s.json", 0);
            ADD_FAILURE() << "accepted: " << c.scene;
        } catch (const skylatch::SceneFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}
