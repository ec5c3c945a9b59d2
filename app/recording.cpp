/*
 * Writes a play as text and reads it back: a header line, one JSON line per frame that ran, and an
 * end line. Recorder gathers pointer events and commands as they come and puts them into a line
 * when Frame is called; Close adds the end. ParseRecording gives the first line to ReadHeader and
 * each later one to a new LineReader, and fills a Script. PrepareReplay then holds that script
 * against the scene and the options, and has to run before the engine is set up from them. Refused
 * input ends in a UsageError; a failed write is printed once and stops the recording.
 */
#include "app/recording.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/core/file_read.h"

namespace skylatch::app {

namespace {

// Pads to 16 digits, the one length ReadHeader accepts for a hash: 255 becomes 00000000000000ff.
// The 17th byte is for the terminator.
std::string HexOf(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

/// The scene file's bytes (whose hash names it in a recording). Throws UsageError.
std::string SceneBytes(const std::string& path) {
    FileRead file = ReadRegularFile(path, kMaxSceneFileBytes);
    if (file.status != FileRead::Status::Ok) throw UsageError(path + ": cannot read the scene file: it " + file.problem);
    return file.bytes;
}

// Keeps the last path component only. A replay finds out whether the scene is the same by its
// hash; the name serves the error message in PrepareReplay.
std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

void AppendInteger(std::string& out, int64_t v) {
    // The longest int64_t takes 20 characters with its sign, so the conversion cannot run out of
    // room and its error code is ignored. to_chars writes no terminator, which is why the append
    // goes by the end pointer.
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    (void)ec;
    out.append(text, end);
}

/// Appends the fewest significant digits, from 15, that read back as v (17 always do).
void AppendNumber(std::string& out, double v) {
    char text[32];
    int length = 0;
    // 0.1 stops at 15 digits and is written as 0.1, while the float 0.1f widened to double needs
    // 17: 0.10000000149011612. Exact values matter because a replay feeds them back to the engine.
    for (int digits = 15; digits <= 17; ++digits) {
        length = std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    out.append(text, static_cast<size_t>(length));
}

[[noreturn]] void FailAt(const std::string& fileName, size_t line, const std::string& message) {
    throw UsageError(fileName + ":" + std::to_string(line) + ": " + message);
}

/// The header holds the settings file (at most kMaxSettingsFileBytes, six bytes per byte when
/// escaped) and a few short values; a longer one is refused before it is parsed.
constexpr size_t kMaxHeaderLineBytes = 1u << 20;

const std::string kScreenShape = "\"screen\" is [width, height], each from " + std::to_string(kMinScreen) + " to " +
                                 std::to_string(kMaxScreen);
const std::string kPointerShape = "a pointer event is [\"down\"|\"move\"|\"up\", x, y]";
const std::string kEndShape = "expected {\"end\": {\"frames\": N, \"reason\": TEXT}}";

/// A JSON parse that refuses an object naming one key twice (nlohmann keeps the last silently).
nlohmann::json ParseWithoutDuplicateKeys(std::string_view line) {
    // Objects nest, so a key counts as a duplicate only within its own object. Arrays push
    // nothing, as they have no keys, and a key event comes only while an object is open, so back()
    // exists.
    std::vector<std::vector<std::string>> keys;  // per open object, the keys seen so far
    std::string duplicate;
    auto callback = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::object_start) keys.emplace_back();
        else if (event == nlohmann::json::parse_event_t::object_end) keys.pop_back();
        else if (event == nlohmann::json::parse_event_t::key) {
            const std::string& key = parsed.get_ref<const std::string&>();
            // The first duplicate is kept and thrown after the parse, so a syntax error later in
            // the line is reported instead of it.
            if (std::find(keys.back().begin(), keys.back().end(), key) != keys.back().end() && duplicate.empty()) duplicate = key;
            keys.back().push_back(key);
        }
        return true;
    };
    nlohmann::json j = nlohmann::json::parse(line.begin(), line.end(), callback);
    if (!duplicate.empty()) throw std::invalid_argument("duplicate key '" + duplicate + "'");
    return j;
}

void ReadHeader(std::string_view line, const std::string& fileName, RecordingHeader& header) {
    // Throws for any message, so the code after a failed check does not run although the lambda
    // has no return.
    auto fail = [&](const std::string& message) { FailAt(fileName, 1, message); };
    if (line.size() > kMaxHeaderLineBytes)
        fail("the header line is longer than the limit of " + std::to_string(kMaxHeaderLineBytes) + " bytes");
    nlohmann::json j;
    try {
        j = ParseWithoutDuplicateKeys(line);
    } catch (const nlohmann::json::exception& e) {
        fail(std::string("not a JSON line: ") + e.what());
    } catch (const std::invalid_argument& e) {
        fail(e.what());
    }
    if (!j.is_object()) fail("a line is a JSON object");
    // The version is checked before the other keys, so a recording of another format is refused
    // for its version and not for a key this build does not know. The object check has to come
    // first: value() throws on anything else.
    int64_t version = 0;
    if (!JsonIntegerIn(j.value("recording", nlohmann::json()), 1, INT32_MAX, version))
        fail("\"recording\" is the format version, a whole number");
    if (version != kRecordingVersion)
        fail("a recording of format version " + std::to_string(version) + "; this build reads version " +
             std::to_string(kRecordingVersion));
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const auto& v = it.value();
        int64_t w = 0, h = 0;
        if (key == "recording") continue;
        // The type is part of each condition, so a known key with a value of the wrong type falls
        // through to the last branch and is refused as malformed.
        if (key == "scene" && v.is_string()) header.scene = v.get<std::string>();
        else if (key == "scene_hash" && v.is_string() && v.get<std::string>().size() == 16) {
            const std::string hex = v.get<std::string>();
            auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), header.sceneHash, 16);
            // from_chars stops at the first character that is no hexadecimal digit and reports
            // success for what came before, so the end must also be reached.
            if (ec != std::errc() || end != hex.data() + hex.size()) fail("\"scene_hash\" is 16 hexadecimal digits");
        } else if (key == "seed" && v.is_number_unsigned()) header.seed = v.get<uint64_t>();
        else if (key == "screen") {
            // The size is tested before v[0] and v[1] are touched; the order of these conditions
            // matters.
            if (!v.is_array() || v.size() != 2 || !JsonIntegerIn(v[0], kMinScreen, kMaxScreen, w) ||
                !JsonIntegerIn(v[1], kMinScreen, kMaxScreen, h))
                fail(kScreenShape);
            header.screenWidth = static_cast<int>(w), header.screenHeight = static_cast<int>(h);
        } else if (key == "settings" && (v.is_string() || v.is_null())) {
            // Null says that the recorder could read no settings file when the play began, which
            // differs from an empty file. PrepareReplay creates a settings file only when this
            // flag is set.
            header.hasSettings = v.is_string();
            if (v.is_string()) header.settings = v.get<std::string>();
        } else fail("unknown or malformed header key '" + key + "'");
    }
    // A width still at 0 means that no screen was read. "scene" and "settings" may be absent
    // without an error.
    if (header.screenWidth == 0 || !j.contains("scene_hash") || !j.contains("seed"))
        fail("the header names \"scene_hash\", \"seed\" and \"screen\"");
}

