// A name from a disk's directory as the host names its file.
//
// POSIX hosts name files by bytes: a name's bytes are the file's name, as
// they stand. Windows and the page's in-memory file system name files by
// text (UTF-16 on Windows, UTF-8 in the page), and bytes that are no text
// there are dropped, replaced or folded, so that two names could become one
// file or none. There every byte of the name stands for one character, by
// one fixed table, the same on both:
//
//   20-7E       the ASCII character itself, except the nine that Windows
//               forbids in a name: " * / : < > ? \ |
//   80-85       the MSX card suits and circles: U+2660 ♠, U+2665 ♥,
//               U+2663 ♣, U+2666 ♦, U+25CB ○, U+25CF ●
//   86-8F       MSX hiragana を ぁ ぃ ぅ ぇ ぉ ゃ ゅ ょ っ
//   91-9F       MSX hiragana あ い う え お か き く け こ さ し す せ そ
//   A1-DF       the katakana of JIS X 0201 (as Shift_JIS has them), the
//               half-width forms U+FF61 to U+FF9F: ｡ ｢ ｣ ､ ･ ｦ ... ﾝ ﾞ ﾟ
//   E0-FD       MSX hiragana た ち つ ... わ ん
//   any other   U+F700 + the byte, a private-use character that stands for
//               nothing else (00-1F, the nine above, 7F, 90, A0, FE, FF)
//
// The card suits, circles and kana are the MSX character set's own meaning
// of those bytes; the bytes it leaves blank or uses as controls have no
// character of their own, and the characters Windows refuses would not
// survive, so each of them gets its private-use escape. No two bytes share
// a character, and every character is one that neither Windows nor macOS
// folds to another (no letter case, no normal form of its own), so the map
// is lossless: nameOfText() gives every name back, and two different byte
// names never give one text. Letter case of A-Z, and a trailing full stop,
// are left as they are: they read as the disk has them, and where the host
// takes two names for one file, d88extract finds it by the file's identity.
// The text never holds a "/", a "\" or a ":", so it is never a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace common {

// Whether this host names files by text; on every other host a name's
// bytes are the file's name.
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
constexpr bool kNamesAreText = true;
#else
constexpr bool kNamesAreText = false;
#endif

// The first code point of the escapes: U+F700 + byte.
constexpr char32_t kNameEscapeBase = 0xF700;
// Each byte of a name gives at most this many bytes of UTF-8 text.
constexpr std::size_t kTextBytesPerNameByte = 3;

