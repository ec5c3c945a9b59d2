#pragma once
// One camera shaker. Shakes are kept in a list in the order they were started; each adds a smooth
// noise offset to the camera's view (never to its transform, so the game and its tests see the
// camera where the game put it).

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

    explicit CameraShaker(Trace* trace = nullptr) : trace_(trace) {}
    void SetTrace(Trace* trace) { trace_ = trace; }

    /// A shake that fades in over `fadeIn` seconds and lasts until removed. Returns its id.
    uint32_t StartShake(float magnitude, float roughness, float fadeIn);
    /// A shake that fades in, then out, and ends by itself.
    uint32_t ShakeOnce(float magnitude, float roughness, float fadeIn, float fadeOut);
    /// Removes the first entry of the active list; does nothing when the list is empty.
    void RemoveFirst();
    void Clear() { shakes_.clear(); }
    size_t ActiveCount() const { return shakes_.size(); }

    /// Advances every shake by `seconds` (real time) and drops the ones that have faded out.
    void Update(float seconds);
    Vec3 PositionOffset() const { return positionOffset_; }
    /// Euler degrees to add to the camera's view rotation.
    Vec3 RotationOffset() const { return rotationOffset_; }

private:
    struct Shake {
        uint32_t id;
        float magnitude, roughness;
        float fadeIn, fadeOut;
        bool sustained;
        float time;       // seconds since start
        float fadeOutAt;  // for one-off shakes: when the fade-out begins
        float seed;
    };
    Trace* trace_;
    std::vector<Shake> shakes_;
    uint32_t nextId_ = 1;
    Vec3 positionOffset_, rotationOffset_;
};

}  // namespace skylatch