/// Reads one line after the header (a frame or the end) straight into its place, without the
/// JSON document: events of the parser, told apart by the depth and the key they come under.
class LineReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // The order must match kKeyNames, since key() turns a name's position there into a Key. The
    // values are also bit numbers in seen_, and kKeyCount doubles as "no key yet".
    enum Key { kFrame, kSeconds, kPointer, kKeys, kScreen, kCommands, kEnd, kKeyCount };
    static constexpr std::string_view kKeyNames[kKeyCount] = {"frame", "seconds", "pointer", "keys", "screen", "commands", "end"};

    LineReader(const std::string& fileName, size_t line, size_t frameNumber)
        : fileName_(fileName), line_(line), expectedFrame_(frameNumber) {}

    RecordedFrame frame;
    bool isEnd = false;
    // -1 means not read yet, as 0 is a valid count: a play may end before its first frame.
    int64_t endFrames = -1;
    std::string endReason;

    /// After the parse: what a whole line must name.
    void Finish() {
        if (isEnd) {
            // Exactly the end's bit may be set. A line with both "frame" and "end" has 1 + 64 = 65
            // instead of 64 and is refused, in whichever order the two stand.
            if (seen_ != (1u << kEnd)) Fail(kEndShape);
            // ReadLine takes a non-empty reason as the sign that the recording has ended, so an
            // empty one would let more lines follow.
            if (endReason.empty()) Fail("the end's reason is empty");
            return;
        }
        if (!(seen_ & (1u << kFrame))) Fail(FrameExpected());
        if (!(seen_ & (1u << kSeconds))) Fail("a frame names its \"seconds\"");
    }

    [[noreturn]] void Fail(const std::string& message) const { FailAt(fileName_, line_, message); }

    // Two objects are allowed: the line itself and the value of "end". Any other is refused with
    // the shape its key expects.
    bool start_object(std::size_t) override {
        if (depth_ == 0) ++depth_;
        else if (depth_ == 1 && key_ == kEnd) ++depth_, isEnd = true;
        else Fail(ShapeOf(key_));
        return true;
    }
    bool end_object() override {
        // At depth 2 a closing brace can only belong to "end", because lists close through
        // end_array and objects inside them are refused.
        if (depth_ == 2 && (endFrames < 0 || !hasReason_)) Fail(kEndShape);
        --depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 2) {  // inside "end"
            const bool frames = name == "frames";
            if (!frames && name != "reason") Fail(kEndShape);
            if (frames ? endFrames >= 0 : hasReason_) Fail("duplicate key '" + name + "' in the end");
            endKeyIsFrames_ = frames;
            return true;
        }
        const auto* it = std::find(std::begin(kKeyNames), std::end(kKeyNames), name);
        if (it == std::end(kKeyNames)) Fail("unknown key '" + name + "'");
        // For example "keys" is at position 3, so its bit in seen_ is 8. key_ stays set until the
        // next top-level key and tells the value handlers where they are.
        key_ = static_cast<Key>(it - std::begin(kKeyNames));
        if (seen_ & (1u << key_)) Fail("duplicate key '" + name + "'");
        seen_ |= 1u << key_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) Fail("a line is a JSON object");
        // Traced for "pointer": [["down", 10, 20]]: the outer bracket goes from depth 1 to 2, the
        // inner one to 3 and adds an empty event, three values bring part_ to 3, and the closing
        // brackets lead back to 2 and 1.
        if (depth_ == 1 && (key_ == kPointer || key_ == kKeys || key_ == kScreen || key_ == kCommands)) {
            depth_ = 2, index_ = 0;
            return true;
        }
        if (depth_ == 2 && key_ == kPointer && !isEnd) {
            depth_ = 3, part_ = 0;
            frame.pointer.emplace_back();
            return true;
        }
        Fail(ShapeOf(key_));
    }
    bool end_array() override {
        if (depth_ == 3) {
            // Fewer than three parts are caught here; a fourth is refused as it arrives, by
            // PointerPart.
            if (part_ != 3) Fail(kPointerShape);
            depth_ = 2, ++index_;
            return true;
        }
        // Keys and screen need both elements, a third having been refused by ListElement. The
        // pointer and command lists may have any length, even none.
        if ((key_ == kKeys || key_ == kScreen) && index_ != 2) Fail(ShapeOf(key_));
        depth_ = 1;
        return true;
    }
    // The scalar types are wrapped in a JSON value so that one chain, starting at Scalar, checks
    // them all by their place in the line.
    bool null() override { return Scalar(nlohmann::json()); }
    bool boolean(bool v) override { return Scalar(nlohmann::json(v)); }
    bool number_integer(number_integer_t v) override { return Scalar(nlohmann::json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Scalar(nlohmann::json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Scalar(nlohmann::json(v)); }
    bool string(string_t& v) override {
        if (depth_ == 3 && part_ == 0) {
            const auto* it = std::find(std::begin(kPointerKindNames), std::end(kPointerKindNames), v);
            if (it == std::end(kPointerKindNames)) Fail("unknown pointer event '" + v + "'");
            frame.pointer.back().kind = static_cast<PointerEvent::Kind>(it - std::begin(kPointerKindNames));
            ++part_;
            return true;
        }
        if (depth_ == 2 && key_ == kCommands) return Command(v);
        // hasReason_ is kept apart from the text, so that a reason given as "" counts as named: it
        // is refused as empty in Finish, and a second one as a duplicate.
        if (depth_ == 2 && isEnd && !endKeyIsFrames_) {
            endReason = v, hasReason_ = true;
            return true;
        }
        return Scalar(nlohmann::json());  // a string where none belongs: refused by its place
    }
    bool binary(binary_t&) override { Fail("not a JSON line"); }
    // Throws instead of returning false, so a syntax error carries the file and line like the
    // other refusals.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        Fail(std::string("not a JSON line: ") + e.what());
    }

private:
    std::string FrameExpected() const {
        return "expected \"frame\": " + std::to_string(expectedFrame_) + " (frames follow one another from 1)";
    }

    std::string ShapeOf(Key key) const {
        switch (key) {
            case kFrame: return FrameExpected();
            case kSeconds: return "\"seconds\" is a number from 0 to 1";
            // The depth tells whether the list itself or one of its elements is wrong, and so
            // which shape the message shows.
            case kPointer: return depth_ >= 2 ? kPointerShape : "\"pointer\" is a list of [\"down\"|\"move\"|\"up\", x, y]";
            case kKeys: return "\"keys\" is [horizontal, vertical]";
            case kScreen: return kScreenShape;
            case kCommands: return depth_ >= 2 ? "a command is a script's text" : "\"commands\" is a list of scripts";
            case kEnd:
            case kKeyCount: break;
        }
        return kEndShape;
    }

    float Number(const nlohmann::json& v, float lo, float hi, const char* what) const {
        float f = 0;
        if (!v.is_number() || !JsonFiniteFloat(v, f) || f < lo || f > hi)
            Fail(std::string(what) + " is a number from " + std::to_string(lo) + " to " + std::to_string(hi));
        return f;
    }

    // Finds the value's place from the depth: directly under a key, in a pointer event, in the
    // end, or else in a list.
    bool Scalar(const nlohmann::json& v) {
        if (depth_ == 0) Fail("a line is a JSON object");
        if (depth_ == 1) return TopValue(v);
        if (depth_ == 3) return PointerPart(v);
        if (isEnd) {
            if (!endKeyIsFrames_ || !JsonIntegerIn(v, 0, kMaxFrames, endFrames)) Fail(kEndShape);
            return true;
        }
        return ListElement(v);
    }

    bool TopValue(const nlohmann::json& v) {
        int64_t number = 0;
        if (key_ == kFrame) {
            // The range check comes first: the number is then at least 1, so the cast to an
            // unsigned type cannot wrap.
            if (!JsonIntegerIn(v, 1, kMaxFrames, number) || static_cast<size_t>(number) != expectedFrame_) Fail(FrameExpected());
        } else if (key_ == kSeconds) {
            if (!v.is_number() || !(v.get<double>() >= 0 && v.get<double>() <= 1)) Fail(ShapeOf(kSeconds));
            frame.seconds = v.get<double>();
        } else {
            Fail(ShapeOf(key_));
        }
        return true;
    }

    bool PointerPart(const nlohmann::json& v) {
        PointerEvent& e = frame.pointer.back();
        // Part 0, the kind, is taken by string(). A number in its place, or a fourth element,
        // reaches the last branch and is refused.
        if (part_ == 1) e.x = Number(v, -1e6f, 1e6f, "a pointer's x");
        else if (part_ == 2) e.y = Number(v, -1e6f, 1e6f, "a pointer's y");
        else Fail(kPointerShape);
        ++part_;
        return true;
    }

    bool ListElement(const nlohmann::json& v) {
        // Also refuses what is no string in "commands" and what is no list in "pointer", since
        // their proper elements do not come through here.
        if (index_ >= 2 || (key_ != kKeys && key_ != kScreen)) Fail(ShapeOf(key_));
        if (key_ == kKeys) {
            (index_ == 0 ? frame.keyH : frame.keyV) = Number(v, -1, 1, "a key axis");
            // Marks that the line names the keys: 0, 0 is a real value, written when the keys are
            // let go, and cannot stand for "unchanged".
            frame.keys = true;
        } else {
            int64_t side = 0;
            if (!JsonIntegerIn(v, kMinScreen, kMaxScreen, side)) Fail(kScreenShape);
            (index_ == 0 ? frame.screenWidth : frame.screenHeight) = static_cast<int>(side);
        }
        ++index_;
        return true;
    }

    bool Command(const std::string& text) {
        // Parsed while loading, so a bad command is refused before the replay starts. The steps of
        // several commands on one line are joined in their order.
        Script steps = ParseCommand(text, fileName_ + ":" + std::to_string(line_));
        if (frame.commands.empty()) frame.commands = std::move(steps.steps);
        else frame.commands.insert(frame.commands.end(), std::make_move_iterator(steps.steps.begin()),
                                   std::make_move_iterator(steps.steps.end()));
        ++index_;
        return true;
    }

    // A reference: the caller's string must outlive the reader, as it does in ReadLine.
    const std::string& fileName_;
    size_t line_;
    size_t expectedFrame_;
    int depth_ = 0;         // 1: in the line's object; 2: in a list (or the end) under key_; 3: in a pointer event
    Key key_ = kKeyCount;   // the line's key whose value is being read
    uint32_t seen_ = 0;     // the line's keys read so far, one bit each
    size_t index_ = 0;      // element of the list under key_
    int part_ = 0;          // element of the pointer event
    bool endKeyIsFrames_ = false, hasReason_ = false;
};

}  // namespace