namespace diskname_detail {

// The MSX character set's own characters (code points, so that no source
// encoding can change them): hiragana from 86 to 9F and from E0 to FD,
// where 90 is blank (0), and the card suits and circles from 80 to 85.
constexpr char16_t kLowKana[] = {
    0x3092, 0x3041, 0x3043, 0x3045, 0x3047,  // 86-8A を ぁ ぃ ぅ ぇ
    0x3049, 0x3083, 0x3085, 0x3087, 0x3063,  // 8B-8F ぉ ゃ ゅ ょ っ
    0x0000, 0x3042, 0x3044, 0x3046, 0x3048,  // 90-94 (blank) あ い う え
    0x304A, 0x304B, 0x304D, 0x304F, 0x3051,  // 95-99 お か き く け
    0x3053, 0x3055, 0x3057, 0x3059, 0x305B,  // 9A-9E こ さ し す せ
    0x305D,                                  // 9F そ
};
constexpr char16_t kHighKana[] = {
    0x305F, 0x3061, 0x3064, 0x3066, 0x3068,  // E0-E4 た ち つ て と
    0x306A, 0x306B, 0x306C, 0x306D, 0x306E,  // E5-E9 な に ぬ ね の
    0x306F, 0x3072, 0x3075, 0x3078, 0x307B,  // EA-EE は ひ ふ へ ほ
    0x307E, 0x307F, 0x3080, 0x3081, 0x3082,  // EF-F3 ま み む め も
    0x3084, 0x3086, 0x3088, 0x3089, 0x308A,  // F4-F8 や ゆ よ ら り
    0x308B, 0x308C, 0x308D, 0x308F, 0x3093,  // F9-FD る れ ろ わ ん
};
constexpr char16_t kSymbols[] = {
    0x2660, 0x2665, 0x2663, 0x2666, 0x25CB, 0x25CF,  // 80-85 ♠ ♥ ♣ ♦ ○ ●
};

constexpr bool forbiddenOnWindows(std::uint8_t b) {
    return b == '"' || b == '*' || b == '/' || b == ':' || b == '<' || b == '>' || b == '?' || b == '\\' ||
           b == '|';
}

// The character of one byte by the table above, or 0 where the byte gets
// its escape.
constexpr char32_t meaningByTable(std::uint8_t b) {
    if (b >= 0x20 && b <= 0x7E) return forbiddenOnWindows(b) ? 0 : b;
    if (b >= 0x80 && b <= 0x85) return kSymbols[b - 0x80];
    if (b >= 0x86 && b <= 0x9F) return kLowKana[b - 0x86];
    if (b >= 0xA1 && b <= 0xDF) return static_cast<char32_t>(0xFF61u + (b - 0xA1u));
    if (b >= 0xE0 && b <= 0xFD) return kHighKana[b - 0xE0];
    return 0;
}

// The same for every byte, worked out once: a name's text is made a byte
// at a time, with one look-up each.
struct Meanings {
    char16_t of[256];
};
constexpr Meanings meanings() {
    Meanings m{};
    for (int b = 0; b < 256; ++b) m.of[b] = static_cast<char16_t>(meaningByTable(static_cast<std::uint8_t>(b)));
    return m;
}
constexpr Meanings kMeanings = meanings();

constexpr char32_t meaning(std::uint8_t b) { return kMeanings.of[b]; }

}  // namespace diskname_detail

// The character that byte `b` of a name stands for on a text host.
constexpr char32_t nameCharOf(std::uint8_t b) {
    const char32_t c = diskname_detail::meaning(b);
    return c != 0 ? c : kNameEscapeBase + char32_t{b};
}

namespace diskname_detail {

constexpr std::size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }

