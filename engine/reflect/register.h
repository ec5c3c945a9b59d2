/*
 * Turns C++ types into run-time tables, so that fields can be read from JSON, written back and
 * cloned by name, and methods can be called by name. A codec per field type does the conversion;
 * FieldTable wraps it with a member pointer into type-erased functions on a TypeInfo, and lists,
 * shared pointers and records build their codecs from those of their parts. Components are
 * registered by static objects during start-up, whereas a record's table is built when its codec
 * first needs it. A failed read inside a list or record gains that container's step in the error's
 * path on its way out.
 */
#pragma once
// Registration of component and record types. Each type's .cpp opens with its table:
//
//   void Player::Describe(TypeBuilder<Player>& t) {
//       t.Field("speed", &Player::speed)
//        .Field("turnSpeed", &Player::turnSpeed)
//        .Method("StartAnimation1", &Player::StartAnimation1)
//        .Routine("FirePower", &Player::FirePower);
//   }
//   SKYLATCH_REGISTER(Player)
//
// Fields are listed in declaration order; each C++ field type has a FieldCodec that reads it from a
// scene file, writes it for inspection and copies it into a clone.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/color.h"
#include "engine/core/math.h"
#include "engine/reflect/type_info.h"
#include "engine/scene/component.h"
#include "engine/scene/scene_object.h"
#include "engine/services/assets.h"

namespace skylatch {

// Declared without a body, so a field whose type has no specialization below fails to compile
// instead of being skipped at run time.
template <class T, class = void>
struct FieldCodec;

// Having a kTypeName member is what selects the JSON-object codec; Describe is not checked here
// and is needed once RecordInfo is built.
template <class R>
concept Record = requires { R::kTypeName; };

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};

namespace detail {
// Never returns, so the code after a kind check can rely on the JSON value having that kind.
[[noreturn]] void ThrowType(const char* expected, const Json& got);
std::string JsonTypeName(const Json& v);
}  // namespace detail

template <>
struct FieldCodec<int> {
    static const char* Name() { return "int"; }
    static void Read(int& v, const Json& j, FieldReader&) {
        // Tests the JSON kind, not the value: 3.0 is stored as a floating-point number and is
        // refused, even though it is whole.
        if (!j.is_number_integer()) detail::ThrowType("an integer", j);
        // The value is received in 64 bits and narrowed only after the range test, so 2147483648
        // is reported instead of wrapping, and v keeps its old value when the read throws.
        int64_t x = 0;
        if (!JsonIntegerIn(j, INT32_MIN, INT32_MAX, x)) throw FieldError("integer out of the 32-bit range");
        v = static_cast<int>(x);
    }
    static Json Write(const int& v) { return v; }
    static void Copy(const int& s, int& d, const CloneMap&) { d = s; }
};
template <>
struct FieldCodec<float> {
    static const char* Name() { return "float"; }
    static void Read(float& v, const Json& j, FieldReader&) {
        // Integers count as numbers here, so 2 is accepted for a float field as well as 2.0.
        if (!j.is_number()) detail::ThrowType("a number", j);
        if (!JsonFiniteFloat(j, v)) throw FieldError("number out of the float range");
    }
    static Json Write(const float& v) { return v; }
    static void Copy(const float& s, float& d, const CloneMap&) { d = s; }
};
template <>
struct FieldCodec<bool> {
    static const char* Name() { return "bool"; }
    static void Read(bool& v, const Json& j, FieldReader&) {
        // The numbers 0 and 1 are not taken as booleans.
        if (!j.is_boolean()) detail::ThrowType("true or false", j);
        v = j.get<bool>();
    }
    static Json Write(const bool& v) { return v; }
    static void Copy(const bool& s, bool& d, const CloneMap&) { d = s; }
};
template <>
struct FieldCodec<std::string> {
    static const char* Name() { return "string"; }
    static void Read(std::string& v, const Json& j, FieldReader&) {
        if (!j.is_string()) detail::ThrowType("a string", j);
        v = j.get<std::string>();
    }
    static Json Write(const std::string& v) { return v; }
    static void Copy(const std::string& s, std::string& d, const CloneMap&) { d = s; }
};
template <>
struct FieldCodec<Vec3> {
    static const char* Name() { return "Vec3"; }
    static void Read(Vec3& v, const Json& j, FieldReader&);
    static Json Write(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }
    static void Copy(const Vec3& s, Vec3& d, const CloneMap&) { d = s; }
};
template <>
struct FieldCodec<Color> {
    static const char* Name() { return "Color"; }
    static void Read(Color& v, const Json& j, FieldReader&);
    static Json Write(const Color& v) { return Json::array({v.r, v.g, v.b, v.a}); }
    static void Copy(const Color& s, Color& d, const CloneMap&) { d = s; }
};

