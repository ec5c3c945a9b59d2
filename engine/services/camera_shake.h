#pragma once
// One camera shaker. Shakes are kept in a list in the order they were started; each adds a smooth
// noise offset to the camera's view (never to its transform, so the game and its tests see the
// camera where the game put it). The noise depends only on the shake's id and its age, so two
// shakers given the same calls produce the same offsets.
// What the screen shows is a tamer copy: the drawn offsets follow the same curves no faster than
// kMaxDrawnRoughness and no larger than kMaxDrawnMagnitude in all, so a hit's shake neither
// flickers the view nor swings it more than three times a second. The game and its trace only
// ever see the shakes as asked.

#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace skylatch {

class Trace;

class CameraShaker {
public:
    /// Default influence of a shake on the view: position in scene units, rotation in degrees,
    /// per unit of magnitude.
    static constexpr Vec3 kDefaultPositionInfluence{0.15f, 0.15f, 0.15f};
    static constexpr Vec3 kDefaultRotationInfluence{1, 1, 1};
    /// The drawn offsets move along the noise at most this many lattice points a second; the
    /// curves turn only at lattice points, so the view turns back at most three times a second.
    static constexpr float kMaxDrawnRoughness = 3;
    /// The drawn offsets' shakes together weigh at most this much magnitude (3 degrees, 0.45 units).
    static constexpr float kMaxDrawnMagnitude = 3;

    explicit CameraShaker(Trace* trace = nullptr) : trace_(trace) { shakes_.reserve(8); }
    void SetTrace(Trace* trace) { trace_ = trace; }

    /// A shake that fades in over `fadeIn` seconds and lasts until removed. Returns its id.
    uint32_t StartShake(float magnitude, float roughness, float fadeIn);
    /// A shake that fades in, then out, and ends by itself.
    uint32_t ShakeOnce(float magnitude, float roughness, float fadeIn, float fadeOut);
    /// Removes the first entry of the active list; does nothing when the list is empty.
    void RemoveFirst();
    /// Drops every shake and zeroes the offsets (a scene load starts without shakes).
    void Clear() {
        shakes_.clear();
        positionOffset_ = rotationOffset_ = drawnPosition_ = drawnRotation_ = Vec3::Zero();
    }
    size_t ActiveCount() const { return shakes_.size(); }

    /// Advances every shake by `seconds` (real time), drops the one-off shakes that have faded
    /// out and recomputes the offsets. Allocates nothing.
    void Update(float seconds);
    /// Scene units to add to the camera's view position. Each component stays within the sum over
    /// active shakes of |magnitude| x fade x influence; zero with no shakes.
    Vec3 PositionOffset() const { return positionOffset_; }
    /// Euler degrees to add to the camera's view rotation, bounded like the position offset.
    Vec3 RotationOffset() const { return rotationOffset_; }
    /// The offsets the screen shows: the same shakes slowed to kMaxDrawnRoughness and scaled
    /// down to kMaxDrawnMagnitude in all; equal to the offsets above while the shakes are gentler.
    Vec3 DrawnPositionOffset() const { return drawnPosition_; }
    Vec3 DrawnRotationOffset() const { return drawnRotation_; }

private:
    struct Shake {
        uint32_t id;
        float magnitude, roughness;
        float fadeIn, fadeOut;  // seconds; a zero fade is a jump
        bool sustained;         // true: no fade-out, lasts until removed
        double time;            // real seconds since start
        double noiseTime;       // position along the noise curves; advances by roughness per second
        double drawnTime;       // the same for the drawn offsets, by at most kMaxDrawnRoughness
    };
    /// 0..1: ramps up over fadeIn, then (one-off shakes only) down over fadeOut.
    static float Fade(const Shake& s);
    static bool Finished(const Shake& s);

    Trace* trace_;
    std::vector<Shake> shakes_;
    uint32_t nextId_ = 1;
    Vec3 positionOffset_, rotationOffset_;
    Vec3 drawnPosition_, drawnRotation_;
};

}  // namespace skylatch
