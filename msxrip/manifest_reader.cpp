// Reading an earlier manifest.json: readManifest keeps the few facts the
// sweep and the check of a folder need, in one pass over the text with no
// document tree, and takes and refuses exactly the texts the JSON
// library's parser does (the tree-based reader below it is the reference
// the tests and the fuzzer hold it to).
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "manifest.hpp"
#include "names.hpp"
#include "textbytes.hpp"

namespace msxrip {

namespace {

constexpr char kFormat[] = "msxrip manifest 1";

// White space between tokens, and hex digits.
struct Classes {
    bool space[256] = {};
    signed char hex[256] = {};  // a hex digit's value, -1 for any other byte
    constexpr Classes() {
        for (int c = 0; c < 256; ++c) hex[c] = -1;
        for (int d = 0; d < 10; ++d) hex['0' + d] = static_cast<signed char>(d);
        for (int d = 0; d < 6; ++d) hex['a' + d] = hex['A' + d] = static_cast<signed char>(10 + d);
        space[static_cast<unsigned char>(' ')] = space[static_cast<unsigned char>('\t')] = true;
        space[static_cast<unsigned char>('\n')] = space[static_cast<unsigned char>('\r')] = true;
    }
};
constexpr Classes kClasses;

// Where the runs of plain bytes and of white space at `p` end, out of the
// fuzzer's count (MSXRIP_UNCOUNTED), and as the place itself so that the
// reader moves to it with no arithmetic of its own. Each ends at latest at
// a zero byte, which ends every std::string's bytes.
MSXRIP_UNCOUNTED const unsigned char* plainEnd(const unsigned char* p) {
    while (kJsonPlain.is[*p]) ++p;
    return p;
}
MSXRIP_UNCOUNTED const unsigned char* spaceEnd(const unsigned char* p) {
    while (kClasses.space[*p]) ++p;
    return p;
}
// The same for a run of decimal digits.
MSXRIP_UNCOUNTED const unsigned char* digitEnd(const unsigned char* p) {
    while (*p >= '0' && *p <= '9') ++p;
    return p;
}

// The value of the decimal digits from `p` to `end`, and whether there are
// at most 19 of them (so that it fits in 64 bits), out of the fuzzer's
// count: what the digits are is the digit run's, read already.
MSXRIP_UNCOUNTED bool digitsAtMost19(const unsigned char* p, const unsigned char* end) { return end - p <= 19; }
MSXRIP_UNCOUNTED std::uint64_t decimalValue(const unsigned char* p, const unsigned char* end) {
    std::uint64_t v = 0;
    for (; p != end; ++p) v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    return v;
}

// A strict JSON reader as the library's parser reads (RFC 8259; a UTF-8
// byte order mark at the very start skipped; strings of well-formed UTF-8
// alone; a number that is no unsigned or signed 64-bit integer read as a
// double, and the whole text refused where that double is not finite;
// nothing but white space after the value up to the end or a zero byte).
// Each call reads one item at `at`, past leading white space where it says
// so, and gives false for a text the library refuses. The zero byte that
// ends every std::string's bytes fails every test a byte is read for but
// the end's, so that a read byte by byte (a UTF-8 sequence's too, each
// byte read once the one before it is a continuation) stops there with no
// test of the end of its own; a read of several bytes at once (an
// escape's four hex digits) looks at the end first.
class Json {
public:
    explicit Json(const std::string& text)
        : at_(reinterpret_cast<const unsigned char*>(text.data())), end_(at_ + text.size()) {
        if (at_[0] == 0xEF) {
            if (at_[1] != 0xBB || at_[2] != 0xBF) {
                bad_ = true;
            } else {
                at_ += 3;
            }
        }
    }

    bool bad() const { return bad_; }

