#include "bench/stress_workload.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "enemies/object_pooler.h"
#include "engine/prelude.h"
#include "engine/scene/registration.h"

namespace skylatch::stress {

namespace {

constexpr float kRigStepPerFrame = 0.4f;
constexpr float kSwayTime = 1.5f;
/// The hold between two sways, as the peer's tween runs it at 30 fps: 32 frames, not 30.
constexpr float kSwayHold = 32.0f / 30.0f;
constexpr float kFireInterval = 0.25f;
constexpr float kLaserSpeed = 20;
constexpr float kNearDistance = 10;
constexpr float kDieDelay = 1;
constexpr int kPlayerLayer = 1;
constexpr int kLaserLayer = 2;

/// PCG32 (the XSH-RR variant) with the stream the peer seeds it on, so the sway draws the same
/// numbers there and here.
class Pcg32 {
public:
    explicit Pcg32(uint64_t seed) {
        inc_ = (1442695040888963407ull << 1u) | 1u;
        Next();
        state_ += seed;
        Next();
    }
    uint32_t Next() {
        const uint64_t old = state_;
        state_ = old * 6364136223846793005ull + inc_;
        const auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rot = static_cast<uint32_t>(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
    }
    /// Uniform in [from, to]. A draw in [0, 1] takes two numbers: the leading zeros of the first
    /// give the exponent, the second (its top and bottom bits set) the significand.
    float Range(float from, float to) {
        const uint32_t exponent = Next();
        if (exponent == 0) return from;
        const float unit = std::ldexp(static_cast<float>(Next() | 0x80000001u), -32 - std::countl_zero(exponent));
        return unit * (to - from) + from;
    }

private:
    uint64_t state_ = 0;
    uint64_t inc_ = 0;
};

/// The run's counters; its physics hook counts the steps.
class StressCounter : public Behaviour {
public:
    static void Describe(TypeBuilder<StressCounter>&) {}
    void OnPhysics() override { ++physicsSteps; }
    long long shots = 0, nearKills = 0, playerHits = 0, physicsSteps = 0;
};
SKYLATCH_REGISTER(StressCounter)

/// Flies the rig along +z by a fixed step every rendered frame.
class StressRig : public Behaviour {
public:
    static void Describe(TypeBuilder<StressRig>&) {}
    void OnFrame() override {
        Vec3 p = Owner().LocalPosition();
        p.z += kRigStepPerFrame;
        Owner().SetLocalPosition(p);
    }
};
SKYLATCH_REGISTER(StressRig)

/// Sways the holder: a linear tween to a random local (x, y, 0), a hold, the next tween.
class StressHolder : public Behaviour {
public:
    static void Describe(TypeBuilder<StressHolder>& t) { t.Method("Sway", &StressHolder::Sway); }
    void OnCreate() override { SwayAfter(0); }
    void Sway() { SwayAfter(kSwayHold); }
    Pcg32 random{12345};

private:
    void SwayAfter(float delay) {
        const float x = random.Range(-1, 1);
        const float y = random.Range(0, 2);
        GetScene().Tweens().Add(TweenRequest::Move(Owner(), {x, y, 0}).Local().Linear().Duration(kSwayTime).Delay(delay)
                                    .OnComplete("Sway"));
    }
};
SKYLATCH_REGISTER(StressHolder)

/// A pooled laser: flies along its forward axis in every physics step; goes out 1 s after it
/// first comes within 10 of its target, or at once when it touches the player.
class StressLaser : public Behaviour {
public:
    static void Describe(TypeBuilder<StressLaser>& t) {
        t.Field("counter", &StressLaser::counter).Field("player", &StressLaser::player);
    }
    void Launch(SceneObject& from, Ref<SceneObject> aim) {
        target = aim;
        dying = false;
        Owner().SetPositionAndRotation(from.Position(), from.Rotation());
        Owner().SetActive(true);
    }
    void OnPhysics() override {
        SceneObject& o = Owner();
        const float step = GetEngine().GetTime().DeltaTime();
        o.SetLocalPosition(o.LocalPosition() + o.Forward() * (kLaserSpeed * step));
        if (dying) {
            dieLeft -= step;
            if (dieLeft <= 1e-6f) o.SetActive(false);
        } else if (Distance(o.Position(), target->Position()) < kNearDistance) {
            dying = true;
            dieLeft = kDieDelay;
            ++counter->nearKills;
        }
    }
    void OnTrigger(Collider& other) override {
        if (&other.Owner() != player.Get()) return;
        ++counter->playerHits;
        Owner().SetActive(false);
    }

    Ref<StressCounter> counter;
    Ref<SceneObject> player;
    Ref<SceneObject> target;
    bool dying = false;
    float dieLeft = 0;
};
SKYLATCH_REGISTER(StressLaser)

/// Faces its target point every frame (late, once the rig and the holder have moved) and fires
/// a pooled laser at it at once and then every 0.25 s.
class StressTurret : public Behaviour {
public:
    static void Describe(TypeBuilder<StressTurret>& t) { t.Method("Fire", &StressTurret::Fire); }
    void OnLateFrame() override {
        Owner().LookAt(target->Position(), Vec3::Up());
        if (started) return;
        started = true;
        Fire();
        InvokeRepeating("Fire", kFireInterval, kFireInterval);
    }
    void Fire() {
        ++counter->shots;
        Ref<SceneObject> laser = pooler->GetPooledObject(0);
        laser->GetComponent<StressLaser>()->Launch(Owner(), target);
    }

