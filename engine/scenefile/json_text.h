#pragma once
// A JSON reader that remembers where every value came from. It builds ordinary nlohmann::json
// values (what field readers take) and can tell the line and column of each member's key and each
// value, addressed by json path: "" for the document, then ".key" and "[index]" steps
// ("objects[3].components[0].fields.speed"; the leading dot is left off at the top).
//
// Memory: beside the values it keeps the text, one entry per object and array (24 bytes: where it
// starts, and for an object where its members' keys are listed) and the byte offset of every
// member's key in document order (8 bytes). The position of a member or element is found when
// asked, by scanning the text of the object or array that holds it; positions are asked for to
// report errors. The members' order is read from the listed key offsets, so ordering the members
// of an object costs only its own keys, not the text of its values.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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
    /// Byte offsets of a member's key and its value (the same for elements and the document).
    struct Offsets {
        size_t key = 0, value = 0;
    };
    /// The offsets of the deepest value on `path` that the document has: one step of the path
    /// after another, as long as the document holds what it names.
    Offsets Locate(const std::string& path) const;
    /// "[index]" at `i` of `path`, an element `array` has: true with `index`, and `i` past the step.
    static bool ElementStep(const nlohmann::json& array, const std::string& path, size_t& i, size_t& index);
    /// ".key" at `i` (or "key" at the start): the longest member name of `object` that the rest of
    /// the path starts with, since names may hold '.'. True with `key`, and `i` past the step.
    static bool MemberStep(const nlohmann::json& object, const std::string& path, size_t& i, std::string& key);
    /// Where element `index` of the array whose '[' is at byte `start` begins.
    Offsets ElementOffsets(size_t start, size_t index) const;
    /// Where member `key` of the object whose '{' is at byte `start` is written; `otherwise` when
    /// it is not.
    Offsets MemberOffsets(size_t start, const std::string& key, Offsets otherwise) const;
    /// An object or array of the document: the address of its storage, the offset of its '{' or
    /// '[', and for an object its members' entries in keys_ (`firstKey`, `keyCount` of them).
    struct Container {
        const void* storage = nullptr;
        size_t offset = 0;
        uint32_t firstKey = 0, keyCount = 0;
    };
    /// The entry of `container` (a value of this document); nullptr for a copy or a non-container.
    const Container* Find(const nlohmann::json& container) const;
    /// Where the object or array `container` (a value of this document) starts; npos if unknown.
    size_t ContainerOffset(const nlohmann::json& container) const;
    TextPos PosOf(size_t offset) const;
    friend class JsonTextParser;

    std::string text_;
    nlohmann::json root_;
    size_t rootOffset_ = 0;
    /// Sorted by storage address.
    std::vector<Container> containers_;
    /// Byte offsets of the members' keys, each object's members together and in document order.
    std::vector<size_t> keys_;
};

}  // namespace skylatch
