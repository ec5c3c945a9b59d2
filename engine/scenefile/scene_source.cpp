/*
 * Parses JSON text and turns faults into errors that name the file, position and JSON path.
 * Parsing happens in the SceneSource constructor, so later stages always have a well-formed
 * document and report by path alone; the position is looked up when the error is made.
 */
#include "engine/scenefile/scene_source.h"

namespace skylatch {

namespace {
std::string Format(const std::string& file, TextPos pos, const std::string& path, const std::string& message) {
    return file + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.col) + ": " + path + ": " + message;
}

PositionedJson ParseOrThrow(const std::string& file, std::string_view text) {
    try {
        return PositionedJson::Parse(text);
    } catch (const JsonSyntaxError& e) {
        throw SceneFileError(file, e.pos, "$", e.what());
    }
}
}  // namespace

// The base is built first and copies from the parameters, so the members may move from them
// afterwards.
SceneFileError::SceneFileError(std::string fileName, TextPos at, std::string path, std::string text)
    : std::runtime_error(Format(fileName, at, path.empty() ? "$" : path, text)),
      file(std::move(fileName)),
      pos(at),
      jsonPath(path.empty() ? "$" : std::move(path)),
      message(std::move(text)) {}

SceneFileError::SceneFileError(std::string fileName, std::string reason)
    : std::runtime_error("cannot open " + fileName + ": " + reason), file(std::move(fileName)), message(std::move(reason)) {}

// file_ is declared before doc_ and so is ready when parsing needs it; the parameter has been
// moved from by then.
SceneSource::SceneSource(std::string fileName, std::string_view text)
    : file_(std::move(fileName)), doc_(ParseOrThrow(file_, text)) {}

SceneFileError SceneSource::ErrorAtKey(const std::string& path, const std::string& message) const {
    // The document itself is "" to KeyPos, while the error shows it as "$".
    return SceneFileError(file_, doc_.KeyPos(path == "$" ? "" : path), path, message);
}

void SceneSource::FailAtKey(const std::string& path, const std::string& message) const { throw ErrorAtKey(path, message); }

void SceneSource::FailAtValue(const std::string& path, const std::string& message) const {
    throw SceneFileError(file_, doc_.ValuePos(path), path, message);
}

}  // namespace skylatch