    // The next byte after white space, not taken; 0 at the end.
    int peek() {
        at_ = spaceEnd(at_);
        return *at_;
    }
    // Takes `c`, the next byte after white space, if it is there.
    bool take(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++at_;
        return true;
    }
    // The end of the text after the value: its last byte, or a zero byte,
    // which the library takes for the end of a text (of a C string), all
    // after it unread.
    bool atEnd() { return peek() == 0; }

    // A string (after white space), its text into `out` where it is given:
    // the bytes that stand for themselves (plain runs and well-formed UTF-8)
    // copied a span at a time, up to each escape and the closing quote.
    bool string(std::string* out) {
        if (!take('"')) return false;
        if (out) out->clear();
        const unsigned char* span = at_;  // where the bytes not yet copied begin
        auto copy = [&]() {
            if (out) appendBytes(*out, reinterpret_cast<const char*>(span), static_cast<std::size_t>(at_ - span));
        };
        for (;;) {
            at_ = plainEnd(at_);
            const unsigned char c = *at_;
            if (c == '"') {
                copy();
                ++at_;
                return true;
            }
            if (c == '\\') {
                copy();
                ++at_;
                if (!escape(out)) return false;
                span = at_;
                continue;
            }
            if (c < 0x80) return false;  // a control, or the end
            ++at_;
            const Utf8Lead lead = utf8Lead(c);
            // A sequence whole before the end, its first continuation in
            // the lead's range and the rest in 80..BF: each read only once
            // the byte before it is one, so that the zero byte at the end
            // (which is none) stops it there.
            if (lead.more == 0) return false;
            if (static_cast<unsigned char>(at_[0] - lead.lo) > lead.hi - lead.lo) return false;
            for (unsigned k = 1; k < lead.more; ++k) {
                if ((at_[k] & 0xC0) != 0x80) return false;
            }
            at_ += lead.more;
        }
    }

    // A number (after white space): whether it is an unsigned integer, and
    // then its value.
    bool number(bool& isUnsigned, std::uint64_t& value) {
        peek();
        const unsigned char* start = at_;
        const bool negative = *at_ == '-';
        if (negative) ++at_;
        if (*at_ < '0' || *at_ > '9') return false;
        if (*at_ == '0') {
            ++at_;
        } else {
            digits();
        }
        bool integer = true;
        if (*at_ == '.') {
            integer = false;
            ++at_;
            if (!digits()) return false;
        }
        if (*at_ == 'e' || *at_ == 'E') {
            integer = false;
            ++at_;
            if (*at_ == '+' || *at_ == '-') ++at_;
            if (!digits()) return false;
        }
        // As the library converts it: its text through strtoull or strtoll,
        // and where that is out of range (or it has a fraction or an
        // exponent) through strtod, with the locale's decimal point.
        // (Up to 19 digits fit in 64 bits whatever they are: read as
        // strtoull reads them, with no copy of their text.)
        if (integer && !negative && digitsAtMost19(start, at_)) {
            isUnsigned = true;
            value = decimalValue(start, at_);
            return true;
        }
        token_.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(at_ - start));
        isUnsigned = false;
        if (integer) {
            errno = 0;
            if (!negative) {
                const unsigned long long x = std::strtoull(token_.c_str(), nullptr, 10);
                if (errno == 0) {
                    isUnsigned = true;
                    value = x;
                    return true;
                }
            } else {
                static_cast<void>(std::strtoll(token_.c_str(), nullptr, 10));
                if (errno == 0) return true;
            }
        }
        const std::lconv* locale = std::localeconv();
        const char point = locale->decimal_point == nullptr ? '.' : *locale->decimal_point;
        for (auto& c : token_) {
            if (c == '.') c = point;
        }
        return std::isfinite(std::strtod(token_.c_str(), nullptr));
    }

