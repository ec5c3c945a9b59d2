/*
 * Turns scene text into a Scene by way of a checked definition. LoadFile reads the bytes and
 * passes them to LoadText, which reuses the kept definition when name and text are unchanged and
 * otherwise parses anew, then runs a SceneBuilder over it. The builder lists each component it
 * creates and walks that list twice more, for fields and for contracts, acting itself as the
 * FieldReader that resolves references on the way. Faults in fields and contracts are rethrown as
 * SceneFileError, with their place in the file.
 */
#include "engine/scenefile/scene_loader.h"

#include "engine/core/file_read.h"
#include "engine/engine.h"
#include "engine/physics/physics_world.h"
#include "engine/reflect/field_codec.h"
#include "engine/scenefile/scene_definition.h"
#include "engine/services/assets.h"

namespace skylatch {

namespace {

using detail::JsonTypeName;

/// Builds a scene from a checked definition. Objects come first, all of them, so that field
/// references may point forward and into templates; then fields, then contracts. Roots are held
/// inactive (Scene::HoldRoot) until the engine finishes the scene, so engine components that react
/// to activation (voices playing on load, effects playing on awake, colliders joining the physics
/// world) see their authored fields, and a refused file never activates anything.
class SceneBuilder final : public FieldReader {
public:
    SceneBuilder(Engine& engine, const SceneSource& source, const SceneDef& def)
        : engine_(engine), src_(source), def_(def) {}

    void Build(Scene& scene) {
        scene_ = &scene;
        for (const ObjectDef& o : def_.objects) {
            SceneObject& root = scene.CreateObject(o.name);
            // The hold comes before Fill, so components and children are added under a root that
            // is already inactive; the authored flag is handed to the scene rather than set here.
            scene.HoldRoot(root, o.active);
            Fill(root, o, false);
        }
        for (const ObjectDef& t : def_.templates) {
            SceneObject& root = scene.CreateTemplate(t.name);
            root.SetActive(t.active);
            Fill(root, t, true);
        }
        // Fields of every component are read before the first contract is checked, so a contract
        // sees finished values even in components listed later. The list runs through live
        // objects, then templates, each object's own components before its children's.
        for (auto& [def, component] : components_) ReadFields(*def, *component);
        for (auto& [def, component] : components_) CheckContract(*def, *component);

        PhysicsWorld& physics = scene.Physics();
        for (auto [a, b] : def_.ignoredLayerPairs) physics.SetLayerCollision(a, b, false);
        physics.queriesHitTriggers = def_.queriesHitTriggers;
    }

    SceneObject* ResolveObject(const Json& value) override {
        if (value.is_null()) return nullptr;
        if (!value.is_string()) throw FieldError("expected an object path or null, found " + JsonTypeName(value));
        return FindObject(value.get<std::string>());
    }

    Component* ResolveComponent(const Json& value, const TypeInfo& type) override {
        if (value.is_null()) return nullptr;
        if (!value.is_string())
            throw FieldError("expected the path of an object with a " + type.name + ", or null, found " + JsonTypeName(value));
        // FindObject throws instead of returning null, so the result can be used unchecked. When
        // several components match the type, the first in the object's component order is taken.
        SceneObject* o = FindObject(value.get<std::string>());
        for (auto& c : o->Components())
            if (type.matches(*c)) return c.get();
        throw FieldError("object '" + o->Path() + "' has no " + type.name);
    }

    AudioClip* ResolveClip(const Json& value) override {
        if (value.is_null()) return nullptr;
        if (!value.is_string()) throw FieldError("expected an audio clip name or null, found " + JsonTypeName(value));
        std::string name = value.get<std::string>();
        AudioClip* clip = engine_.GetAssets().Clip(name);
        // Clip returns null for a name it rejects, such as "a/b", as well as for a file it cannot
        // read as Ogg Vorbis, so one message covers both.
        if (!clip) throw FieldError("no audio clip '" + name + "'");
        return clip;
    }

private:
    void Fill(SceneObject& o, const ObjectDef& def, bool isTemplate) {
        o.SetTag(def.tag);
        o.SetLayer(def.layer);
        o.SetLocalPosition(def.position);
        o.SetLocalEulerAngles(def.rotation);
        o.SetLocalScale(def.scale);
        for (const ComponentDef& c : def.components) components_.emplace_back(&c, &o.AddComponent(*c.type));
        for (const ObjectDef& childDef : def.children) {
            SceneObject& child = isTemplate ? scene_->CreateTemplateChild(childDef.name, o) : scene_->CreateObject(childDef.name, &o);
            // Under a held-inactive root (or inside a template) this changes no activity yet.
            child.SetActive(childDef.active);
            Fill(child, childDef, isTemplate);
        }
    }

    void ReadFields(const ComponentDef& def, Component& component) {
        for (const FieldDef& f : def.fields) {
            try {
                f.field->Read(&component, *f.value, *this);
            } catch (const FieldError& e) {
                // The subpath is appended as it stands, so it has to bring its own separator,
                // unlike in CheckContract. FailAtValue throws from inside the handler, which ends
                // the loop: only the first bad field is reported.
                src_.FailAtValue(f.path + e.subpath, e.what());
            } catch (const std::exception& e) {
                src_.FailAtValue(f.path, e.what());
            }
        }
    }

