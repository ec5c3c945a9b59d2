#pragma once
// The game's tests in one fixture: a game scene built in code and stepped headless, with a
// recorder of the trace that tests ask questions of.
//
// The scene: the FlightRig with its TargetHolder (three points), the two further sway objects and
// the Player (body, shield); the camera with the hand; the managers (game, screens, audio, time);
// the inactive bird and levels; the ObjectPooler with pool 0 of turret lasers; the turrets the
// options ask for, each the child of a group with a visible sibling, with a shoot point and a
// broken copy of three rigid pieces. Tests read it through the `rig` handles, which are refreshed
// on every (re)load. A test of one component with a few objects builds its own small scene with
// SceneFixture instead.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "audio/audio_manager.h"
#include "audio/time_manager.h"
#include "camera/hand.h"
#include "camera/main_camera.h"
#include "enemies/bird.h"
#include "enemies/lazer.h"
#include "enemies/object_pooler.h"
#include "enemies/target_animation.h"
#include "enemies/turret.h"
#include "engine/prelude.h"
#include "engine/render/components.h"
#include "flow/game_manager.h"
#include "flow/ui_manager.h"
#include "player/player.h"
#include "tests/engine/scene_fixture.h"

namespace skylatch::testing {

struct TurretSetup {
    Vec3 position;
    TurretTarget target = TurretTarget::target1;
};

/// Authored values of the scene that tests vary.
struct GameOptions {
    int levelCount = 5;
    int levelSelection = -1;
    Vec3 rigPosition{0, 0, 0};
    Vec3 cameraOffset{0, 2, -6};
    float playerSpeed = 0;
    float turnSpeed = 3;
    float upMoveAmount = 1.5f;
    float downMoveAmount = 0.5f;
    float turnMoveAmount = 30;
    float swayRange = 0.25f;
    float swayTime = 1;
    float birdTime = 1;
    float birdVerticleRandom = 0.5f;
    float birdHorizontalRandom = 1;
    /// Sound names the AudioManager carries (the game's seven unless a test removes some).
    std::vector<std::string> sounds{"Theme", "Injured", "BulletImpact", "Explode", "BirdDead", "Confett", "Power"};

    /// Frame rate set once the scene has loaded; 0 keeps the 30 the game manager asks for.
    int fps = 0;
    /// Pool 0. Without lasers and growth the turrets' shots do nothing.
    int laserCount = 0;
    bool laserExpand = false;
    float laserSpeed = 10;
    float fireRate = 1;
    std::vector<TurretSetup> turrets;
};

/// Options at `fps`. The fights run at 20: every wait of the game is then a whole number of frames.
inline GameOptions AtFps(int fps) {
    GameOptions o;
    o.fps = fps;
    return o;
}

/// Handles into the current scene.
struct GameRig {
    Ref<SceneObject> flightRig, holder, left, middle, right, sway2, sway3;
    Ref<SceneObject> player, body, shield, hand, camera, bird, birdMesh;
    Ref<SceneObject> mainGameCanvas, inGameCanvas, levelComplete, joystick, tapToPlay;
    Ref<SceneObject> soundOn, soundOff, vibrationOn, vibrationOff, confett1, confett2;
    std::vector<Ref<SceneObject>> levels;
    /// One per TurretSetup, in order, and the visible sibling in each one's group.
    std::vector<Ref<SceneObject>> turrets, siblings;
    Ref<Image> vignette;
    Ref<Text> levelText;
    Ref<ParticleEffect> speedEffect;
};

/// The trace lines the engine writes, parsed, for tests to ask about. A question names a line
/// type and, optionally, fields the line must hold with those values:
/// `Count("shake", {{"action", "once"}})`.
class TraceRecorder {
public:
    using Json = nlohmann::json;

    /// Records every line `trace` writes from now on.
    void Listen(Trace& trace) {
        trace.SetWriter([this](const std::string& line) { lines_.push_back(Json::parse(line)); });
    }
    /// Forgets the lines recorded so far.
    void Clear() { lines_.clear(); }
    const std::vector<Json>& All() const { return lines_; }

