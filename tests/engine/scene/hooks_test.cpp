// Hook order, activation rules and the Instance accessor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/prelude.h"
#include "engine/scene/registration.h"
#include "tests/engine/scene_fixture.h"

using skylatch::testing::SceneFixture;

namespace {
// Shared by the tests of this program, so a test that checks it must clear it first or it sees
// lines left by earlier ones. Entries are appended as hooks run, so comparing the whole vector
// checks both which hooks ran and their order.
std::vector<std::string> gLog;

// Logs each hook as its label, a dot and the hook's short name, such as "a.start". The peer field
// takes no part in the hooks; it gives the clone test a reference to follow.
class Probe : public Behaviour {
public:
    static void Describe(TypeBuilder<Probe>& t) { t.Field("label", &Probe::label).Field("peer", &Probe::peer); }
    static Ref<Probe> Instance(Engine& engine) { return instance.Get(engine); }

    void OnCreate() override { gLog.push_back(label + ".create"); }
    void OnStart() override { gLog.push_back(label + ".start"); }
    void OnFrame() override { gLog.push_back(label + ".frame"); }
    void OnLateFrame() override { gLog.push_back(label + ".late"); }

    std::string label;
    Ref<SceneObject> peer;

private:
    // One static cache serves every engine in the process, which is why Get is handed the engine
    // whose scene is wanted.
    static inline InstanceCache<Probe> instance;
};
SKYLATCH_REGISTER(Probe)

class Faulty : public Behaviour {
public:
    static void Describe(TypeBuilder<Faulty>& t) { t.Field("target", &Faulty::target); }
    // Dereferencing the empty reference throws before SetActive is reached, which gives the fault
    // test its error.
    void OnFrame() override { target->SetActive(false); }  // target never set
    Ref<SceneObject> target;
};
SKYLATCH_REGISTER(Faulty)

/// Turns one object off and another on from its frame hook.
class Toggler : public Behaviour {
public:
    static void Describe(TypeBuilder<Toggler>& t) { t.Field("off", &Toggler::off).Field("on", &Toggler::on); }
    // An empty reference is skipped, so a toggler whose fields are not set yet, or were reset,
    // does nothing in its frame.
    void OnFrame() override {
        if (off) off->SetActive(false);
        if (on) on->SetActive(true);
    }
    Ref<SceneObject> off, on;
};
SKYLATCH_REGISTER(Toggler)

/// Publishes itself from its creation hook, as the game's pooler does.
class Publisher : public Behaviour {
public:
    static void Describe(TypeBuilder<Publisher>&) {}
    void OnCreate() override { shared = this; }
    // Static like Probe's cache, but filled by assignment: with two scenes built one after the
    // other, the later one's publisher takes the place of the earlier one's.
    static inline PublishedInstance<Publisher> shared;
};
SKYLATCH_REGISTER(Publisher)

Probe& AddProbe(SceneObject& o, const char* label) {
    auto& p = o.AddComponent<Probe>();
    // Set only after AddComponent has returned. A log line such as "a.create" therefore also shows
    // that the creation hook ran later than the attachment, once the label was in place.
    p.label = label;
    return p;
}
}  // namespace

// Each kind of hook goes through all objects before the next kind begins: a's start waits for b's
// creation, and a's frame waits for b's start. A single step covers start, frame and late frame.
TEST(Hooks, CreationHooksOfALoadedSceneRunBeforeAnyStartAndStartBeforeFrame) {
    gLog.clear();
    SceneFixture f([](Scene& s) {
        AddProbe(s.CreateObject("A"), "a");
        AddProbe(s.CreateObject("B"), "b");
    });
    f.Step();
    std::vector<std::string> expected{"a.create", "b.create", "a.start", "b.start", "a.frame", "b.frame", "a.late", "b.late"};
    EXPECT_EQ(gLog, expected);
}