// Compares 13 exact characters, without spaces. The recorder's header matches because nlohmann's
// dump is compact and sorts keys by name, which puts "recording" first; a new header key that
// sorts before it would break this test.
bool IsRecording(std::string_view text) { return text.substr(0, 13) == "{\"recording\":"; }

namespace {

/// The recording's frame or end line `line` (line `number` of the file), read into `script`.
void ReadLine(std::string_view line, size_t number, const std::string& fileName, Script& script) {
    // An empty reason means that no end line has been read yet.
    if (!script.recording->endReason.empty()) FailAt(fileName, number, "nothing may follow the \"end\" line");
    LineReader reader(fileName, number, script.frames.size() + 1);
    // The result can be ignored: the handlers return true or throw, and so does parse_error.
    nlohmann::json::sax_parse(line.begin(), line.end(), &reader);
    reader.Finish();
    if (!reader.isEnd) {
        script.frames.push_back(std::move(reader.frame));
        return;
    }
    // Catches frame lines lost just before the end, which the running frame number alone cannot
    // show. The cast is sound because end_object has refused an end without a count.
    if (static_cast<size_t>(reader.endFrames) != script.frames.size())
        reader.Fail("the end names " + std::to_string(reader.endFrames) + " frames, the recording holds " +
                    std::to_string(script.frames.size()));
    script.recording->endReason = std::move(reader.endReason);
}

}  // namespace

