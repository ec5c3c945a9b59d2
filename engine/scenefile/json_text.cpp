/*
 * Parses JSON text into nlohmann values while noting the byte offset of each container and member
 * key, then turns paths such as "a.b[2]" back into lines and columns. Parse copies the text, runs
 * JsonTextParser over the copy and sorts the container entries by storage address. Later queries
 * follow a path through the values with Locate and rescan the containers on the way with
 * JsonTextScan, which relies on the parser having accepted that text. Lookup by address works
 * because the storage of an object or array stays in place when the json value owning it is moved.
 */
#include "engine/scenefile/json_text.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/core/number_text.h"

namespace skylatch {

using Json = nlohmann::json;

namespace {
// Bounds the recursion of Value through Object and Array, so deep input ends in a syntax error,
// not an exhausted stack. The root has depth 0, so a value inside 256 containers is still read and
// one inside 257 is refused.
constexpr int kMaxDepth = 256;

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Expects a code point up to 0x10FFFF that is no surrogate; Escape, the caller, makes sure of it.
// Example: 0x20AC takes the three-byte branch and gives 0xE0|0x2, 0x80|0x02, 0x80|0x2C, that is E2
// 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

/// Length of the well-formed UTF-8 sequence starting at s[0], or 0.
size_t Utf8SequenceLength(std::string_view s) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    // The lead byte fixes the length. 80..BF are continuation bytes, C0 and C1 could start only
    // overlong forms, and F5 upwards would pass U+10FFFF, so these get 0.
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // The size test must come before the loop and the checks below, which read b(1) and later
    // bytes without looking at the end.
    if (n == 0 || s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i)
        if (!IsContinuationByte(b(i))) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (c == 0xE0 && b(1) < 0xA0) return 0;
    // ED A0 80 would be U+D800, the first surrogate, so after ED the second byte may go no higher
    // than 9F.
    if (c == 0xED && b(1) > 0x9F) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return n;
}
}  // namespace

namespace {

/// A place in JSON text (its byte, line and column) and the reading of strings, which parsing and
/// scanning share.
class JsonCursor {
public:
    // Line and column start at 1 whatever the offset is, so Here() gives a document position only
    // for a cursor that begins at the start of the text. A scan started in the middle is good for
    // offsets alone.
    JsonCursor(std::string_view text, size_t offset) : s_(text), i_(offset) {}
    size_t Offset() const { return i_; }

protected:
    TextPos Here() const { return {line_, col_}; }
    bool AtEnd() const { return i_ >= s_.size(); }
    // The '\0' at the end spares callers a bounds check, but a zero byte in the text looks the
    // same; where the difference matters, AtEnd() has to be asked.
    char Peek() const { return AtEnd() ? '\0' : s_[i_]; }

