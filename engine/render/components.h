#pragma once
// What a renderer draws and a player sees: mesh renderers with a primitive shape and a colour,
// line renderers, particle effects, animation controllers and the camera. They hold state only;
// the desktop and browser renderers read it, the headless build ignores it.

#include <string>
#include <vector>

#include "engine/core/color.h"
#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace skylatch {

template <class T>
class TypeBuilder;
class Scene;

enum class Shape { Box, Sphere, Cylinder, Capsule, Plane, Cone };

class MeshRenderer final : public Component {
public:
    static void Describe(TypeBuilder<MeshRenderer>& t);
    Shape shape = Shape::Box;
    Color color;
    bool enabled = true;
    /// Drawn without lighting (glowing things: lasers, orbs, effects).
    bool unlit = false;
    /// When set, the mesh is drawn only beyond this object as seen from the camera, fading out
    /// over its own size as it comes level with it, and not at all while the object is inactive
    /// or destroyed: a beam aimed at the object ends there. Drawing only.
    Ref<SceneObject> endsAt;
};

class LineRenderer final : public Component {
public:
    static void Describe(TypeBuilder<LineRenderer>& t);
    Color color;
    float width = 0.05f;
    bool enabled = true;
};

/// A particle effect: emits while playing; a burst effect stops by itself after `duration`.
/// What an author sets on a particle effect, all that its simulation reads of it (the renderers
/// simulate the particles from these and the effect's age).
struct EffectSettings {
    enum class Kind { Speed, Landing, Feathers, Sparks, Confetti, Smoke };

    Kind kind = Kind::Sparks;
    Color color;
    float duration = 1;    ///< seconds a burst lasts
    bool looping = false;  ///< emits until stopped
    int rate = 30;         ///< particles per second (or per burst)
    float size = 0.1f;
    float speed = 2;
};

class ParticleEffect final : public Component, public EffectSettings {
public:
    static void Describe(TypeBuilder<ParticleEffect>& t);

    void Play();
    void Stop();
    /// Playing, or a burst whose particles are still alive.
    bool IsPlaying() const;
    /// Moves the effect's object (effects are placed, then played).
    void SetPosition(Vec3 p);

    bool playOnAwake = false;

    /// Real seconds since the last Play; negative when stopped.
    double playedAt = -1;
    bool playing = false;
    int playCount = 0;

protected:
    void OnActiveInHierarchyChanged(bool active) override;
};

/// The character's animation controller: remembers the triggers set on it, in order.
class Animator final : public Component {
public:
    static void Describe(TypeBuilder<Animator>& t);
    void SetTrigger(const std::string& name);
    const std::vector<std::string>& Triggers() const { return triggers_; }
    /// The most recent trigger, which names the state a renderer shows.
    const std::string& State() const { return state_; }

private:
    std::vector<std::string> triggers_;
    std::string state_;
};

/// A perspective camera. The scene's main camera is the first active camera tagged "MainCamera".
class Camera final : public Component {
public:
    static void Describe(TypeBuilder<Camera>& t);

    struct Ray {
        Vec3 origin;
        Vec3 direction;  ///< unit length
    };
    /// Ray from the camera through a screen point (pixels from the top left) on a screen of
    /// `width` x `height` pixels.
    Ray ScreenPointToRay(Vec3 screen, int width, int height) const;
    /// Screen point (pixels from the top left; z the depth along the view) of a world point.
    Vec3 WorldToScreenPoint(Vec3 world, int width, int height) const;

    /// The scene's main camera: the first active camera whose object is tagged "MainCamera",
    /// else the first active camera; nullptr when there is none.
    static Camera* Main(const Scene& scene);

    /// The vertical field of view on a screen of `aspect` (width over height): `fieldOfView`,
    /// widened on screens narrower than `keepWidthBelowAspect` so that they see as far to the
    /// sides as a screen of that aspect does (a tall phone sees more above and below, not less
    /// to the sides). Degrees.
    float VerticalFov(float aspect) const;

    float fieldOfView = 60;  ///< vertical, degrees
    /// Width over height below which the view keeps its width (VerticalFov); 0: never.
    float keepWidthBelowAspect = 0;
    float nearClip = 0.1f;
    float farClip = 1000;
    Color background{0.55f, 0.75f, 0.95f, 1};
};

}  // namespace skylatch