    void CheckContract(const ComponentDef& def, const Component& component) {
        const TypeInfo& type = component.Type();
        if (!type.validate) return;
        std::string problem;
        try {
            problem = type.validate(component);
        } catch (const FieldError& e) {
            // Here the subpath starts with a field name: "clip" in "objects[0].components[1]" is
            // reported at "objects[0].components[1].fields.clip". A problem returned as text, or
            // any other exception, is placed at the component as a whole.
            src_.FailAtValue(def.path + ".fields." + e.subpath, e.what());
        } catch (const std::exception& e) {
            problem = e.what();
        }
        if (!problem.empty()) src_.FailAtValue(def.path, problem);
    }

    /// A path from a root ("A/B"), into a template ("#T/child"), or a name only one live object
    /// carries; the same rules as Scene::Find, with an error saying which one failed.
    SceneObject* FindObject(const std::string& ref) const {
        if (ref.empty()) throw FieldError("empty reference (write null for none)");
        // Whatever FindPath finds is taken at once; the count of equal names below matters only
        // for references it does not resolve.
        if (SceneObject* o = scene_->FindPath(ref)) return o;
        // A reference written as a path never falls back to the search by name, so a mistyped
        // "A/B" is an error even if some object is called "B".
        if (ref[0] == '#' || ref.find('/') != std::string::npos) throw FieldError("no object at path '" + ref + "'");
        std::vector<SceneObject*> named;
        for (SceneObject* root : scene_->Roots()) CollectNamed(*root, ref, named);
        if (named.empty()) throw FieldError("no object named '" + ref + "'");
        if (named.size() > 1) {
            throw FieldError("'" + ref + "' is ambiguous: " + std::to_string(named.size()) + " objects carry that name (" +
                             named[0]->Path() + ", " + named[1]->Path() + (named.size() > 2 ? ", ..." : "") +
                             "); write a path");
        }
        return named[0];
    }

    // Visits parents before children and does not stop at a match, since the caller needs the full
    // count to detect ambiguity.
    static void CollectNamed(SceneObject& o, const std::string& name, std::vector<SceneObject*>& out) {
        if (o.Name() == name) out.push_back(&o);
        for (SceneObject* c : o.Children()) CollectNamed(*c, name, out);
    }

    Engine& engine_;
    const SceneSource& src_;
    const SceneDef& def_;
    Scene* scene_ = nullptr;
    // Filled by Fill in creation order. The pointers lead into def_, which must outlive the
    // builder, and to components held by the scene's objects.
    std::vector<std::pair<const ComponentDef*, Component*>> components_;
};

}  // namespace

// Defined here, where SceneDef is complete, because the header only declares it and unique_ptr
// needs the full type to delete it.
SceneFileLoader::SceneFileLoader() = default;
SceneFileLoader::~SceneFileLoader() = default;

std::unique_ptr<Scene> SceneFileLoader::LoadText(Engine& engine, const std::string& text, const std::string& fileNameForMessages,
                                                 int buildIndex) {
    // The name is part of the key because error messages take it from the kept source. If Build
    // throws, the definition stays, and loading the same text again goes straight to building.
    if (!def_ || fileName_ != fileNameForMessages || text_ != text) {
        fileName_.clear(), text_.clear(), def_.reset(), source_.reset();  // a text refused below leaves nothing behind
        auto source = std::make_unique<const SceneSource>(fileNameForMessages, text);
        def_ = std::make_unique<const SceneDef>(ReadSceneDefinition(*source));
        // Moving the unique_ptr leaves the SceneSource at its address, so the value pointers
        // inside def_ stay valid.
        source_ = std::move(source);
        fileName_ = fileNameForMessages, text_ = text;
    }
    auto scene = std::make_unique<Scene>(engine, buildIndex);
    // The scene is already owned, so an exception from Build destroys the partly built one.
    SceneBuilder(engine, *source_, *def_).Build(*scene);
    return scene;
}

std::unique_ptr<Scene> SceneFileLoader::LoadFile(Engine& engine, const std::string& path, int buildIndex) {
    FileRead file = ReadRegularFile(path, kMaxSceneFileBytes);
    if (file.status != FileRead::Status::Ok) throw SceneFileError(path, "it " + file.problem);
    return LoadText(engine, file.bytes, path, buildIndex);
}

// The loader is a temporary, so each call parses and checks the text again.
std::unique_ptr<Scene> LoadSceneText(Engine& engine, const std::string& text, const std::string& fileNameForMessages,
                                     int buildIndex) {
    return SceneFileLoader().LoadText(engine, text, fileNameForMessages, buildIndex);
}

std::unique_ptr<Scene> LoadSceneFile(Engine& engine, const std::string& path, int buildIndex) {
    return SceneFileLoader().LoadFile(engine, path, buildIndex);
}

}  // namespace skylatch
