#pragma once
// A minimal game scene built in code: the FlightRig with its TargetHolder (three points), the two
// further sway objects and the Player (body, shield); the camera with the hand; the managers
// (game, screens, audio, time); the inactive bird and levels. Tests step it headless at 30 fps
// and read it through the `rig` handles, which are refreshed on every (re)load.

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/audio_manager.h"
#include "audio/time_manager.h"
#include "camera/hand.h"
#include "camera/main_camera.h"
#include "enemies/bird.h"
#include "enemies/target_animation.h"
#include "engine/prelude.h"
#include "engine/render/components.h"
#include "flow/game_manager.h"
#include "flow/ui_manager.h"
#include "player/player.h"
#include "tests/engine/scene_fixture.h"

namespace skylatch::testing {

/// Authored values of the rig that tests vary.
struct RigOptions {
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
};

/// Handles into the current scene.
struct GameRig {
    Ref<SceneObject> flightRig, holder, left, middle, right, sway2, sway3;
    Ref<SceneObject> player, body, shield, hand, camera, bird, birdMesh;
    Ref<SceneObject> mainGameCanvas, inGameCanvas, levelComplete, joystick, tapToPlay;
    Ref<SceneObject> soundOn, soundOff, vibrationOn, vibrationOff, confett1, confett2;
    std::vector<Ref<SceneObject>> levels;
    Ref<Image> vignette;
    Ref<Text> levelText;
    Ref<ParticleEffect> speedEffect;
};

/// Analytics that keep what they were told (and trace it as the headless ones do).
class RecordingAnalytics final : public Analytics {
public:
    struct Event {
        std::string name;
        int level, score;
        bool operator==(const Event&) const = default;
    };
    explicit RecordingAnalytics(Trace& trace) : trace_(trace) {}
    void LevelStarted(int level, int score) override { Record("started", level, score); }
    void LevelComplete(int level, int score) override { Record("complete", level, score); }
    std::vector<Event> events;

private:
    void Record(const char* name, int level, int score) {
        events.push_back({name, level, score});
        trace_.Emit("analytics", {{"event", name}, {"level", level}, {"score", score}});
    }
    Trace& trace_;
};

inline AudioClip& TestClip(Engine& engine, const std::string& name) {
    AssetStore& assets = engine.GetAssets();
    if (AudioClip* c = assets.Clip(name)) return *c;
    return assets.AddClip(name, 30);
}

inline GameRig BuildGameRig(Scene& s, const RigOptions& o) {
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
    b.boxCollider->enabled = false;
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

    r.flightRig = &rig;
    r.holder = &holder;
    r.player = &player;
    r.camera = &camera;
    r.bird = &bird;
    return r;
}

/// The rig in a stepped engine, with recorded analytics and an optional trace log.
struct GameFixture {
    explicit GameFixture(RigOptions o = {})
        : options(std::move(o)), fixture([this](Scene& s) { rig = BuildGameRig(s, options); }) {
        auto a = std::make_unique<RecordingAnalytics>(fixture.engine.GetTrace());
        analytics = a.get();
        fixture.engine.SetAnalytics(std::move(a));
    }
    Engine& engine() { return fixture.engine; }
    Scene& scene() { return fixture.scene(); }
    void Step(int frames = 1) { fixture.Step(frames); }
    /// Frames of the current target rate covering `seconds` of real time.
    void Seconds(double seconds) {
        Step(static_cast<int>(std::lround(seconds * engine().GetTime().TargetFrameRate())));
    }
    /// Loads scene 0 afresh, as a restart does (the settings carry over).
    void Reload() { fixture.engine.LoadSceneNow(0); }
    /// Starts collecting trace lines as JSON objects.
    void RecordTrace() {
        engine().GetTrace().SetWriter([this](const std::string& line) { trace.push_back(nlohmann::json::parse(line)); });
    }
    /// The trace lines of `type`.
    std::vector<nlohmann::json> TraceOf(const std::string& type) const {
        std::vector<nlohmann::json> out;
        for (const auto& j : trace)
            if (j.value("type", "") == type) out.push_back(j);
        return out;
    }

    RigOptions options;
    GameRig rig;
    SceneFixture fixture;
    RecordingAnalytics* analytics = nullptr;
    std::vector<nlohmann::json> trace;
};

}  // namespace skylatch::testing