    Ref<SceneObject> target;
    Ref<ObjectPooler> pooler;
    Ref<StressCounter> counter;
    bool started = false;
};
SKYLATCH_REGISTER(StressTurret)

std::unique_ptr<Scene> Build(Engine& engine, int buildIndex, const Options& options) {
    auto scene = std::make_unique<Scene>(engine, buildIndex);
    Scene& s = *scene;
    PhysicsWorld& physics = s.Physics();
    // Lasers meet the player only.
    for (int layer = 0; layer < 32; ++layer) physics.SetLayerCollision(kLaserLayer, layer, layer == kPlayerLayer);

    SceneObject& main = s.CreateObject("Main");
    auto& counter = main.AddComponent<StressCounter>();

    SceneObject& rig = s.CreateObject("Rig");
    rig.AddComponent<StressRig>();
    SceneObject& holder = s.CreateObject("Holder", &rig);
    holder.AddComponent<StressHolder>().random = Pcg32(options.seed);
    SceneObject* targets[3];
    for (int i = 0; i < 3; ++i) {
        targets[i] = &s.CreateObject("Target" + std::to_string(i), &holder);
        targets[i]->SetLocalPosition({static_cast<float>(i - 1), 0.8f, 0});
    }
    SceneObject& player = s.CreateObject("Player", &rig);
    player.SetLocalPosition({0, 0.8f, 0});
    player.SetLayer(kPlayerLayer);
    auto& capsule = player.AddComponent<CapsuleCollider>();
    capsule.SetRadius(0.5f);
    capsule.SetHeight(2);
    player.AddComponent<Rigidbody>().isKinematic = true;

    SceneObject& laser = s.CreateTemplate("Laser");
    laser.SetLayer(kLaserLayer);
    auto& sphere = laser.AddComponent<SphereCollider>();
    sphere.SetRadius(0.1f);
    sphere.SetTrigger(true);
    auto& shot = laser.AddComponent<StressLaser>();
    shot.counter = &counter;
    shot.player = &player;

    SceneObject& lasers = s.CreateObject("Lasers");
    auto& pooler = lasers.AddComponent<ObjectPooler>();
    pooler.itemsToPool.push_back({});
    pooler.itemsToPool[0].objectToPool = &laser;
    pooler.itemsToPool[0].amountToPool = options.pool >= 0 ? options.pool : options.turrets;
    pooler.itemsToPool[0].shouldExpand = true;

    SceneObject& turrets = s.CreateObject("Turrets");
    auto addTurret = [&](Vec3 at, SceneObject& aim) {
        SceneObject& t = s.CreateObject("Turret", &turrets);
        t.SetLocalPosition(at);
        auto& turret = t.AddComponent<StressTurret>();
        turret.target = &aim;
        turret.pooler = &pooler;
        turret.counter = &counter;
    };
    for (int i = 0; i < options.turrets; ++i)
        addTurret({i % 2 == 0 ? -20.0f : 20.0f, 5, 4.0f * static_cast<float>(i / 2)}, *targets[i % 3]);
    if (options.check) addTurret({0, 1.6f, 60}, *targets[1]);
    return scene;  // the engine finishes it
}

}  // namespace

Workload::Workload(const Options& options) : options_(options) {
    engine_.SetErrorEcho(true);
    engine_.GetTime().SetTargetFrameRate(30);
    engine_.GetTime().SetFixedDeltaTime(0.02f);
    engine_.SetSceneFactory([this](Engine& e, int index) { return Build(e, index, options_); });
    engine_.LoadSceneNow(0);
}

Workload::~Workload() = default;

Counts Workload::Current() const {
    Engine& engine = const_cast<Engine&>(engine_);
    Scene& s = engine.CurrentScene();
    Counts c;
    c.frames = static_cast<int>(engine.GetTime().FrameCount());
    c.turrets = options_.turrets;
    if (auto* counter = s.FindFirstActive<StressCounter>()) {
        c.shots = counter->shots;
        c.nearKills = counter->nearKills;
        c.playerHits = counter->playerHits;
        c.physicsSteps = counter->physicsSteps;
    }
    if (auto* pooler = s.FindFirstActive<ObjectPooler>()) {
        const auto& pool = pooler->GetAllPooledObjects(0);
        c.lasersPool = static_cast<int>(pool.size());
        for (const auto& laser : pool)
            if (laser->ActiveInHierarchy()) ++c.active;
    }
    return c;
}

std::string Workload::TraceLine() const {
    Engine& engine = const_cast<Engine&>(engine_);
    Scene& s = engine.CurrentScene();
    const Counts c = Current();
    const SceneObject* rig = s.FindPath("Rig");
    const SceneObject* holder = s.FindPath("Rig/Holder");
    char line[320];
    std::snprintf(line, sizeof line,
                  "trace frame=%d t=%.3f rig_z=%.2f holder=(%.4f,%.4f) pool=%d active=%d shots=%lld player_hits=%lld "
                  "near_kills=%lld physics_steps=%lld",
                  c.frames, c.frames / 30.0, rig->LocalPosition().z, holder->LocalPosition().x, holder->LocalPosition().y,
                  c.lasersPool, c.active, c.shots, c.playerHits, c.nearKills, c.physicsSteps);
    return line;
}

}  // namespace skylatch::stress