    // Any value (after white space), read and let go, nested as deep as it
    // is without recursion: `open` holds the brackets still open.
    bool skip() {
        open_.clear();
        for (;;) {
            // A value.
            const int c = peek();
            if (c == '{' || c == '[') {
                ++at_;
                if (take(c == '{' ? '}' : ']')) {
                    if (!closeValue()) return false;
                } else {
                    open_.push_back(static_cast<char>(c));
                    if (c == '{' && !memberKey(nullptr)) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            } else if (!closeValue()) {
                return false;
            }
            if (open_.empty()) return true;
        }
    }

    // A member's key and its colon (after white space), its text into `out`
    // where it is given.
    bool memberKey(std::string* out) { return string(out) && take(':'); }

    // After an item of an object or an array: whether another follows
    // (after the comma taken), or the bracket closes it; false where
    // neither comes.
    bool another(char close, bool& more) {
        if (take(',')) {
            more = true;
            return true;
        }
        more = false;
        return take(close);
    }

private:
    const unsigned char* at_;
    const unsigned char* end_;
    bool bad_ = false;
    std::string token_;  // a number's text
    std::string open_;   // skip's open brackets

    bool digits() {
        const unsigned char* start = at_;
        at_ = digitEnd(at_);
        return at_ != start;
    }

    // Four hex digits, before the end: -1 where any is none.
    int hex4() {
        if (end_ - at_ < 4) return -1;
        const signed char* hex = kClasses.hex;
        const int a = hex[at_[0]], b = hex[at_[1]], c = hex[at_[2]], d = hex[at_[3]];
        if ((a | b | c | d) < 0) return -1;
        at_ += 4;
        return a << 12 | b << 8 | c << 4 | d;
    }

    // After a backslash in a string.
    bool escape(std::string* out) {
        // (The zero byte at the end is no escape's.)
        const unsigned char c = *at_++;
        char plain = 0;
        switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return false;
        }
        if (c != 'u') {
            if (out) out->push_back(plain);
            return true;
        }
        long code = hex4();
        if (code < 0) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
            at_ += 2;
            const long low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        if (!out) return true;
        const auto u = static_cast<unsigned long>(code);
        if (u < 0x80) {
            out->push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (u >> 6)));
            out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (u >> 12)));
            out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (u >> 18)));
            out->push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
        return true;
    }

    bool literal(const char* word) {
        for (; *word; ++word, ++at_) {
            if (*at_ != static_cast<unsigned char>(*word)) return false;
        }
        return true;
    }

    // A string, number or literal (after white space).
    bool scalar() {
        bool isUnsigned = false;
        std::uint64_t value = 0;
        switch (peek()) {
        case '"': return string(nullptr);
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number(isUnsigned, value);
        }
    }

    // After a value inside skip: the commas, keys and closing brackets up
    // to the next value, or out of the last bracket open.
    bool closeValue() {
        while (!open_.empty()) {
            const char bracket = open_.back();
            bool more = false;
            if (!another(bracket == '{' ? '}' : ']', more)) return false;
            if (more) return bracket == '[' || memberKey(nullptr);
            open_.pop_back();
        }
        return true;
    }
};

// A value that counts only as a string: the string's text into `out`, or
// anything else read past. Gives whether the text may go on (false once it
// is refused); `isString` says what the value was.
bool stringValue(Json& j, std::string& out, bool& isString) {
    isString = j.peek() == '"';
    return isString ? j.string(&out) : j.skip();
}

// The members of an object whose "{" is taken, each given to `member` with
// its key (which the next key read overwrites): `member` reads its value.
template <class Member>
bool members(Json& j, std::string& key, Member member) {
    if (j.take('}')) return true;
    for (bool more = true; more;) {
        if (!j.memberKey(&key) || !member(key) || !j.another('}', more)) return false;
    }
    return true;
}

// The elements of an array whose "[" is taken, each read by `element`.
template <class Element>
bool elements(Json& j, Element element) {
    if (j.take(']')) return true;
    for (bool more = true; more;) {
        if (!element() || !j.another(']', more)) return false;
    }
    return true;
}

// One of an output's members as the tree keeps it: the last value under
// its key.
struct Member {
    bool present = false;
    bool isString = false;
    std::string text;
};