/// The authored numbers an enumeration field accepts, first to last. Every enumeration that a
/// field holds names its range with SKYLATCH_ENUM_RANGE beside its registration, which defines
/// EnumRangeOf(E) in the enumeration's namespace (found by argument-dependent lookup).
struct EnumRange {
    // Both ends are themselves accepted. Only the ends are stored, so the test is one of range,
    // not of membership in the list of enumerators.
    int64_t first, last;
};

/// Enumerations are stored as their numbers; a number outside the enumeration is refused.
template <class E>
    requires std::is_enum_v<E>
struct FieldCodec<E, void> {
    // Fails with a readable message when no EnumRangeOf overload is visible where the codec is
    // instantiated, instead of an error from deep inside Read.
    static_assert(requires { EnumRangeOf(E{}); }, "an enumeration field needs SKYLATCH_ENUM_RANGE");
    static const char* Name() { return "enum"; }
    static void Read(E& v, const Json& j, FieldReader&) {
        if (!j.is_number_integer()) detail::ThrowType("an integer", j);
        // E{} only picks the overload by its type; its value is ignored, so zero need not be an
        // enumerator.
        constexpr EnumRange range = EnumRangeOf(E{});
        const int64_t first = range.first, last = range.last;
        int64_t x = 0;
        // With a range of 0 to 3, an authored 4 gives "expected a value from 0 to 3, found 4", and
        // v is left unchanged.
        if (!JsonIntegerIn(j, first, last, x))
            throw FieldError("expected a value from " + std::to_string(first) + " to " + std::to_string(last) + ", found " + j.dump());
        v = static_cast<E>(x);
    }
    static Json Write(const E& v) { return static_cast<int>(v); }
    static void Copy(const E& s, E& d, const CloneMap&) { d = s; }
};

template <>
struct FieldCodec<Ref<SceneObject>> {
    static const char* Name() { return "SceneObject"; }
    static void Read(Ref<SceneObject>& v, const Json& j, FieldReader& r) { v = r.ResolveObject(j); }
    static Json Write(const Ref<SceneObject>& v);
    // The pointer goes through the clone map instead of being copied directly, because a clone may
    // need to refer to a different object than its original does.
    static void Copy(const Ref<SceneObject>& s, Ref<SceneObject>& d, const CloneMap& m) {
        d = static_cast<SceneObject*>(m.Map(s.Get()));
    }
};

/// References to components: authored as the path of an object that carries one.
template <class C>
    requires std::is_base_of_v<Component, C>
struct FieldCodec<Ref<C>, void> {
    // The slot is looked up at each call because it is empty until C has registered, and static
    // objects in different source files start in no fixed order. FieldTable therefore stores this
    // function, not its result.
    static const char* Name() {
        const TypeInfo* t = TypeRegistry::Slot<C>();
        return t ? t->name.c_str() : "Component";
    }
    static void Read(Ref<C>& v, const Json& j, FieldReader& r) {
        // The cast is unchecked: it relies on ResolveComponent returning a component of the type
        // passed to it.
        v = static_cast<C*>(r.ResolveComponent(j, TypeRegistry::Of<C>()));
    }
    static Json Write(const Ref<C>& v) { return v ? Json(DescribeReference(v.Get())) : Json(nullptr); }
    static void Copy(const Ref<C>& s, Ref<C>& d, const CloneMap& m) {
        // Goes through Component first, since the step down to C is made from the component base.
        d = static_cast<C*>(static_cast<Component*>(m.Map(s.Get())));
    }
};

template <>
struct FieldCodec<Ref<AudioClip>> {
    static const char* Name() { return "AudioClip"; }
    static void Read(Ref<AudioClip>& v, const Json& j, FieldReader& r) { v = r.ResolveClip(j); }
    static Json Write(const Ref<AudioClip>& v);
    // The clone map is not consulted: the clone refers to the same clip as its original.
    static void Copy(const Ref<AudioClip>& s, Ref<AudioClip>& d, const CloneMap&) { d = s; }
};