    // Must not be called at the end, since it reads s_[i_] unchecked. Continuation bytes leave the
    // column alone, so a three-byte character counts as one column.
    void Advance() {
        unsigned char c = static_cast<unsigned char>(s_[i_++]);
        if (c == '\n') {
            ++line_;
            col_ = 1;
        } else if (!IsContinuationByte(c)) {
            ++col_;
        }
    }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) Advance();
    }

    [[noreturn]] void Fail(const std::string& message) const { throw JsonSyntaxError(Here(), message); }
    [[noreturn]] void FailAt(TextPos at, const std::string& message) const { throw JsonSyntaxError(at, message); }

    // Call with the cursor on the opening quote; it returns the decoded text and leaves the cursor
    // behind the closing quote. A missing end is reported at the opening quote, as the end of the
    // file would tell the reader little.
    std::string String() {
        TextPos start = Here();
        Advance();  // opening quote
        std::string out;
        while (true) {
            if (AtEnd()) FailAt(start, "unterminated string");
            unsigned char c = static_cast<unsigned char>(Peek());
            if (c == '"') {
                Advance();
                return out;
            }
            if (c < 0x20) Fail(c == '\n' ? "line break inside a string" : "control character inside a string");
            if (c == '\\') {
                Advance();
                Escape(out);
                continue;
            }
            if (c < 0x80) {  // a run of plain characters at once: one column each, no line break
                // The first byte has already passed the tests above, so the run holds at least one
                // byte and the outer loop moves on. i_ is stepped directly here, which is why col_
                // has to be made up by the run's length afterwards.
                const size_t from = i_;
                while (i_ < s_.size()) {
                    const unsigned char r = static_cast<unsigned char>(s_[i_]);
                    if (r < 0x20 || r >= 0x80 || r == '"' || r == '\\') break;
                    ++i_;
                }
                out.append(s_.substr(from, i_ - from));
                col_ += static_cast<int>(i_ - from);
                continue;
            }
            size_t n = Utf8SequenceLength(s_.substr(i_));
            if (n == 0) Fail("invalid UTF-8 inside a string");
            out.append(s_.substr(i_, n));
            for (size_t k = 0; k < n; ++k) Advance();
        }
    }

    // Entered with the backslash already consumed, so `at` is the character after it. Errors about
    // the escape as a whole are reported there.
    void Escape(std::string& out) {
        TextPos at = Here();
        char e = Peek();
        // Has to precede Advance, which would read beyond the text if the backslash was its last
        // byte.
        if (AtEnd()) FailAt(at, "unterminated string");
        Advance();
        switch (e) {
            case '"': out += '"'; return;
            case '\\': out += '\\'; return;
            case '/': out += '/'; return;
            case 'b': out += '\b'; return;
            case 'f': out += '\f'; return;
            case 'n': out += '\n'; return;
            case 'r': out += '\r'; return;
            case 't': out += '\t'; return;
            case 'u': break;
            default: FailAt(at, "invalid escape \\" + std::string(1, e));
        }
        uint32_t cp = Hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) FailAt(at, "unpaired surrogate in \\u escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // At the end of the text substr gives a shorter view, which compares unequal, so a
            // lone high surrogate there fails like one followed by other text.
            if (s_.substr(i_, 2) != "\\u") FailAt(at, "unpaired surrogate in \\u escape");
            Advance();
            Advance();
            uint32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) FailAt(at, "unpaired surrogate in \\u escape");
            // Each half carries ten bits. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, cp);
    }

    // Reads exactly four digits, most significant first: "00e9" runs through 0, 0, 14 and ends at
    // 14 * 16 + 9 = 233. At the end of the text Peek gives '\0', which is no digit and fails.
    uint32_t Hex4() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = Peek();
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) Fail("expected four hex digits after \\u");
            v = v * 16 + static_cast<uint32_t>(d);
            Advance();
        }
        return v;
    }

    std::string_view s_;
    size_t i_ = 0;
    int line_ = 1;
    int col_ = 1;
};

/// Walks a document that has been parsed, from a byte offset: the text is known to be well
/// formed, so nothing is checked and nothing is built.
class JsonTextScan : public JsonCursor {
public:
    using JsonCursor::JsonCursor;

    void Open() {  // past the '{' or '[' here and the space after it
        Advance();
        SkipSpace();
    }
    /// Past the ',' after a member or element: false at the closing bracket instead.
    bool Next() {
        SkipSpace();
        // On false the cursor rests on the closing bracket, so a loop that tests AtClose ends
        // there.
        if (Peek() != ',') return false;
        Advance();
        SkipSpace();
        return true;
    }
    bool AtClose() const { return Peek() == '}' || Peek() == ']'; }
    /// Reads a member name and the ':' after it; leaves the scan at the value.
    std::string MemberName() {
        std::string key = String();
        SkipSpace();
        Advance();  // ':'
        SkipSpace();
        return key;
    }
    // Steps i_ directly and leaves line_ and col_ behind, so after this call only Offset() is
    // meaningful.
    void SkipValue() {
        if (Peek() == '"') {
            SkipString();
            return;
        }
        if (Peek() != '{' && Peek() != '[') {
            while (!AtEnd() && Peek() != ',' && Peek() != '}' && Peek() != ']' && Peek() != ' ' && Peek() != '\n' &&
                   Peek() != '\r' && Peek() != '\t')
                ++i_;
            return;
        }
        // Counts both bracket kinds in one depth, which is enough because the parser has already
        // matched them. For [1,[2]] the depth goes 1, 2, 1, 0 and the cursor stops behind the last
        // bracket. Strings are skipped whole so that brackets inside them don't count.
        for (int depth = 0; !AtEnd();) {
            char c = Peek();
            if (c == '"') {
                SkipString();
                continue;
            }
            ++i_;
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return;
        }
    }

private:
    void SkipString() {
        for (++i_; !AtEnd() && s_[i_] != '"'; ++i_)
            if (s_[i_] == '\\') ++i_;
        ++i_;
    }
};

}  // namespace

