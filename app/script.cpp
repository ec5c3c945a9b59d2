#include "app/script.h"

#include <algorithm>
#include <charconv>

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
    throw UsageError(src.ErrorAtKey(path, message).what());
}

std::string RequireString(const SceneSource& src, const nlohmann::json& v, const std::string& path) {
    if (!v.is_string() || v.get<std::string>().empty()) Fail(src, path, "expected a non-empty string");
    return v.get<std::string>();
}

float RequireNumber(const SceneSource& src, const nlohmann::json& v, const std::string& path) {
    float f = 0;
    if (!v.is_number()) Fail(src, path, "expected a number");
    if (!JsonFiniteFloat(v, f)) Fail(src, path, "number out of the float range");
    return f;
}

/// A recording begins with its header, whose first key (keys are written in order) is "recording".
bool IsRecording(const std::string& text) { return text.rfind("{\"recording\":", 0) == 0; }

Script ParseSteps(const std::string& text, const std::string& fileName);

/// Reads a recording: a header line, one line per frame, and an `end` line when the play ended
/// cleanly. A last line without its newline was cut off while being written: it is left out with
/// a warning. Any other fault throws UsageError "file:line: message".
Script ParseRecording(const std::string& text, const std::string& fileName) {
    Script script;
    RecordingHeader& header = script.recording.emplace();
    size_t lineNumber = 0;
    auto fail = [&](const std::string& message) -> void {
        throw UsageError(fileName + ":" + std::to_string(lineNumber) + ": " + message);
    };
    auto screenOf = [&](const nlohmann::json& v, int& w, int& h) {
        int64_t a = 0, b = 0;
        if (!v.is_array() || v.size() != 2 || !JsonIntegerIn(v[0], kMinScreen, kMaxScreen, a) ||
            !JsonIntegerIn(v[1], kMinScreen, kMaxScreen, b))
            fail("\"screen\" is [width, height], each from " + std::to_string(kMinScreen) + " to " + std::to_string(kMaxScreen));
        w = static_cast<int>(a), h = static_cast<int>(b);
    };
    auto number = [&](const nlohmann::json& v, float lo, float hi, const char* what) {
        float f = 0;
        if (!v.is_number() || !JsonFiniteFloat(v, f) || f < lo || f > hi)
            fail(std::string(what) + " is a number from " + std::to_string(lo) + " to " + std::to_string(hi));
        return f;
    };
    bool ended = false;
    for (size_t at = 0; at < text.size();) {
        ++lineNumber;
        size_t newline = text.find('\n', at);
        if (newline == std::string::npos) {
            if (lineNumber == 1) fail("the header line is cut off");
            script.warnings.push_back(fileName + ":" + std::to_string(lineNumber) +
                                      ": the last line is cut off; it is left out and the replay ends after frame " +
                                      std::to_string(script.frames.size()));
            break;
        }
        const std::string line = text.substr(at, newline - at);
        at = newline + 1;
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(line);
        } catch (const nlohmann::json::exception& e) {
            fail(std::string("not a JSON line: ") + e.what());
        }
        if (!j.is_object()) fail("a line is a JSON object");
        if (ended) fail("nothing may follow the \"end\" line");
        if (lineNumber == 1) {
            int64_t version = 0;
            if (!JsonIntegerIn(j["recording"], 1, INT32_MAX, version)) fail("\"recording\" is the format version, a whole number");
            if (version != kRecordingVersion)
                fail("a recording of format version " + std::to_string(version) + "; this build reads version " +
                     std::to_string(kRecordingVersion));
            for (auto it = j.begin(); it != j.end(); ++it) {
                const std::string& key = it.key();
                const auto& v = it.value();
                if (key == "recording") continue;
                if (key == "scene" && v.is_string()) header.scene = v.get<std::string>();
                else if (key == "scene_hash" && v.is_string() && v.get<std::string>().size() == 16) {
                    const std::string hex = v.get<std::string>();
                    auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), header.sceneHash, 16);
                    if (ec != std::errc() || end != hex.data() + hex.size()) fail("\"scene_hash\" is 16 hexadecimal digits");
                } else if (key == "seed" && v.is_number_unsigned()) header.seed = v.get<uint64_t>();
                else if (key == "screen") screenOf(v, header.screenWidth, header.screenHeight);
                else if (key == "settings" && (v.is_string() || v.is_null())) {
                    header.hasSettings = v.is_string();
                    if (v.is_string()) header.settings = v.get<std::string>();
                } else fail("unknown or malformed header key '" + key + "'");
            }
            if (header.screenWidth == 0 || !j.contains("scene_hash") || !j.contains("seed"))
                fail("the header names \"scene_hash\", \"seed\" and \"screen\"");
            continue;
        }
        if (j.contains("end")) {
            const auto& e = j["end"];
            int64_t frames = 0;
            if (j.size() != 1 || !e.is_object() || !JsonIntegerIn(e.value("frames", nlohmann::json()), 0, kMaxFrames, frames) ||
                !e.value("reason", nlohmann::json()).is_string())
                fail("expected {\"end\": {\"frames\": N, \"reason\": TEXT}}");
            if (static_cast<size_t>(frames) != script.frames.size())
                fail("the end names " + std::to_string(frames) + " frames, the recording holds " + std::to_string(script.frames.size()));
            header.endReason = e["reason"].get<std::string>();
            if (header.endReason.empty()) fail("the end's reason is empty");
            ended = true;
            continue;
        }
        int64_t frame = 0;
        if (!JsonIntegerIn(j.value("frame", nlohmann::json()), 1, kMaxFrames, frame) ||
            static_cast<size_t>(frame) != script.frames.size() + 1)
            fail("expected \"frame\": " + std::to_string(script.frames.size() + 1) + " (frames follow one another from 1)");
        RecordedFrame& f = script.frames.emplace_back();
        bool hasSeconds = false;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            const auto& v = it.value();
            if (key == "frame") continue;
            if (key == "seconds") {
                if (!v.is_number() || !(v.get<double>() >= 0 && v.get<double>() <= 1)) fail("\"seconds\" is a number from 0 to 1");
                f.seconds = v.get<double>();
                hasSeconds = true;
            } else if (key == "pointer") {
                if (!v.is_array()) fail("\"pointer\" is a list of [\"down\"|\"move\"|\"up\", x, y]");
                for (const auto& p : v) {
                    if (!p.is_array() || p.size() != 3 || !p[0].is_string()) fail("a pointer event is [\"down\"|\"move\"|\"up\", x, y]");
                    PointerEvent& e = f.pointer.emplace_back();
                    const std::string kind = p[0].get<std::string>();
                    if (kind == "down") e.kind = PointerEvent::Kind::Down;
                    else if (kind == "move") e.kind = PointerEvent::Kind::Move;
                    else if (kind == "up") e.kind = PointerEvent::Kind::Up;
                    else fail("unknown pointer event '" + kind + "'");
                    e.x = number(p[1], -1e6f, 1e6f, "a pointer's x");
                    e.y = number(p[2], -1e6f, 1e6f, "a pointer's y");
                }
            } else if (key == "keys") {
                if (!v.is_array() || v.size() != 2) fail("\"keys\" is [horizontal, vertical]");
                f.keys = true;
                f.keyH = number(v[0], -1, 1, "a key axis");
                f.keyV = number(v[1], -1, 1, "a key axis");
            } else if (key == "screen") {
                screenOf(v, f.screenWidth, f.screenHeight);
            } else if (key == "commands") {
                if (!v.is_array()) fail("\"commands\" is a list of scripts");
                for (const auto& c : v) {
                    if (!c.is_string()) fail("a command is a script's text");
                    for (ScriptStep& step : ParseSteps(c.get<std::string>(), fileName + ":" + std::to_string(lineNumber)).steps)
                        f.commands.push_back(std::move(step));
                }
            } else {
                fail("unknown key '" + key + "'");
            }
        }
        if (!hasSeconds) fail("a frame names its \"seconds\"");
    }
    if (lineNumber == 0) throw UsageError(fileName + ": an empty recording");
    return script;
}

}  // namespace