TEST(Hooks, FrameHooksRunInAttachOrderOverLiveBehavioursOnlyAsActivityChangesMidDispatch) {
    // 70 probes, more than one word of the live bits. A toggler attached first turns probe 65 off
    // and probe 66 (started, then turned off) on in its frame hook: 65 is skipped, 66 runs, in order.
    std::vector<SceneObject*> probes;
    Toggler* toggler = nullptr;
    SceneFixture f([&](Scene& s) {
        toggler = &s.CreateObject("T").AddComponent<Toggler>();
        for (int i = 0; i < 70; ++i) {
            probes.push_back(&s.CreateObject("P" + std::to_string(i)));
            AddProbe(*probes.back(), ("p" + std::to_string(i)).c_str());
        }
    });
    f.Step();
    // Turned off only after a step, so probe 66 has had its start hook and has just its frame hook
    // to run when the toggler wakes it.
    probes[66]->SetActive(false);
    toggler->off = probes[65];
    toggler->on = probes[66];
    // Runs one frame and returns only its frame hook entries, in the order they ran; start and
    // late entries are dropped.
    auto frames = [&] {
        gLog.clear();
        f.Step();
        std::vector<std::string> out;
        for (const std::string& e : gLog)
            if (e.ends_with(".frame")) out.push_back(e);
        return out;
    };
    // Builds the list of all 70 probes in attach order, leaving out the given numbers.
    auto expect = [](std::initializer_list<int> skipped) {
        std::vector<std::string> out;
        for (int i = 0; i < 70; ++i)
            if (std::find(skipped.begin(), skipped.end(), i) == skipped.end()) out.push_back("p" + std::to_string(i) + ".frame");
        return out;
    };
    // The toggler runs first in this very frame, so its changes must take effect during the
    // dispatch: 69 entries, with p66 directly after p64.
    EXPECT_EQ(frames(), expect({65}));
    // Destroyed ones leave the lists; the rest keep their order.
    toggler->off = toggler->on = {};
    // The toggler's references were emptied first, so from here activity changes only through the
    // test. Probe 65 stays off and is missing along with the two destroyed ones.
    f.scene().Destroy(*probes[3]);
    f.scene().Destroy(*probes[64]);
    f.Step();
    EXPECT_EQ(frames(), expect({3, 64, 65}));
    probes[65]->SetActive(true);
    EXPECT_EQ(frames(), expect({3, 64}));
}

TEST(Hooks, ObjectInactiveAtLoadGetsCreationAndStartAtFirstActivation) {
    gLog.clear();
    SceneFixture f([](Scene& s) {
        SceneObject& sleeper = s.CreateObject("Sleeper");
        sleeper.SetActive(false);
        // The child is active itself and sleeps only because its parent does, so this also covers
        // activation passed down the hierarchy.
        AddProbe(s.CreateObject("Child", &sleeper), "child");
    });
    f.Step(2);
    EXPECT_TRUE(gLog.empty());
    f.scene().Find("Sleeper")->SetActive(true);
    // Checked before any step: the creation hook runs inside SetActive, while the start hook waits
    // for the next frame.
    EXPECT_EQ(gLog, (std::vector<std::string>{"child.create"}));
    f.Step();
    EXPECT_EQ(gLog, (std::vector<std::string>{"child.create", "child.start", "child.frame", "child.late"}));
    // Deactivated again: no hooks; reactivated: no second creation or start.
    gLog.clear();
    f.scene().Find("Sleeper")->SetActive(false);
    f.Step();
    EXPECT_TRUE(gLog.empty());
    f.scene().Find("Sleeper")->SetActive(true);
    f.Step();
    EXPECT_EQ(gLog, (std::vector<std::string>{"child.frame", "child.late"}));
}

TEST(Hooks, InstanceIsCachedAndFoundAgainWhenDestroyed) {
    gLog.clear();
    SceneFixture f([](Scene& s) {
        // Created before the others, so a search that accepted inactive objects would return
        // "hidden" instead of "first".
        SceneObject& hidden = s.CreateObject("Hidden");
        hidden.SetActive(false);
        AddProbe(hidden, "hidden");
        AddProbe(s.CreateObject("First"), "first");
        AddProbe(s.CreateObject("Second"), "second");
    });
    EXPECT_EQ(Probe::Instance(f.engine)->label, "first");
    // Cached: deactivating the cached object does not move the accessor.
    f.scene().Find("First")->SetActive(false);
    EXPECT_EQ(Probe::Instance(f.engine)->label, "first");
    f.scene().Destroy(*f.scene().Find("First"));
    f.Step();
    // Losing the cached object makes the accessor search again; it passes over the hidden probe
    // once more and finds the second.
    EXPECT_EQ(Probe::Instance(f.engine)->label, "second");
}