/// Parses a whole document into a PositionedJson: the values, and where each object and array starts.
class JsonTextParser : JsonCursor {
public:
    // Line and column still start at 1 behind the mark, so it shifts no reported position, while
    // byte offsets do include its three bytes.
    JsonTextParser(std::string_view text, PositionedJson& out)
        : JsonCursor(text, text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0), out_(out) {}  // past a byte order mark

    void Run() {
        SkipSpace();
        out_.rootOffset_ = i_;
        // The finished value is moved into root_, not copied; a copy would have new storage and
        // none of the recorded addresses would match it.
        out_.root_ = Value(0);
        SkipSpace();
        if (i_ < s_.size()) Fail("unexpected text after the end of the document");
    }

private:
    /// Enters an object or array; returns its entry's index.
    size_t Remember(const void* storage, size_t offset) {
        // Callers get an index and not a reference because nested containers append to this vector
        // and may relocate its entries.
        out_.containers_.push_back({storage, offset});
        return out_.containers_.size() - 1;
    }
    /// Lists the keys an object collected in `pendingKeys_` from `mark` on under its `entry`.
    void ListKeys(size_t entry, size_t mark) {
        // Inner objects finish first, so their keys land in keys_ first. For {"a":{"b":1},"c":2}
        // the inner object lists b at index 0, then the outer one lists a and c with firstKey 1
        // and keyCount 2. Either way one object's keys stay contiguous.
        PositionedJson::Container& c = out_.containers_[entry];
        c.firstKey = static_cast<uint32_t>(out_.keys_.size());
        c.keyCount = static_cast<uint32_t>(pendingKeys_.size() - mark);
        out_.keys_.insert(out_.keys_.end(), pendingKeys_.begin() + static_cast<std::ptrdiff_t>(mark), pendingKeys_.end());
        pendingKeys_.resize(mark);
    }

    [[noreturn]] void Unexpected(const char* expected) const {
        // Checked first because Peek would otherwise make the end of the file read as a found byte
        // 0.
        if (AtEnd()) Fail(std::string("unexpected end of file, expected ") + expected);
        Fail(std::string("expected ") + expected + ", found " + Describe(Peek()));
    }
    static std::string Describe(char c) {
        unsigned char u = static_cast<unsigned char>(c);
        // Control bytes and parts of multi-byte characters are given by number, a tab as "a byte
        // 9", to keep the message printable.
        if (u < 0x20 || u >= 0x7F) return "a byte " + std::to_string(u);
        return std::string("'") + c + "'";
    }

    void Expect(char c, const char* expected) {
        if (Peek() != c) Unexpected(expected);
        Advance();
    }

    /// After a member or element: past a ',' and the space after it (true, another follows), or
    /// past the container's `close` (false).
    bool MoreAfterItem(char close, const char* expected) {
        SkipSpace();
        if (Peek() == ',') {
            Advance();
            SkipSpace();
            // A comma commits the caller to another item: [1,] fails in Value at the ']' and
            // {"a":1,} fails in Object at the '}', so trailing commas are refused.
            return true;
        }
        Expect(close, expected);
        return false;
    }

