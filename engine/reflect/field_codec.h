#pragma once
// Value codecs: for each C++ field type, how a scene file's value is read into it (refusing what
// does not fit), how it is written for inspection and how it is copied into a clone. Records
// (plain structs authored as JSON objects) list their fields with RecordBuilder; components list
// theirs with TypeBuilder (engine/scene/registration.h), on the same FieldTable.

#include <cstddef>
#include <cstring>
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

template <class T, class = void>
struct FieldCodec;

template <class R>
concept Record = requires { R::kTypeName; };

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};

namespace detail {
[[noreturn]] void ThrowType(const char* expected, const Json& got);
std::string JsonTypeName(const Json& v);
}  // namespace detail

template <>
struct FieldCodec<int> {
    static const char* Name() { return "int"; }
    static void Read(int& v, const Json& j, FieldReader&) {
        if (!j.is_number_integer()) detail::ThrowType("an integer", j);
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
    int64_t first, last;
};

/// Enumerations are stored as their numbers; a number outside the enumeration is refused.
template <class E>
    requires std::is_enum_v<E>
struct FieldCodec<E, void> {
    static_assert(requires { EnumRangeOf(E{}); }, "an enumeration field needs SKYLATCH_ENUM_RANGE");
    static const char* Name() { return "enum"; }
    static void Read(E& v, const Json& j, FieldReader&) {
        if (!j.is_number_integer()) detail::ThrowType("an integer", j);
        constexpr EnumRange range = EnumRangeOf(E{});
        const int64_t first = range.first, last = range.last;
        int64_t x = 0;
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
    static void Copy(const Ref<SceneObject>& s, Ref<SceneObject>& d, const CloneMap& m) {
        d = static_cast<SceneObject*>(m.Map(s.Get()));
    }
};

/// References to components: authored as the path of an object that carries one.
template <class C>
    requires std::is_base_of_v<Component, C>
struct FieldCodec<Ref<C>, void> {
    static const char* Name() {
        const TypeInfo* t = TypeRegistry::Slot<C>();
        return t ? t->name.c_str() : "Component";
    }
    static void Read(Ref<C>& v, const Json& j, FieldReader& r) {
        v = static_cast<C*>(r.ResolveComponent(j, TypeRegistry::Of<C>()));
    }
    static Json Write(const Ref<C>& v) { return v ? Json(DescribeReference(v.Get())) : Json(nullptr); }
    static void Copy(const Ref<C>& s, Ref<C>& d, const CloneMap& m) {
        d = static_cast<C*>(static_cast<Component*>(m.Map(s.Get())));
    }
};

template <>
struct FieldCodec<Ref<AudioClip>> {
    static const char* Name() { return "AudioClip"; }
    static void Read(Ref<AudioClip>& v, const Json& j, FieldReader& r) { v = r.ResolveClip(j); }
    static Json Write(const Ref<AudioClip>& v);
    static void Copy(const Ref<AudioClip>& s, Ref<AudioClip>& d, const CloneMap&) { d = s; }
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static std::string NameString() { return std::string(FieldCodec<T>::Name()) + "[]"; }
    static const char* Name() {
        static const std::string name = NameString();
        return name.c_str();
    }
    static void Read(std::vector<T>& v, const Json& j, FieldReader& r) {
        if (!j.is_array()) detail::ThrowType("an array", j);
        v.clear();
        v.resize(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            try {
                FieldCodec<T>::Read(v[i], j[i], r);
            } catch (FieldError& e) {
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
        auto fresh = std::make_shared<T>();
        FieldCodec<T>::Read(*fresh, j, r);
        v = std::move(fresh);
    }
    static Json Write(const std::shared_ptr<T>& v) { return v ? FieldCodec<T>::Write(*v) : Json(nullptr); }
    static void Copy(const std::shared_ptr<T>& s, std::shared_ptr<T>& d, const CloneMap& m) {
        d = std::make_shared<T>();
        if (s) FieldCodec<T>::Copy(*s, *d, m);
    }
};

/// Plain records (authored as JSON objects) describe themselves like components do.
template <class R>
class RecordBuilder;

template <class R>
struct RecordInfo {
    static TypeInfo& Get() {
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
    static void Read(R& v, const Json& j, FieldReader& r) {
        if (!j.is_object()) detail::ThrowType("an object", j);
        const TypeInfo& t = RecordInfo<R>::Get();
        for (auto it = j.begin(); it != j.end(); ++it) {
            const FieldInfo* f = t.FindField(it.key());
            if (!f) throw FieldError(std::string("unknown field '") + it.key() + "' of " + t.name, "." + it.key());
            try {
                f->Read(&v, it.value(), r);
            } catch (FieldError& e) {
                throw FieldError(e.what(), "." + it.key() + e.subpath);
            }
        }
    }
    static Json Write(const R& v) {
        Json out = Json::object();
        for (const FieldInfo& f : RecordInfo<R>::Get().fields) out[f.name] = f.Write(&v);
        return out;
    }
    static void Copy(const R& s, R& d, const CloneMap& m) {
        for (const FieldInfo& f : RecordInfo<R>::Get().fields) f.Copy(&s, &d, m);
    }
};

/// A field's codec on the field itself: one set of functions per C++ field type, whichever
/// types hold such a field.
template <class M>
struct FieldAccess {
    static void Read(void* field, const Json& j, FieldReader& r) { FieldCodec<M>::Read(*static_cast<M*>(field), j, r); }
    static Json Write(const void* field) { return FieldCodec<M>::Write(*static_cast<const M*>(field)); }
    static void Copy(const void* s, void* d, const CloneMap& m) {
        FieldCodec<M>::Copy(*static_cast<const M*>(s), *static_cast<M*>(d), m);
    }
};

/// The byte offset of `member` in Owner. Both compilers' C++ ABI (GCC's natively, clang's for
/// WebAssembly) store a pointer to data member as exactly that offset.
template <class Owner, class M>
std::ptrdiff_t MemberOffset(M Owner::*member) {
    static_assert(sizeof(member) == sizeof(std::ptrdiff_t), "a data member pointer is an offset");
    std::ptrdiff_t offset = 0;
    std::memcpy(&offset, &member, sizeof offset);  // this libc++ for WebAssembly has no std::bit_cast
    return offset;
}

template <class Owner, class Derived>
class FieldTable {
public:
    explicit FieldTable(TypeInfo& info) : info_(info) {}

    template <class M, class C>
        requires std::is_base_of_v<C, Owner>
    Derived& Field(const char* name, M C::*member) {
        AddField(info_, name, &FieldCodec<M>::Name, MemberOffset<Owner, M>(member), &FieldAccess<M>::Read,
                 &FieldAccess<M>::Write, &FieldAccess<M>::Copy);
        return static_cast<Derived&>(*this);
    }

protected:
    TypeInfo& info_;
};

template <class R>
class RecordBuilder : public FieldTable<R, RecordBuilder<R>> {
public:
    using FieldTable<R, RecordBuilder<R>>::FieldTable;
};

}  // namespace skylatch

/// Names the first and last authored value of an enumeration that a field holds (at namespace scope).
#define SKYLATCH_ENUM_RANGE(Enum, First, Last)                                                   \
    [[maybe_unused]] constexpr ::skylatch::EnumRange EnumRangeOf(Enum) {                         \
        return {static_cast<int64_t>(First), static_cast<int64_t>(Last)};                        \
    }
