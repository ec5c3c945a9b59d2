/*
 * Passes a component's requests on to its scene, which keeps the routines and timers; methods
 * given by name are first looked up in the component's type.
 */
#include "engine/scene/component.h"

#include "engine/engine.h"
#include "engine/scene/scene.h"

namespace skylatch {

// Needs an attached component, as owner_ is null until then.
Scene& Component::GetScene() const { return owner_->GetScene(); }
Engine& Component::GetEngine() const { return owner_->GetScene().GetEngine(); }

void Behaviour::StartRoutine(Routine routine, const char* name) { GetScene().Routines().Start(*this, std::move(routine), name); }

void Behaviour::StartRoutine(std::string_view name) {
    const MethodInfo* m = Type().FindMethod(name);
    if (!m || !m->isRoutine) throw UnknownMethod(Type().name + " at " + Owner().Path(), std::string(name));
    // Invoke comes back through the other StartRoutine overload, with the method's label as the
    // routine's name.
    m->Invoke(*this, {});
}

void Behaviour::StopAllRoutines() { GetScene().Routines().StopAll(*this); }

void Behaviour::InvokeRepeating(std::string_view method, float delay, float interval) {
    const MethodInfo* m = Type().FindMethod(method);
    if (!m || m->arg != MethodArg::Kind::None) throw UnknownMethod(Type().name + " at " + Owner().Path(), std::string(method));
    GetScene().Timers().Add(*this, *m, delay, interval);
}

void Behaviour::CancelInvoke() { GetScene().Timers().CancelAll(*this); }

}  // namespace skylatch
