// Loading scene files: a good scene with hierarchy, templates and references, and the errors of
// refused files with their exact positions.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/prelude.h"
#include "engine/scene/registration.h"
#include "engine/scenefile/json_text.h"
#include "engine/scenefile/scene_loader.h"
#include "tests/app/run_process.h"

using skylatch::LoadSceneFile;
using skylatch::LoadSceneText;
using skylatch::SceneFileLoader;
using skylatch::PositionedJson;
using skylatch::SceneFileError;

namespace {
// Loads scene texts and files and checks both what gets built and how refusals read. A registered
// probe component offers fields of several kinds for the texts to fill, and this counter, raised
// by its creation hook, shows whether a scene came to life. A fixture gives each load a fresh
// engine, one known clip and a zeroed counter. Refusals arrive as SceneFileError and are compared
// by message. The remaining tests reuse one loader for several texts, measure the heap a parsed
// document holds, and check the positions and key order the JSON reader reports.
int gCreated = 0;

class SceneFileProbe : public Behaviour {
public:
    static void Describe(TypeBuilder<SceneFileProbe>& t) {
        // These strings are the keys a scene text uses under "fields" and the method names a
        // button binding may give. A key outside the list is refused: "sped" yields "unknown field
        // 'sped' of SceneFileProbe".
        t.Field("speed", &SceneFileProbe::speed)
            .Field("target", &SceneFileProbe::target)
            .Field("bar", &SceneFileProbe::bar)
            .Field("targets", &SceneFileProbe::targets)
            .Field("shot", &SceneFileProbe::shot)
            .Field("clip", &SceneFileProbe::clip)
            .Field("onClick", &SceneFileProbe::onClick)
            .Field("minChildren", &SceneFileProbe::minChildren)
            .Method("Poke", &SceneFileProbe::Poke)
            .Method("Aim", &SceneFileProbe::Aim)
            .Validate([](const SceneFileProbe& p) -> std::string {
                // An empty result accepts the component; any other text becomes the cause in the
                // refusal. With minChildren 2 on an object without children it gives "needs 2
                // children, has 0", while the default 0 always passes.
                int has = p.Owner().ChildCount();
                if (has >= p.minChildren) return "";
                return "needs " + std::to_string(p.minChildren) + " children, has " + std::to_string(has);
            });
    }
    void OnCreate() override { ++gCreated; }
    void Poke() {}
    // Takes an argument, unlike Poke, so that a button binding to it can be refused: a button has
    // no object to pass.
    void Aim(Ref<SceneObject>) {}

    float speed = 0;
    Ref<SceneObject> target;
    Ref<Slider> bar;
    std::vector<Ref<SceneObject>> targets;
    Ref<SceneObject> shot;
    Ref<AudioClip> clip;
    std::vector<skylatch::Button::Binding> onClick;
    int minChildren = 0;
};
SKYLATCH_REGISTER(SceneFileProbe)

struct LoaderFixture {
    // Resets the counter on construction, so a loop that makes one fixture per case starts each
    // from zero. The clip is added before any load because clip fields are looked up by name while
    // the scene is built; "Nope" is refused for want of such an entry.
    LoaderFixture() {
        engine.SetErrorEcho(false);
        engine.GetAssets().AddClip("Boom", 1.5f);
        gCreated = 0;
    }
    Engine engine;
};
}  // namespace

