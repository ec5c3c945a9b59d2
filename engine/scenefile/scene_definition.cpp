/*
 * Turns a parsed scene document into a SceneDef, checking structure, names, layers and component
 * types as it goes. DefinitionReader descends from the root through objects, their children and
 * components, passing each value along with its json path so that an error can be placed in the
 * text. Layer names are collected before objects are read, because Layer looks them up in
 * layerNames_. The first problem ends the reading through the SceneSource. Members are visited in
 * document order, not in the sorted order of nlohmann::json.
 */
#include "engine/scenefile/scene_definition.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/reflect/field_codec.h"
#include "engine/scene/scene_object.h"

namespace skylatch {

namespace {

using Json = nlohmann::json;
using detail::JsonTypeName;

// These lists decide what is accepted and also supply the error text. A new key needs an entry
// here and a branch in the matching reader; with the entry alone it would be accepted and ignored.
constexpr const char* kSceneKeys[] = {"name", "layers", "queriesHitTriggers", "objects", "templates"};
constexpr const char* kObjectKeys[] = {"name", "tag", "layer", "active", "position", "rotation", "scale", "children", "components"};
constexpr const char* kLayerKeys[] = {"names", "ignore"};
constexpr const char* kComponentKeys[] = {"type", "fields"};

// The array size is deduced from the argument, so a list can grow without a count to maintain.
// Comparing with std::string compares the characters, not the pointers.
template <size_t N>
bool Known(const char* const (&keys)[N], const std::string& key) {
    return std::find_if(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; }) != std::end(keys);
}

template <size_t N>
std::string KeyList(const char* const (&keys)[N]) {
    // For kLayerKeys this gives "names, ignore"; the separator is left out while `out` is still
    // empty.
    std::string out;
    for (const char* k : keys) out += (out.empty() ? "" : ", ") + std::string(k);
    return out;
}

class DefinitionReader {
public:
    explicit DefinitionReader(const SceneSource& source) : src_(source), doc_(source.Doc()) {}

    SceneDef Read() {
        const Json& root = doc_.Root();
        if (!root.is_object()) src_.FailAtValue("", "expected the scene as an object, found " + JsonTypeName(root));
        // Runs after the object check and before any member is read, so a misspelled key is
        // reported ahead of errors in the values. The branches below can then leave out a final
        // else.
        RejectUnknownKeys("", root, kSceneKeys, "a scene");
        SceneDef def;
        // Layer names first: objects may use them wherever the layers section stands.
        if (root.contains("layers")) ReadLayers(root["layers"], def);
        for (const std::string& key : doc_.KeysInOrder("", root)) {
            // The const operator[] of nlohmann::json needs a key that exists; the names come from
            // this same object, so it does.
            const Json& v = root[key];
            if (key == "name") def.name = String(v, key);
            else if (key == "queriesHitTriggers") def.queriesHitTriggers = Bool(v, key);
            else if (key == "objects") def.objects = ReadObjects(v, key);
            else if (key == "templates") def.templates = ReadObjects(v, key);
        }
        return def;
    }

private:
    // Goes through the keys in document order, so of several unknown keys the first one written is
    // reported, at the key and not at its value.
    template <size_t N>
    void RejectUnknownKeys(const std::string& path, const Json& object, const char* const (&keys)[N], const char* what) {
        for (const std::string& key : doc_.KeysInOrder(path, object))
            if (!Known(keys, key))
                src_.FailAtKey(PositionedJson::Member(path, key),
                               "unknown key '" + key + "' (" + what + " has " + KeyList(keys) + ")");
    }

    [[noreturn]] void WrongType(const std::string& path, const char* expected, const Json& v) {
        src_.FailAtValue(path, std::string("expected ") + expected + ", found " + JsonTypeName(v));
    }

    std::string String(const Json& v, const std::string& path) {
        if (!v.is_string()) WrongType(path, "a string", v);
        return v.get<std::string>();
    }
    bool Bool(const Json& v, const std::string& path) {
        if (!v.is_boolean()) WrongType(path, "true or false", v);
        return v.get<bool>();
    }
    Vec3 ReadVec3(const Json& v, const std::string& path) {
        // The length is tested before indexing, so [1, 2] and [1, 2, 3, 4] are both refused as a
        // whole, at the array.
        if (!v.is_array() || v.size() != 3) WrongType(path, "[x, y, z]", v);
        float f[3];
        for (size_t i = 0; i < 3; ++i) {
            if (!v[i].is_number()) WrongType(PositionedJson::Element(path, i), "a number", v[i]);
            // A number that JsonFiniteFloat refuses is reported at its own element: a bad second
            // number of "position" points to position[1].
            if (!JsonFiniteFloat(v[i], f[i])) src_.FailAtValue(PositionedJson::Element(path, i), "number out of the float range");
        }
        return {f[0], f[1], f[2]};
    }

