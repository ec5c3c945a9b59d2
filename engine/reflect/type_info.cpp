/*
 * Holds the one table of described types and the code that works through it. Add creates an entry,
 * AddField and AddMethod fill it, and lookups of fields and methods hand out pointers into its
 * lists, which a later append may invalidate; registration therefore has to finish before such
 * pointers are kept. FieldInfo reaches a field by its byte offset, and MethodInfo calls through a
 * member pointer picked by argument kind. The JSON helpers refuse a bad value by returning false
 * or throwing FieldError.
 */
#include "engine/reflect/type_info.h"

#include <cmath>
#include <deque>
#include <limits>
#include <unordered_set>

#include "engine/reflect/field_codec.h"
#include "engine/scene/scene_object.h"
#include "engine/services/assets.h"

namespace skylatch {

namespace {
// The table is built on the first call, so a registration running during static initialisation
// finds it ready whatever order the source files initialise in.
std::vector<std::unique_ptr<TypeInfo>>& Types() {
    static std::vector<std::unique_ptr<TypeInfo>> types;
    return types;
}
}  // namespace

TypeInfo& TypeRegistry::Add(std::string name) {
    auto& types = Types();
    // Each entry has its own heap allocation, so the returned reference stays valid while the
    // vector of pointers grows.
    auto t = std::make_unique<TypeInfo>();
    t->name = std::move(name);
    t->index = static_cast<uint32_t>(types.size());
    types.push_back(std::move(t));
    return *types.back();
}

const TypeInfo* TypeRegistry::Find(std::string_view name) {
    for (auto& t : Types())
        if (t->name == name) return t.get();
    return nullptr;
}

const std::vector<std::unique_ptr<TypeInfo>>& TypeRegistry::All() { return Types(); }

const FieldInfo* TypeInfo::FindField(std::string_view fieldName) const {
    for (const FieldInfo& f : fields)
        if (f.name == fieldName) return &f;
    return nullptr;
}

const MethodInfo* TypeInfo::FindMethod(std::string_view methodName) const {
    for (const MethodInfo& m : methods)
        if (m.name == methodName) return &m;
    return nullptr;
}

void AddField(TypeInfo& type, const char* name, const char* (*typeName)(), std::ptrdiff_t offset,
              void (*read)(void*, const Json&, FieldReader&), Json (*write)(const void*),
              void (*copy)(const void*, void*, const CloneMap&)) {
    FieldInfo& f = type.fields.emplace_back();
    f.name = name;
    f.typeName = typeName;
    f.offset = offset;
    f.readValue = read;
    f.writeValue = write;
    f.copyValue = copy;
}

void AddMethod(TypeInfo& type, const char* name, MethodArg::Kind kind, MethodPointer method, bool routine) {
    MethodInfo& m = type.methods.emplace_back();
    m.name = name;
    m.arg = kind;
    m.isRoutine = routine;
    // The label is a bare pointer, so the joined text must outlive this call, and interning it
    // does that. Type "Door" with method "Open" gives "Door.Open", which needs type.name set
    // beforehand.
    if (routine) m.label = InternString(type.name + "." + name);
    m.method = method;
}

// Out of line because the header only forward-declares Json, and a body returning one by value
// needs the full type.
Json FieldInfo::Write(const void* self) const { return writeValue(In(self)); }

// Together isRoutine and arg select the union member to call through; reading one that was not
// stored is undefined behaviour, so both must agree with the pointer given to AddMethod.
void MethodInfo::Invoke(Behaviour& b, const MethodArg& a) const {
    using Kind = MethodArg::Kind;
    if (isRoutine) {
        b.StartRoutine(arg == Kind::Object ? (b.*method.routineAt)(a.object) : (b.*method.routine)(), label);
        return;
    }
    switch (arg) {
        case Kind::None: (b.*method.none)(); break;
        case Kind::Number: (b.*method.number)(a.number); break;
        case Kind::Text: (b.*method.text)(a.text); break;
        case Kind::Object: (b.*method.object)(a.object); break;
        case Kind::Objects: (b.*method.objects)(a.objects); break;
    }
}

MethodArg MethodArg::Object(SceneObject* o) {
    MethodArg a;
    a.kind = Kind::Object;
    a.object = o;
    return a;
}

const char* ToString(MethodArg::Kind kind) {
    switch (kind) {
        case MethodArg::Kind::None: return "no argument";
        case MethodArg::Kind::Number: return "a number";
        case MethodArg::Kind::Object: return "an object";
        case MethodArg::Kind::Objects: return "an array of objects";
        case MethodArg::Kind::Text: return "a text";
    }
    return "?";
}

bool JsonIntegerIn(const Json& j, int64_t lo, int64_t hi, int64_t& out) {
    // Unsigned values come first because is_number_integer accepts them too, and reading
    // 9223372036854775808 as int64_t would wrap to a negative number.
    if (j.is_number_unsigned()) {
        uint64_t u = j.get<uint64_t>();
        // A negative hi is refused before its cast, since -1 would become the largest uint64_t and
        // let every value through.
        if (hi < 0 || u > static_cast<uint64_t>(hi) || static_cast<int64_t>(u) < lo) return false;
        out = static_cast<int64_t>(u);
        return true;
    }
    if (!j.is_number_integer()) return false;
    int64_t v = j.get<int64_t>();
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

bool JsonFiniteFloat(const Json& j, float& out) {
    if (!j.is_number()) return false;
    double d = j.is_number_float() ? j.get<double>() : j.is_number_unsigned() ? static_cast<double>(j.get<uint64_t>())
                                                                               : static_cast<double>(j.get<int64_t>());
    // Tested while still a double, because converting one beyond the float range is undefined:
    // 1e39 is refused here, while 1e-50 passes and becomes 0.
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return false;
    out = static_cast<float>(d);
    return true;
}

void CheckArgKind(const MethodInfo& m, const MethodArg& a) {
    if (m.arg == a.kind) return;
    throw GameFault("method '" + m.name + "' takes " + ToString(m.arg) + ", was given " + ToString(a.kind));
}

std::string DescribeReference(const Object* object) {
    if (!object) return {};
    if (auto* o = dynamic_cast<const SceneObject*>(object)) return o->Path();
    if (auto* c = dynamic_cast<const Component*>(object)) return c->Owner().Path();
    if (auto* clip = dynamic_cast<const AudioClip*>(object)) return clip->Name();
    return "?";
}

const char* InternString(const std::string& s) {
    static std::unordered_set<std::string> pool;
    // An unordered_set keeps its elements in place when it rehashes, so pointers handed out
    // earlier stay good; equal strings share one.
    return pool.insert(s).first->c_str();
}

namespace detail {
std::string JsonTypeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::number_float: return "a number";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        default: return "something else";
    }
}
void ThrowType(const char* expected, const Json& got) {
    throw FieldError(std::string("expected ") + expected + ", found " + JsonTypeName(got));
}
}  // namespace detail