TEST(Hooks, AccessorsSearchTheSceneOfTheEngineTheyAreHanded) {
    gLog.clear();
    auto build = [](const char* label) {
        return [label](Scene& s) {
            SceneObject& o = s.CreateObject(label);
            AddProbe(o, label);
            o.AddComponent<Publisher>();
        };
    };
    SceneFixture a(build("a"));
    SceneFixture b(build("b"));  // published last
    // The second round matters: by then the cache last served b, and asking for a must not return
    // b's probe.
    for (int round = 0; round < 2; ++round) {  // the shared cache moves back and forth
        EXPECT_EQ(Probe::Instance(a.engine)->label, "a");
        EXPECT_EQ(Probe::Instance(b.engine)->label, "b");
    }
    EXPECT_EQ(Publisher::shared.Get(b.engine).Get(), b.scene().Find("b")->GetComponent<Publisher>());
    // A published instance is not searched for. Scene a does hold a Publisher, yet the answer is
    // empty because b's publication replaced it.
    EXPECT_TRUE(Publisher::shared.Get(a.engine).Empty()) << "another engine's pooler is not this one's";
}

TEST(Hooks, FaultInAHookIsOneLineNamingComponentPathAndHookAndTheFrameGoesOn) {
    gLog.clear();
    SceneFixture f([](Scene& s) {
        SceneObject& root = s.CreateObject("Root");
        // Placed under a parent so that the expected path has two parts, Root/Broken.
        s.CreateObject("Broken", &root).AddComponent<Faulty>();
        AddProbe(s.CreateObject("After"), "after");
    });
    f.Step();
    EXPECT_EQ(f.engine.ErrorCount(), 1u);
    EXPECT_EQ(f.engine.LastError(), "Faulty at Root/Broken in OnFrame: missing reference: reference not set");
    // "After" was attached later than the faulty behaviour, so its frame entry shows that the same
    // frame went on past the fault.
    EXPECT_NE(std::find(gLog.begin(), gLog.end(), "after.frame"), gLog.end());
}

TEST(Clone, DeepCopiesFieldsAndRemapsReferencesInsideTheTemplate) {
    SceneFixture f([](Scene& s) {
        SceneObject& t = s.CreateTemplate("Orb");
        SceneObject& glow = s.CreateTemplateChild("Glow", t);
        auto& p = t.AddComponent<Probe>();
        p.label = "orb";
        p.peer = &glow;
        auto& outside = s.CreateObject("Outside");
        auto& q = glow.AddComponent<Probe>();
        q.label = "glow";
        q.peer = &outside;
    });
    // Cleared once the scene is built, so the log checked below holds only what Clone itself
    // causes.
    gLog.clear();
    SceneObject& t = *f.scene().Find("#Orb");
    SceneObject& c = f.scene().Clone(t, {1, 2, 3}, Quat::Identity());
    EXPECT_TRUE(c.ActiveInHierarchy());
    EXPECT_TRUE(c.IsClone());
    EXPECT_EQ(c.Position(), Vec3(1, 2, 3));
    auto* cp = c.GetComponent<Probe>();
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->label, "orb");
    EXPECT_EQ(cp->peer.Get(), &c.GetChild(0));                             // inside: remapped
    EXPECT_EQ(c.GetChild(0).GetComponent<Probe>()->peer.Get(), f.scene().Find("Outside"));  // outside: kept
    // No step has run since the clone was made: creation hooks run inside Clone, the parent's
    // before the child's.
    EXPECT_EQ(gLog, (std::vector<std::string>{"orb.create", "glow.create"}));
    EXPECT_FALSE(t.ActiveInHierarchy());
}

TEST(Destroy, RepeatedRequestDoesNotPostponeAndRefsGoNull) {
    SceneFixture f([](Scene& s) { s.CreateObject("Victim"); });
    Ref<SceneObject> victim = f.scene().Find("Victim");
    f.scene().Destroy(*victim, 1.0f);
    // The requests and checks bracket the deadline. The victim is alive after 15 + 14 = 29 steps
    // and gone after 31; had the second request restarted the one second delay at step 15, it
    // would still be alive then.
    f.Step(15);
    f.scene().Destroy(*victim, 1.0f);  // ignored
    f.Step(14);
    EXPECT_TRUE(victim);
    f.Step(2);
    EXPECT_FALSE(victim);
    // The reference notices that its object is gone, so using it throws instead of reaching freed
    // memory.
    EXPECT_THROW(victim->Name(), skylatch::MissingReference);
}