TEST(SceneFile, GoodSceneBuildsHierarchyTemplatesReferencesAndLayers) {
    LoaderFixture f;
    // The index given to LoadSceneNow travels through the factory into the scene, which is why
    // BuildIndex reads 3 below.
    f.engine.SetSceneFactory([](Engine& e, int index) { return LoadSceneFile(e, SKYLATCH_TEST_DATA "/scenes/engine_test.json", index); });
    f.engine.LoadSceneNow(3);
    Scene& s = f.engine.CurrentScene();
    EXPECT_EQ(s.BuildIndex(), 3);

    SceneObject* rig = s.FindPath("FlightRig");
    ASSERT_NE(rig, nullptr);
    ASSERT_EQ(rig->ChildCount(), 2);
    // Checks sibling order and path together: the third child of the rig's first child must be the
    // one named Right.
    EXPECT_EQ(rig->GetChild(0).GetChild(2).Path(), "FlightRig/Holder/Right");
    SceneObject& player = rig->GetChild(1);
    EXPECT_EQ(player.Tag(), "Player");
    EXPECT_EQ(player.GetLayer(), 9);
    EXPECT_EQ(player.LocalPosition(), Vec3(1, 0, 0));
    EXPECT_EQ(player.LocalScale(), Vec3(2, 2, 2));
    EXPECT_NEAR(rig->LocalEulerAngles().y, 90, 1e-3);
    EXPECT_EQ(rig->LocalPosition(), Vec3(0, 10, -5));
    ASSERT_NE(player.GetComponent<Animator>(), nullptr);
    EXPECT_EQ(s.FindPath("Hud")->GetLayer(), skylatch::kLayerUI);

    // References: forward, by unique name, through a component, into a template, a clip.
    auto* probe = s.FindPath("Manager")->GetComponent<SceneFileProbe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->speed, 2.5f);
    EXPECT_EQ(probe->target.Get(), &player);
    EXPECT_EQ(probe->bar.Get(), s.FindPath("Hud")->GetComponent<Slider>());
    EXPECT_EQ(probe->bar->Value(), 0.5f);
    ASSERT_EQ(probe->targets.size(), 3u);
    EXPECT_EQ(probe->targets[0].Get(), s.FindPath("FlightRig/Holder/Left"));
    EXPECT_EQ(probe->targets[1].Get(), s.FindPath("FlightRig/Holder/Right"));
    // The third entry stays in the list as an empty reference. Dropping it would shift later
    // indices and make the size 2.
    EXPECT_FALSE(probe->targets[2]);
    ASSERT_EQ(s.Templates().size(), 1u);
    SceneObject& shot = *s.Templates()[0];
    EXPECT_EQ(probe->shot.Get(), &shot);
    EXPECT_EQ(probe->clip->Name(), "Boom");
    EXPECT_FALSE(shot.ActiveSelf());
    EXPECT_EQ(shot.GetLayer(), 8);
    // A reference inside a template resolves to the template's own child, not to an object of the
    // live scene.
    EXPECT_EQ(shot.GetComponent<SceneFileProbe>()->target.Get(), &shot.GetChild(0));
    EXPECT_TRUE(shot.GetChild(0).IsTemplate());

    // Collision matrix and query flag.
    EXPECT_FALSE(s.Physics().LayersCollide(8, 8));
    EXPECT_FALSE(s.Physics().LayersCollide(0, 9));
    // Layers 8 and 9 each belong to a pair that is switched off, (8, 8) and (0, 9), yet they still
    // collide with each other: the matrix works per pair, not per layer.
    EXPECT_TRUE(s.Physics().LayersCollide(8, 9));
    EXPECT_FALSE(s.Physics().queriesHitTriggers);

    // Engine components saw their authored fields when their object became active.
    EXPECT_TRUE(s.FindPath("FlightRig/Player/Body")->GetComponent<ParticleEffect>()->playing);

    // Creation hooks: the live probes only; the inactive one on activation; templates never.
    EXPECT_EQ(gCreated, 2);
    // The hook of an inactive object is put off, not dropped. It runs within SetActive itself,
    // since no frame is stepped before the counter is read again.
    s.FindPath("Sleeper")->SetActive(true);
    EXPECT_EQ(gCreated, 3);
}

