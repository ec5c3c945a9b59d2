/*
 * Turns JSON step scripts into validated steps, and carries single steps out against a running
 * engine. LoadScript and ParseScript send recordings to ParseRecording and the rest to ParseSteps,
 * while ParseCommand goes straight to ParseSteps. What comes out is sorted by frame with at most
 * one pause per frame, which the session's cursor through the steps relies on. Faults in the text
 * throw UsageError during parsing; faults found by ApplyStep, such as an object that is not in the
 * scene, go to Engine::ReportError and the run continues.
 */
#include "app/script.h"

#include <algorithm>
#include <charconv>

#include "app/recording.h"
#include "app/runner.h"
#include "engine/core/file_read.h"
#include "engine/engine.h"
#include "engine/reflect/type_info.h"
#include "engine/render/components.h"
#include "engine/scenefile/scene_source.h"
#include "engine/ui/widgets.h"

namespace skylatch::app {

namespace {

/// A script's faults are bad input to the command: "file:line:col: json.path: message".
[[noreturn]] void Fail(const SceneSource& src, const std::string& path, const std::string& message) {
    // Only the text of the located error is kept. Because this never returns, a caller may use a
    // value right after its check without an else branch.
    throw UsageError(src.ErrorAtKey(path, message).what());
}

// A null value fails the type test too. The "call" action counts on that: it passes null for an
// absent key and gets this message at the key's path.
std::string RequireString(const SceneSource& src, const nlohmann::json& v, const std::string& path) {
    if (!v.is_string() || v.get<std::string>().empty()) Fail(src, path, "expected a non-empty string");
    return v.get<std::string>();
}

// The type is tested first so that text and oversized numbers get different messages: "5" in
// quotes is not a number, while 1e39 is one but exceeds the largest float, about 3.4e38.
float RequireNumber(const SceneSource& src, const nlohmann::json& v, const std::string& path) {
    float f = 0;
    if (!v.is_number()) Fail(src, path, "expected a number");
    if (!JsonFiniteFloat(v, f)) Fail(src, path, "number out of the float range");
    return f;
}

Script ParseSteps(const std::string& text, const std::string& fileName);

}  // namespace

// No size limit is applied here; LoadScript and ParseCommand each check their own before parsing
// steps.
Script ParseScript(const std::string& text, const std::string& fileName) {
    if (IsRecording(text)) return ParseRecording(text, fileName);
    return ParseSteps(text, fileName);
}

// The text is not tested for being a recording, so a command can hold steps only. `source` takes
// the place of the file name and so turns up in each step's Where().
Script ParseCommand(const std::string& text, const std::string& source) {
    if (text.size() > kMaxScriptFileBytes)
        throw UsageError(source + ": a script of " + std::to_string(text.size()) + " bytes, larger than the limit of " +
                         std::to_string(kMaxScriptFileBytes) + " bytes");
    return ParseSteps(text, source);
}

std::string ScriptStep::Where() const { return (source ? *source : std::string("script")) + ": steps[" + std::to_string(index) + "]"; }

namespace {

/// Pause steps of one frame are one pause of their summed length (the session takes one pause
/// before a frame): the first keeps its place, the others are dropped. `steps` are sorted by frame.
void JoinPausesOfOneFrame(std::vector<ScriptStep>& steps) {
    // Compacts in place: `i` reads, `out` writes and never passes `i`. Pause 5 and a press at
    // frame 3, pause 2 at frame 3, pause 4 at frame 8 become pause 7, press, pause 4: the third
    // step is added to slot 0, the fourth moves to slot 2, and `out` ends at 3.
    size_t out = 0, pause = SIZE_MAX;  // pause: where the kept pause of the current frame went
    for (size_t i = 0; i < steps.size(); ++i) {
        ScriptStep& s = steps[i];
        // Comparing with the last kept pause is enough, because sorting puts the steps of one
        // frame side by side.
        if (s.kind == ScriptStep::Kind::Pause && pause != SIZE_MAX && steps[pause].frame == s.frame) {
            steps[pause].pauseFrames += s.pauseFrames;
            continue;
        }
        // Records the write position, not `i`: after a dropped step the two differ, and the sum
        // must reach the slot where the pause really ends up.
        if (s.kind == ScriptStep::Kind::Pause) pause = out;
        // The test avoids moving a step onto itself, which could leave its strings and paths
        // empty.
        if (out != i) steps[out] = std::move(s);
        ++out;
    }
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(out), steps.end());
}

Script ParseSteps(const std::string& text, const std::string& fileName) {
    // Built in a lambda so that `src` can be const and still have its SceneFileError turned into
    // the UsageError that callers are promised. It must live to the end of the function, since
    // `root` and `steps` refer into it.
    const SceneSource src = [&] {
        try {
            return SceneSource(fileName, text);
        } catch (const SceneFileError& e) {
            throw UsageError(e.what());
        }
    }();
    const nlohmann::json& root = src.Doc().Root();
    if (!root.is_object()) Fail(src, "$", "a script is an object with \"steps\"");
    // Checked before "steps" is required, so {"step": []} is reported as the unknown key 'step'
    // and not as a missing "steps".
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "steps") Fail(src, it.key(), "unknown key '" + it.key() + "'");
    // `root` is const, and operator[] on a const JSON object must not be given an absent key, so
    // contains() has to come first.
    if (!root.contains("steps") || !root["steps"].is_array()) Fail(src, "$", "expected \"steps\": [...]");
    Script script;
    // One string shared by all steps of this text; each step holds a pointer to it, and it lives
    // as long as the last of them.
    const auto source = std::make_shared<const std::string>(fileName);
    const auto& steps = root["steps"];
    script.steps.reserve(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string at = "steps[" + std::to_string(i) + "]";
        const auto& s = steps[i];
        if (!s.is_object()) Fail(src, at, "a step is an object");
        int64_t frame = 0;
        // The error points at the value when "frame" is there and at the whole step when it is
        // absent, as there is then no key to locate.
        if (!s.contains("frame") || !JsonIntegerIn(s["frame"], 1, static_cast<int64_t>(kMaxFrames), frame))
            Fail(src, at + (s.contains("frame") ? ".frame" : ""),
                 "expected \"frame\": a whole number from 1 to " + std::to_string(kMaxFrames));
        ScriptStep step;
        step.frame = frame;
        step.source = source;
        step.index = static_cast<uint32_t>(i);
        // Counts every key but "frame". {"frame": 5} gives 0 and {"frame": 5, "press": "A",
        // "pause": 2} gives 2; both fail after the loop, so a step with fields from two actions is
        // never stored.
        int actions = 0;
        for (auto it = s.begin(); it != s.end(); ++it) {
            const std::string key = it.key();
            const std::string path = at + "." + key;
            const auto& v = it.value();
            if (key == "frame") continue;
            ++actions;
            if (key == "press") {
                step.kind = ScriptStep::Kind::Press;
                step.object = RequireString(src, v, path);
            } else if (key == "joystick") {
                if (!v.is_array() || v.size() != 2) Fail(src, path, "expected [horizontal, vertical]");
                step.kind = ScriptStep::Kind::Joystick;
                step.x = RequireNumber(src, v[0], path + "[0]");
                step.y = RequireNumber(src, v[1], path + "[1]");
                if (step.x < -1 || step.x > 1 || step.y < -1 || step.y > 1) Fail(src, path, "axes lie in [-1, 1]");
            } else if (key == "tap") {
                // Exactly one key means "object" and "screen" cannot come together, so the order
                // of the branches below does not matter.
                if (!v.is_object() || v.size() != 1) Fail(src, path, "expected {\"object\": PATH} or {\"screen\": [x, y]}");
                if (v.contains("object")) {
                    step.kind = ScriptStep::Kind::TapObject;
                    step.object = RequireString(src, v["object"], path + ".object");
                } else if (v.contains("screen")) {
                    const auto& p = v["screen"];
                    if (!p.is_array() || p.size() != 2) Fail(src, path + ".screen", "expected [x, y]");
                    // Any finite point passes: it is not held against a screen size, which parsing
                    // does not have.
                    step.kind = ScriptStep::Kind::TapScreen;
                    step.x = RequireNumber(src, p[0], path + ".screen[0]");
                    step.y = RequireNumber(src, p[1], path + ".screen[1]");
                } else {
                    Fail(src, path, "expected {\"object\": PATH} or {\"screen\": [x, y]}");
                }
            } else if (key == "call") {
                if (!v.is_object()) Fail(src, path, "expected {\"object\", \"component\", \"method\"}");
                // Finds surplus keys only. Absent ones are caught below, where value() supplies
                // null and RequireString rejects it.
                for (auto c = v.begin(); c != v.end(); ++c)
                    if (c.key() != "object" && c.key() != "component" && c.key() != "method")
                        Fail(src, path + "." + c.key(), "unknown key '" + c.key() + "'");
                step.kind = ScriptStep::Kind::Call;
                step.object = RequireString(src, v.value("object", nlohmann::json()), path + ".object");
                const std::string component = RequireString(src, v.value("component", nlohmann::json()), path + ".component");
                const std::string method = RequireString(src, v.value("method", nlohmann::json()), path + ".method");
                // Names are resolved while reading, so a misspelled type or method stops the
                // command here and ApplyStep can use both pointers without a check. The step does
                // not own what they point to.
                step.component = TypeRegistry::Find(component);
                if (!step.component || !step.component->isComponent)
                    Fail(src, path + ".component", "unknown component type '" + component + "'");
                step.method = step.component->FindMethod(method);
                if (!step.method) Fail(src, path + ".method", "unknown method '" + method + "' of " + component);
                // ApplyStep invokes the method with an empty argument, so one that expects a value
                // has to be turned away here.
                if (step.method->arg != MethodArg::Kind::None) Fail(src, path + ".method", method + " takes an argument");
            } else if (key == "inspect") {
                if (!v.is_array() || v.empty()) Fail(src, path, "expected [PATH, ...]");
                step.kind = ScriptStep::Kind::Inspect;
                // Only the form of a path is checked. One that names no object is accepted and
                // gives a "found": false record when the step runs.
                for (size_t k = 0; k < v.size(); ++k)
                    step.paths.push_back(RequireString(src, v[k], path + "[" + std::to_string(k) + "]"));
            } else if (key == "pause") {
                step.kind = ScriptStep::Kind::Pause;
                // Zero must be refused: the session counts a scripted pause down only while its
                // length is above 0, so a pause of 0 would not end by itself.
                if (!JsonIntegerIn(v, 1, static_cast<int64_t>(kMaxFrames), step.pauseFrames))
                    Fail(src, path, "expected a whole number of frames from 1 to " + std::to_string(kMaxFrames));
            } else {
                Fail(src, path, "unknown action '" + key + "'");
            }
        }
        if (actions != 1) Fail(src, at, "a step has exactly one action");
        script.steps.push_back(std::move(step));
    }
    // Stable, so steps of one frame run in the order they were written.
    std::stable_sort(script.steps.begin(), script.steps.end(),
                     [](const ScriptStep& a, const ScriptStep& b) { return a.frame < b.frame; });
    // Needs the sorted order, so it has to follow the sort.
    JoinPausesOfOneFrame(script.steps);
    return script;
}

}  // namespace

