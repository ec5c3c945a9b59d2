// Scene contracts the game's components state: a scene that breaks one is refused at load with
// the component's place and the reason, before any hook runs.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/scenefile/scene_loader.h"

TEST(SceneContracts, BrokenContractsAreRefusedAtLoadWithTheirReason) {
    struct Case {
        const char* scene;
        // A part of the error text, not all of it: some cases begin with file, line and column,
        // the others only with the path to the component or field.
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
        // Values no game can run: a fixed step below its floor, a pool without end, pools that
        // fill themselves (the pooler's own object; two templates cloning each other).
        {R"({"name": "S", "objects": [{"name": "T", "components": [{"type": "TimeManager", "fields": {"slowdownFactor": 1e-8}}]}]})",
         "s.json:1:109: objects[0].components[0].fields.slowdownFactor: a slow-motion factor of 1e-08 gives a fixed step below "
         "the floor of 0.0001 s: expected 0 or less, or 0.005 and up"},
        {R"({"name": "S", "objects": [{"name": "P", "components": [{"type": "ObjectPooler", "fields": {"itemsToPool": [{"objectToPool": "#L", "amountToPool": 2147483647}]}}]}], "templates": [{"name": "L"}]})",
         "objects[0].components[0].fields.itemsToPool[0].amountToPool: a pool of 2147483647 objects, more than the 10000 an "
         "entry may ask for"},
        {R"({"name": "S", "objects": [{"name": "P", "components": [{"type": "ObjectPooler", "fields": {"itemsToPool": [{"objectToPool": "#L", "amountToPool": 2}, {"objectToPool": "P", "amountToPool": 1}]}}]}], "templates": [{"name": "L"}]})",
         "objects[0].components[0].fields.itemsToPool[1].objectToPool: 'P' holds a pooler whose pools clone it again"},
        {R"({"name": "S", "objects": [{"name": "P", "components": [{"type": "ObjectPooler", "fields": {"itemsToPool": [{"objectToPool": "#A", "amountToPool": 1}]}}]}],
             "templates": [{"name": "A", "children": [{"name": "In", "components": [{"type": "ObjectPooler", "fields": {"itemsToPool": [{"objectToPool": "#B", "amountToPool": 1}]}}]}]},
                           {"name": "B", "components": [{"type": "ObjectPooler", "fields": {"itemsToPool": [{"objectToPool": "#A", "amountToPool": 1}]}}]}]})",
         "objects[0].components[0].fields.itemsToPool[0].objectToPool: '#A' holds a pooler whose pools clone it again"},
    };
    for (const Case& c : cases) {
        // A new engine for each case, so that nothing from a refused load reaches the next one.
        skylatch::Engine engine;
        try {
            skylatch::LoadSceneText(engine, c.scene, "s.json", 0);
            // Reached only when the load did not throw. The failure is recorded and the loop goes
            // on, so one run reports every scene wrongly accepted.
            ADD_FAILURE() << "accepted: " << c.scene;
        } catch (const skylatch::SceneFileError& e) {
            // Searched as a substring, and both texts are printed on a miss, since a small change
            // in a scene's text shifts the column in the message.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what() << "\nexpected: " << c.message;
        }
    }
}

// The accepted side of the same limits: 0.005 * 0.02 = 0.0001 s is exactly the floor, 0 passes as
// a factor that gives no slow step, and 10000 is the most an entry may ask for. The pooler chain
// ends at #B, which holds no pooler.
TEST(SceneContracts, ValuesAtTheBoundsLoad) {
    // The smallest slow-motion factor, a factor that stops the time, the largest pool, and a
    // template whose own pooler clones another template (no way back).
    const char* scenes[] = {
        R"({"name": "S", "objects": [{"name": "T", "components": [{"type": "TimeManager", "fields": {"slowdownFactor": 0.005}}]}]})",
        R"({"name": "S", "objects": [{"name": "T", "components": [{"type": "TimeManager", "fields": {"slowdownFactor": 0}}]}]})",
        R"({"name": "S", "objects": [{"name": "P", "components": [{"type": "ObjectPooler", "fields": {"itemsToPool": [{"objectToPool": "#L", "amountToPool": 10000}]}}]}], "templates": [{"name": "L"}]})",
        R"({"name": "S", "objects": [{"name": "P", "components": [{"type": "ObjectPooler", "fields": {"itemsToPool": [{"objectToPool": "#A", "amountToPool": 2}]}}]}],
            "templates": [{"name": "A", "components": [{"type": "ObjectPooler", "fields": {"itemsToPool": [{"objectToPool": "#B", "amountToPool": 2}]}}]}, {"name": "B"}]})",
    };
    for (const char* scene : scenes) {
        skylatch::Engine engine;
        // Errors in hooks are read from the count and the last message below, so the echo is not
        // needed.
        engine.SetErrorEcho(false);
        // The load goes through the engine's scene factory here, so that the scene becomes the
        // current one and a frame can run in it. The lambda copies only the pointer, which stays
        // valid because it points at a string literal.
        engine.SetSceneFactory([scene](skylatch::Engine& e, int index) { return skylatch::LoadSceneText(e, scene, "s.json", index); });
        EXPECT_NO_THROW(engine.LoadSceneNow(0)) << scene;
        // Loading alone would not show that the values work. One frame runs the components' hooks
        // with them, and an error there raises the count checked next.
        engine.HeadlessFrame();
        EXPECT_EQ(engine.ErrorCount(), 0u) << scene << ": " << engine.LastError();
    }
}