Script ParseScript(const std::string& text, const std::string& fileName) {
    if (IsRecording(text)) return ParseRecording(text, fileName);
    return ParseSteps(text, fileName);
}

namespace {

Script ParseSteps(const std::string& text, const std::string& fileName) {
    const SceneSource src = [&] {
        try {
            return SceneSource(fileName, text);
        } catch (const SceneFileError& e) {
            throw UsageError(e.what());
        }
    }();
    const nlohmann::json& root = src.Doc().Root();
    if (!root.is_object()) Fail(src, "$", "a script is an object with \"steps\"");
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "steps") Fail(src, it.key(), "unknown key '" + it.key() + "'");
    if (!root.contains("steps") || !root["steps"].is_array()) Fail(src, "$", "expected \"steps\": [...]");
    Script script;
    const auto& steps = root["steps"];
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string at = "steps[" + std::to_string(i) + "]";
        const auto& s = steps[i];
        if (!s.is_object()) Fail(src, at, "a step is an object");
        int64_t frame = 0;
        if (!s.contains("frame") || !JsonIntegerIn(s["frame"], 1, static_cast<int64_t>(kMaxFrames), frame))
            Fail(src, at + (s.contains("frame") ? ".frame" : ""),
                 "expected \"frame\": a whole number from 1 to " + std::to_string(kMaxFrames));
        ScriptStep step;
        step.frame = frame;
        step.where = fileName + ": " + at;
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
                if (!v.is_object() || v.size() != 1) Fail(src, path, "expected {\"object\": PATH} or {\"screen\": [x, y]}");
                if (v.contains("object")) {
                    step.kind = ScriptStep::Kind::TapObject;
                    step.object = RequireString(src, v["object"], path + ".object");
                } else if (v.contains("screen")) {
                    const auto& p = v["screen"];
                    if (!p.is_array() || p.size() != 2) Fail(src, path + ".screen", "expected [x, y]");
                    step.kind = ScriptStep::Kind::TapScreen;
                    step.x = RequireNumber(src, p[0], path + ".screen[0]");
                    step.y = RequireNumber(src, p[1], path + ".screen[1]");
                } else {
                    Fail(src, path, "expected {\"object\": PATH} or {\"screen\": [x, y]}");
                }
            } else if (key == "call") {
                if (!v.is_object()) Fail(src, path, "expected {\"object\", \"component\", \"method\"}");
                for (auto c = v.begin(); c != v.end(); ++c)
                    if (c.key() != "object" && c.key() != "component" && c.key() != "method")
                        Fail(src, path + "." + c.key(), "unknown key '" + c.key() + "'");
                step.kind = ScriptStep::Kind::Call;
                step.object = RequireString(src, v.value("object", nlohmann::json()), path + ".object");
                step.component = RequireString(src, v.value("component", nlohmann::json()), path + ".component");
                step.method = RequireString(src, v.value("method", nlohmann::json()), path + ".method");
                const TypeInfo* type = TypeRegistry::Find(step.component);
                if (!type || !type->isComponent) Fail(src, path + ".component", "unknown component type '" + step.component + "'");
                const MethodInfo* m = type->FindMethod(step.method);
                if (!m) Fail(src, path + ".method", "unknown method '" + step.method + "' of " + step.component);
                if (m->arg != MethodArg::Kind::None) Fail(src, path + ".method", step.method + " takes an argument");
            } else if (key == "inspect") {
                if (!v.is_array() || v.empty()) Fail(src, path, "expected [PATH, ...]");
                step.kind = ScriptStep::Kind::Inspect;
                for (size_t k = 0; k < v.size(); ++k)
                    step.paths.push_back(RequireString(src, v[k], path + "[" + std::to_string(k) + "]"));
            } else if (key == "pause") {
                step.kind = ScriptStep::Kind::Pause;
                if (!JsonIntegerIn(v, 1, static_cast<int64_t>(kMaxFrames), step.pauseFrames))
                    Fail(src, path, "expected a whole number of frames from 1 to " + std::to_string(kMaxFrames));
            } else {
                Fail(src, path, "unknown action '" + key + "'");
            }
        }
        if (actions != 1) Fail(src, at, "a step has exactly one action");
        script.steps.push_back(std::move(step));
    }
    std::stable_sort(script.steps.begin(), script.steps.end(),
                     [](const ScriptStep& a, const ScriptStep& b) { return a.frame < b.frame; });
    return script;
}

}  // namespace

