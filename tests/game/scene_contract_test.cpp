// The shipped game scene: it loads, has the objects and child orders the components rely on, and
// every level can be played to its end: three turrets that a tap from the attack view reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/performance_counter.h"
#include "camera/main_camera.h"
#include "enemies/lazer.h"
#include "enemies/lazer_look_at.h"
#include "enemies/object_pooler.h"
#include "enemies/turret.h"
#include "enemies/turret_look_at.h"
#include "engine/engine.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/components.h"
#include "engine/scenefile/scene_loader.h"
#include "engine/settings/settings_store.h"
#include "engine/ui/widgets.h"
#include "flow/game_manager.h"
#include "flow/ui_manager.h"
#include "player/player.h"

namespace {

using skylatch::Engine;

// Slots run from 0 to 4. The scene must hold this many level objects, both under Levels and in the
// game manager's list; the loops below visit every slot up to this count.
constexpr int kLevels = 5;
// Where the game puts the camera once the character has landed.
const Vec3 kAttackPosition{-7.93f, 1.437f, 3.761f};
// Pitch in degrees about x. Positive x turns forward downward, so -60 has the camera looking
// steeply up.
constexpr float kAttackPitch = -60;

/// The shipped scene loaded with the given level slot stored, as on a run that reached it.
struct ShippedScene {
    // Order matters here: the slot is stored and the factory installed before LoadSceneNow,
    // because the level that starts out active depends on the stored slot. Error echo is off, so
    // faults stay off the console and show up only where a test reads ErrorCount.
    explicit ShippedScene(int slot = 0) {
        engine.SetErrorEcho(false);
        engine.GetSettings().SetInt("LevelManager", slot);
        // The path is built from the source directory, so the tests find the scene whatever
        // directory they are run from.
        engine.SetSceneFactory([](Engine& e, int index) {
            return skylatch::LoadSceneFile(e, std::string(SKYLATCH_SOURCE_DIR) + "/assets/scenes/game.json", index);
        });
        engine.LoadSceneNow(0);
    }
    Scene& scene() { return engine.CurrentScene(); }
    // Throws instead of returning null, so callers can chain on the result; gtest reports the
    // exception as a failure of that test, with the missing path in its text. Takes a bare name
    // ("Hand") or a path with slashes ("FlightRig/Player").
    SceneObject& Get(const std::string& path) {
        SceneObject* o = scene().Find(path);
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
    Engine engine;
};

// Keeps child order and duplicates, so comparing with a vector fails on a swapped, missing or
// extra child.
std::vector<std::string> ChildNames(const SceneObject& o) {
    std::vector<std::string> names;
    for (const SceneObject* c : o.Children()) names.push_back(c->Name());
    return names;
}

// Depth first, parent before children, children in scene order. It never asks whether an object is
// active, which lets tests look inside the levels that are switched off.
void Collect(SceneObject& o, const std::string& tag, std::vector<SceneObject*>& out) {
    if (o.CompareTag(tag)) out.push_back(&o);
    for (SceneObject* c : o.Children()) Collect(*c, tag, out);
}

// The root itself is included if it has the tag. The order of the result is relied on below: the
// first Ground found is taken as the first one met.
std::vector<SceneObject*> Tagged(SceneObject& root, const std::string& tag) {
    std::vector<SceneObject*> out;
    Collect(root, tag, out);
    return out;
}

// Nothing is stepped after loading, so this checks the state the scene starts from.
TEST(SceneContract, RootsChildOrderAndStartingState) {
    ShippedScene s;
    std::set<std::string> roots;
    // A set, since only presence matters for roots: their order is free and extra ones are
    // allowed, unlike the child lists below.
    for (const SceneObject* r : s.scene().Roots()) roots.insert(r->Name());
    for (const char* name : {"GameManager", "UIManager", "AudioManager", "TimeManager", "ObjectPooler", "MainCamera",
                             "FlightRig", "Bird", "Levels"})
        EXPECT_TRUE(roots.count(name)) << name;

    // Exact order, because these children are used by position: 0 is the target holder, 1 and 2
    // are moved by the two further sway loops.
    EXPECT_EQ(ChildNames(s.Get("FlightRig")), (std::vector<std::string>{"TargetHolder", "Sway2", "Sway3", "Player"}));
    EXPECT_EQ(ChildNames(s.Get("FlightRig/TargetHolder")),
              (std::vector<std::string>{"LeftTarget", "MiddleTarget", "RightTarget"}));
    SceneObject& player = s.Get("FlightRig/Player");
    // ASSERT rather than EXPECT: the GetChild calls below need both children to exist.
    ASSERT_GE(player.ChildCount(), 2);
    EXPECT_EQ(player.GetChild(0).Name(), "Body");
    EXPECT_EQ(player.GetChild(1).Name(), "Shield");
    EXPECT_FALSE(player.GetChild(1).ActiveSelf());
    EXPECT_TRUE(player.CompareTag("Player"));
    EXPECT_NE(player.GetComponent<skylatch::Animator>(), nullptr);
    EXPECT_NE(player.GetComponent<skylatch::Collider>(), nullptr);

    SceneObject& camera = s.Get("MainCamera");
    EXPECT_TRUE(camera.CompareTag("MainCamera"));
    EXPECT_EQ(camera.Parent(), nullptr);
    EXPECT_NE(camera.GetComponent<MainCamera>(), nullptr);
    EXPECT_EQ(skylatch::Camera::Main(s.scene()), camera.GetComponent<skylatch::Camera>());

    EXPECT_FALSE(s.Get("Hand").ActiveSelf());
    // Compares addresses, so the Player must refer to this very object and not merely to one of
    // the same name.
    EXPECT_EQ(&*Player::Instance(s.engine)->Hand, &s.Get("Hand"));
    SceneObject& bird = s.Get("Bird");
    EXPECT_FALSE(bird.ActiveSelf());
    EXPECT_TRUE(bird.CompareTag("Bird"));

    // The first launch plays slot 0; the level objects are listed in slot order.
    GameManager& game = *GameManager::Instance(s.engine);
    SceneObject& levels = s.Get("Levels");
    ASSERT_EQ(levels.ChildCount(), kLevels);
    // Both counts are asserted before the loop, which indexes the two lists side by side.
    ASSERT_EQ(game.levels.size(), static_cast<size_t>(kLevels));
    for (int i = 0; i < kLevels; ++i) {
        EXPECT_EQ(levels.GetChild(i).Name(), "Level" + std::to_string(i));
        EXPECT_EQ(&*game.levels[static_cast<size_t>(i)], &levels.GetChild(i));
        EXPECT_EQ(levels.GetChild(i).ActiveSelf(), i == 0);
    }
    // -1 lies outside the slot range 0 to 4.
    EXPECT_EQ(game.levelSelection, -1);

    // Screens at load: the start screen with one button of each switch pair, everything else hidden.
    UIManager& ui = *UIManager::Instance(s.engine);
    EXPECT_TRUE(ui.mainGameCanvas->ActiveInHierarchy());
    EXPECT_FALSE(ui.inGameCanvas->ActiveSelf());
    EXPECT_FALSE(ui.levelComplete->ActiveSelf());
    EXPECT_FALSE(ui.tapToPlay->ActiveSelf());
    // ActiveSelf is the joystick's own flag and says nothing about whether a parent hides it.
    EXPECT_TRUE(ui.joystick->ActiveSelf());
    EXPECT_NE(ui.joystick->GetComponent<skylatch::Joystick>(), nullptr);
    for (const char* name : {"StartButton", "RestartButton", "AttackButton", "SoundOnButton", "SoundOffButton",
                             "VibrationOnButton", "VibrationOffButton"})
        EXPECT_NE(s.Get(name).GetComponent<skylatch::Button>(), nullptr) << name;
    EXPECT_TRUE(s.Get("SoundOnButton").ActiveSelf());
    EXPECT_FALSE(s.Get("SoundOffButton").ActiveSelf());
    EXPECT_TRUE(s.Get("VibrationOnButton").ActiveSelf());
    EXPECT_FALSE(s.Get("VibrationOffButton").ActiveSelf());
}

TEST(SceneContract, SwitchButtonsSwapTheirOwnPair) {
    ShippedScene s;
    // Each press is followed by a frame before anything is read, so the test holds whether the
    // swap happens at once or during the next frame.
    s.engine.PressButton(*s.Get("SoundOnButton").GetComponent<skylatch::Button>());
    s.engine.HeadlessFrame();
    EXPECT_EQ(AudioManager::Instance(s.engine)->isMute, 1);
    EXPECT_FALSE(s.Get("SoundOnButton").ActiveSelf());
    EXPECT_TRUE(s.Get("SoundOffButton").ActiveSelf());
    s.engine.PressButton(*s.Get("VibrationOnButton").GetComponent<skylatch::Button>());
    s.engine.HeadlessFrame();
    s.engine.PressButton(*s.Get("VibrationOffButton").GetComponent<skylatch::Button>());
    s.engine.HeadlessFrame();
    // Off and on again, so the flag is back at 0. It reads the opposite way to its name: 1
    // silences the haptics.
    EXPECT_EQ(AudioManager::Instance(s.engine)->isVibration, 0);
    EXPECT_TRUE(s.Get("VibrationOnButton").ActiveSelf());
    EXPECT_FALSE(s.Get("VibrationOffButton").ActiveSelf());
    // With the echo off, this is where a fault raised during the presses becomes visible.
    EXPECT_EQ(s.engine.ErrorCount(), 0u) << s.engine.LastError();
}

TEST(SceneContract, EveryLevelHasThreeTurretsThatATapFromTheAttackViewHits) {
    // Set once an active aiming turret has been checked in any slot; without it, a scene with none
    // would skip those checks and still pass.
    bool aimingTurret = false;
    for (int slot = 0; slot < kLevels; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        // A new engine for each slot, as the level is picked while the scene loads.
        ShippedScene s(slot);
        SceneObject& level = s.Get("Levels/Level" + std::to_string(slot));
        // A failed ASSERT returns from the whole test, so the later slots are not tried.
        ASSERT_TRUE(level.ActiveInHierarchy());

        // The camera where the landing puts it; the tap casts from here.
        SceneObject& camera = s.Get("MainCamera");
        // Set directly and with no frame run afterwards, so the camera component gets no chance to
        // move the view before the rays are cast.
        camera.SetPosition(kAttackPosition);
        camera.SetRotation(Quat::Euler(kAttackPitch, 0, 0));
        const auto& cam = *camera.GetComponent<skylatch::Camera>();
        const int w = s.engine.ScreenWidth(), h = s.engine.ScreenHeight();

        std::vector<SceneObject*> turrets = Tagged(level, "Turret");
        // Exactly three: the volley's shake and success haptic come with the third destruction.
        ASSERT_EQ(turrets.size(), 3u);
        std::set<int> targets;
        for (SceneObject* t : turrets) {
            SCOPED_TRACE(t->Path());
            Turret* turret = t->GetComponent<Turret>();
            ASSERT_NE(turret, nullptr);
            // The set drops duplicates, so two turrets sharing a target leave fewer than 3 entries
            // and fail the size check after the loop.
            targets.insert(static_cast<int>(turret->target));
            EXPECT_GT(turret->fireRate, 0);
            // Child 0 is the shoot point; the laser clearance test reads its position as the
            // muzzle.
            ASSERT_GE(t->ChildCount(), 1);  // the shoot point
            ASSERT_NE(t->Parent(), nullptr);
            // The turret is among its parent's children, so it is checked too. Blowing up a turret
            // switches off the renderers of the whole group, hence one is needed on each.
            for (const SceneObject* sibling : t->Parent()->Children())
                EXPECT_NE(sibling->GetComponent<skylatch::MeshRenderer>(), nullptr) << sibling->Path();
            ASSERT_TRUE(turret->brokenTurret);
            // An empty broken copy would let the loop below pass without checking a piece.
            ASSERT_GT(turret->brokenTurret->ChildCount(), 0);
            for (const SceneObject* piece : turret->brokenTurret->Children()) {
                const auto* body = piece->GetComponent<skylatch::Rigidbody>();
                ASSERT_NE(body, nullptr) << piece->Path();
                // A kinematic body ignores forces, so the pieces would not fly apart.
                EXPECT_FALSE(body->isKinematic);
            }

            Vec3 screen = cam.WorldToScreenPoint(t->Position(), w, h);
            // Depth in front of the camera. It is checked separately because a point behind the
            // camera can still project to x and y within the screen.
            EXPECT_GT(screen.z, 0);
            EXPECT_TRUE(screen.x > 0 && screen.x < w && screen.y > 0 && screen.y < h) << screen.x << ", " << screen.y;
            // Goes back from the projected pixel to a ray, the way a tap does, so the test covers
            // a tap on the turret's centre. Anything solid standing in front of it takes the hit
            // and fails the comparison.
            skylatch::Camera::Ray ray = cam.ScreenPointToRay(screen, w, h);
            skylatch::RaycastHit hit;
            ASSERT_TRUE(s.scene().Physics().Raycast(ray.origin, ray.direction, hit));
            EXPECT_EQ(hit.rigidbodyObject, t) << "the tap hits " << hit.object->Path();
        }
        EXPECT_EQ(targets.size(), 3u) << "each turret aims at its own target point";

        for (SceneObject* b : Tagged(level, "Bomb")) {
            ASSERT_GE(b->ChildCount(), 2) << b->Path();
            EXPECT_NE(b->GetComponent<skylatch::MeshRenderer>(), nullptr);
            EXPECT_FALSE(b->GetChild(0).ActiveSelf());
            ASSERT_NE(b->GetComponent<skylatch::Collider>(), nullptr);
            EXPECT_TRUE(b->GetComponent<skylatch::Collider>()->IsTrigger());
        }
        // The loop above passes with no bombs at all; this sets the minimum.
        EXPECT_GE(Tagged(level, "Bomb").size(), 5u);
        EXPECT_GE(Tagged(level, "PowerUps").size(), 2u);
        std::vector<SceneObject*> ground = Tagged(level, "Ground");
        ASSERT_EQ(ground.size(), 3u);
        for (SceneObject* g : ground) EXPECT_TRUE(g->GetComponent<skylatch::Collider>()->IsTrigger());
        // Met in this order on the way down.
        EXPECT_GT(ground[0]->Position().y, ground[1]->Position().y);
        EXPECT_GT(ground[1]->Position().y, ground[2]->Position().y);

        // The search covers the whole scene, so turrets of the other, inactive levels turn up and
        // are skipped.
        for (Component* c : s.scene().ComponentsOfType(skylatch::TypeRegistry::Of<TurretLookAt>())) {
            if (!c->Owner().ActiveInHierarchy()) continue;
            auto* aim = static_cast<TurretLookAt*>(c);
            EXPECT_EQ(&*aim->playerLookObject, &s.Get("FlightRig/Player"));
            EXPECT_NE(aim->Lazer->GetComponent<LazerLookAt>(), nullptr);
            aimingTurret = true;
        }
        EXPECT_EQ(s.engine.ErrorCount(), 0u) << s.engine.LastError();
    }
    EXPECT_TRUE(aimingTurret);
}

// The follow camera rides the rig's line at its offset; a bomb or pickup on that line would pass
// through the eye and fill the screen.
TEST(SceneContract, BombsAndPickupsKeepClearOfTheFollowCamerasPath) {
    ShippedScene s;
    // The flight runs along z, so only x and y of this point matter: an object's distance from the
    // path is the hypotenuse of its x and y differences. At 1.5 to the side and 2 above, that is
    // 2.5, which is just too close.
    const Vec3 eye = s.Get("FlightRig").Position() + MainCamera::Instance(s.engine)->offset;
    for (int slot = 0; slot < kLevels; ++slot) {
        SceneObject& level = s.Get("Levels/Level" + std::to_string(slot));
        // Only slot 0 is active here; the other levels are measured while switched off, as their
        // positions are available all the same.
        std::vector<SceneObject*> passing = Tagged(level, "Bomb");
        for (SceneObject* p : Tagged(level, "PowerUps")) passing.push_back(p);
        ASSERT_FALSE(passing.empty());
        for (const SceneObject* o : passing) {
            const Vec3 p = o->Position();
            const float across = std::hypot(p.x - eye.x, p.y - eye.y);
            EXPECT_GT(across, 2.5f) << o->Path();  // 2 units of air beyond the object's own size
        }
    }
}

// Drawing rules the scene authors: the stick hides from the landing on (the landing effect shows
// from then until the scene ends, when steering no longer moves the character), and the aiming
// turret's beam is drawn only up to the character it aims at (its body, hidden in the attack view).
TEST(SceneContract, TheStickHidesFromTheLandingAndTheBeamEndsAtTheCharacter) {
    int aiming = 0;
    for (int slot = 0; slot < kLevels; ++slot) {
        ShippedScene s(slot);
        const SceneObject& landing = *Player::Instance(s.engine)->landingEffect;
        const auto* stick = UIManager::Instance(s.engine)->joystick->GetComponent<skylatch::Joystick>();
        ASSERT_NE(stick, nullptr);
        EXPECT_EQ(stick->hideWhileActive.Get(), &landing);
        EXPECT_FALSE(landing.ActiveInHierarchy()) << "the stick must show in flight";
        // Null in a level without an aiming turret, which is then skipped; the count after the
        // loop demands at least one overall. Only the first such turret of a level is looked at.
        const auto* aim = s.scene().FindFirstActive<TurretLookAt>();
        if (!aim) continue;
        const auto* beam = aim->Lazer->GetComponent<skylatch::MeshRenderer>();
        ASSERT_NE(beam, nullptr) << "slot " << slot;
        // Two different objects on purpose: the beam stops at the body, child 0, while the turret
        // aims at the character that owns it.
        EXPECT_EQ(beam->endsAt.Get(), &Player::Instance(s.engine)->Owner().GetChild(0)) << "slot " << slot;  // the body
        EXPECT_EQ(aim->playerLookObject.Get(), &Player::Instance(s.engine)->Owner()) << "slot " << slot;
        ++aiming;
    }
    EXPECT_GT(aiming, 0);
}

// A laser leaves its turret toward a target point and flies straight on while the rig, the
// targets and the follow camera fly on along +z; it arrives ahead of where it aimed, and higher
// the higher its turret stands: where the camera rides. Each turret's lasers, fired at any time
// of the flight at any corner of the targets' sway, keep 2 units from the camera.
TEST(SceneContract, TurretsLasersKeepClearOfTheFollowCameraInFlight) {
    // The rig moves per frame, so the frame rate is part of its speed: 0.4 * 30 = 12. Both numbers
    // are written out here and do not follow the scene's values.
    constexpr float kRigSpeed = 0.4f * 30;  // units a second: 0.4 a frame at 30 frames a second
    for (int slot = 0; slot < kLevels; ++slot) {
        ShippedScene s(slot);
        const Player& player = *Player::Instance(s.engine);
        const Vec3 start = player.FlightRig().Position();
        const Vec3 offset = MainCamera::Instance(s.engine)->offset;
        const float laserSpeed = ObjectPooler::SharedInstance.Get(s.engine)->itemsToPool[0].objectToPool->GetComponent<Lazer>()->speed;
        SceneObject& level = s.Get("Levels/Level" + std::to_string(slot));
        const SceneObject& ground = *Tagged(level, "Ground").front();  // met first, across the flight line
        // The near face of the first ground box, its centre less half its depth: centre 300 and
        // depth 4 would end the flight at 298.
        const float end = ground.Position().z - 0.5f * ground.GetComponent<skylatch::BoxCollider>()->Size().z;
        const std::vector<Turret*> turrets = s.scene().FindAllActive<Turret>();
        ASSERT_EQ(turrets.size(), 3u);
        float nearest = 1e9f;
        std::string which;
        for (const Turret* turret : turrets) {
            const Vec3 muzzle = turret->Owner().GetChild(0).Position();
            // Local to the target holder, so the rig position and the holder's swayed offset are
            // added below.
            const Vec3 aimed = turret->TargetPoint()->LocalPosition();
            // Tries the four corners of the sway square, and for each a shot every 3 units of
            // flight (12 / 4), which is a quarter of a second.
            for (float sx : {-player.randomRange, player.randomRange})
                for (float sy : {-player.randomRange, player.randomRange})
                    for (float z = start.z; z < end; z += kRigSpeed / 4) {
                        const Vec3 rig{start.x, start.y, z};
                        const Vec3 target = rig + Vec3{player.horizontalReference + sx, player.verticalReference + sy, 0} + aimed;
                        const Vec3 from = muzzle - (rig + offset);  // the laser seen from the camera
                        // Laser velocity minus camera velocity. Seen from the camera, the laser is
                        // then one point moving in a straight line and the camera stays at the
                        // origin.
                        const Vec3 closing = (target - muzzle).Normalized() * laserSpeed - Vec3{0, 0, kRigSpeed};
                        // Time of closest approach, where the offset is perpendicular to the
                        // relative motion. With from (0, 3, 10) and closing (0, 0, -5), t = 50 /
                        // 25 = 2 and the laser passes at distance 3. A negative time means it is
                        // already moving away, so the moment of firing counts.
                        const float t = std::max(0.0f, -Dot(from, closing) / Dot(closing, closing));
                        const float d = (from + closing * t).Length();
                        if (d < nearest) nearest = d, which = turret->Owner().Path();
                    }
        }
        // One check per slot, on the closest pass of all three turrets; the message names the
        // turret responsible.
        EXPECT_GE(nearest, 2.0f) << which;
    }
}

TEST(SceneContract, PoolSoundsTurretVoiceAndLabels) {
    ShippedScene s;
    ObjectPooler& pooler = *ObjectPooler::SharedInstance.Get(s.engine);
    ASSERT_FALSE(pooler.itemsToPool.empty());
    const ObjectPoolItem& lasers = pooler.itemsToPool[0];
    EXPECT_TRUE(lasers.shouldExpand);
    EXPECT_GT(lasers.amountToPool, 0);
    const SceneObject& laser = *lasers.objectToPool;
    ASSERT_NE(laser.GetComponent<Lazer>(), nullptr);
    const auto* body = laser.GetComponent<skylatch::Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isKinematic);
    // The script must hold the laser's own body, not that of another object.
    EXPECT_EQ(laser.GetComponent<Lazer>()->rb.Get(), body);
    ASSERT_NE(laser.GetComponent<skylatch::Collider>(), nullptr);
    EXPECT_TRUE(laser.GetComponent<skylatch::Collider>()->IsTrigger());
    // The laser layer ignores itself, so crossing shots do not set off each other's triggers.
    EXPECT_FALSE(s.scene().Physics().LayersCollide(laser.GetLayer(), laser.GetLayer()));

