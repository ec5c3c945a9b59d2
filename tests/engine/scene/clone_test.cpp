// Clones that would never stop: the scene's bounds end them with an error line, and the frames go on.
#include <gtest/gtest.h>

#include <string>

#include "engine/prelude.h"
#include "engine/scene/registration.h"
#include "tests/engine/scene_fixture.h"

using skylatch::testing::SceneFixture;

namespace {

/// Clones `what` from its creation hook (once) or from every frame hook.
class Cloner : public Behaviour {
public:
    static void Describe(TypeBuilder<Cloner>& t) { t.Field("what", &Cloner::what).Field("everyFrame", &Cloner::everyFrame); }
    void OnCreate() override {
        if (!everyFrame) GetScene().Clone(*what);
    }
    void OnFrame() override {
        if (everyFrame) GetScene().Clone(*what);
    }
    Ref<SceneObject> what;
    bool everyFrame = false;
};
SKYLATCH_REGISTER(Cloner)

}  // namespace

TEST(Clone, ARunawayStopsAtTheScenesBoundsWithOneErrorLineAndTheFramesGoOn) {
    struct Case {
        const char* name;
        bool everyFrame;      // the frame hook clones a 5,000-object template; else the creation hook its own object
        int frames;
        const char* message;  // of the first error line
        size_t errors;        // after the frames
    } cases[] = {
        {"a creation hook cloning its own object", false, 3, "16 clones are being made, one inside the other", 1},
        // 38 clones fit beside the template and the cloner; frames 39 to 45 report one line each.
        {"a frame hook cloning a big template", true, 45, "would take the scene past 200000 objects", 7},
    };
    for (const Case& c : cases) {
        SceneFixture f([&](Scene& s) {
            SceneObject& big = s.CreateTemplate("Big");
            for (int i = 0; c.everyFrame && i < 4999; ++i) s.CreateTemplateChild("Part", big);
            SceneObject& o = s.CreateObject("Cloner");
            auto& cloner = o.AddComponent<Cloner>();
            cloner.what = c.everyFrame ? &big : &o;
            cloner.everyFrame = c.everyFrame;
        });
        f.Step(c.frames);
        EXPECT_EQ(f.engine.ErrorCount(), c.errors) << c.name << ": " << f.engine.LastError();
        EXPECT_NE(f.engine.LastError().find(c.message), std::string::npos) << c.name << ": " << f.engine.LastError();
        EXPECT_LE(f.scene().ObjectCount(), Scene::kMaxObjects) << c.name;
        EXPECT_EQ(f.engine.GetTime().FrameCount(), static_cast<uint64_t>(c.frames)) << c.name;
    }
}
