#pragma once
// A JSON file's text as parsed, with its name, and the one kind of error every stage of loading
// throws: "file:line:col: json.path: message". Scene files and scripts are both read through it.

#include <stdexcept>
#include <string>

#include "engine/scenefile/json_text.h"

namespace skylatch {

/// A scene file that cannot be loaded. what() is "file:line:col: json.path: message", where the
/// path is "$" for the whole document.
struct SceneFileError : std::runtime_error {
    /// A problem inside the file: "file:line:col: json.path: message".
    SceneFileError(std::string file, TextPos pos, std::string jsonPath, std::string message);
    /// A file that cannot be read at all: "cannot open file: reason" (no position, jsonPath empty).
    SceneFileError(std::string file, std::string reason);

    std::string file;
    TextPos pos;
    std::string jsonPath;  ///< "$" for the document itself
    std::string message;
};

class SceneSource {
public:
    /// Parses `text`; malformed JSON is a SceneFileError at "$" with the position of the fault.
    SceneSource(std::string fileName, std::string_view text);

    const std::string& FileName() const { return file_; }
    const PositionedJson& Doc() const { return doc_; }

    /// The error about a member as such (unknown or missing keys), at its key; "" or "$" is the
    /// document itself.
    SceneFileError ErrorAtKey(const std::string& path, const std::string& message) const;
    /// Throws ErrorAtKey.
    [[noreturn]] void FailAtKey(const std::string& path, const std::string& message) const;
    /// Errors about what a value holds (wrong type, dangling reference): at the value.
    [[noreturn]] void FailAtValue(const std::string& path, const std::string& message) const;

private:
    std::string file_;
    PositionedJson doc_;
};

}  // namespace skylatch
