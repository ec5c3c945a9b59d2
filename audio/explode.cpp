#include "audio/explode.h"

#include "engine/reflect/register.h"

void Explode::Describe(TypeBuilder<Explode>&) {}
SKYLATCH_REGISTER(Explode)