// Elements are handed to their codec by reference, so T cannot be bool: std::vector<bool> yields
// proxies that do not bind to bool&.
template <class T>
struct FieldCodec<std::vector<T>> {
    static std::string NameString() { return std::string(FieldCodec<T>::Name()) + "[]"; }
    static const char* Name() {
        // A static per element type keeps the characters alive after the return. Nesting adds up:
        // a list of lists of int is named "int[][]".
        static const std::string name = NameString();
        return name.c_str();
    }
    static void Read(std::vector<T>& v, const Json& j, FieldReader& r) {
        if (!j.is_array()) detail::ThrowType("an array", j);
        // Emptying first makes every element start from its default. A resize alone would keep old
        // elements, and a record element would then retain old values for keys the JSON leaves
        // out.
        v.clear();
        v.resize(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            try {
                FieldCodec<T>::Read(v[i], j[i], r);
            } catch (FieldError& e) {
                // Puts the index in front of the path found deeper down. An error at ".count" in
                // the third element becomes "[2].count", and a record holding the list as "waves"
                // makes it ".waves[2].count".
                throw FieldError(e.what(), "[" + std::to_string(i) + "]" + e.subpath);
            }
        }
    }
    static Json Write(const std::vector<T>& v) {
        Json out = Json::array();
        for (const T& x : v) out.push_back(FieldCodec<T>::Write(x));
        return out;
    }
    static void Copy(const std::vector<T>& s, std::vector<T>& d, const CloneMap& m) {
        // The source and destination must be different vectors, since this would empty the source
        // too.
        d.clear();
        d.resize(s.size());
        for (size_t i = 0; i < s.size(); ++i) FieldCodec<T>::Copy(s[i], d[i], m);
    }
};

/// A state list that two fields share (one of them an element of a list of such lists): read and
/// cloned as a fresh copy of the pointee, so a copy never shares state with its original.
template <class T>
struct FieldCodec<std::shared_ptr<T>> {
    static const char* Name() { return FieldCodec<T>::Name(); }
    static void Read(std::shared_ptr<T>& v, const Json& j, FieldReader& r) {
        // Reading into a new object means that a failed read leaves v as it was, and that other
        // holders of the old pointee see no change.
        auto fresh = std::make_shared<T>();
        FieldCodec<T>::Read(*fresh, j, r);
        v = std::move(fresh);
    }
    static Json Write(const std::shared_ptr<T>& v) { return v ? FieldCodec<T>::Write(*v) : Json(nullptr); }
    static void Copy(const std::shared_ptr<T>& s, std::shared_ptr<T>& d, const CloneMap& m) {
        // The clone gets an object even when the source is null; it then holds a default T.
        d = std::make_shared<T>();
        if (s) FieldCodec<T>::Copy(*s, *d, m);
    }
};

/// Plain records (authored as JSON objects) describe themselves like components do.
template <class R>
class RecordBuilder;

// Builds a record's table on first use, so records need no registration macro and do not depend on
// start-up order.
template <class R>
struct RecordInfo {
    static TypeInfo& Get() {
        // Runs Make once. Field stores codec functions without calling them, so a record that
        // lists itself as an element type does not re-enter this initialisation.
        static TypeInfo& info = Make();
        return info;
    }
    static TypeInfo& Make() {
        TypeInfo& t = TypeRegistry::Add(R::kTypeName);
        RecordBuilder<R> b(t);
        R::Describe(b);
        return t;
    }
};

template <Record R>
struct FieldCodec<R, void> {
    static const char* Name() { return R::kTypeName; }
    // Keys that the JSON leaves out keep the value the record already has, which is how defaults
    // survive. Fields are written as they are met, so a failure part-way leaves the earlier ones
    // changed.
    static void Read(R& v, const Json& j, FieldReader& r) {
        if (!j.is_object()) detail::ThrowType("an object", j);
        const TypeInfo& t = RecordInfo<R>::Get();
        // Walks the authored keys, not the table, so that a misspelt key is reported instead of
        // silently ignored.
        for (auto it = j.begin(); it != j.end(); ++it) {
            const FieldInfo* f = t.FindField(it.key());
            if (!f) throw FieldError(std::string("unknown field '") + it.key() + "' of " + t.name, "." + it.key());
            try {
                f->read(&v, it.value(), r);
            } catch (FieldError& e) {
                throw FieldError(e.what(), "." + it.key() + e.subpath);
            }
        }
    }
    static Json Write(const R& v) {
        Json out = Json::object();
        for (const FieldInfo& f : RecordInfo<R>::Get().fields) out[f.name] = f.write(&v);
        return out;
    }
    // Only listed fields are copied; a member missing from Describe keeps whatever d already
    // holds.
    static void Copy(const R& s, R& d, const CloneMap& m) {
        for (const FieldInfo& f : RecordInfo<R>::Get().fields) f.copy(&s, &d, m);
    }
};

