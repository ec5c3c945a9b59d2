/*
 * Fades the vignette through a tween that is given this object and the name of its update
 * callback, and exposes the screens and widgets as scene fields.
 */
#include "flow/ui_manager.h"

#include "engine/scene/registration.h"

void UIManager::Describe(TypeBuilder<UIManager>& t) {
    t.Field("mainGameCanvas", &UIManager::mainGameCanvas)
        .Field("inGameCanvas", &UIManager::inGameCanvas)
        .Field("levelComplete", &UIManager::levelComplete)
        .Field("joystick", &UIManager::joystick)
        .Field("tapToPlay", &UIManager::tapToPlay)
        .Field("vignett", &UIManager::vignett)
        .Field("levelCompeleteCounter", &UIManager::levelCompeleteCounter)
        .Method("IncreaseValue", &UIManager::IncreaseValue);
}
SKYLATCH_REGISTER(UIManager)

void UIManager::IncreaseVignettTra(float from, float to, float time) {
    // The string has to match the Method entry in Describe.
    GetScene().Tweens().Add(TweenRequest::Value(Owner(), from, to, "IncreaseValue").Duration(time));
}

// Replaces the whole colour, so an authored tint is lost.
void UIManager::IncreaseValue(float value) { vignett->color = Color{0, 0, 0, value}; }