    AudioManager& audio = *AudioManager::Instance(s.engine);
    std::set<std::string> names;
    for (const Sound& sound : audio.sounds) {
        names.insert(sound.name);
        EXPECT_TRUE(sound.clip) << sound.name;
    }
    // Sounds are requested by name, so these spellings have to match exactly.
    for (const char* name : {"Theme", "Injured", "BulletImpact", "Explode", "BirdDead", "Confett", "Power"})
        EXPECT_TRUE(names.count(name)) << name;
    EXPECT_GE(audio.themeClips.size(), 3u);
    EXPECT_GE(audio.injuredClips.size(), 3u);
    EXPECT_EQ(audio.soundButtons.size(), 2u);
    EXPECT_EQ(audio.vibrationButtons.size(), 2u);

    skylatch::AudioVoice& fire = *GameManager::Instance(s.engine)->tuuretFire;
    EXPECT_TRUE(fire.loop);
    // Already running right after the load, before any frame has been stepped.
    EXPECT_TRUE(fire.IsPlaying());

    UIManager& ui = *UIManager::Instance(s.engine);
    EXPECT_EQ(ui.vignett->style, skylatch::Image::Style::Vignette);
    // Fully transparent at the start, so the effect is in place without being seen.
    EXPECT_EQ(ui.vignett->color.a, 0);
    // Being inside the level-complete screen, the counter is shown and hidden along with it.
    EXPECT_TRUE(ui.levelCompeleteCounter->Owner().IsChildOf(&*ui.levelComplete));
    EXPECT_EQ(ui.tapToPlay->GetComponent<skylatch::Text>()->text, "Tap the turrets!");
    auto* stats = s.scene().FindFirstActive<PerformanceCounter>();
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->frameRateText->quiet);
    EXPECT_TRUE(stats->frameRateText->debug);  // a player sees it only with the debug overlay
}

}  // namespace