// The cases run from text that is not JSON, through wrong document shape and unknown fields, to
// references that find nothing and a component's own check. Later groups get further into the
// build before they fail, so the checks for hooks and leftover objects matter most there.
TEST(SceneFile, RefusedFilesNameFilePositionPathAndCauseAndRunNoHook) {
    // Every text has a probe that would count a creation hook if anything ran.
    const std::string probe = R"({"type": "SceneFileProbe"})";
    struct Case {
        std::string text;
        std::string message;
    };
    // An unknown key is reported where the key starts, a bad value where the value starts: "sped"
    // at column 81, but "fast" behind "speed" at column 90. A missing name has no place of its
    // own, so the error points at the opening brace of the object. If key and value stand on
    // different lines, the value's line counts, as in the last case.
    const std::vector<Case> cases = {
        // Malformed JSON.
        {"{\"objects\": [\n  {\"name\": \"A\",}\n]}", "bad.json:2:16: $: expected a member name in double quotes, found '}'"},
        {"{\"objects\": [", "bad.json:1:14: $: unexpected end of file, expected a value"},
        {"{\"name\": \"S\", \"name\": \"T\"}", "bad.json:1:15: $: duplicate key 'name'"},
        {"{\"name\": \"caf\xC3\xA9\" x}", "bad.json:1:17: $: expected ',' or '}' after an object member, found 'x'"},
        {"{\"name\": \"ab\tc\"}", "bad.json:1:13: $: control character inside a string"},
        {"{\"n\": \"\xC3\xA9t\xC3\xA9\", \"name\": \"caf\xC3\xA9 \\u00e9\n\"}", "bad.json:1:34: $: line break inside a string"},
        // Shape of the document.
        {"{\"name\": \"S\",\n \"object\": []}",
         "bad.json:2:2: object: unknown key 'object' (a scene has name, layers, queriesHitTriggers, objects, templates)"},
        {R"({"objects": [{"tag": "X", "components": [)" + probe + "]}]}", "bad.json:1:14: objects[0]: missing name"},
        {R"({"objects": [{"name": ""}]})", "bad.json:1:23: objects[0].name: empty name"},
        {R"({"objects": [{"name": "A/B"}]})", "bad.json:1:23: objects[0].name: name 'A/B' contains '/'"},
        {R"({"objects": [{"name": "A", "position": [1, 2]}]})", "bad.json:1:40: objects[0].position: expected [x, y, z], found an array"},
        {R"({"objects": [{"name": "A", "components": [)" + probe + R"(]}, {"name": "B", "children": [{"name": "C"}, {"name": "C"}]}]})",
         "bad.json:1:124: objects[1].children[1].name: duplicate name 'C': siblings need distinct names"},
        {R"({"objects": [{"name": "A", "layer": "Lazer"}]})", "bad.json:1:37: objects[0].layer: unknown layer 'Lazer'"},
        {R"({"layers": {"names": {"Laser": 32}}})", "bad.json:1:32: layers.names.Laser: layer 32 outside 0..31"},
        // Components and fields.
        {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         "bad.json:1:52: objects[0].components[0].type: unknown component type 'Nope'"},
        {R"({"objects": [{"name": "A", "components": [{"type": "SceneFileProbe", "fields": {"sped": 1}}]}]})",
         "bad.json:1:81: objects[0].components[0].fields.sped: unknown field 'sped' of SceneFileProbe"},
        {R"({"objects": [{"name": "A", "components": [{"type": "SceneFileProbe", "fields": {"speed": "fast"}}]}]})",
         "bad.json:1:90: objects[0].components[0].fields.speed: expected a number, found a string"},
        {R"({"objects": [{"name": "A", "components": [{"type": "SceneFileProbe", "fields": {"targets": ["A", 3]}}]}]})",
         "bad.json:1:98: objects[0].components[0].fields.targets[1]: expected an object path or null, found an integer"},
        {R"({"objects": [{"name": "A", "components": [{"type": "SceneFileProbe", "fields": {"onClick": [{"target": "A", "methd": "X"}]}}]}]})",
         "bad.json:1:118: objects[0].components[0].fields.onClick[0].methd: unknown field 'methd' of ButtonBinding"},
        // References.
        {R"({"objects": [{"name": "A", "components": [{"type": "SceneFileProbe", "fields": {"target": "Rig/Nobody"}}]}]})",
         "bad.json:1:91: objects[0].components[0].fields.target: no object at path 'Rig/Nobody'"},
        {R"({"objects": [{"name": "A", "components": [{"type": "SceneFileProbe", "fields": {"target": "Ghost"}}]}]})",
         "bad.json:1:91: objects[0].components[0].fields.target: no object named 'Ghost'"},
        {R"({"objects": [{"name": "A", "children": [{"name": "X"}], "components": [{"type": "SceneFileProbe", "fields": {"target": "X"}}]},
             {"name": "B", "children": [{"name": "X"}]}]})",
         "bad.json:1:120: objects[0].components[0].fields.target: 'X' is ambiguous: 2 objects carry that name (A/X, B/X); write a path"},
        {R"({"objects": [{"name": "A", "components": [{"type": "SceneFileProbe", "fields": {"bar": "A"}}]}]})",
         "bad.json:1:88: objects[0].components[0].fields.bar: object 'A' has no Slider"},
        {R"({"objects": [{"name": "A", "components": [{"type": "SceneFileProbe", "fields": {"clip": "Nope"}}]}]})",
         "bad.json:1:89: objects[0].components[0].fields.clip: no audio clip 'Nope'"},
        // Scene contract of a component.
        {R"({"objects": [{"name": "A", "components": [)" + probe +
             R"(, {"type": "SceneFileProbe", "fields": {"minChildren": 2}}]}]})",
         "bad.json:1:71: objects[0].components[1]: needs 2 children, has 0"},
        // A value on a later line than its key.
        {"{\"objects\": [{\"name\": \"\xC3\x9C\", \"components\": [{\"type\": \"SceneFileProbe\",\n"
         "  \"fields\": {\"speed\":\n      \"fast\"}}]}]}",
         "bad.json:3:7: objects[0].components[0].fields.speed: expected a number, found a string"},
    };
    for (const Case& c : cases) {
        LoaderFixture f;
        // Taken after the fixture is built, so whatever the engine itself registers is part of the
        // baseline.
        const size_t live = skylatch::ObjectRegistry::LiveCount();
        try {
            LoadSceneText(f.engine, c.text, "bad.json", 0);
            // Reached only if no exception was thrown. ADD_FAILURE records the failure without
            // leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SceneFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
        }
        // Holds for cases that fail late too: in the minChildren case the object and both probes
        // are described correctly, and still no creation hook may have run.
        EXPECT_EQ(gCreated, 0) << c.text;
        EXPECT_EQ(skylatch::ObjectRegistry::LiveCount(), live) << "left objects behind: " << c.text;
    }
}

