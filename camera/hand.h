#pragma once
#include "engine/prelude.h"

/// The attack button's receiver.
class Hand : public Behaviour {
public:
    static void Describe(TypeBuilder<Hand>& t);
    /// Hides the joystick, shows the tap prompt and opens the attack time.
    void OnTapToAttack();
};
