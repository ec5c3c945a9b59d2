/*
 * Registers a component that has no described fields or methods.
 */
#include "audio/explode.h"

#include "engine/scene/registration.h"

void Explode::Describe(TypeBuilder<Explode>&) {}
SKYLATCH_REGISTER(Explode)