Script LoadScript(const std::string& path) {
    // A recording of a long play is larger than any script written by hand: it may be larger.
    FileRead file = ReadRegularFile(path, kMaxRecordingFileBytes);
    if (file.status != FileRead::Status::Ok) throw UsageError("cannot open " + path + ": it " + file.problem);
    if (IsRecording(file.bytes)) return ParseRecording(file.bytes, path);
    if (file.bytes.size() > kMaxScriptFileBytes)
        throw UsageError("cannot open " + path + ": it is larger than the limit of " + std::to_string(kMaxScriptFileBytes) +
                         " bytes");
    return ParseSteps(file.bytes, path);
}

bool TapWorldPoint(Engine& engine, float x, float y, float z) {
    Camera* cam = Camera::Main(engine.CurrentScene());
    if (!cam) return false;
    Vec3 p = cam->WorldToScreenPoint({x, y, z}, engine.ScreenWidth(), engine.ScreenHeight());
    if (p.z <= 0) return false;
    engine.GetInput().PointerDown(p.x, p.y);
    return true;
}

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
    for (auto& c : o->Components()) {
        nlohmann::json fields = nlohmann::json::object();
        for (const FieldInfo& f : c->Type().fields) fields[f.name] = f.write(c.get());
        comps.push_back({{"type", c->Type().name}, {"fields", fields}});
    }
    out["components"] = comps;
    return out;
}