// The header line is required, the end line is not: without one the reason stays empty and the
// frames read so far are replayed.
Script ParseRecording(const std::string& text, const std::string& fileName) {
    Script script;
    RecordingHeader& header = script.recording.emplace();
    // One line a frame: the frames are counted first, so their list is made once at its size.
    script.frames.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        ++number;
        const size_t newline = text.find('\n', at);
        if (newline == std::string::npos) {  // being written when the play stopped
            if (number == 1) FailAt(fileName, 1, "the header line is cut off");
            script.warnings.push_back(fileName + ":" + std::to_string(number) +
                                      ": the last line is cut off; it is left out and the replay ends after frame " +
                                      std::to_string(script.frames.size()));
            break;
        }
        const std::string_view line(text.data() + at, newline - at);
        at = newline + 1;
        if (number == 1) ReadHeader(line, fileName, header);
        else ReadLine(line, number, fileName, script);
    }
    // Only an empty text gets here with 0, as a single byte already counts as a line.
    if (number == 0) throw UsageError(fileName + ": an empty recording");
    return script;
}

// Keeps a recorded size within the range that reading accepts: a side of 0 pixels becomes
// kMinScreen.
int ScreenSide(int pixels) {
    return std::clamp(pixels, static_cast<int>(kMinScreen), static_cast<int>(kMaxScreen));
}