    /// The lines of `type` that hold every one of `fields`, in the order written.
    std::vector<Json> Lines(std::string_view type, const Json& fields = Json::object()) const {
        std::vector<Json> out;
        for (const Json& line : lines_)
            if (Matches(line, type, fields)) out.push_back(line);
        return out;
    }
    int Count(std::string_view type, const Json& fields = Json::object()) const {
        int n = 0;
        for (const Json& line : lines_) n += Matches(line, type, fields);
        return n;
    }
    bool Contains(std::string_view type, const Json& fields = Json::object()) const { return Count(type, fields) > 0; }
    /// The first such line; a test failure and null when there is none.
    Json First(std::string_view type, const Json& fields = Json::object()) const {
        for (const Json& line : lines_)
            if (Matches(line, type, fields)) return line;
        ADD_FAILURE() << "no " << type << " line with " << fields.dump();
        return nullptr;
    }

    /// Plays of the named sound.
    int Played(const std::string& sound) const { return Count("sound", {{"action", "play"}, {"name", sound}}); }
    int Haptics(HapticKind kind) const { return Count("haptic", {{"kind", ToString(kind)}}); }

private:
    static bool Matches(const Json& line, std::string_view type, const Json& fields) {
        if (line.value("type", "") != type) return false;
        for (const auto& [key, value] : fields.items())
            if (!line.contains(key) || line[key] != value) return false;
        return true;
    }
    std::vector<Json> lines_;
};

inline AudioClip& TestClip(Engine& engine, const std::string& name) {
    AssetStore& assets = engine.GetAssets();
    if (AudioClip* c = assets.Clip(name)) return *c;
    return assets.AddClip(name, 30);
}

/// Builds the scene described at the top of this file into `s`.
inline GameRig BuildGameRig(Scene& s, const GameOptions& o) {
    GameRig r;
    Engine& engine = s.GetEngine();
    auto inactive = [&](const char* name, SceneObject* parent = nullptr) -> SceneObject& {
        SceneObject& x = s.CreateObject(name, parent);
        x.SetActive(false);
        return x;
    };

    // Rig: child 0 TargetHolder, 1 and 2 the further sway objects, 3 the Player.
    SceneObject& rig = s.CreateObject("FlightRig");
    rig.SetPosition(o.rigPosition);
    SceneObject& holder = s.CreateObject("TargetHolder", &rig);
    holder.SetLocalPosition({0, 1, 4});
    holder.AddComponent<TargetAnimation>();
    r.left = &s.CreateObject("Left", &holder);
    r.middle = &s.CreateObject("Middle", &holder);
    r.right = &s.CreateObject("Right", &holder);
    r.left->SetLocalPosition({-0.5f, 0.1f, 1});
    r.middle->SetLocalPosition({0, 0.2f, 1});
    r.right->SetLocalPosition({0.5f, 0.3f, 1});
    r.sway2 = &s.CreateObject("Sway2", &rig);
    r.sway3 = &s.CreateObject("Sway3", &rig);
    SceneObject& player = s.CreateObject("Player", &rig);
    player.SetTag("Player");
    player.SetLocalPosition({0, 0.8f, 0});
    player.AddComponent<Animator>();
    player.AddComponent<BoxCollider>();
    r.body = &s.CreateObject("Body", &player);
    r.shield = &inactive("Shield", &player);

    SceneObject& speed = s.CreateObject("SpeedEffect");
    r.speedEffect = &speed.AddComponent<ParticleEffect>();
    r.speedEffect->looping = true;
    SceneObject& bar = s.CreateObject("HealthBar");
    Slider& slider = bar.AddComponent<Slider>();
    slider.maxValue = 100;
    slider.value = 100;
    SceneObject& orb = s.CreateTemplate("PowerOrb");

    // Camera with the hand (hidden until the attack view).
    SceneObject& camera = s.CreateObject("Camera");
    camera.SetTag("MainCamera");
    camera.AddComponent<Camera>();
    camera.SetPosition(o.rigPosition + o.cameraOffset);
    MainCamera& mainCamera = camera.AddComponent<MainCamera>();
    mainCamera.offset = o.cameraOffset;
    mainCamera.PowerSpawn = &orb;
    r.hand = &inactive("Hand", &camera);
    r.hand->AddComponent<Hand>();

    Player& p = player.AddComponent<Player>();
    p.speed = o.playerSpeed;
    p.turnSpeed = o.turnSpeed;
    p.upMoveAmount = o.upMoveAmount;
    p.downMoveAmount = o.downMoveAmount;
    p.turnMoveAmount = o.turnMoveAmount;
    p.horizontalReference = 0;
    p.verticalReference = 1;
    p.animationTime = o.swayTime;
    p.randomRange = o.swayRange;
    p.wrapEffect = r.speedEffect;
    p.landingEffect = &inactive("LandingEffect");
    p.PowerSpawn = &orb;
    p.Hand = r.hand;
    p.spark = &s.CreateObject("Spark").AddComponent<ParticleEffect>();
    p.healthbar = &slider;

    // Screens.
    SceneObject& ui = s.CreateObject("UI");
    UIManager& screens = ui.AddComponent<UIManager>();
    r.mainGameCanvas = screens.mainGameCanvas = &s.CreateObject("MainGameCanvas", &ui);
    r.inGameCanvas = screens.inGameCanvas = &inactive("InGameCanvas", &ui);
    r.levelComplete = screens.levelComplete = &inactive("LevelComplete", &ui);
    r.joystick = screens.joystick = &s.CreateObject("Joystick", &ui);
    r.tapToPlay = screens.tapToPlay = &inactive("TapToPlay", &ui);
    Image& vignette = s.CreateObject("Vignette", &ui).AddComponent<Image>();
    vignette.style = Image::Style::Vignette;
    vignette.color = Color{0.5f, 0.5f, 0.5f, 0};
    r.vignette = screens.vignett = &vignette;
    r.levelText = screens.levelCompeleteCounter = &s.CreateObject("Counter", r.levelComplete.Get()).AddComponent<Text>();

    // Sounds and switches.
    SceneObject& audio = s.CreateObject("Audio");
    AudioManager& am = audio.AddComponent<AudioManager>();
    for (const std::string& name : o.sounds) {
        Sound snd;
        snd.name = name;
        snd.clip = &TestClip(engine, "clip-" + name);
        snd.volume = 1;
        snd.pitch = 1;
        snd.loop = name == "Theme";
        am.sounds.push_back(snd);
    }
    for (int k = 0; k < 4; ++k) am.themeClips.push_back(&TestClip(engine, "theme-" + std::to_string(k)));
    for (int k = 0; k < 4; ++k) am.injuredClips.push_back(&TestClip(engine, "injured-" + std::to_string(k)));
    r.soundOn = &inactive("SoundOn", &audio);
    r.soundOff = &inactive("SoundOff", &audio);
    r.vibrationOn = &inactive("VibrationOn", &audio);
    r.vibrationOff = &inactive("VibrationOff", &audio);
    am.soundButtons = {r.soundOn, r.soundOff};
    am.vibrationButtons = {r.vibrationOn, r.vibrationOff};
    am.isRandomHapticOn = true;

    s.CreateObject("Time").AddComponent<TimeManager>();

    // The bird, authored inactive.
    SceneObject& bird = inactive("Bird");
    bird.SetTag("Bird");
    bird.SetPosition({3, 2.5f, 5});
    Bird& b = bird.AddComponent<Bird>();
    b.time = o.birdTime;
    b.verticleRandom = o.birdVerticleRandom;
    b.horizontalRandom = o.birdHorizontalRandom;
    b.boxCollider = &bird.AddComponent<BoxCollider>();
    b.boxCollider->SetEnabled(false);
    r.birdMesh = b.birdMesh = &inactive("BirdMesh", &bird);
    b.featherExplotion = &s.CreateObject("Feathers").AddComponent<ParticleEffect>();

    // Levels and the game manager.
    SceneObject& gmObject = s.CreateObject("GameManager");
    GameManager& gm = gmObject.AddComponent<GameManager>();
    gm.levelSelection = o.levelSelection;
    for (int k = 0; k < o.levelCount; ++k) r.levels.push_back(&inactive(("Level" + std::to_string(k)).c_str()));
    gm.levels = r.levels;
    gm.Bird = &bird;
    r.confett1 = gm.Confett1 = &inactive("Confett1");
    r.confett2 = gm.Confett2 = &inactive("Confett2");
    AudioVoice& fire = s.CreateObject("TurretFire", &gmObject).AddComponent<AudioVoice>();
    fire.clip = &TestClip(engine, "turret-fire");
    fire.loop = true;
    fire.playOnLoad = true;
    gm.tuuretFire = &fire;

    // Pool 0 of turret lasers and the turrets.
    SceneObject& laser = s.CreateTemplate("Laser");
    laser.AddComponent<BoxCollider>().SetTrigger(true);
    laser.GetComponent<BoxCollider>()->SetSize({0.2f, 0.2f, 0.2f});
    Rigidbody& laserBody = laser.AddComponent<Rigidbody>();
    laserBody.isKinematic = true;
    laserBody.useGravity = false;
    Lazer& lazer = laser.AddComponent<Lazer>();
    lazer.speed = o.laserSpeed;
    lazer.rb = &laserBody;

    SceneObject& broken = s.CreateTemplate("BrokenTurret");
    const Vec3 pieces[] = {{-0.3f, 0, 0}, {0.3f, 0, 0}, {0, 0.3f, 0}};
    for (Vec3 at : pieces) {
        SceneObject& piece = s.CreateTemplateChild("Piece", broken);
        piece.SetLocalPosition(at);
        piece.AddComponent<BoxCollider>().SetSize({0.2f, 0.2f, 0.2f});
        piece.AddComponent<Rigidbody>().useGravity = false;
    }

    ObjectPooler& pooler = s.CreateObject("Pooler").AddComponent<ObjectPooler>();
    ObjectPoolItem item;
    item.objectToPool = &laser;
    item.amountToPool = o.laserCount;
    item.shouldExpand = o.laserExpand;
    pooler.itemsToPool.push_back(item);

    for (size_t k = 0; k < o.turrets.size(); ++k) {
        const TurretSetup& setup = o.turrets[k];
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
        t.fireRate = o.fireRate;
        t.brokenTurret = &broken;
        s.CreateObject("ShootPoint", &turret).SetLocalPosition({0, 0, 0.6f});
        r.turrets.emplace_back(&turret);
        r.siblings.emplace_back(&base);
    }

    r.flightRig = &rig;
    r.holder = &holder;
    r.player = &player;
    r.camera = &camera;
    r.bird = &bird;
    return r;
}

/// The scene in a stepped engine whose trace is recorded. Every fault the game reports is a
/// failure unless the test expects it (`expectedFaults`).
struct GameFixture {
    explicit GameFixture(GameOptions o = {})
        : options(std::move(o)), fixture([this](Scene& s) { rig = BuildGameRig(s, options); }) {
        if (options.fps > 0) engine().GetTime().SetTargetFrameRate(options.fps);
        trace.Listen(engine().GetTrace());
    }
    ~GameFixture() { EXPECT_EQ(engine().ErrorCount(), expectedFaults) << engine().LastError(); }

