#pragma once
#include "engine/prelude.h"

/// An empty marker component; nothing in the game looks it up.
class Explode : public Behaviour {
public:
    static void Describe(TypeBuilder<Explode>& t);
};