// This is 64-bit FNV-1a, xor before multiply, wrapping modulo 2^64. The bytes are read as unsigned
// so that the result does not depend on the signedness of char. Any change to it makes
// PrepareReplay refuse the recordings that exist.
uint64_t ContentHash(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Writes the header at once, with the settings as they are on disk now, so it has to be built
// before the engine can change them. The written size starts as the header's, and frame lines name
// the screen only when it differs.
Recorder::Recorder(std::FILE* file, const std::string& path, const RunOptions& options, const std::string& settingsPath, int w, int h)
    : file_(file), path_(path), width_(w), height_(h), writtenWidth_(w), writtenHeight_(h) {
    nlohmann::json header;
    header["recording"] = kRecordingVersion;
    header["scene"] = FileName(options.scene);
    header["scene_hash"] = HexOf(ContentHash(SceneBytes(options.scene)));
    header["seed"] = options.seed;
    header["screen"] = {w, h};
    FileRead settings = ReadRegularFile(settingsPath, kMaxSettingsFileBytes);
    header["settings"] = settings.status == FileRead::Status::Ok ? nlohmann::json(settings.bytes) : nlohmann::json();
    // The buffers are reused from frame to frame, as clear() keeps their capacity.
    pointer_.reserve(4096), commands_.reserve(1024), line_.reserve(8192);
    Write(header.dump());
}

// Reached with an open file when Close was not called. The recording then has no end line, which
// ParseRecording accepts.
Recorder::~Recorder() {
    if (file_) std::fclose(file_);
}

// Adds to a comma-separated list whose outer brackets Frame supplies, such as
// ["down",10,20],["up",10,20]. Events that come while no frame runs wait for the next line. The
// format knows three kinds, so the caller passes a cancel as an "up".
void Recorder::Pointer(PointerEvent::Kind kind, float x, float y) {
    if (!pointer_.empty()) pointer_ += ',';
    pointer_ += "[\"";
    pointer_ += kPointerKindNames[static_cast<int>(kind)];
    pointer_ += "\",";
    AppendNumber(pointer_, x);
    pointer_ += ',';
    AppendNumber(pointer_, y);
    pointer_ += ']';
}

void Recorder::Screen(int w, int h) { width_ = w, height_ = h; }

void Recorder::Keys(float horizontal, float vertical) { keyH_ = horizontal, keyV_ = vertical; }

void Recorder::Command(const std::string& script) {
    if (!commands_.empty()) commands_ += ',';
    // dump() quotes and escapes the script, so its line breaks do not split the frame's line.
    commands_ += nlohmann::json(script).dump();
}

// Called before the engine runs the frame, once the frame's input is in. A typical line is
// {"frame":7,"seconds":0.016,"keys":[1,0]}; what is empty or unchanged is left out.
void Recorder::Frame(int64_t frame, double seconds) {
    line_.clear();
    line_ += "{\"frame\":";
    AppendInteger(line_, frame);
    line_ += ",\"seconds\":";
    AppendNumber(line_, seconds);
    if (!pointer_.empty()) line_ += ",\"pointer\":[", line_ += pointer_, line_ += ']';
    AppendChanges();
    if (!commands_.empty()) line_ += ",\"commands\":[", line_ += commands_, line_ += ']';
    line_ += '}';
    // Without this the next line would repeat these events and commands.
    pointer_.clear(), commands_.clear();
    Write(line_);
}

// The screen and the keys as the engine has them at this frame, when they differ from the last
// ones written: one entry each however often they changed while no frame ran (a pause).
void Recorder::AppendChanges() {
    if (width_ != writtenWidth_ || height_ != writtenHeight_) {
        writtenWidth_ = width_, writtenHeight_ = height_;
        line_ += ",\"screen\":[";
        AppendInteger(line_, width_);
        line_ += ',';
        AppendInteger(line_, height_);
        line_ += ']';
    }
    if (keyH_ != writtenKeyH_ || keyV_ != writtenKeyV_) {
        writtenKeyH_ = keyH_, writtenKeyV_ = keyV_;
        line_ += ",\"keys\":[";
        AppendNumber(line_, keyH_);
        line_ += ',';
        AppendNumber(line_, keyV_);
        line_ += ']';
    }
}

void Recorder::Close(int64_t frames, const std::string& reason) {
    // A second call does nothing.
    if (!file_) return;
    Write(nlohmann::json{{"end", {{"frames", frames}, {"reason", reason}}}}.dump());
    // fclose may be the first to report a failed write. The check of failed_ keeps the message to
    // one, while the file is closed either way.
    if (std::fclose(file_) != 0 && !failed_) {
        failed_ = true;
        std::fprintf(stderr, "skylatch play: %s: the recording could not be written\n", path_.c_str());
    }
    // Keeps the destructor from closing the file again.
    file_ = nullptr;
}

void Recorder::Write(const std::string& line) {
    // After a failure nothing more is written, so no line can follow a partial one.
    if (!file_ || failed_) return;
    // Flushed line by line, so that a play that ends abruptly leaves its finished lines behind for
    // a replay.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fputc('\n', file_) == EOF || std::fflush(file_) != 0) {
        failed_ = true;
        std::fprintf(stderr, "skylatch play: %s: the recording could not be written; it ends here\n", path_.c_str());
    }
}

