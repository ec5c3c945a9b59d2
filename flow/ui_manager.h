#pragma once
#include "engine/prelude.h"

/// Holds the screens and widgets that other components switch through their active flags, and
/// runs the vignette fades.
class UIManager : public Behaviour {
public:
    static void Describe(TypeBuilder<UIManager>& t);
    static Ref<UIManager> Instance(Engine& engine) { return instance.Get(engine); }

    /// Fades the vignette's opacity from `from` to `to` over `time` seconds (default easing).
    void IncreaseVignettTra(float from, float to, float time);
    /// Update callback of the fade: the vignette becomes black at opacity `value`.
    void IncreaseValue(float value);

    Ref<SceneObject> mainGameCanvas;
    Ref<SceneObject> inGameCanvas;
    Ref<SceneObject> levelComplete;
    Ref<SceneObject> joystick;
    Ref<SceneObject> tapToPlay;
    Ref<Image> vignett;
    Ref<Text> levelCompeleteCounter;

private:
    static inline InstanceCache<UIManager> instance;
};