// The keys that count, by their text.
enum class Key { other, format, version, image, outputs, path, pathHex, size, sha256 };

// A key of up to eight bytes as one number, its first byte lowest: each key
// that counts is then told by one comparison of numbers, not a memcmp a
// candidate (which the sanitizer hands the fuzzer with the bytes of both).
// Out of the fuzzer's count, as the runs are: it only gathers the bytes.
constexpr std::uint64_t wordOf(const char* s, std::size_t n) {
    std::uint64_t w = 0;
    for (std::size_t k = n; k-- > 0;) w = w << 8 | static_cast<unsigned char>(s[k]);
    return w;
}
template <std::size_t N>
constexpr std::uint64_t wordOf(const char (&s)[N]) {
    static_assert(N - 1 <= 8, "a key of up to eight bytes");
    return wordOf(s, N - 1);
}
// (Its first eight bytes: a longer key is none that counts.)
MSXRIP_UNCOUNTED std::uint64_t keyWord(const std::string& key) {
    return wordOf(key.data(), key.size() < 8 ? key.size() : 8);
}

Key keyOf(const std::string& key) {
    constexpr std::uint64_t path = wordOf("path"), size = wordOf("size"), image = wordOf("image"),
                            format = wordOf("format"), sha256 = wordOf("sha256"), version = wordOf("version"),
                            outputs = wordOf("outputs"), pathHex = wordOf("path_hex");
    // By length first: one key of each length to compare but for two.
    const std::uint64_t w = keyWord(key);
    switch (key.size()) {
    case 4: return w == path ? Key::path : w == size ? Key::size : Key::other;
    case 5: return w == image ? Key::image : Key::other;
    case 6: return w == format ? Key::format : w == sha256 ? Key::sha256 : Key::other;
    case 7: return w == version ? Key::version : w == outputs ? Key::outputs : Key::other;
    case 8: return w == pathHex ? Key::pathHex : Key::other;
    default: return Key::other;
    }
}

}  // namespace

std::optional<ManifestRecord> readManifest(const std::string& text) {
    Json j(text);
    if (j.bad() || !j.take('{')) return std::nullopt;  // a text the library refuses, or no object
    // What the tree would hold under each key that counts: the last value
    // under it replaces every earlier one.
    bool formatOk = false, outputsOk = false, versionOk = false, imageOk = false, imageShaOk = false;
    std::string key, version, imageSha, scratch;
    std::vector<OutputEntry> outputs;
    Member path, pathHex, sha;
    bool sizePresent = false, sizeUnsigned = false;
    std::uint64_t size = 0;

    auto output = [&](const std::string& name) {
        const Key k = keyOf(name);
        if (k == Key::path || k == Key::pathHex || k == Key::sha256) {
            Member& m = k == Key::path ? path : k == Key::pathHex ? pathHex : sha;
            m.present = true;
            return stringValue(j, m.text, m.isString);
        }
        if (k == Key::size) {
            sizePresent = true;
            const int c = j.peek();
            if (c == '-' || (c >= '0' && c <= '9')) return j.number(sizeUnsigned, size);
            sizeUnsigned = false;
            return j.skip();
        }
        return j.skip();
    };
    // An element of "outputs": an output whose members say where it is,
    // how big and its SHA-256 (the path by getName's rule: its bytes in hex
    // under "path_hex" where that is there, else its text under "path").
    auto element = [&]() {
        if (!j.take('{')) {
            outputsOk = false;
            return j.skip();
        }
        path.present = path.isString = pathHex.present = pathHex.isString = sha.present = sha.isString = false;
        sizePresent = sizeUnsigned = false;
        if (!members(j, key, output)) return false;
        if (!outputsOk) return true;
        std::optional<std::string> hexBytes;
        if (pathHex.present && pathHex.isString) hexBytes = bytesOfHex(pathHex.text);
        const bool named = pathHex.present ? hexBytes.has_value() : path.present && path.isString;
        if (!named || !sizePresent || !sizeUnsigned || !sha.present || !sha.isString) {
            outputsOk = false;
            return true;
        }
        OutputEntry& o = outputs.emplace_back();
        // The members' texts moved into the output, not copied: the next
        // output's are read afresh (each read clears its text first).
        o.path = hostPathOf(hexBytes ? std::move(*hexBytes) : std::move(path.text));
        o.size = size;
        o.sha256 = std::move(sha.text);
        return true;
    };
    auto image = [&](const std::string& name) {
        if (keyOf(name) != Key::sha256) return j.skip();
        return stringValue(j, imageSha, imageShaOk);
    };
    auto root = [&](const std::string& name) {
        const Key k = keyOf(name);
        if (k == Key::format) {
            bool isString = false;
            if (!stringValue(j, scratch, isString)) return false;
            formatOk = isString && scratch == kFormat;
            return true;
        }
        if (k == Key::version) return stringValue(j, version, versionOk);
        if (k == Key::image) {
            imageShaOk = false;
            imageOk = j.take('{');
            return imageOk ? members(j, key, image) : j.skip();
        }
        if (k == Key::outputs) {
            outputs.clear();
            outputsOk = j.take('[');
            return outputsOk ? elements(j, element) : j.skip();
        }
        return j.skip();
    };
    if (!members(j, key, root) || !j.atEnd()) return std::nullopt;
    if (!formatOk || !outputsOk) return std::nullopt;
    ManifestRecord record;
    record.outputs = std::move(outputs);
    if (versionOk && imageOk && imageShaOk) record.run = RecordedRun{std::move(version), std::move(imageSha)};
    return record;
}