TEST(SceneFile, TheSameTextLoadedAgainBuildsAFreshSceneAndAnyOtherTextOrNameIsReadAnew) {
    LoaderFixture f;
    // One loader serves all loads of this test, so anything it keeps from one call can show in the
    // next. The order of the calls is therefore part of the test.
    SceneFileLoader loader;
    const std::string a = R"({"objects": [{"name": "A", "components": [{"type": "SceneFileProbe", "fields": {"speed": 2, "target": "A"}}]}]})";
    const std::string b = R"({"objects": [{"name": "B"}]})";
    const std::string badField = R"({"objects": [{"name": "B", "tag": 3}]})";
    const std::string badReference = R"({"objects": [{"name": "A", "components": [{"type": "SceneFileProbe", "fields": {"target": "Ghost"}}]}]})";
    // Turns a load into a string, the error message or "accepted", so that an unexpected success
    // shows up as a plain mismatch.
    auto refusal = [&](const std::string& text, const std::string& name) -> std::string {
        try {
            loader.LoadText(f.engine, text, name, 0);
        } catch (const SceneFileError& e) {
            return e.what();
        }
        return "accepted";
    };
    // The second round passes the same text and name again. The target is compared with the object
    // found in this round's scene, so a reference carried over from the first round would fail the
    // check.
    for (int round = 0; round < 2; ++round) {
        auto scene = loader.LoadText(f.engine, a, "s.json", 0);
        SceneObject* objectA = scene->Find("A");
        ASSERT_NE(objectA, nullptr);
        const SceneFileProbe& probe = *objectA->GetComponent<SceneFileProbe>();
        EXPECT_EQ(probe.speed, 2);
        EXPECT_TRUE(probe.target == objectA) << "a reference resolves into the scene being built";
    }
    // A different text under the name used just before: were the name alone to decide, object A
    // would turn up again.
    auto other = loader.LoadText(f.engine, b, "s.json", 0);
    EXPECT_EQ(other->Find("A"), nullptr);
    EXPECT_NE(other->Find("B"), nullptr);
    EXPECT_EQ(refusal(badField, "s.json"), "s.json:1:35: objects[0].tag: expected a string, found an integer");
    // A text that reads but does not build names the file it was loaded as, each time.
    EXPECT_EQ(refusal(badReference, "x.json"), "x.json:1:91: objects[0].components[0].fields.target: no object named 'Ghost'");
    // The same text under another name: line, column and cause stay the same and the file name
    // alone changes. A message kept from the call before would still say x.json.
    EXPECT_EQ(refusal(badReference, "y.json"), "y.json:1:91: objects[0].components[0].fields.target: no object named 'Ghost'");
    // The first text again, after another text and three refusals: none of them may spoil a later
    // load.
    EXPECT_NE(loader.LoadText(f.engine, a, "s.json", 0)->Find("A"), nullptr);
}

