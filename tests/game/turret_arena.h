#pragma once
// The game rig plus what the fights need: pool 0 of turret lasers, turrets (each the child of a
// group with a visible sibling, with a shoot point and a broken copy of three rigid pieces), and
// a trace of what the services were asked. Built in code, stepped headless.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "enemies/lazer.h"
#include "enemies/object_pooler.h"
#include "enemies/turret.h"
#include "tests/game/game_fixture.h"

namespace skylatch::testing {

struct TurretSetup {
    Vec3 position;
    TurretTarget target = TurretTarget::target1;
};

struct ArenaOptions {
    RigOptions rig;
    /// Frame rate set after loading (the game manager asks for 30); 20 makes every wait of the
    /// game a whole number of frames.
    int fps = 20;
    /// Pool 0. Without lasers and growth the turrets' shots do nothing.
    int laserCount = 0;
    bool laserExpand = false;
    float laserSpeed = 10;
    float fireRate = 1;
    std::vector<TurretSetup> turrets;
};

struct Arena {
    explicit Arena(ArenaOptions o = {})
        : options(std::move(o)), fixture([this](Scene& s) {
              rig = BuildGameRig(s, options.rig);
              Build(s);
          }) {
        engine().SetErrorEcho(false);
        engine().GetTime().SetTargetFrameRate(options.fps);
        engine().GetTrace().SetWriter([this](const std::string& line) { trace.push_back(nlohmann::json::parse(line)); });
    }
    /// Every fault the game reports is a failure unless the test expects it.
    ~Arena() { EXPECT_EQ(engine().ErrorCount(), expectedFaults) << engine().LastError(); }

    Engine& engine() { return fixture.engine; }
    Scene& scene() { return fixture.scene(); }
    void Step(int frames = 1) { fixture.Step(frames); }
    /// Steps until `done` holds (at most `limit` frames); returns the frames taken, or -1.
    int StepUntil(const std::function<bool()>& done, int limit = 1000) {
        for (int n = 1; n <= limit; ++n) {
            Step();
            if (done()) return n;
        }
        return -1;
    }
    /// A press of the primary pointer, seen by the next frame.
    void Tap(Vec3 screen) { engine().GetInput().PointerDown(screen.x, screen.y); }
    /// Where `world` appears on the screen through the rig's camera.
    Vec3 ScreenOf(Vec3 world) {
        return rig.camera->GetComponent<Camera>()->WorldToScreenPoint(world, engine().ScreenWidth(), engine().ScreenHeight());
    }

    /// Trace lines of `type` whose `key` is `value` (every line of the type when `key` is empty).
    int Count(const std::string& type, const std::string& key = "", const std::string& value = "") const {
        int n = 0;
        for (const auto& j : trace)
            if (j.value("type", "") == type && (key.empty() || j.value(key, "") == value)) ++n;
        return n;
    }
    int Played(const std::string& sound) const {
        int n = 0;
        for (const auto& j : trace)
            if (j.value("type", "") == "sound" && j.value("action", "") == "play" && j.value("name", "") == sound) ++n;
        return n;
    }
    int Haptics(HapticKind kind) const { return Count("haptic", "kind", ToString(kind)); }

    /// Clones of `name` made at run time (orbs, broken turrets), in creation order.
    std::vector<SceneObject*> Clones(const std::string& name) {
        std::vector<SceneObject*> out;
        for (SceneObject* o : scene().Roots())
            if (o->IsClone() && o->Name() == name) out.push_back(o);
        return out;
    }
    ObjectPooler::Pool& Lasers() { return ObjectPooler::SharedInstance.Get(engine())->GetAllPooledObjects(0); }
    Turret& TurretAt(size_t k) { return *turrets.at(k)->GetComponent<Turret>(); }
    Player& player() { return *rig.player->GetComponent<Player>(); }
    MainCamera& camera() { return *rig.camera->GetComponent<MainCamera>(); }
    Slider& health() { return *player().healthbar; }

    ArenaOptions options;
    size_t expectedFaults = 0;
    GameRig rig;
    std::vector<Ref<SceneObject>> turrets, siblings;
    Ref<SceneObject> laserTemplate, brokenTemplate;
    SceneFixture fixture;
    std::vector<nlohmann::json> trace;

private:
    void Build(Scene& s) {
        SceneObject& laser = s.CreateTemplate("Laser");
        laser.AddComponent<BoxCollider>().isTrigger = true;
        laser.GetComponent<BoxCollider>()->size = {0.2f, 0.2f, 0.2f};
        Rigidbody& body = laser.AddComponent<Rigidbody>();
        body.isKinematic = true;
        body.useGravity = false;
        Lazer& lazer = laser.AddComponent<Lazer>();
        lazer.speed = options.laserSpeed;
        lazer.rb = &body;
        laserTemplate = &laser;

        SceneObject& broken = s.CreateTemplate("BrokenTurret");
        const Vec3 pieces[] = {{-0.3f, 0, 0}, {0.3f, 0, 0}, {0, 0.3f, 0}};
        for (Vec3 at : pieces) {
            SceneObject& piece = s.CreateTemplateChild("Piece", broken);
            piece.SetLocalPosition(at);
            piece.AddComponent<BoxCollider>().size = {0.2f, 0.2f, 0.2f};
            piece.AddComponent<Rigidbody>().useGravity = false;
        }
        brokenTemplate = &broken;

        ObjectPooler& pooler = s.CreateObject("Pooler").AddComponent<ObjectPooler>();
        ObjectPoolItem item;
        item.objectToPool = &laser;
        item.amountToPool = options.laserCount;
        item.shouldExpand = options.laserExpand;
        pooler.itemsToPool.push_back(item);

        for (size_t k = 0; k < options.turrets.size(); ++k) {
            const TurretSetup& setup = options.turrets[k];
            SceneObject& group = s.CreateObject("TurretGroup" + std::to_string(k));
            group.SetPosition(setup.position);
            SceneObject& base = s.CreateObject("Base", &group);
            base.SetLocalPosition({0, -1, 0});
            base.AddComponent<MeshRenderer>();
            SceneObject& turret = s.CreateObject("Turret" + std::to_string(k), &group);
            turret.SetTag("Turret");
            turret.AddComponent<MeshRenderer>();
            turret.AddComponent<BoxCollider>();
            Turret& t = turret.AddComponent<Turret>();
            t.target = setup.target;
            t.fireRate = options.fireRate;
            t.brokenTurret = &broken;
            s.CreateObject("ShootPoint", &turret).SetLocalPosition({0, 0, 0.6f});
            turrets.emplace_back(&turret);
            siblings.emplace_back(&base);
        }
    }
};

/// The first seed from 1 on whose generator satisfies `wanted` (a sequence of draws), so tests
/// choose their draws without depending on the generator's numbers.
inline uint64_t SeedWhere(const std::function<bool(Random&)>& wanted) {
    for (uint64_t seed = 1; seed < 100000; ++seed) {
        Random r(seed);
        if (wanted(r)) return seed;
    }
    return 0;
}

}  // namespace skylatch::testing