std::optional<std::vector<OutputEntry>> listedOutputs(const std::string& text) {
    auto record = readManifest(text);
    if (!record) return std::nullopt;
    return std::move(record->outputs);
}

std::optional<RecordedRun> recordedRun(const std::string& text) {
    auto record = readManifest(text);
    if (!record) return std::nullopt;
    return std::move(record->run);
}

// The reference: the library's document tree, read as the keys say.

namespace {

using nlohmann::json;

std::optional<std::string> getName(const json& object, const std::string& key) {
    const auto hex = object.find(key + "_hex");
    if (hex != object.end()) return hex->is_string() ? bytesOfHex(hex->get<std::string>()) : std::nullopt;
    const auto text = object.find(key);
    if (text == object.end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

}  // namespace

// The reader as it was: the text parsed into the library's tree, each fact
// found under its key in it (the last value under a key given twice).
std::optional<ManifestRecord> readManifestByLibrary(const std::string& text) {
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    const auto format = root.find("format");
    if (format == root.end() || !format->is_string() || format->get<std::string>() != kFormat) return std::nullopt;
    const auto outputs = root.find("outputs");
    if (outputs == root.end() || !outputs->is_array()) return std::nullopt;
    ManifestRecord record;
    for (const auto& e : *outputs) {
        if (!e.is_object()) return std::nullopt;
        OutputEntry o;
        auto path = getName(e, "path");
        const auto size = e.find("size");
        const auto sha = e.find("sha256");
        if (!path || size == e.end() || !size->is_number_unsigned() || sha == e.end() || !sha->is_string()) {
            return std::nullopt;
        }
        o.path = hostPathOf(std::move(*path));
        o.size = size->get<std::uint64_t>();
        o.sha256 = sha->get<std::string>();
        record.outputs.push_back(std::move(o));
    }
    const auto version = root.find("version");
    const auto image = root.find("image");
    if (version == root.end() || !version->is_string() || image == root.end() || !image->is_object()) return record;
    const auto sha = image->find("sha256");
    if (sha == image->end() || !sha->is_string()) return record;
    record.run = RecordedRun{version->get<std::string>(), sha->get<std::string>()};
    return record;
}

}  // namespace msxrip