    void ReadLayers(const Json& v, SceneDef& def) {
        if (!v.is_object()) WrongType("layers", "an object", v);
        RejectUnknownKeys("layers", v, kLayerKeys, "layers");
        // The names are read before "ignore" even if the text has them the other way round, so a
        // pair may use a name defined further down.
        if (v.contains("names")) {
            const Json& names = v["names"];
            if (!names.is_object()) WrongType("layers.names", "an object of layer numbers", names);
            for (const std::string& name : doc_.KeysInOrder("layers.names", names)) {
                std::string path = PositionedJson::Member("layers.names", name);
                if (name.empty()) src_.FailAtKey(path, "empty layer name");
                // Assignment replaces an earlier entry, so a document can give "UI" another
                // number. Two names may share one number, as nothing here compares the numbers.
                layerNames_[name] = LayerNumber(names[name], path);
            }
        }
        if (v.contains("ignore")) {
            const Json& pairs = v["ignore"];
            if (!pairs.is_array()) WrongType("layers.ignore", "an array of layer pairs", pairs);
            for (size_t i = 0; i < pairs.size(); ++i) {
                std::string path = PositionedJson::Element("layers.ignore", i);
                const Json& p = pairs[i];
                if (!p.is_array() || p.size() != 2) WrongType(path, "a pair of layers [a, b]", p);
                // Pairs are kept as written: [1, 2] and [2, 1] both stay in the list, and a layer
                // may be paired with itself.
                def.ignoredLayerPairs.emplace_back(Layer(p[0], PositionedJson::Element(path, 0)),
                                                   Layer(p[1], PositionedJson::Element(path, 1)));
            }
        }
    }

    int LayerNumber(const Json& v, const std::string& path) {
        // The parser stores 3.0 as a double, so it is refused here although its value is whole.
        if (!v.is_number_integer()) WrongType(path, "a layer number", v);
        long long n = v.get<long long>();
        if (n < 0 || n > 31) src_.FailAtValue(path, "layer " + std::to_string(n) + " outside 0..31");
        return static_cast<int>(n);
    }

    /// A layer by number or by name.
    int Layer(const Json& v, const std::string& path) {
        if (!v.is_string()) {
            if (!v.is_number_integer()) WrongType(path, "a layer number or name", v);
            return LayerNumber(v, path);
        }
        // A string is looked up purely as a name: "3" is not layer 3 unless layers.names defines
        // it. Names match exactly, including case.
        auto it = layerNames_.find(v.get<std::string>());
        if (it == layerNames_.end()) src_.FailAtValue(path, "unknown layer '" + v.get<std::string>() + "'");
        return it->second;
    }

    std::vector<ObjectDef> ReadObjects(const Json& v, const std::string& path) {
        if (!v.is_array()) WrongType(path, "an array of objects", v);
        std::vector<ObjectDef> out;
        // One set for each array, so names must differ among siblings only. The same name may
        // appear under another parent, or once in "objects" and once in "templates".
        std::set<std::string> siblings;
        out.reserve(v.size());
        for (size_t i = 0; i < v.size(); ++i) out.push_back(ReadObject(v[i], PositionedJson::Element(path, i), siblings));
        return out;
    }

    ObjectDef ReadObject(const Json& v, const std::string& path, std::set<std::string>& siblings) {
        if (!v.is_object()) WrongType(path, "an object", v);
        RejectUnknownKeys(path, v, kObjectKeys, "an object");
        ObjectDef def;
        def.path = path;
        // The name is read ahead of the other members, so a missing or duplicate one is reported
        // first wherever it stands in the object. The loop below has no branch for it.
        def.name = Name(v, path);
        if (!siblings.insert(def.name).second)
            src_.FailAtValue(path + ".name", "duplicate name '" + def.name + "': siblings need distinct names");
        // Members the document leaves out keep the defaults of ObjectDef. "children" recurses
        // through ReadObjects, and the parser's nesting limit bounds how deep that goes.
        for (const std::string& key : doc_.KeysInOrder(path, v)) {
            const Json& x = v[key];
            std::string at = PositionedJson::Member(path, key);
            if (key == "tag") def.tag = String(x, at);
            else if (key == "layer") def.layer = Layer(x, at);
            else if (key == "active") def.active = Bool(x, at);
            else if (key == "position") def.position = ReadVec3(x, at);
            else if (key == "rotation") def.rotation = ReadVec3(x, at);
            else if (key == "scale") def.scale = ReadVec3(x, at);
            else if (key == "children") def.children = ReadObjects(x, at);
            else if (key == "components") def.components = ReadComponents(x, at);
        }
        return def;
    }

