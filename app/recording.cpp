#include "app/recording.h"

#include <charconv>
#include <cinttypes>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/core/file_read.h"

namespace skylatch::app {

namespace {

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

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

void AppendInteger(std::string& out, int64_t v) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    (void)ec;
    out.append(text, end);
}

/// Appends the fewest significant digits, from 15, that read back as v (17 always do).
void AppendNumber(std::string& out, double v) {
    char text[32];
    int length = 0;
    for (int digits = 15; digits <= 17; ++digits) {
        length = std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    out.append(text, static_cast<size_t>(length));
}

}  // namespace

uint64_t ContentHash(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

Recorder::Recorder(std::FILE* file, const std::string& path, const RunOptions& options, const std::string& settingsPath, int w, int h)
    : file_(file), path_(path), width_(w), height_(h) {
    nlohmann::json header;
    header["recording"] = kRecordingVersion;
    header["scene"] = FileName(options.scene);
    header["scene_hash"] = HexOf(ContentHash(SceneBytes(options.scene)));
    header["seed"] = options.seed;
    header["screen"] = {w, h};
    FileRead settings = ReadRegularFile(settingsPath, kMaxSettingsFileBytes);
    header["settings"] = settings.status == FileRead::Status::Ok ? nlohmann::json(settings.bytes) : nlohmann::json();
    pointer_.reserve(4096), extra_.reserve(1024), line_.reserve(8192);
    Write(header.dump());
}

Recorder::~Recorder() {
    if (file_) std::fclose(file_);
}

void Recorder::Pointer(PointerEvent::Kind kind, float x, float y) {
    static constexpr const char* kNames[] = {"[\"down\",", "[\"move\",", "[\"up\","};
    if (!pointer_.empty()) pointer_ += ',';
    pointer_ += kNames[static_cast<int>(kind)];
    AppendNumber(pointer_, x);
    pointer_ += ',';
    AppendNumber(pointer_, y);
    pointer_ += ']';
}

void Recorder::Screen(int w, int h) {
    if (w == width_ && h == height_) return;
    width_ = w, height_ = h;
    extra_ += ",\"screen\":[";
    AppendInteger(extra_, w);
    extra_ += ',';
    AppendInteger(extra_, h);
    extra_ += ']';
}

void Recorder::Keys(float horizontal, float vertical) {
    if (horizontal == keyH_ && vertical == keyV_) return;
    keyH_ = horizontal, keyV_ = vertical;
    extra_ += ",\"keys\":[";
    AppendNumber(extra_, horizontal);
    extra_ += ',';
    AppendNumber(extra_, vertical);
    extra_ += ']';
}

void Recorder::Command(const std::string& script) {
    extra_ += ",\"commands\":[" + nlohmann::json(script).dump() + "]";
}

void Recorder::Frame(int64_t frame, double seconds) {
    line_.clear();
    line_ += "{\"frame\":";
    AppendInteger(line_, frame);
    line_ += ",\"seconds\":";
    AppendNumber(line_, seconds);
    if (!pointer_.empty()) line_ += ",\"pointer\":[", line_ += pointer_, line_ += ']';
    line_ += extra_;
    line_ += '}';
    pointer_.clear(), extra_.clear();
    Write(line_);
}

void Recorder::Close(int64_t frames, const std::string& reason) {
    if (!file_) return;
    Write(nlohmann::json{{"end", {{"frames", frames}, {"reason", reason}}}}.dump());
    if (std::fclose(file_) != 0 && !failed_) {
        failed_ = true;
        std::fprintf(stderr, "skylatch play: %s: the recording could not be written\n", path_.c_str());
    }
    file_ = nullptr;
}

void Recorder::Write(const std::string& line) {
    if (!file_ || failed_) return;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fputc('\n', file_) == EOF || std::fflush(file_) != 0) {
        failed_ = true;
        std::fprintf(stderr, "skylatch play: %s: the recording could not be written; it ends here\n", path_.c_str());
    }
}

void PrepareReplay(const char* command, RunOptions& options, const Script& script, const std::string& settingsPath) {
    if (!script.recording) return;
    const RecordingHeader& r = *script.recording;
    const std::string recorded = "the recording " + options.script;
    if (ContentHash(SceneBytes(options.scene)) != r.sceneHash)
        throw UsageError(recorded + " was played on another scene (" + r.scene + " " + HexOf(r.sceneHash) + ") than " +
                         options.scene + "; replay it with --scene and that scene file");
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
    const bool exists = settings.status != FileRead::Status::Missing;
    if (!exists && r.hasSettings) {
        std::error_code ignored;  // a missing folder is made; a failure shows when the file is written
        std::filesystem::create_directories(std::filesystem::path(settingsPath).parent_path(), ignored);
        std::FILE* f = std::fopen(settingsPath.c_str(), "wb");
        bool written = f && std::fwrite(r.settings.data(), 1, r.settings.size(), f) == r.settings.size();
        if (f && std::fclose(f) != 0) written = false;
        if (!written) throw UsageError(settingsPath + ": cannot write the recording's settings");
    } else if (exists && (!r.hasSettings || settings.bytes != r.settings)) {
        std::fprintf(stderr, "skylatch %s: warning: %s: the settings file differs from the one %s began with; the replay may "
                             "differ (replay with --settings naming a missing file to start from the recorded one)\n",
                     command, settingsPath.c_str(), recorded.c_str());
    }
}

}  // namespace skylatch::app
