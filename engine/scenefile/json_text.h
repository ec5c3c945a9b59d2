#pragma once
// A JSON reader that remembers where every value came from. It builds ordinary nlohmann::json
// values (what field readers take) and, beside them, the line and column of each member's key and
// each value, addressed by json path: "" for the document, then ".key" and "[index]" steps
// ("objects[3].components[0].fields.speed"; the leading dot is left off at the top).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace skylatch {

/// 1-based line and column; columns count characters (UTF-8 sequences), not bytes.
struct TextPos {
    int line = 1;
    int col = 1;
};

/// Malformed JSON at `pos`.
struct JsonSyntaxError : std::runtime_error {
    JsonSyntaxError(TextPos at, const std::string& message) : std::runtime_error(message), pos(at) {}
    TextPos pos;
};

class PositionedJson {
public:
    /// Parses a whole document (one value, surrounded by nothing but white space).
    /// Throws JsonSyntaxError, also for duplicate keys in an object.
    static PositionedJson Parse(std::string_view text);

    const nlohmann::json& Root() const { return root_; }

    /// Where the key of the member at `path` starts (for array elements: where the element
    /// starts). A path that was not in the document falls back to its nearest ancestor.
    TextPos KeyPos(const std::string& path) const;
    /// Where the value at `path` starts, with the same fallback.
    TextPos ValuePos(const std::string& path) const;

    /// The member names of the object at `path`, in the order the document writes them
    /// (nlohmann::json keeps its members sorted).
    std::vector<std::string> KeysInOrder(const std::string& path, const nlohmann::json& object) const;

    /// Path helpers matching the paths used here.
    static std::string Member(const std::string& parent, std::string_view key);
    static std::string Element(const std::string& parent, size_t index);

private:
    struct Span {
        TextPos key, value;
    };
    const Span* Lookup(const std::string& path) const;
    friend class JsonTextParser;

    nlohmann::json root_;
    std::unordered_map<std::string, Span> spans_;
};

}  // namespace skylatch
