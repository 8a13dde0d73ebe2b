// A disk's names as text: each byte's character, read off the MSX character
// set by hand; the rule lossless over every byte value and every pair of
// bytes; never a separator; the text read back refused where no name gives
// it; and the host's own name (the bytes on POSIX hosts).
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <set>
#include <string>
#include <vector>

#include "common/diskname.hpp"

namespace {

std::string textOf(const std::string& name) {
    char out[256 * common::kTextBytesPerNameByte + 1];
    const std::size_t n = common::textOfName(name.data(), name.size(), out, sizeof out);
    EXPECT_NE(n, common::kNoName) << name;
    return n == common::kNoName ? std::string() : std::string(out, n);
}

// The name whose text this is; "<none>" when no name gives it.
std::string nameOf(const std::string& text) {
    char out[256];
    const std::size_t n = common::nameOfText(text.data(), text.size(), out, sizeof out);
    return n == common::kNoName ? std::string("<none>") : std::string(out, n);
}

std::string hex(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) h += std::string(h.empty() ? "" : " ") + digits[c >> 4] + digits[c & 15];
    return h;
}

TEST(DiskNames, EachByteReadsAsTheMsxCharacterSetHasIt) {
    struct Case {
        const char* name;
        std::uint8_t byte;
        std::string text;  // UTF-8
    };
    const std::vector<Case> cases = {
        {"a capital letter is itself", 'A', "A"},
        {"a small letter is itself: no case is folded", 'a', "a"},
        {"a digit is itself", '7', "7"},
        {"a full stop is itself", '.', "."},
        {"a blank is itself", ' ', " "},
        {"a tilde is itself", '~', "~"},
        {"a dollar sign is itself", '$', "$"},
        {"an at sign is itself", '@', "@"},
        {"zero is escaped: U+F700", 0x00, "\xEF\x9C\x80"},
        {"a control byte is escaped: U+F71F", 0x1F, "\xEF\x9C\x9F"},
        {"the slash is escaped: U+F72F", '/', "\xEF\x9C\xAF"},
        {"the backslash is escaped: U+F75C", '\\', "\xEF\x9D\x9C"},
        {"the colon is escaped: U+F73A", ':', "\xEF\x9C\xBA"},
        {"the double quote is escaped: U+F722", '"', "\xEF\x9C\xA2"},
        {"the asterisk is escaped: U+F72A", '*', "\xEF\x9C\xAA"},
        {"less-than is escaped: U+F73C", '<', "\xEF\x9C\xBC"},
        {"greater-than is escaped: U+F73E", '>', "\xEF\x9C\xBE"},
        {"the question mark is escaped: U+F73F", '?', "\xEF\x9C\xBF"},
        {"the bar is escaped: U+F77C", '|', "\xEF\x9D\xBC"},
        {"DEL is escaped: U+F77F", 0x7F, "\xEF\x9D\xBF"},
        {"80: spade", 0x80, "\xE2\x99\xA0"},          // U+2660
        {"81: heart", 0x81, "\xE2\x99\xA5"},          // U+2665
        {"82: club", 0x82, "\xE2\x99\xA3"},           // U+2663
        {"83: diamond", 0x83, "\xE2\x99\xA6"},        // U+2666
        {"84: white circle", 0x84, "\xE2\x97\x8B"},   // U+25CB
        {"85: black circle", 0x85, "\xE2\x97\x8F"},   // U+25CF
        {"86: hiragana wo", 0x86, "\xE3\x82\x92"},    // を
        {"87: small a", 0x87, "\xE3\x81\x81"},        // ぁ
        {"8F: small tsu", 0x8F, "\xE3\x81\xA3"},      // っ
        {"90 is blank: escaped", 0x90, "\xEF\x9E\x90"},
        {"91: hiragana a", 0x91, "\xE3\x81\x82"},     // あ
        {"9F: hiragana so", 0x9F, "\xE3\x81\x9D"},    // そ
        {"A0 is blank: escaped", 0xA0, "\xEF\x9E\xA0"},
        {"A1: ideographic full stop", 0xA1, "\xEF\xBD\xA1"},  // ｡
        {"A6: katakana wo", 0xA6, "\xEF\xBD\xA6"},           // ｦ
        {"B0: long vowel mark", 0xB0, "\xEF\xBD\xB0"},       // ｰ
        {"B1: katakana a", 0xB1, "\xEF\xBD\xB1"},            // ｱ
        {"C0: katakana ta", 0xC0, "\xEF\xBE\x80"},           // ﾀ
        {"C9: katakana no (not E with acute)", 0xC9, "\xEF\xBE\x89"},  // ﾉ
        {"DD: katakana n", 0xDD, "\xEF\xBE\x9D"},            // ﾝ
        {"DF: semi-voiced mark", 0xDF, "\xEF\xBE\x9F"},      // ﾟ
        {"E0: hiragana ta", 0xE0, "\xE3\x81\x9F"},           // た
        {"E9: hiragana no (not e with acute)", 0xE9, "\xE3\x81\xAE"},  // の
        {"EA: hiragana ha", 0xEA, "\xE3\x81\xAF"},           // は
        {"FD: hiragana n", 0xFD, "\xE3\x82\x93"},            // ん
        {"FE is blank: escaped", 0xFE, "\xEF\x9F\xBE"},
        {"FF is blank: escaped", 0xFF, "\xEF\x9F\xBF"},
    };
    for (const auto& c : cases) {
        const std::string name(1, static_cast<char>(c.byte));
        EXPECT_EQ(hex(textOf(name)), hex(c.text)) << c.name;
        EXPECT_EQ(hex(nameOf(c.text)), hex(name)) << c.name;
    }
}