// Reads with the larger limit because the kind of file is known only from its bytes; a step script
// is then held to its own smaller limit.
Script LoadScript(const std::string& path) {
    // A recording of a long play is larger than any script written by hand: it may be larger.
    FileRead file = ReadRegularFile(path, kMaxRecordingFileBytes);
    if (file.status != FileRead::Status::Ok) throw UsageError("cannot open " + path + ": it " + file.problem);
    if (IsRecording(file.bytes)) {
        std::string text = std::move(file.bytes);
        return ParseRecording(text, path);
    }
    if (file.bytes.size() > kMaxScriptFileBytes)
        throw UsageError("cannot open " + path + ": it is larger than the limit of " + std::to_string(kMaxScriptFileBytes) +
                         " bytes");
    return ParseSteps(file.bytes, path);
}

// The projected z is the depth: at 0 or below the point is not in front of the camera, and no
// event is sent. True means a pointer-down was sent, not that it hit something or lay inside the
// screen.
bool TapWorldPoint(Engine& engine, float x, float y, float z) {
    Camera* cam = Camera::Main(engine.CurrentScene());
    if (!cam) return false;
    Vec3 p = cam->WorldToScreenPoint({x, y, z}, engine.ScreenWidth(), engine.ScreenHeight());
    if (p.z <= 0) return false;
    engine.GetInput().PointerDown(p.x, p.y);
    return true;
}

