#pragma once
// Run-time description of component and record types: their fields in declaration order (for
// scene files, cloning and inspection) and the methods that callbacks, timers, buttons and scripts
// name. Filled once at start-up by each type's Describe(); read-only afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/object.h"

namespace skylatch {

class Behaviour;
class Routine;
class Component;
class SceneObject;
class AudioClip;
struct TypeInfo;
using Json = nlohmann::json;

/// Argument of a method called by name. Callbacks pass nothing, a number, an object or an
/// array of objects; scripts and buttons may also pass a text.
struct MethodArg {
    enum class Kind : uint8_t { None, Number, Object, Objects, Text };
    Kind kind = Kind::None;
    float number = 0;
    Ref<SceneObject> object;
    std::vector<Ref<SceneObject>> objects;
    std::string text;

    static MethodArg Number(float v) { MethodArg a; a.kind = Kind::Number; a.number = v; return a; }
    static MethodArg Object(SceneObject* o);
    static MethodArg Objects(std::vector<Ref<SceneObject>> list) {
        MethodArg a; a.kind = Kind::Objects; a.objects = std::move(list); return a;
    }
    static MethodArg Text(std::string t) { MethodArg a; a.kind = Kind::Text; a.text = std::move(t); return a; }
};

const char* ToString(MethodArg::Kind kind);

/// True when `j` is an integer in [lo, hi] (stored signed or unsigned), written to `out`; a value
/// outside the range is never wrapped into it.
bool JsonIntegerIn(const Json& j, int64_t lo, int64_t hi, int64_t& out);
/// True when `j` is a number whose value a float holds finitely, written to `out`.
bool JsonFiniteFloat(const Json& j, float& out);

struct MethodInfo;
/// Throws GameFault when `a` is not the kind of argument `m` takes.
void CheckArgKind(const MethodInfo& m, const MethodArg& a);

/// A method as a member of Behaviour: one member per signature that methods called by name have.
union MethodPointer {
    void (Behaviour::*none)();
    void (Behaviour::*number)(float);
    void (Behaviour::*text)(const std::string&);
    void (Behaviour::*object)(Ref<SceneObject>);
    void (Behaviour::*objects)(const std::vector<Ref<SceneObject>>&);
    Routine (Behaviour::*routine)();
    Routine (Behaviour::*routineAt)(Ref<SceneObject>);
};

struct MethodInfo {
    std::string name;
    MethodArg::Kind arg = MethodArg::Kind::None;
    bool isRoutine = false;  ///< calling it starts a routine on the receiver
    const char* label = nullptr;  ///< a routine's name among the receiver's routines, "Type.Method"
    MethodPointer method{};  ///< the member that `arg` and `isRoutine` name

    /// Calls the method on `receiver` (whose type declares it) with `a`, which CheckArgKind has
    /// found of the kind the method takes.
    void Invoke(Behaviour& receiver, const MethodArg& a) const;
};

/// Thrown by field readers; the scene loader adds file, line, column and json path.
struct FieldError : std::runtime_error {
    FieldError(std::string message, std::string subpath = {})
        : std::runtime_error(std::move(message)), subpath(std::move(subpath)) {}
    std::string subpath;  ///< json path below the field, like "[2].clip"
};

/// What field readers need from whoever is loading: turning authored values into references.
class FieldReader {
public:
    virtual ~FieldReader() = default;
    /// An object reference: a path string or null. Throws FieldError when it names nothing.
    virtual SceneObject* ResolveObject(const Json& value) = 0;
    /// A component reference: the path of an object carrying a component of `type` (or derived).
    virtual Component* ResolveComponent(const Json& value, const TypeInfo& type) = 0;
    /// An audio clip by asset name.
    virtual AudioClip* ResolveClip(const Json& value) = 0;
};

/// Maps objects of a cloned template to their copies; anything outside the template maps to itself.
class CloneMap {
public:
    virtual ~CloneMap() = default;
    virtual Object* Map(Object* original) const = 0;
};

/// Writes references for inspection and traces.
std::string DescribeReference(const Object* object);

/// A copy of `s` that lives as long as the program (the labels of routines started by name).
const char* InternString(const std::string& s);

struct FieldInfo {
    std::string name;
    /// "float", "int", "bool", "string", "Vec3", "SceneObject", "Slider", "float[]", ... (looked up
    /// lazily: referenced types may register after the referring one).
    const char* (*typeName)() = nullptr;
    /// Where the field lies in its owner, in bytes. The three codecs work on the field itself, so
    /// every field of one C++ type shares them.
    std::ptrdiff_t offset = 0;
    void (*readValue)(void* field, const Json& value, FieldReader& reader) = nullptr;
    Json (*writeValue)(const void* field) = nullptr;
    void (*copyValue)(const void* source, void* target, const CloneMap& map) = nullptr;

    void Read(void* self, const Json& value, FieldReader& reader) const { readValue(In(self), value, reader); }
    Json Write(const void* self) const;
    void Copy(const void* source, void* target, const CloneMap& map) const { copyValue(In(source), In(target), map); }

private:
    void* In(void* self) const { return static_cast<char*>(self) + offset; }
    const void* In(const void* self) const { return static_cast<const char*>(self) + offset; }
};

enum Hook : uint32_t {
    kHookCreate = 1u << 0,
    kHookStart = 1u << 1,
    kHookFrame = 1u << 2,
    kHookLateFrame = 1u << 3,
    kHookPhysics = 1u << 4,
    kHookTrigger = 1u << 5,
    kHookCollision = 1u << 6,
};

struct TypeInfo {
    std::string name;
    uint32_t index = 0;           ///< dense id, for per-type lists in the scene
    bool isComponent = false;     ///< false for plain records such as Sound
    bool isBehaviour = false;     ///< scripted component with hooks
    uint32_t hooks = 0;           ///< Hook bits this type overrides
    std::vector<FieldInfo> fields;
    std::vector<MethodInfo> methods;
    /// A default-constructed component of this type, not yet attached (components only).
    std::unique_ptr<Component> (*create)() = nullptr;
    /// True when `c` is of this type or derived from it.
    bool (*matches)(const Component& c) = nullptr;
    /// Scene contract of this type, checked by the scene loader after every field is set and
    /// before any hook runs: returns why `c` breaks it, or an empty string. May be null.
    std::string (*validate)(const Component& c) = nullptr;

    const FieldInfo* FindField(std::string_view fieldName) const;
    const MethodInfo* FindMethod(std::string_view methodName) const;
};

/// The out-of-line steps of registration (engine/scene/registration.h, field_codec.h): one call
/// each per field, method and type, so that a type's table costs little code where it is listed.
void AddField(TypeInfo& type, const char* name, const char* (*typeName)(), std::ptrdiff_t offset,
              void (*read)(void*, const Json&, FieldReader&), Json (*write)(const void*),
              void (*copy)(const void*, void*, const CloneMap&));
void AddMethod(TypeInfo& type, const char* name, MethodArg::Kind kind, MethodPointer method, bool routine);

/// All registered types, by name and by C++ type.
class TypeRegistry {
public:
    static TypeInfo& Add(std::string name);
    static const TypeInfo* Find(std::string_view name);
    static const std::vector<std::unique_ptr<TypeInfo>>& All();

    template <class T>
    static const TypeInfo& Of() {
        const TypeInfo* t = Slot<T>();
        if (!t) throw std::logic_error("type not registered");
        return *t;
    }
    template <class T>
    static const TypeInfo*& Slot() {
        static const TypeInfo* info = nullptr;
        return info;
    }
};

}  // namespace skylatch