    // Picks the reader from the first byte, so white space must be skipped beforehand. The cursor
    // ends directly behind the value; what may follow is checked by MoreAfterItem or Run.
    Json Value(int depth) {
        if (depth > kMaxDepth) Fail("values nested too deeply");
        switch (Peek()) {
            case '{': return Object(depth);
            case '[': return Array(depth);
            case '"': return String();
            case 't': return Literal("true", Json(true));
            case 'f': return Literal("false", Json(false));
            case 'n': return Literal("null", Json(nullptr));
            default:
                if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) return Number();
                Unexpected("a value");
        }
    }

    Json Literal(std::string_view word, Json value) {
        // Only the word's own length is compared. With "truex" the literal is accepted and the x
        // is then refused by whoever asked for the value.
        if (s_.substr(i_, word.size()) != word) Fail("invalid literal, expected " + std::string(word));
        for (size_t k = 0; k < word.size(); ++k) Advance();
        return value;
    }

    Json Object(int depth) {
        Json obj = Json::object();
        Json::object_t& members = *obj.get_ptr<Json::object_t*>();  // keeps its address when obj moves
        const size_t entry = Remember(&members, i_);
        Advance();  // '{'
        SkipSpace();
        // An empty object returns without ListKeys; its entry keeps the default keyCount of 0, so
        // KeysInOrder finds no names for it.
        if (Peek() == '}') {
            Advance();
            return obj;
        }
        // Nested objects list their keys above ours on the stack and take them off when they end.
        const size_t mark = pendingKeys_.size();
        while (true) {
            if (Peek() != '"') Unexpected("a member name in double quotes");
            TextPos keyPos = Here();
            const size_t keyAt = i_;
            std::string key = String();
            // Inserts a null member before the value is read, so a repeated key fails at its own
            // position without parsing its value. The iterator stays valid meanwhile, as nested
            // values go into containers of their own.
            auto [member, added] = members.try_emplace(key);
            if (!added) FailAt(keyPos, "duplicate key '" + key + "'");
            pendingKeys_.push_back(keyAt);
            SkipSpace();
            Expect(':', "':' after the member name");
            SkipSpace();
            member->second = Value(depth + 1);
            if (!MoreAfterItem('}', "',' or '}' after an object member")) {
                ListKeys(entry, mark);
                return obj;
            }
        }
    }

    Json Array(int depth) {
        Json arr = Json::array();
        // Records the address of the array object itself, not of its elements. Growing the array
        // may relocate the elements, but it leaves this address alone, and moved child containers
        // keep their storage too.
        Remember(arr.get_ptr<Json::array_t*>(), i_);
        Advance();  // '['
        SkipSpace();
        if (Peek() == ']') {
            Advance();
            return arr;
        }
        while (true) {
            arr.push_back(Value(depth + 1));
            if (!MoreAfterItem(']', "',' or ']' after an array element")) return arr;
        }
    }

    Json Number() {
        TextPos start = Here();
        size_t begin = i_;
        auto digits = [&] {
            size_t n = 0;
            while (Peek() >= '0' && Peek() <= '9') {
                Advance();
                ++n;
            }
            return n;
        };
        if (Peek() == '-') Advance();
        if (Peek() == '0') {
            Advance();
            if (Peek() >= '0' && Peek() <= '9') FailAt(start, "invalid number: leading zero");
        } else if (digits() == 0) {
            FailAt(start, "invalid number");
        }
        // Decided by spelling, not by value: 3.0 and 3e0 become doubles, and code that asks for an
        // integer will not see one.
        bool integral = true;
        if (Peek() == '.') {
            integral = false;
            Advance();
            if (digits() == 0) FailAt(start, "invalid number: expected digits after '.'");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            integral = false;
            Advance();
            if (Peek() == '+' || Peek() == '-') Advance();
            if (digits() == 0) FailAt(start, "invalid number: expected digits in the exponent");
        }
        std::string_view text = s_.substr(begin, i_ - begin);
        const char* first = text.data();
        const char* last = first + text.size();
        if (integral) {
            if (text[0] == '-') {
                int64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc()) return Json(v);
            } else {
                uint64_t v = 0;
                // Values up to INT64_MAX are stored signed, so ordinary integers have one type.
                // 9223372036854775808 stays unsigned, and 18446744073709551616 no longer fits, so
                // it falls through to the double below.
                if (std::from_chars(first, last, v).ec == std::errc()) {
                    if (v <= static_cast<uint64_t>(INT64_MAX)) return Json(static_cast<int64_t>(v));
                    return Json(v);
                }
            }
        }
        // Fractions, exponents and integers too large for 64 bits.
        // Too small for a double rounds to zero, as other JSON readers do; too large is refused.
        double d = 0;
        if (ParseDecimal(text, d)) return Json(d);
        FailAt(start, "number out of range");
    }

    PositionedJson& out_;
    /// Key offsets of the objects being read, innermost last.
    std::vector<size_t> pendingKeys_;
};