    Engine& engine() { return fixture.engine; }
    Scene& scene() { return fixture.scene(); }

    void Step(int frames = 1) { fixture.Step(frames); }
    /// Frames of the current target rate covering `seconds` of real time.
    void Seconds(double seconds) {
        Step(static_cast<int>(std::lround(seconds * engine().GetTime().TargetFrameRate())));
    }
    /// Steps until `done` holds (at most `limit` frames); returns the frames taken, or -1.
    int StepUntil(const std::function<bool()>& done, int limit = 1000) {
        for (int n = 1; n <= limit; ++n) {
            Step();
            if (done()) return n;
        }
        return -1;
    }
    /// Loads scene 0 afresh, as a restart does (the settings carry over).
    void Reload() { engine().LoadSceneNow(0); }

    /// A press of the primary pointer, seen by the next frame.
    void Tap(Vec3 screen) { engine().GetInput().PointerDown(screen.x, screen.y); }
    /// Where `world` appears on the screen through the rig's camera.
    Vec3 ScreenOf(Vec3 world) {
        return rig.camera->GetComponent<Camera>()->WorldToScreenPoint(world, engine().ScreenWidth(), engine().ScreenHeight());
    }

    /// Clones of `name` made at run time (orbs, broken turrets), in creation order.
    std::vector<SceneObject*> Clones(const std::string& name) {
        std::vector<SceneObject*> out;
        for (SceneObject* o : scene().Roots())
            if (o->IsClone() && o->Name() == name) out.push_back(o);
        return out;
    }
    ObjectPooler::Pool& Lasers() { return ObjectPooler::SharedInstance.Get(engine())->GetAllPooledObjects(0); }
    Turret& TurretAt(size_t k) { return *rig.turrets.at(k)->GetComponent<Turret>(); }
    Player& player() { return *rig.player->GetComponent<Player>(); }
    MainCamera& camera() { return *rig.camera->GetComponent<MainCamera>(); }
    Slider& health() { return *player().healthbar; }

    GameOptions options;
    size_t expectedFaults = 0;
    GameRig rig;
    TraceRecorder trace;
    SceneFixture fixture;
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