    std::string Name(const Json& v, const std::string& path) {
        if (!v.contains("name")) src_.FailAtValue(path, "missing name");
        std::string at = path + ".name";
        std::string name = String(v["name"], at);
        // Must come before the test of name[0] below. With the checks here "a#1" passes, while
        // "#1" and "a/b" are refused.
        if (name.empty()) src_.FailAtValue(at, "empty name");
        if (name.find('/') != std::string::npos) src_.FailAtValue(at, "name '" + name + "' contains '/'");
        if (name[0] == '#') src_.FailAtValue(at, "name '" + name + "' starts with '#'");
        return name;
    }

    // Order and repeats are kept: two components of the same type on one object give two entries.
    std::vector<ComponentDef> ReadComponents(const Json& v, const std::string& path) {
        if (!v.is_array()) WrongType(path, "an array of components", v);
        std::vector<ComponentDef> out;
        for (size_t i = 0; i < v.size(); ++i) out.push_back(ReadComponent(v[i], PositionedJson::Element(path, i)));
        return out;
    }

    ComponentDef ReadComponent(const Json& v, const std::string& path) {
        ComponentDef def;
        def.path = path;
        // "X" therefore gives the same type and empty field list as {"type": "X"}. Errors about
        // the type point to the string itself here, and to ".type" in the long form.
        if (v.is_string()) {  // shorthand: a type with every field at its default
            def.type = ComponentType(v, path);
            return def;
        }
        if (!v.is_object()) WrongType(path, "a component {\"type\": ..., \"fields\": {...}} or a type name", v);
        RejectUnknownKeys(path, v, kComponentKeys, "a component");
        if (!v.contains("type")) src_.FailAtValue(path, "missing type");
        // The type has to be known before the fields, since FindField on it decides which names
        // are valid, even if "fields" is written first.
        def.type = ComponentType(v["type"], path + ".type");
        if (!v.contains("fields")) return def;
        std::string fieldsPath = path + ".fields";
        const Json& fields = v["fields"];
        if (!fields.is_object()) WrongType(fieldsPath, "an object of field values", fields);
        for (const std::string& key : doc_.KeysInOrder(fieldsPath, fields)) {
            std::string at = PositionedJson::Member(fieldsPath, key);
            const FieldInfo* f = def.type->FindField(key);
            if (!f) src_.FailAtKey(at, "unknown field '" + key + "' of " + def.type->name);
            // Only the field's name has been checked; its value is not examined at this point.
            // What is passed on is the address of the value inside the source's document, not a
            // copy, so that document has to outlive the use of this address.
            def.fields.push_back({f, &fields[key], at});
        }
        return def;
    }

    // Tells a name the registry doesn't know from one it knows but can't use here, so the message
    // shows whether the name is misspelled or the wrong kind of type.
    const TypeInfo* ComponentType(const Json& v, const std::string& path) {
        if (!v.is_string()) WrongType(path, "a component type name", v);
        std::string name = v.get<std::string>();
        const TypeInfo* t = TypeRegistry::Find(name);
        if (!t) src_.FailAtValue(path, "unknown component type '" + name + "'");
        if (!t->isComponent || !t->create) src_.FailAtValue(path, "'" + name + "' is not a component type");
        return t;
    }

    const SceneSource& src_;
    const PositionedJson& doc_;
    /// Names usable for layers: the engine's own, then those of layers.names.
    std::map<std::string, int> layerNames_{{"Default", kLayerDefault}, {"IgnoreRaycast", kLayerIgnoreRaycast}, {"UI", kLayerUI}};
};

}  // namespace

// The reader is a temporary that ends with this call. The returned definition still refers to
// field values inside `source`, so keep the source while the definition is in use.
SceneDef ReadSceneDefinition(const SceneSource& source) { return DefinitionReader(source).Read(); }

}  // namespace skylatch