PositionedJson PositionedJson::Parse(std::string_view text) {
    PositionedJson doc;
    // The text is copied before parsing so that the recorded offsets refer to the copy that later
    // scans read.
    doc.text_.assign(text);
    JsonTextParser(doc.text_, doc).Run();
    // Find needs this order for its binary search. Reordering the entries does no harm to the key
    // lists, since firstKey is an index into keys_, which is left as it is. std::less gives a
    // total order even for pointers to unrelated storage.
    std::sort(doc.containers_.begin(), doc.containers_.end(),
              [](const Container& a, const Container& b) { return std::less<const void*>()(a.storage, b.storage); });
    doc.containers_.shrink_to_fit();
    doc.keys_.shrink_to_fit();
    return doc;
}

// The root has the empty path and adds no dot: Member("", "layers") is "layers", and
// Member("layers", "names") is "layers.names".
std::string PositionedJson::Member(const std::string& parent, std::string_view key) {
    return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

std::string PositionedJson::Element(const std::string& parent, size_t index) {
    return parent + "[" + std::to_string(index) + "]";
}

// Compares identity, not content: an equal copy has other storage and yields nullptr, as do
// strings, numbers and null.
const PositionedJson::Container* PositionedJson::Find(const Json& container) const {
    const void* storage = container.is_object()  ? static_cast<const void*>(container.get_ptr<const Json::object_t*>())
                          : container.is_array() ? static_cast<const void*>(container.get_ptr<const Json::array_t*>())
                                                 : nullptr;
    if (!storage) return nullptr;
    auto it = std::lower_bound(containers_.begin(), containers_.end(), storage, [](const Container& c, const void* s) {
        return std::less<const void*>()(c.storage, s);
    });
    return it != containers_.end() && it->storage == storage ? &*it : nullptr;
}

size_t PositionedJson::ContainerOffset(const Json& container) const {
    const Container* c = Find(container);
    return c ? c->offset : std::string::npos;
}

// `found` is updated after each step, so stopping early leaves the nearest ancestor. With
// {"objects":[{"name":"a"}]} the path "objects[1].name" matches "objects", then fails on index 1
// and returns the offsets of the objects member.
PositionedJson::Offsets PositionedJson::Locate(const std::string& path) const {
    Offsets found{rootOffset_, rootOffset_};
    const Json* node = &root_;
    for (size_t i = 0; i < path.size();) {
        const size_t start = ContainerOffset(*node);
        // A string, number, bool or null has no entry, so a path that goes on below one stops
        // here.
        if (start == std::string::npos) break;
        size_t index = 0;
        std::string key;
        if (node->is_array() && ElementStep(*node, path, i, index)) {
            found = ElementOffsets(start, index);
            node = &(*node)[index];
        } else if (node->is_object() && MemberStep(*node, path, i, key)) {
            found = MemberOffsets(start, key, found);
            node = &node->find(key).value();
        } else {
            break;
        }
    }
    return found;
}

bool PositionedJson::ElementStep(const Json& array, const std::string& path, size_t& i, size_t& index) {
    if (path[i] != '[') return false;
    const size_t close = path.find(']', i);
    if (close == std::string::npos) return false;
    const auto parsed = std::from_chars(path.data() + i + 1, path.data() + close, index);
    // The range check lets Locate index the array directly and lets ElementOffsets count elements
    // without looking for the end. `i` is moved only on success.
    if (parsed.ec != std::errc() || index >= array.size()) return false;
    i = close + 1;
    return true;
}

bool PositionedJson::MemberStep(const Json& object, const std::string& path, size_t& i, std::string& key) {
    if (i > 0 && path[i] != '.') return false;
    const size_t from = i > 0 ? i + 1 : 0;
    // The longest member name that the rest of the path starts with (names may hold '.').
    for (size_t end = path.size();;) {
        // Tries the whole rest first, then cuts back at each '.' or '['. For "a.b[0]" and a member
        // "a.b", the candidate "a.b[0]" misses and "a.b" matches, leaving `i` at the '['. If "a"
        // exists as well, the longer name wins.
        std::string candidate = path.substr(from, end - from);
        if (object.contains(candidate)) {
            key = std::move(candidate);
            i = from + key.size();
            return true;
        }
        // Searching from end - 1 makes each candidate shorter than the last, so the loop ends. The
        // test end > from keeps an empty candidate from searching further, and a cut before `from`
        // belongs to an earlier step.
        const size_t cut = end > from ? path.find_last_of(".[", end - 1) : std::string::npos;
        if (cut == std::string::npos || cut < from) return false;
        end = cut;
    }
}

// Requires an index below the array's size. The elements before it are skipped one by one, so the
// cost grows with their text.
PositionedJson::Offsets PositionedJson::ElementOffsets(size_t start, size_t index) const {
    JsonTextScan scan(text_, start);
    scan.Open();
    for (size_t k = 0; k < index; ++k) {
        scan.SkipValue();
        scan.Next();
    }
    return {scan.Offset(), scan.Offset()};
}

PositionedJson::Offsets PositionedJson::MemberOffsets(size_t start, const std::string& key, Offsets otherwise) const {
    JsonTextScan scan(text_, start);
    scan.Open();
    while (!scan.AtClose()) {
        const size_t keyAt = scan.Offset();
        if (scan.MemberName() == key) return {keyAt, scan.Offset()};
        scan.SkipValue();
        scan.Next();
    }
    return otherwise;
}

// Counts lines and columns by the same rules as Advance, so positions asked for later agree with
// those in syntax errors. It walks from the start of the text on each call; an offset beyond the
// text gives the position of its end.
TextPos PositionedJson::PosOf(size_t offset) const {
    TextPos p;
    size_t i = text_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (; i < offset && i < text_.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text_[i]);
        if (c == '\n') {
            ++p.line;
            p.col = 1;
        } else if (!IsContinuationByte(c)) {
            ++p.col;
        }
    }
    return p;
}

TextPos PositionedJson::KeyPos(const std::string& path) const { return PosOf(Locate(path).key); }

TextPos PositionedJson::ValuePos(const std::string& path) const { return PosOf(Locate(path).value); }

std::vector<std::string> PositionedJson::KeysInOrder(const std::string& path, const Json& object) const {
    std::vector<std::string> keys;
    keys.reserve(object.size());
    // For a container of this document the listed offsets lead straight to the names, and neither
    // the path nor the member values are looked at.
    if (const Container* c = object.is_object() ? Find(object) : nullptr) {
        for (uint32_t k = 0; k < c->keyCount; ++k) keys.push_back(JsonTextScan(text_, keys_[c->firstKey + k]).MemberName());
        return keys;
    }
    // A copy of a value of this document: its members are read from the text at its path.
    const size_t start = Locate(path).value;
    JsonTextScan scan(text_, start);
    // Guards the scan below, which expects a '{': a path that leads to something other than an
    // object gives an empty list.
    if (start >= text_.size() || text_[start] != '{') return keys;
    scan.Open();
    while (!scan.AtClose()) {
        keys.push_back(scan.MemberName());
        scan.SkipValue();
        scan.Next();
    }
    return keys;
}

}  // namespace skylatch