/// Reads n finite floats; with `unit`, each lies in [0, 1].
static void ReadFloats(float* out, size_t n, const Json& j, const char* what, bool unit) {
    if (!j.is_array() || j.size() != n) throw FieldError(std::string("expected ") + what);
    for (size_t i = 0; i < n; ++i) {
        const std::string at = "[" + std::to_string(i) + "]";
        if (!j[i].is_number()) throw FieldError(std::string("expected ") + what, at);
        if (!JsonFiniteFloat(j[i], out[i])) throw FieldError("number out of the float range", at);
        // Checked after narrowing to float, so 1.00000001 rounds to 1 and passes.
        if (unit && (out[i] < 0 || out[i] > 1)) throw FieldError("expected a value from 0 to 1, found " + j[i].dump(), at);
    }
}

void FieldCodec<Vec3>::Read(Vec3& v, const Json& j, FieldReader&) {
    float f[3];
    // Reading into a local array leaves v untouched when a later element throws.
    ReadFloats(f, 3, j, "[x, y, z]", false);
    v = {f[0], f[1], f[2]};
}

/// Colour channels lie in [0, 1], as renderers take them.
void FieldCodec<Color>::Read(Color& v, const Json& j, FieldReader&) {
    if (j.is_array() && j.size() == 3) {
        float f[3];
        ReadFloats(f, 3, j, "[r, g, b] or [r, g, b, a]", true);
        v = {f[0], f[1], f[2], 1};
        return;
    }
    // Non-arrays and wrong lengths also land here, and ReadFloats rejects them with a message
    // naming both forms.
    float f[4];
    ReadFloats(f, 4, j, "[r, g, b] or [r, g, b, a]", true);
    v = {f[0], f[1], f[2], f[3]};
}

Json FieldCodec<Ref<SceneObject>>::Write(const Ref<SceneObject>& v) {
    return v ? Json(v->Path()) : Json(nullptr);
}

Json FieldCodec<Ref<AudioClip>>::Write(const Ref<AudioClip>& v) { return v ? Json(v->Name()) : Json(nullptr); }

}  // namespace skylatch