TEST(SceneFile, ValuesTheGameCannotUseAreRefusedAtLoad) {
    // Builds a scene around one component, with the fields spliced in as raw JSON, so they must be
    // a complete object. The inactive L0 comes first to give the GameManager cases a level to
    // refer to. That puts the tested component at objects[1].components[0], which the path prefix
    // below spells out.
    auto component = [](const std::string& type, const std::string& fields) {
        return R"({"objects": [{"name": "L0", "active": false}, {"name": "A", "components": [{"type": ")" + type +
               R"(", "fields": )" + fields + "}]}]}";
    };
    const std::string at = "objects[1].components[0].fields.";
    struct Case {
        // The expected message starts at the path; file, line and column are left out because
        // these cases are about the cause. It is searched for as a substring, so it may also stop
        // early, as the "kind" case does before the value found.
        std::string text, message;
    };
    // The integers are picked so that a silent conversion would yield a usable value.
    // 18446744073709551615 is 2^64 - 1 and would wrap to -1 in 32 bits; 2147483648 is one above
    // the largest int; the low 32 bits of -9223372036854775808 are all zero, so it would become 0.
    // Likewise -3.5e38 lies just beyond the largest float magnitude, about 3.4e38.
    const std::vector<Case> cases = {
        // Enumerations: only their own values.
        {component("MeshRenderer", R"({"shape": 99})"), at + "shape: expected a value from 0 to 5, found 99"},
        {component("MeshRenderer", R"({"shape": -1})"), at + "shape: expected a value from 0 to 5, found -1"},
        {component("ParticleEffect", R"({"kind": 18446744073709551615})"), at + "kind: expected a value from 0 to 5"},
        {component("Image", R"({"style": 3})"), at + "style: expected a value from 0 to 2, found 3"},
        // Integers beyond the field's type, never wrapped.
        {component("GameManager", R"({"levelSelection": 18446744073709551615, "levels": ["L0"]})"),
         at + "levelSelection: integer out of the 32-bit range"},
        {component("SceneFileProbe", R"({"minChildren": 2147483648})"), at + "minChildren: integer out of the 32-bit range"},
        {component("SceneFileProbe", R"({"minChildren": -9223372036854775808})"), at + "minChildren: integer out of the 32-bit range"},
        // Numbers beyond a float.
        {component("SceneFileProbe", R"({"speed": 1e39})"), at + "speed: number out of the float range"},
        {component("SceneFileProbe", R"({"speed": -3.5e38})"), at + "speed: number out of the float range"},
        {R"({"objects": [{"name": "A", "position": [0, 1e39, 0]}]})", "objects[0].position[1]: number out of the float range"},
        {component("BoxCollider", R"({"center": [0, 0, 1e300]})"), at + "center[2]: number out of the float range"},
        // Colour channels in [0, 1].
        {component("MeshRenderer", R"({"color": [1.5, 0, 0]})"), at + "color[0]: expected a value from 0 to 1, found 1.5"},
        {component("Image", R"({"color": [0, 0, 0, -0.25]})"), at + "color[3]: expected a value from 0 to 1, found -0.25"},
        // Bindings by name, resolved when the file loads.
        {component("Button", R"({"onClick": [{"target": "A", "method": "Nope"}]})"),
         at + "onClick[0].method: no component of 'A' has a method 'Nope'"},
        {component("Button", R"({"onClick": [{"setActive": true}]})"), at + "onClick[0].target: a binding needs a target object"},
        {R"({"objects": [{"name": "P", "components": ["SceneFileProbe"]}, {"name": "A", "components": [{"type": "Button",
            "fields": {"onClick": [{"target": "P", "method": "Poke"}, {"target": "P", "method": "Aim"}]}}]}]})",
         at + "onClick[1].method: SceneFileProbe.Aim takes an object, which a button cannot give"},
        // Lists the game needs filled.
        {component("GameManager", R"({"levelSelection": -1, "levels": []})"), "objects[1].components[0]: levels is empty"},
        {component("GameManager", R"({"levelSelection": -1, "levels": [null]})"), "objects[1].components[0]: levels[0] is null"},
    };
    for (const Case& c : cases) {
        LoaderFixture f;
        try {
            LoadSceneText(f.engine, c.text, "bad.json", 0);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SceneFileError& e) {
            // rfind with start 0 can match only at the beginning, so this tests for a prefix.
            EXPECT_EQ(std::string(e.what()).rfind("bad.json:", 0), 0u) << e.what();
            // The leading ": " ties the match to the start of the path, so a longer path that
            // merely ends the same way does not pass.
            EXPECT_NE(std::string(e.what()).find(": " + c.message), std::string::npos) << e.what();
        }
    }
}