TEST(DiskNames, WholeNamesReadCharacterByCharacter) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"ASCII stays as it is", "SONG.BGM", "SONG.BGM"},
        {"katakana", "\xB5\xDD\xB6\xDE\xB8.BGM", "\xEF\xBD\xB5\xEF\xBE\x9D\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBD\xB8.BGM"},
        {"hiragana and a suit", "\x91\x80.DAT", "\xE3\x81\x82\xE2\x99\xA0.DAT"},
        {"bytes that read as one letter in two cases in code page 1252", "\xC9T\xC9.DAT",
         "\xEF\xBE\x89T\xEF\xBE\x89.DAT"},
        {"a backslash between letters", "A\\B", "A\xEF\x9D\x9C" "B"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(textOf(c.bytes)), hex(c.text)) << c.name;
        EXPECT_EQ(hex(nameOf(c.text)), hex(c.bytes)) << c.name;
    }
}

// Every byte: a character of its own, back to that byte, and none of them
// a separator, a control or a character Windows refuses.
TEST(DiskNames, EveryByteHasItsOwnCharacter) {
    std::set<std::string> texts;
    for (int b = 0; b < 256; ++b) {
        const std::string name(1, static_cast<char>(b));
        const std::string text = textOf(name);
        EXPECT_TRUE(texts.insert(text).second) << "byte " << b << " shares its text";
        EXPECT_EQ(nameOf(text), name) << "byte " << b;
        for (unsigned char c : text) {
            EXPECT_FALSE(c < 0x20 || c == 0x7F || std::string("\"*/:<>?\\|").find(static_cast<char>(c)) !=
                                                      std::string::npos)
                << "byte " << b;
        }
        EXPECT_NE(text, "") << "byte " << b;
    }
    EXPECT_EQ(texts.size(), 256u);
}

// Every name of two bytes gives a text of its own, read back to it: with
// each byte's character its own and UTF-8 read in one way only, so does
// every name of any length.
TEST(DiskNames, EveryTwoByteNameHasItsOwnText) {
    std::set<std::string> texts;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string name{static_cast<char>(a), static_cast<char>(b)};
            const std::string text = textOf(name);
            texts.insert(text);
            ASSERT_EQ(nameOf(text), name) << a << " " << b;
        }
    }
    EXPECT_EQ(texts.size(), 65536u);
}

// Every character of the Basic Multilingual Plane, as text: it reads back
// as a name only where it is a byte's own character, and then as that one
// byte; so exactly 256 of them are names.
TEST(DiskNames, EveryCharacterReadsBackOnlyAsItsOwnByte) {
    std::size_t names = 0;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates: no character
        std::string text;
        if (c < 0x80) {
            text = std::string(1, static_cast<char>(c));
        } else if (c < 0x800) {
            text = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            text = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        }
        const std::string name = nameOf(text);
        if (name == "<none>") continue;
        ++names;
        ASSERT_EQ(name.size(), 1u) << std::hex << static_cast<unsigned long>(c);
        ASSERT_EQ(hex(textOf(name)), hex(text)) << std::hex << static_cast<unsigned long>(c);
    }
    EXPECT_EQ(names, 256u);
}

TEST(DiskNames, TextNoNameGivesIsRefused) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"an overlong slash (C0 AF)", "A\xC0\xAF" "B"},
        {"an overlong slash of three bytes", "\xE0\x80\xAF"},
        {"an overlong full stop", "\xC0\xAE"},
        {"a letter no byte stands for (e with acute)", "\xC3\xA9"},
        {"full-width katakana a: the disk's is half-width", "\xE3\x82\xA2"},
        {"the escape of a byte that has a character (U+F741 for A)", "\xEF\x9D\x81"},
        {"the escape of a katakana byte (U+F7B1)", "\xEF\x9E\xB1"},
        {"a lone continuation byte", "\x80"},
        {"a sequence cut short", "\xE3\x81"},
        {"a four-byte character", "\xF0\x9F\x8E\xB5"},
        {"a surrogate", "\xED\xA0\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(nameOf(c.text), "<none>") << c.name;
}

TEST(DiskNames, TextThatDoesNotFitIsNoName) {
    char out[8];
    // "ｱｲ" needs 6 bytes and its zero: 7 fit, 6 don't.
    EXPECT_EQ(common::textOfName("\xB1\xB2", 2, out, 7), 6u);
    EXPECT_EQ(std::string(out), "\xEF\xBD\xB1\xEF\xBD\xB2");
    EXPECT_EQ(common::textOfName("\xB1\xB2", 2, out, 6), common::kNoName);
    EXPECT_EQ(common::textOfName("AB", 2, out, 2), common::kNoName);
    EXPECT_EQ(common::textOfName("", 0, out, 0), common::kNoName);
    EXPECT_EQ(common::nameOfText("ABC", 3, out, 2), common::kNoName);
}

TEST(DiskNames, TheHostsNameForAFile) {
    char out[40];
    ASSERT_TRUE(common::hostNameOf("\xB1\x5C.BIN", out, sizeof out));
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
    EXPECT_TRUE(common::kNamesAreText);
    EXPECT_EQ(hex(out), hex("\xEF\xBD\xB1\xEF\x9D\x9C.BIN"));
#else
    EXPECT_FALSE(common::kNamesAreText);
    EXPECT_EQ(hex(out), hex("\xB1\x5C.BIN"));
#endif
    EXPECT_FALSE(common::hostNameOf("ABCDEFGH.BIN", out, 12));
    ASSERT_TRUE(common::hostNameOf("ABCDEFGH.BIN", out, 13));
    EXPECT_EQ(std::string(out), "ABCDEFGH.BIN");
}

}  // namespace