// Each byte's text in UTF-8, worked out once. Every character of the
// table lies below U+10000: at most three bytes.
struct Utf8 {
    std::uint8_t length;
    char bytes[kTextBytesPerNameByte];
};
struct Texts {
    Utf8 of[256];
};
constexpr Texts texts() {
    Texts t{};
    for (int b = 0; b < 256; ++b) {
        const char32_t c = nameCharOf(static_cast<std::uint8_t>(b));
        Utf8& u = t.of[b];
        u.length = static_cast<std::uint8_t>(utf8Length(c));
        if (u.length == 1) {
            u.bytes[0] = static_cast<char>(c);
        } else if (u.length == 2) {
            u.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
            u.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            u.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
            u.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            u.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return t;
}
constexpr Texts kTexts = texts();

// The hiragana the MSX set holds lie from U+3041 to U+3093; the byte of
// each, or -1 for one it lacks, read off the two tables above once, so
// that reading text back looks a character up instead of trying every
// byte.
constexpr char32_t kFirstKana = 0x3041, kLastKana = 0x3093;
struct KanaBytes {
    std::int16_t byte[kLastKana - kFirstKana + 1];
};
constexpr KanaBytes kanaBytes() {
    KanaBytes bytes{};
    for (auto& b : bytes.byte) b = -1;
    for (std::size_t k = 0; k < sizeof kLowKana / sizeof kLowKana[0]; ++k) {
        if (kLowKana[k] != 0) bytes.byte[kLowKana[k] - kFirstKana] = static_cast<std::int16_t>(0x86 + k);
    }
    for (std::size_t k = 0; k < sizeof kHighKana / sizeof kHighKana[0]; ++k) {
        bytes.byte[kHighKana[k] - kFirstKana] = static_cast<std::int16_t>(0xE0 + k);
    }
    return bytes;
}
constexpr KanaBytes kKanaBytes = kanaBytes();

// The byte whose character `c` is, or -1 when no byte has it: the inverse
// of meaning(), range by range.
constexpr int byteOf(char32_t c) {
    if (c >= kNameEscapeBase && c <= kNameEscapeBase + 0xFF) {
        const auto b = static_cast<std::uint8_t>(c - kNameEscapeBase);
        return meaning(b) == 0 ? b : -1;  // a byte with a character of its own has no escape
    }
    if (c >= 0x20 && c <= 0x7E) return forbiddenOnWindows(static_cast<std::uint8_t>(c)) ? -1 : static_cast<int>(c);
    if (c >= kFirstKana && c <= kLastKana) return kKanaBytes.byte[c - kFirstKana];
    if (c >= 0xFF61 && c <= 0xFF9F) return static_cast<int>(0xA1 + (c - 0xFF61));
    if (c >= 0x25CB && c <= 0x2666) {
        for (std::size_t k = 0; k < sizeof kSymbols / sizeof kSymbols[0]; ++k) {
            if (kSymbols[k] == c) return static_cast<int>(0x80 + k);
        }
    }
    return -1;
}

// Every byte with a character of its own is found again from it.
constexpr bool everyByteFound() {
    for (int b = 0; b < 256; ++b) {
        const char32_t c = meaning(static_cast<std::uint8_t>(b));
        if (c != 0 && byteOf(c) != b) return false;
    }
    return true;
}
static_assert(everyByteFound(), "byteOf is the inverse of meaning");

}  // namespace diskname_detail

constexpr std::size_t kNoName = static_cast<std::size_t>(-1);

// The UTF-8 text of name bytes [bytes, bytes + count) into `out`, which
// holds `capacity` bytes, zero-terminated. Returns the text's length, or
// kNoName when it does not fit (count * kTextBytesPerNameByte + 1 always
// does).
inline std::size_t textOfName(const char* bytes, std::size_t count, char* out, std::size_t capacity) {
    if (capacity == 0) return kNoName;
    // k < capacity throughout: there is always room for the zero.
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const diskname_detail::Utf8& text = diskname_detail::kTexts.of[static_cast<std::uint8_t>(bytes[i])];
        if (capacity - k <= text.length) return kNoName;
        out[k] = text.bytes[0];
        if (text.length > 1) {
            out[k + 1] = text.bytes[1];
            if (text.length > 2) out[k + 2] = text.bytes[2];
        }
        k += text.length;
    }
    out[k] = '\0';
    return k;
}

// The name bytes whose text is [text, text + count), into `out` (holding
// `capacity` bytes; a name is never longer than its text). Returns the
// name's length, or kNoName for text that no name gives (an overlong or
// broken UTF-8 form, a character of no byte) or that does not fit: the
// text of a name and back is the name itself, and nothing else comes back.
inline std::size_t nameOfText(const char* text, std::size_t count, char* out, std::size_t capacity) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < count;) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
        if (length == 0 || count - i < length) return kNoName;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
        for (std::size_t m = 1; m < length; ++m) {
            const auto next = static_cast<std::uint8_t>(text[i + m]);
            if ((next & 0xC0) != 0x80) return kNoName;
            c = c << 6 | (next & 0x3Fu);
        }
        const int b = diskname_detail::byteOf(c);
        if (b < 0 || diskname_detail::utf8Length(c) != length || k >= capacity) return kNoName;
        out[k++] = static_cast<char>(static_cast<std::uint8_t>(b));
        i += length;
    }
    return k;
}

// The host's name for the zero-terminated name `bytes`, into `out`
// (`capacity` bytes, zero-terminated): the text above on a text host, the
// bytes themselves elsewhere. False when it does not fit.
inline bool hostNameOf(const char* bytes, char* out, std::size_t capacity) {
    const std::size_t count = std::strlen(bytes);
    if (kNamesAreText) return textOfName(bytes, count, out, capacity) != kNoName;
    if (capacity <= count) return false;
    std::memcpy(out, bytes, count + 1);
    return true;
}

}  // namespace common