// Derived is the builder that inherits from this class. Field returns it by that type, so a chain
// can go on to calls that only the derived builder has, such as Method after Field.
template <class Owner, class Derived>
class FieldTable {
public:
    explicit FieldTable(TypeInfo& info) : info_(info) {}

    // C is deduced apart from Owner because a pointer to an inherited member has the type of the
    // base that declares it. The constraint still refuses members of unrelated classes.
    template <class M, class C>
        requires std::is_base_of_v<C, Owner>
    Derived& Field(const char* name, M C::*member) {
        FieldInfo f;
        f.name = name;
        f.typeName = &FieldCodec<M>::Name;
        // The caller must pass the address of the Owner object itself: a cast from void* makes no
        // adjustment, so the address of a base subobject could be misread. The lambda holds only
        // the member pointer and thus outlives the builder.
        f.read = [member](void* self, const Json& j, FieldReader& r) {
            FieldCodec<M>::Read(static_cast<Owner*>(self)->*member, j, r);
        };
        f.write = [member](const void* self) { return FieldCodec<M>::Write(static_cast<const Owner*>(self)->*member); };
        f.copy = [member](const void* s, void* d, const CloneMap& m) {
            FieldCodec<M>::Copy(static_cast<const Owner*>(s)->*member, static_cast<Owner*>(d)->*member, m);
        };
        info_.fields.push_back(std::move(f));
        return static_cast<Derived&>(*this);
    }

protected:
    TypeInfo& info_;
};

// Offers a record's Describe nothing but Field; methods, routines and validation belong to
// TypeBuilder.
template <class R>
class RecordBuilder : public FieldTable<R, RecordBuilder<R>> {
public:
    using FieldTable<R, RecordBuilder<R>>::FieldTable;
};

template <class T>
class TypeBuilder : public FieldTable<T, TypeBuilder<T>> {
    using Base = FieldTable<T, TypeBuilder<T>>;
    using Base::info_;

public:
    explicit TypeBuilder(TypeInfo& info) : Base(info) {}

    // The overloads differ in the member's parameter type, which fixes both the argument kind
    // recorded and the MethodArg member passed on. The receiver is cast without a check, so invoke
    // must be given a Behaviour that really is a T.
    TypeBuilder& Method(const char* name, void (T::*m)()) {
        return Add(name, MethodArg::Kind::None, false, [m](Behaviour& b, const MethodArg&) { (static_cast<T&>(b).*m)(); });
    }
    TypeBuilder& Method(const char* name, void (T::*m)(float)) {
        return Add(name, MethodArg::Kind::Number, false,
                   [m](Behaviour& b, const MethodArg& a) { (static_cast<T&>(b).*m)(a.number); });
    }
    TypeBuilder& Method(const char* name, void (T::*m)(const std::string&)) {
        return Add(name, MethodArg::Kind::Text, false,
                   [m](Behaviour& b, const MethodArg& a) { (static_cast<T&>(b).*m)(a.text); });
    }
    TypeBuilder& Method(const char* name, void (T::*m)(Ref<SceneObject>)) {
        return Add(name, MethodArg::Kind::Object, false,
                   [m](Behaviour& b, const MethodArg& a) { (static_cast<T&>(b).*m)(a.object); });
    }
    TypeBuilder& Method(const char* name, void (T::*m)(const std::vector<Ref<SceneObject>>&)) {
        return Add(name, MethodArg::Kind::Objects, false,
                   [m](Behaviour& b, const MethodArg& a) { (static_cast<T&>(b).*m)(a.objects); });
    }
    /// A routine method: calling it by name starts the routine on the receiver.
    TypeBuilder& Routine(const char* name, skylatch::Routine (T::*m)()) {
        std::string label = name;
        // The label, such as "Player.FirePower", is composed at registration and captured by
        // value, because the builder is gone by the time the method is invoked. Calling the member
        // produces the routine, which StartRoutine then takes over.
        return Add(name, MethodArg::Kind::None, true, [m, label = info_.name + "." + label](Behaviour& b, const MethodArg&) {
            b.StartRoutine((static_cast<T&>(b).*m)(), InternLabel(label));
        });
    }
    // The return type is spelled with its namespace because inside this class the plain name means
    // these member functions.
    TypeBuilder& Routine(const char* name, skylatch::Routine (T::*m)(Ref<SceneObject>)) {
        std::string label = name;
        return Add(name, MethodArg::Kind::Object, true, [m, label = info_.name + "." + label](Behaviour& b, const MethodArg& a) {
            b.StartRoutine((static_cast<T&>(b).*m)(a.object), InternLabel(label));
        });
    }

