#include "engine/scenefile/json_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "engine/core/number_text.h"

namespace skylatch {

using Json = nlohmann::json;

namespace {
constexpr int kMaxDepth = 256;

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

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
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i)
        if (!IsContinuationByte(b(i))) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (c == 0xE0 && b(1) < 0xA0) return 0;
    if (c == 0xED && b(1) > 0x9F) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return n;
}
}  // namespace

class JsonTextParser {
public:
    JsonTextParser(std::string_view text, PositionedJson& out) : s_(text), out_(out) {
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;  // byte order mark
    }

    void Run() {
        SkipSpace();
        out_.spans_[""] = {Here(), Here()};
        out_.root_ = Value("", 0);
        SkipSpace();
        if (i_ < s_.size()) Fail("unexpected text after the end of the document");
    }

private:
    TextPos Here() const { return {line_, col_}; }
    bool AtEnd() const { return i_ >= s_.size(); }
    char Peek() const { return AtEnd() ? '\0' : s_[i_]; }

    void Advance() {
        unsigned char c = static_cast<unsigned char>(s_[i_++]);
        if (c == '\n') {
            ++line_;
            col_ = 1;
        } else if (!IsContinuationByte(c)) {
            ++col_;
        }
    }

    [[noreturn]] void Fail(const std::string& message) const { throw JsonSyntaxError(Here(), message); }
    [[noreturn]] void FailAt(TextPos at, const std::string& message) const { throw JsonSyntaxError(at, message); }
    [[noreturn]] void Unexpected(const char* expected) const {
        if (AtEnd()) Fail(std::string("unexpected end of file, expected ") + expected);
        Fail(std::string("expected ") + expected + ", found " + Describe(Peek()));
    }
    static std::string Describe(char c) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) return "a byte " + std::to_string(u);
        return std::string("'") + c + "'";
    }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) Advance();
    }

    void Expect(char c, const char* expected) {
        if (Peek() != c) Unexpected(expected);
        Advance();
    }

    Json Value(const std::string& path, int depth) {
        if (depth > kMaxDepth) Fail("values nested too deeply");
        switch (Peek()) {
            case '{': return Object(path, depth);
            case '[': return Array(path, depth);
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
        if (s_.substr(i_, word.size()) != word) Fail("invalid literal, expected " + std::string(word));
        for (size_t k = 0; k < word.size(); ++k) Advance();
        return value;
    }

    Json Object(const std::string& path, int depth) {
        Json obj = Json::object();
        Advance();  // '{'
        SkipSpace();
        if (Peek() == '}') {
            Advance();
            return obj;
        }
        while (true) {
            if (Peek() != '"') Unexpected("a member name in double quotes");
            TextPos keyPos = Here();
            std::string key = String();
            if (obj.contains(key)) FailAt(keyPos, "duplicate key '" + key + "'");
            SkipSpace();
            Expect(':', "':' after the member name");
            SkipSpace();
            std::string child = PositionedJson::Member(path, key);
            out_.spans_[child] = {keyPos, Here()};
            obj[key] = Value(child, depth + 1);
            SkipSpace();
            if (Peek() == ',') {
                Advance();
                SkipSpace();
                continue;
            }
            Expect('}', "',' or '}' after an object member");
            return obj;
        }
    }

    Json Array(const std::string& path, int depth) {
        Json arr = Json::array();
        Advance();  // '['
        SkipSpace();
        if (Peek() == ']') {
            Advance();
            return arr;
        }
        while (true) {
            std::string child = PositionedJson::Element(path, arr.size());
            out_.spans_[child] = {Here(), Here()};
            arr.push_back(Value(child, depth + 1));
            SkipSpace();
            if (Peek() == ',') {
                Advance();
                SkipSpace();
                continue;
            }
            Expect(']', "',' or ']' after an array element");
            return arr;
        }
    }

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
            size_t n = Utf8SequenceLength(s_.substr(i_));
            if (n == 0) Fail("invalid UTF-8 inside a string");
            out.append(s_.substr(i_, n));
            for (size_t k = 0; k < n; ++k) Advance();
        }
    }

    void Escape(std::string& out) {
        TextPos at = Here();
        char e = Peek();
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
            if (s_.substr(i_, 2) != "\\u") FailAt(at, "unpaired surrogate in \\u escape");
            Advance();
            Advance();
            uint32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) FailAt(at, "unpaired surrogate in \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, cp);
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

    std::string_view s_;
    PositionedJson& out_;
    size_t i_ = 0;
    int line_ = 1;
    int col_ = 1;
};

PositionedJson PositionedJson::Parse(std::string_view text) {
    PositionedJson doc;
    JsonTextParser(text, doc).Run();
    return doc;
}

std::string PositionedJson::Member(const std::string& parent, std::string_view key) {
    return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

std::string PositionedJson::Element(const std::string& parent, size_t index) {
    return parent + "[" + std::to_string(index) + "]";
}

const PositionedJson::Span* PositionedJson::Lookup(const std::string& path) const {
    std::string p = path;
    while (true) {
        auto it = spans_.find(p);
        if (it != spans_.end()) return &it->second;
        if (p.empty()) return nullptr;
        size_t cut = p.find_last_of(".[");
        p.resize(cut == std::string::npos ? 0 : cut);
    }
}

TextPos PositionedJson::KeyPos(const std::string& path) const {
    const Span* s = Lookup(path);
    return s ? s->key : TextPos{};
}

TextPos PositionedJson::ValuePos(const std::string& path) const {
    const Span* s = Lookup(path);
    return s ? s->value : TextPos{};
}

std::vector<std::string> PositionedJson::KeysInOrder(const std::string& path, const Json& object) const {
    std::vector<std::pair<TextPos, std::string>> keyed;
    for (auto it = object.begin(); it != object.end(); ++it) keyed.emplace_back(KeyPos(Member(path, it.key())), it.key());
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first.line != b.first.line ? a.first.line < b.first.line : a.first.col < b.first.col;
    });
    std::vector<std::string> keys;
    keys.reserve(keyed.size());
    for (auto& k : keyed) keys.push_back(std::move(k.second));
    return keys;
}

}  // namespace skylatch