void PrepareReplay(const char* command, RunOptions& options, const Script& script, const std::string& settingsPath) {
    // A plain script leaves the options as they are.
    if (!script.recording) return;
    const RecordingHeader& r = *script.recording;
    const std::string recorded = "the recording " + options.script;
    if (ContentHash(SceneBytes(options.scene)) != r.sceneHash)
        throw UsageError(recorded + " was played on another scene (" + r.scene + " " + HexOf(r.sceneHash) + ") than " +
                         options.scene + "; replay it with --scene and that scene file");
    // Only a size given explicitly can conflict; a default is replaced by the recorded one below.
    // The seed follows the same rule. These checks all come before the options are changed or a
    // file is written.
    if (options.screenGiven && (options.screenWidth != r.screenWidth || options.screenHeight != r.screenHeight))
        throw UsageError(recorded + " was played on a screen of " + std::to_string(r.screenWidth) + "x" +
                         std::to_string(r.screenHeight) + ", not " + std::to_string(options.screenWidth) + "x" +
                         std::to_string(options.screenHeight));
    if (options.seedGiven && options.seed != r.seed)
        throw UsageError(recorded + " was played with seed " + std::to_string(r.seed) + ", not " + std::to_string(options.seed));
    options.screenWidth = r.screenWidth, options.screenHeight = r.screenHeight;
    options.seed = r.seed;
    options.replay = true;

    FileRead settings = ReadRegularFile(settingsPath, kMaxSettingsFileBytes);
    // A file that is there but cannot be read counts as existing, so it is not overwritten below;
    // it leads to the warning at most.
    const bool exists = settings.status != FileRead::Status::Missing;
    if (!exists && r.hasSettings) {
        std::error_code ignored;  // a missing folder is made; a failure shows when the file is written
        std::filesystem::create_directories(std::filesystem::path(settingsPath).parent_path(), ignored);
        std::FILE* f = std::fopen(settingsPath.c_str(), "wb");
        bool written = f && std::fwrite(r.settings.data(), 1, r.settings.size(), f) == r.settings.size();
        // Buffered bytes may fail only at the close, so this decides too whether the file was
        // written.
        if (f && std::fclose(f) != 0) written = false;
        if (!written) throw UsageError(settingsPath + ": cannot write the recording's settings");
    } else if (exists && (!r.hasSettings || settings.bytes != r.settings)) {
        std::fprintf(stderr, "skylatch %s: warning: %s: the settings file differs from the one %s began with; the replay may "
                             "differ (replay with --settings naming a missing file to start from the recorded one)\n",
                     command, settingsPath.c_str(), recorded.c_str());
    }
}

}  // namespace skylatch::app