    /// The scene contract of T: `check` returns why a loaded component breaks it, or "".
    TypeBuilder& Validate(std::function<std::string(const T&)> check) {
        // A second call replaces the earlier check. As with methods, the cast trusts the caller to
        // pass a component of type T.
        info_.validate = [check = std::move(check)](const Component& c) { return check(static_cast<const T&>(c)); };
        return *this;
    }

private:
    static const char* InternLabel(const std::string& s);
    TypeBuilder& Add(const char* name, MethodArg::Kind kind, bool routine, std::function<void(Behaviour&, const MethodArg&)> f);
};

// Must be declared before the body of InternLabel: that call does not depend on T, so its name is
// looked up where the template is defined.
const char* InternString(const std::string& s);

template <class T>
const char* TypeBuilder<T>::InternLabel(const std::string& s) {
    return InternString(s);
}


// Appends in call order and does not look for an entry that already has the name.
template <class T>
TypeBuilder<T>& TypeBuilder<T>::Add(const char* name, MethodArg::Kind kind, bool routine,
                                    std::function<void(Behaviour&, const MethodArg&)> f) {
    MethodInfo m;
    m.name = name;
    m.arg = kind;
    m.isRoutine = routine;
    m.invoke = std::move(f);
    info_.methods.push_back(std::move(m));
    return *this;
}

/// Which hooks T overrides: a hook that T (or a base below Behaviour) redeclares has a member
/// pointer type other than Behaviour's.
template <class T>
constexpr uint32_t HookMaskOf() {
    // The branch must be resolved at compile time, since a component that is not a Behaviour may
    // have no hooks whose address could be taken.
    if constexpr (!std::is_base_of_v<Behaviour, T>) {
        return 0;
    } else {
        uint32_t m = 0;
        // If T does not redeclare OnCreate, &T::OnCreate has type void (Behaviour::*)() and the
        // bit stays clear; if it does, the type is void (T::*)() and the bit is set, even for an
        // empty body. Each hook must be accessible here and not overloaded, or the decltype does
        // not compile.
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
        // Lets code that knows only the C++ type find this entry, as the codec of component
        // references does. The address is kept, so the entry must not move afterwards.
        TypeRegistry::Slot<T>() = &t;
        t.isComponent = true;
        t.isBehaviour = std::is_base_of_v<Behaviour, T>;
        t.hooks = HookMaskOf<T>();
        t.create = []() -> std::unique_ptr<Component> { return std::make_unique<T>(); };
        // A dynamic_cast also accepts classes derived from T, so a component can match the entries
        // of its bases as well as its own.
        t.matches = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        // The builder lives only until this constructor ends, hence the stored functions capture
        // values and not the builder.
        TypeBuilder<T> b(t);
        T::Describe(b);
    }
};

}  // namespace skylatch

#define SKYLATCH_CONCAT_INNER(a, b) a##b
// The extra step expands __LINE__ before the tokens are joined. Pasting directly would give every
// registration the same name, ending in the literal text __LINE__.
#define SKYLATCH_CONCAT(a, b) SKYLATCH_CONCAT_INNER(a, b)
// Being static, the object is private to its source file, so equal names in two files do not
// clash; within one file, each registration needs its own source line. Name may differ from the
// C++ type's name.
#define SKYLATCH_REGISTER_NAMED(Type, Name) \
    static const ::skylatch::ComponentRegistration<Type> SKYLATCH_CONCAT(skylatch_registration_, __LINE__){Name};
// Registers the type under its exact spelling in the macro call, so a namespace prefix written
// there becomes part of the name.
#define SKYLATCH_REGISTER(Type) SKYLATCH_REGISTER_NAMED(Type, #Type)
/// Names the first and last authored value of an enumeration that a field holds (at namespace scope).
#define SKYLATCH_ENUM_RANGE(Enum, First, Last)                                                   \
    [[maybe_unused]] constexpr ::skylatch::EnumRange EnumRangeOf(Enum) {                         \
        return {static_cast<int64_t>(First), static_cast<int64_t>(Last)};                        \
    }