// A missing object is a result here, not an error. "found" is written only when false, so a reader
// must take its absence as found.
nlohmann::json InspectObject(Engine& engine, const std::string& path) {
    nlohmann::json out;
    out["object"] = path;
    SceneObject* o = engine.CurrentScene().Find(path);
    if (!o) {
        out["found"] = false;
        return out;
    }
    auto vec = [](Vec3 v) { return nlohmann::json::array({v.x, v.y, v.z}); };
    out["active"] = o->ActiveSelf();
    out["active_in_hierarchy"] = o->ActiveInHierarchy();
    out["position"] = vec(o->Position());
    out["rotation"] = vec(o->EulerAngles());
    out["local_position"] = vec(o->LocalPosition());
    out["local_rotation"] = vec(o->LocalEulerAngles());
    nlohmann::json comps = nlohmann::json::array();
    // An array, not an object keyed by type, so that two components of one type both appear.
    for (auto& c : o->Components()) {
        nlohmann::json fields = nlohmann::json::object();
        for (const FieldInfo& f : c->Type().fields) fields[f.name] = f.Write(c.get());
        comps.push_back({{"type", c->Type().name}, {"fields", fields}});
    }
    out["components"] = comps;
    return out;
}

// The scene is fetched anew on each call, so a step acts on whichever scene is current when it
// runs.
void ApplyStep(Engine& engine, const ScriptStep& step) {
    Scene& scene = engine.CurrentScene();
    // Reports a failed lookup itself, so the cases below just do nothing on null.
    auto find = [&](const std::string& path) -> SceneObject* {
        SceneObject* o = scene.Find(path);
        if (!o) engine.ReportError(step.Where() + ": no object '" + path + "' in the scene (or the name is not unique)");
        return o;
    };
    switch (step.kind) {
        case ScriptStep::Kind::Press:
            if (SceneObject* o = find(step.object)) {
                if (auto* b = o->GetComponent<Button>()) engine.PressButton(*b);
                else engine.ReportError(step.Where() + ": '" + step.object + "' is not a button");
            }
            break;
        case ScriptStep::Kind::Joystick: engine.GetInput().SetAxes(step.x, step.y); break;
        case ScriptStep::Kind::TapScreen: engine.GetInput().PointerDown(step.x, step.y); break;
        case ScriptStep::Kind::TapObject:
            if (SceneObject* o = find(step.object)) {
                // Aims at the object's own position, not at the middle of what it draws.
                Vec3 p = o->Position();
                if (!TapWorldPoint(engine, p.x, p.y, p.z))
                    engine.ReportError(step.Where() + ": '" + step.object + "' is not in front of the main camera");
            }
            break;
        case ScriptStep::Kind::Call:
            if (SceneObject* o = find(step.object)) {
                // The search does not stop at the first match, so the last matching component is
                // called. One that is not a Behaviour becomes null in the cast and gets the same
                // error as none at all.
                Component* target = nullptr;
                for (auto& c : o->Components())
                    if (step.component->matches(*c)) target = c.get();
                auto* b = dynamic_cast<Behaviour*>(target);
                if (!b) {
                    engine.ReportError(step.Where() + ": no " + step.component->name + " on '" + step.object + "'");
                    break;
                }
                scene.InvokeGuarded(*b, *step.method, {}, step.method->name.c_str());
            }
            break;
        case ScriptStep::Kind::Inspect:
            // Uses InspectObject's own lookup, not `find`, so an unknown path lands in the trace
            // and raises no run-time error.
            for (const std::string& p : step.paths) engine.GetTrace().Emit("inspect", InspectObject(engine, p));
            break;
        case ScriptStep::Kind::Pause: break;  // Session::BeforeFrame pauses before the frame
    }
}

}  // namespace skylatch::app