TEST(SceneFile, TheReaderHoldsASmallMultipleOfItsInput) {
    // Appends items, each with a comma, until the text has at least the wanted size, then
    // overwrites the last comma with the closing bracket. With "[", "0" and 5 bytes it grows from
    // "[" over "[0," to "[0,0," and ends as "[0,0]". The size must exceed the length of the
    // opening, or the bracket itself would be overwritten.
    auto repeat = [](const std::string& open, const std::string& item, size_t bytes) {
        std::string text = open;
        while (text.size() < bytes) text += item + ",";
        text.back() = open[0] == '[' ? ']' : '}';
        return text;
    };
    std::string members = "{";
    // Numbered keys keep the members distinct, since the reader refuses a duplicate key.
    for (int i = 0; members.size() < (1u << 20); ++i) members += "\"k" + std::to_string(i) + "\":0,";
    members.back() = '}';
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"numbers", repeat("[", "0", 1u << 20)},
        {"empty arrays", repeat("[", "[]", 1u << 20)},
        {"members", members},
        {"the game's scene", skylatch::testing::ReadFile(SKYLATCH_SOURCE_DIR "/assets/scenes/game.json")},
    };
    // Returns the heap bytes in use now. Large blocks are mapped separately by glibc and counted
    // in hblkhd, so uordblks alone would miss big arrays. Without glibc it returns 0, which makes
    // the difference below 0 and skips the test.
    auto heap = []() -> size_t {
#ifdef __GLIBC__
        struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;  // small blocks and mapped ones
#else
        return 0;
#endif
    };
    for (const Case& c : cases) {
        const size_t before = heap();
        PositionedJson doc = PositionedJson::Parse(c.text);
        // Measured while the document is alive, so it covers what the parsed result keeps and not
        // the peak during parsing. The text was allocated before the first reading and does not
        // count.
        const size_t held = heap() - before;
        if (held == 0) GTEST_SKIP() << "this allocator does not report its use";
        // The bound is per byte of text, which is tightest for dense input: "0," is two bytes per
        // element, leaving under 64 bytes for each, while "[]," leaves under 96.
        EXPECT_LT(held, 32 * c.text.size()) << c.name << ": " << held << " bytes for " << c.text.size();
    }
}

TEST(SceneFile, MissingFileIsASceneFileError) {
    LoaderFixture f;
    const std::string path = SKYLATCH_TEST_DATA "/scenes/no_such_scene.json";
    try {
        LoadSceneFile(f.engine, path, 0);
        ADD_FAILURE() << "loaded a missing file";
    } catch (const SceneFileError& e) {
        // No text was read, so the message names the path and cause without a line or column.
        EXPECT_EQ(std::string(e.what()), "cannot open " + path + ": it does not exist");
    }
}

