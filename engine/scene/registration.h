#pragma once
// The scene's registration of component types. Each component's .cpp opens with its table:
//
//   void Player::Describe(TypeBuilder<Player>& t) {
//       t.Field("speed", &Player::speed)
//        .Field("turnSpeed", &Player::turnSpeed)
//        .Method("StartAnimation1", &Player::StartAnimation1)
//        .Routine("FirePower", &Player::FirePower);
//   }
//   SKYLATCH_REGISTER(Player)
//
// Fields are listed in declaration order and read, written and copied by their FieldCodec
// (engine/reflect/field_codec.h); methods are what callbacks, timers, buttons and scripts may name;
// the hooks a type overrides are found here, so the scene dispatches only those.

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/reflect/field_codec.h"
#include "engine/reflect/type_info.h"
#include "engine/scene/component.h"
#include "engine/scene/scene_object.h"

namespace skylatch {

template <class T>
class TypeBuilder : public FieldTable<T, TypeBuilder<T>> {
    using Base = FieldTable<T, TypeBuilder<T>>;
    using Base::info_;

public:
    explicit TypeBuilder(TypeInfo& info) : Base(info) {}

    // Each method is stored as a member of Behaviour (T is one), in the pointer for its signature.
    TypeBuilder& Method(const char* name, void (T::*m)()) {
        return Add(name, MethodArg::Kind::None, {.none = static_cast<void (Behaviour::*)()>(m)});
    }
    TypeBuilder& Method(const char* name, void (T::*m)(float)) {
        return Add(name, MethodArg::Kind::Number, {.number = static_cast<void (Behaviour::*)(float)>(m)});
    }
    TypeBuilder& Method(const char* name, void (T::*m)(const std::string&)) {
        return Add(name, MethodArg::Kind::Text, {.text = static_cast<void (Behaviour::*)(const std::string&)>(m)});
    }
    TypeBuilder& Method(const char* name, void (T::*m)(Ref<SceneObject>)) {
        return Add(name, MethodArg::Kind::Object, {.object = static_cast<void (Behaviour::*)(Ref<SceneObject>)>(m)});
    }
    TypeBuilder& Method(const char* name, void (T::*m)(const std::vector<Ref<SceneObject>>&)) {
        return Add(name, MethodArg::Kind::Objects,
                   {.objects = static_cast<void (Behaviour::*)(const std::vector<Ref<SceneObject>>&)>(m)});
    }
    /// A routine method: calling it by name starts the routine on the receiver.
    TypeBuilder& Routine(const char* name, skylatch::Routine (T::*m)()) {
        return Add(name, MethodArg::Kind::None, {.routine = static_cast<skylatch::Routine (Behaviour::*)()>(m)}, true);
    }
    TypeBuilder& Routine(const char* name, skylatch::Routine (T::*m)(Ref<SceneObject>)) {
        return Add(name, MethodArg::Kind::Object,
                   {.routineAt = static_cast<skylatch::Routine (Behaviour::*)(Ref<SceneObject>)>(m)}, true);
    }

    /// The scene contract of T: `check` returns why a loaded component breaks it, or "". It
    /// captures nothing (the type's function pointer calls a fresh copy).
    template <class Check>
    TypeBuilder& Validate(Check) {
        static_assert(std::is_empty_v<Check> && std::is_default_constructible_v<Check>, "a contract check captures nothing");
        info_.validate = [](const Component& c) -> std::string { return Check{}(static_cast<const T&>(c)); };
        return *this;
    }

private:
    TypeBuilder& Add(const char* name, MethodArg::Kind kind, MethodPointer method, bool routine = false) {
        AddMethod(info_, name, kind, method, routine);
        return *this;
    }
};

/// Which hooks T overrides: a hook that T (or a base below Behaviour) redeclares has a member
/// pointer type other than Behaviour's.
template <class T>
constexpr uint32_t HookMaskOf() {
    if constexpr (!std::is_base_of_v<Behaviour, T>) {
        return 0;
    } else {
        uint32_t m = 0;
        if (!std::is_same_v<decltype(&T::OnCreate), void (Behaviour::*)()>) m |= kHookCreate;
        if (!std::is_same_v<decltype(&T::OnStart), void (Behaviour::*)()>) m |= kHookStart;
        if (!std::is_same_v<decltype(&T::OnFrame), void (Behaviour::*)()>) m |= kHookFrame;
        if (!std::is_same_v<decltype(&T::OnLateFrame), void (Behaviour::*)()>) m |= kHookLateFrame;
        if (!std::is_same_v<decltype(&T::OnPhysics), void (Behaviour::*)()>) m |= kHookPhysics;
        if (!std::is_same_v<decltype(&T::OnTrigger), void (Behaviour::*)(Collider&)>) m |= kHookTrigger;
        if (!std::is_same_v<decltype(&T::OnCollision), void (Behaviour::*)(Collider&)>) m |= kHookCollision;
        return m;
    }
}

/// Registers component type T under `name`; T::Describe(TypeBuilder<T>&) lists its fields and methods.
template <class T>
struct ComponentRegistration {
    explicit ComponentRegistration(const char* name) {
        TypeInfo& t = TypeRegistry::Add(name);
        TypeRegistry::Slot<T>() = &t;
        t.isComponent = true;
        t.isBehaviour = std::is_base_of_v<Behaviour, T>;
        t.hooks = HookMaskOf<T>();
        t.create = []() -> std::unique_ptr<Component> { return std::make_unique<T>(); };
        t.matches = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        TypeBuilder<T> b(t);
        T::Describe(b);
    }
};

}  // namespace skylatch

#define SKYLATCH_CONCAT_INNER(a, b) a##b
#define SKYLATCH_CONCAT(a, b) SKYLATCH_CONCAT_INNER(a, b)
#define SKYLATCH_REGISTER_NAMED(Type, Name) \
    static const ::skylatch::ComponentRegistration<Type> SKYLATCH_CONCAT(skylatch_registration_, __LINE__){Name};
#define SKYLATCH_REGISTER(Type) SKYLATCH_REGISTER_NAMED(Type, #Type)