void ApplyStep(Engine& engine, const ScriptStep& step) {
    Scene& scene = engine.CurrentScene();
    auto find = [&](const std::string& path) -> SceneObject* {
        SceneObject* o = scene.Find(path);
        if (!o) engine.ReportError(step.where + ": no object '" + path + "' in the scene (or the name is not unique)");
        return o;
    };
    switch (step.kind) {
        case ScriptStep::Kind::Press:
            if (SceneObject* o = find(step.object)) {
                if (auto* b = o->GetComponent<Button>()) engine.PressButton(*b);
                else engine.ReportError(step.where + ": '" + step.object + "' is not a button");
            }
            break;
        case ScriptStep::Kind::Joystick: engine.GetInput().SetAxes(step.x, step.y); break;
        case ScriptStep::Kind::TapScreen: engine.GetInput().PointerDown(step.x, step.y); break;
        case ScriptStep::Kind::TapObject:
            if (SceneObject* o = find(step.object)) {
                Vec3 p = o->Position();
                if (!TapWorldPoint(engine, p.x, p.y, p.z))
                    engine.ReportError(step.where + ": '" + step.object + "' is not in front of the main camera");
            }
            break;
        case ScriptStep::Kind::Call:
            if (SceneObject* o = find(step.object)) {
                const TypeInfo* type = TypeRegistry::Find(step.component);
                Component* target = nullptr;
                for (auto& c : o->Components())
                    if (type && type->matches(*c)) target = c.get();
                auto* b = dynamic_cast<Behaviour*>(target);
                if (!b) {
                    engine.ReportError(step.where + ": no " + step.component + " on '" + step.object + "'");
                    break;
                }
                scene.InvokeGuarded(*b, *type->FindMethod(step.method), {}, step.method.c_str());
            }
            break;
        case ScriptStep::Kind::Inspect:
            for (const std::string& p : step.paths) engine.GetTrace().Emit("inspect", InspectObject(engine, p));
            break;
        case ScriptStep::Kind::Pause: break;  // Session::BeforeFrame pauses before the frame
    }
}

}  // namespace skylatch::app