TEST(SceneFile, JsonReaderAgreesWithNlohmannAndPlacesKeysAndElements) {
    const std::string text =
        "{\"a\": [1, -2, 3.5, 1e3, 18446744073709551615, true, null],\n"
        " \"s\": \"tab\\t quote\\\" \\u00e9 \\ud83d\\ude00 \\/\",\n"
        "   \"o\": {\"k\": {}, \"z\": []}}";
    PositionedJson doc = PositionedJson::Parse(text);
    // The arguments after the text mean no callback, exceptions on, and comments not ignored, so
    // the reference parser is strict as well.
    nlohmann::json expected = nlohmann::json::parse(text, nullptr, true, false);
    // Compares values only. nlohmann::json keeps object members sorted by key, so the dump cannot
    // tell whether the order in the file was noticed; KeysInOrder is checked for that further
    // down.
    EXPECT_EQ(doc.Root().dump(), expected.dump());
    EXPECT_EQ(doc.KeyPos("a").col, 2);
    // Columns count from the start of the line: in {"a": [1, -2, 3.5 the bracket is at 7, 1 at 8,
    // -2 at 11 and 3.5 at 15.
    EXPECT_EQ(doc.ValuePos("a[2]").col, 15);
    EXPECT_EQ(doc.KeyPos("o").line, 3);
    EXPECT_EQ(doc.KeyPos("o").col, 4);
    EXPECT_EQ(doc.ValuePos("o.z").col, 24);
    EXPECT_EQ(doc.ValuePos("o.z[7].nothing").col, 24);  // falls back to the nearest ancestor
    // File order, where sorted order would be a, o, s.
    EXPECT_EQ((doc.KeysInOrder("", doc.Root())), (std::vector<std::string>{"a", "s", "o"}));

    // Positions are found by scanning the holding object or array: past strings with brackets and
    // escaped quotes, inside members whose names hold '.', '[' or escapes.
    const std::string tricky = "{\"x\": [\"]}\\\"\", {\"a.b\": {\"q[1]\": 1, \"\\u00e9\": [0,\n  7]}}]}";
    PositionedJson t = PositionedJson::Parse(tricky);
    EXPECT_EQ(t.ValuePos("x[1].a.b.\xC3\xA9[1]").line, 2);
    EXPECT_EQ(t.ValuePos("x[1].a.b.\xC3\xA9[1]").col, 3);
    EXPECT_EQ(t.KeyPos("x[1].a.b.q[1]").col, 25);
    EXPECT_EQ((t.KeysInOrder("x[1].a.b", t.Root()["x"][1]["a.b"])), (std::vector<std::string>{"q[1]", "\xC3\xA9"}));
    // A copy is not the document's own value: its members are found from the path.
    const nlohmann::json copy = t.Root()["x"][1]["a.b"];
    EXPECT_EQ((t.KeysInOrder("x[1].a.b", copy)), (std::vector<std::string>{"q[1]", "\xC3\xA9"}));
    // Nested objects list their own keys, not their parents'; an empty object lists none.
    PositionedJson nested = PositionedJson::Parse("{\"z\": {\"y\": {}, \"b\": {\"d\": 1, \"c\": 2}}, \"a\": 0}");
    // The keys are written in reverse alphabetical order at each level that has two, so a list
    // taken from the sorted value would come out the wrong way round.
    EXPECT_EQ((nested.KeysInOrder("", nested.Root())), (std::vector<std::string>{"z", "a"}));
    EXPECT_EQ((nested.KeysInOrder("z", nested.Root()["z"])), (std::vector<std::string>{"y", "b"}));
    EXPECT_EQ((nested.KeysInOrder("z.b", nested.Root()["z"]["b"])), (std::vector<std::string>{"d", "c"}));
    EXPECT_TRUE(nested.KeysInOrder("z.y", nested.Root()["z"]["y"]).empty());
}
