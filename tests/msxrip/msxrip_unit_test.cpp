// msxrip's own pieces: SHA-256 against the published FIPS 180 test vectors
// (NIST's examples), the manifest's text and its reading back, and the
// SHA256SUMS lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest.hpp"
#include "names.hpp"
#include "sha256.hpp"

namespace {

struct Vector {
    std::string message;
    const char* digest;
};

// Both ways of hashing blocks: the SHA instructions where the processor
// has them, and the portable code, which every host can run.
class Sha256Both : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { msxrip::Sha256::preferPortable(GetParam()); }
    void TearDown() override { msxrip::Sha256::preferPortable(false); }
};

TEST_P(Sha256Both, PublishedVectors) {
    const Vector vectors[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& v : vectors) EXPECT_EQ(msxrip::sha256Hex(v.message), v.digest) << v.message.size() << " bytes";
}

// Pieces of every size give the digest of the whole, across the 55/56/64
// byte edges of the padding.
TEST_P(Sha256Both, PiecesGiveTheWhole) {
    std::string message;
    for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7 + 3);
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
        const std::string whole = message.substr(0, length);
        for (std::size_t piece : {1u, 3u, 64u, 100u}) {
            msxrip::Sha256 h;
            for (std::size_t at = 0; at < length; at += piece) h.update(whole.data() + at, std::min(piece, length - at));
            EXPECT_EQ(h.hex(), msxrip::sha256Hex(whole)) << length << " in pieces of " << piece;
        }
    }
    // One published edge: 64 bytes of 'a' (a whole block, padding alone in the next).
    EXPECT_EQ(msxrip::sha256Hex(std::string(64, 'a')),
              "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

INSTANTIATE_TEST_SUITE_P(Blocks, Sha256Both, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Portable" : "Fastest"; });

// The two ways agree on every length up to a few blocks, padding included.
TEST(Sha256, PortableAndFastestAgree) {
    std::string message;
    for (int i = 0; i < 200; ++i) message += static_cast<char>(i * 13 + 5);
    for (std::size_t length = 0; length <= message.size(); ++length) {
        msxrip::Sha256::preferPortable(true);
        const std::string portable = msxrip::sha256Hex(message.substr(0, length));
        msxrip::Sha256::preferPortable(false);
        EXPECT_EQ(msxrip::sha256Hex(message.substr(0, length)), portable) << length;
    }
}

// Two files d88extract makes, as this host names them: of the entry bytes
// "X\x81Z" (no UTF-8) and of C3 A9 (UTF-8 for "é" as they stand). Where
// names are text they carry the names' text, X♥Z and ﾃｩ; the manifest
// records the entry's bytes on every host.
#if defined(_WIN32)
const std::string kOddFile = "X\xE2\x99\xA5Z";
const std::string kUtf8File = "\xEF\xBE\x83\xEF\xBD\xA9";
#else
const std::string kOddFile("X\x81Z", 3);
const std::string kUtf8File = "\xc3\xa9";
#endif

msxrip::Manifest sampleManifest() {
    msxrip::Manifest m;
    m.version = "9.8.7";
    m.image = {std::string("Disk\xe9.d88"), 10, "aa", "d88"};
    m.outputs = {{"extracted/Z", 2, "bb", "d88extract", std::string("Disk\xe9.d88")},
                 {"cut/" + kOddFile + "/00.BGM", 3, "cc", "markrip", "extracted/" + kOddFile},
                 {"cut/" + kUtf8File + "/00.BGM", 4, "dd", "tunerip", "extracted/" + kUtf8File}};
    m.runs = {{"d88extract", "extracted", {"Disk\xe9.d88"}, 0, {"warning: Z: only 1 of 512 bytes found, the rest is zero"}}};
    return m;
}

// Sorted by path, valid JSON (odd bytes as U+FFFD), exact bytes in *_hex
// only where a name is not UTF-8.
TEST(Manifest, TextSortedAndExact) {
    const std::string text = msxrip::manifestText(sampleManifest());
    const auto root = nlohmann::json::parse(text);
    EXPECT_EQ(root["format"], "msxrip manifest 1");
    EXPECT_EQ(root["version"], "9.8.7");
    EXPECT_EQ(root["image"]["name"], "Disk\xef\xbf\xbd.d88");
    EXPECT_EQ(root["image"]["name_hex"], "4469736be92e643838");
    ASSERT_EQ(root["outputs"].size(), 3u);
    EXPECT_EQ(root["outputs"][0]["path"], "cut/X\xef\xbf\xbdZ/00.BGM");
    EXPECT_EQ(root["outputs"][0]["path_hex"], msxrip::hexOf("cut/X\x81Z/00.BGM"));
    EXPECT_EQ(root["outputs"][0]["source_hex"], msxrip::hexOf("extracted/X\x81Z"));
    EXPECT_EQ(root["outputs"][1]["path"], "cut/\xc3\xa9/00.BGM");  // UTF-8 as it is
    EXPECT_EQ(root["outputs"][1]["source"], "extracted/\xc3\xa9");
    EXPECT_FALSE(root["outputs"][1].contains("path_hex"));
    EXPECT_EQ(root["outputs"][2]["path"], "extracted/Z");
    EXPECT_EQ(root["runs"][0]["warnings"][0], "warning: Z: only 1 of 512 bytes found, the rest is zero");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text, msxrip::manifestText(sampleManifest()));  // no time stamp, nothing that varies
}

// The hand-written text is byte for byte the JSON library's dump of the
// same document, for every kind of string and shape a manifest can hold.
struct ManifestShape {
    const char* name;
    msxrip::Manifest manifest;
};

std::vector<ManifestShape> manifestShapes() {
    std::vector<ManifestShape> shapes;
    shapes.push_back({"TheSample", sampleManifest()});
    msxrip::Manifest empty;
    empty.version = "1";
    shapes.push_back({"NoOutputsNoRuns", empty});
    msxrip::Manifest noArgs = sampleManifest();
    noArgs.runs = {{"bgmsediv", "bgmse", {}, 1, {}}, {"dsk2d88", ".", {"a", "b"}, 127, {"w1", "w2"}}};
    shapes.push_back({"EmptyArgsAndWarnings", noArgs});
    msxrip::Manifest odd = sampleManifest();
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    controls += "\"\\/\x7f";
    odd.image.name = controls;
    odd.outputs = {
        {controls, 0, "ee", "d88extract", "\xed\xa0\x80 surrogate"},
        {"overlong \xc0\xaf and \xe0\x80\xaf", 18446744073709551615ull, "ff", "tunerip", "past \xf4\x90\x80\x80"},
        {"cut short \xe3\x81", 1, "11", "markrip", "lone \x80\x80 continuations"},
        {"\xf0\x9f\x8e\xb5 music", 2, "22", "msxrip", "\xc2\x9b csi"},
        {"mixed \xe9\xc3\xa9\xff", 3, "33", "unknown", ""},
    };
    odd.runs = {{"d88extract", "extracted", {controls, "\xff\xfe"}, 255, {"warning: \x1b[2J\r", "\xc3"}}};
    shapes.push_back({"ControlsAndOddBytes", odd});
    // Files named by the text of their entries' bytes where names are text:
    // the manifest records those bytes, not UTF-8 then.
    msxrip::Manifest text = sampleManifest();
    const std::string katakana = msxrip::extractedName("\xB1\xB2.BGM");
    const std::string heart = msxrip::extractedName("X\x81Z");
    text.outputs = {{"extracted/" + katakana, 5, "55", "d88extract", "Disk.d88"},
                    {"cut/" + heart + "/00.BGM", 6, "66", "tunerip", "extracted/" + heart}};
    text.runs = {{"tunerip", ".", {"extracted/" + heart, "cut/" + heart + "/"}, 0, {}}};
    shapes.push_back({"EntryNamesOfTextFiles", text});
    return shapes;
}

TEST(Manifest, SameBytesAsTheLibrarysDump) {
    for (const auto& shape : manifestShapes()) {
        SCOPED_TRACE(shape.name);
        EXPECT_EQ(msxrip::manifestText(shape.manifest), msxrip::manifestTextByLibrary(shape.manifest));
    }
}

// One string in every place a manifest holds one: a name with its _hex
// beside it (the image's, each output's path and source), a plain string
// (version, kind, sha256, program, folder) and an element of an array (args,
// warnings).
msxrip::Manifest everywhere(const std::string& s) {
    msxrip::Manifest m;
    m.version = s;
    m.image = {s, 1, s, s};
    m.outputs = {{s, 2, s, s, s}, {"extracted/" + s, 3, "aa", "d88extract", s}};
    m.runs = {{s, s, {s, "a"}, 0, {s}}};
    return m;
}

struct StringCase {
    const char* name;
    std::string bytes;
};

// Each kind of byte sequence the writer escapes, copies or replaces, and
// the names a game disk gives.
std::vector<StringCase> stringCases() {
    using S = std::string;
    return {
        {"Empty", ""},
        {"PlainAscii", "GAME.BAS"},
        {"QuoteAndBackslash", "a\"b\\c\"\\"},
        {"NamedControls", "\b\f\n\r\t"},
        {"OtherControls", S("\x00\x01\x1b\x1f", 4)},
        {"Del", "\x7f"},
        {"SlashKept", "a/b"},
        {"TwoBytesLowest", "\xc2\x80"},
        {"TwoBytesHighest", "\xdf\xbf"},
        {"ThreeBytesLowest", "\xe0\xa0\x80"},
        {"ThreeBytesBeforeSurrogates", "\xed\x9f\xbf"},
        {"ThreeBytesAfterSurrogates", "\xee\x80\x80"},
        {"ThreeBytesHighest", "\xef\xbf\xbf"},
        {"FourBytesLowest", "\xf0\x90\x80\x80"},
        {"FourBytesHighest", "\xf4\x8f\xbf\xbf"},
        {"Emoji", "\xf0\x9f\x8e\xb5 music"},
        {"HighSurrogateEncoded", "\xed\xa0\x80"},
        {"LowSurrogateEncoded", "\xed\xbf\xbf"},
        {"OverlongSlash", "\xc0\xaf"},
        {"OverlongC1", "\xc1\xbf"},
        {"OverlongThreeBytes", "\xe0\x80\xaf"},
        {"OverlongFourBytes", "\xf0\x80\x80\xaf"},
        {"PastTheLastCodePoint", "\xf4\x90\x80\x80"},
        {"LeadsF5ToFF", "\xf5\xf8\xfc\xfe\xff"},
        {"LoneContinuations", "\x80\xbf\x80"},
        {"TwoBytesCutByTheEnd", "a\xc3"},
        {"ThreeBytesCutByTheEnd", "a\xe3\x81"},
        {"FourBytesCutByTheEnd", "a\xf0\x9f\x8e"},
        {"CutByAscii", "\xe3\x81z"},
        {"CutByAQuote", "\xe3\"x"},
        {"CutByAControl", S("\xf0\x9f\x00z", 4)},
        {"CutByAnotherLead", "\xe3\xc3\xa9"},
        {"CutByAnOddLead", "\xe3\x81\xff\x80"},
        {"Latin1", "Disk\xe9.d88"},
        {"ShiftJisKatakana", "\xb1\xb2\xb3.BGM"},
        {"ShiftJisKanji", "\x83\x51\x81\x5b\x83\x80.BIN"},
        {"MsxGraphics", "X\x81Z \x01\x41"},
        {"Mixed", "mixed \xe9\xc3\xa9\xff\"\\\x7f\x1f"},
    };
}

class ManifestString : public testing::TestWithParam<StringCase> {};

TEST_P(ManifestString, SameBytesAsTheLibrarysDump) {
    const msxrip::Manifest m = everywhere(GetParam().bytes);
    EXPECT_EQ(msxrip::manifestText(m), msxrip::manifestTextByLibrary(m));
}

INSTANTIATE_TEST_SUITE_P(Strings, ManifestString, testing::ValuesIn(stringCases()),
                         [](const testing::TestParamInfo<StringCase>& p) { return std::string(p.param.name); });

// Every byte alone and every two bytes after a letter, and every lead with
// each byte that may or may not come after it, twice over (at the end and
// before another byte): one output's path each, the library's dump of the
// same the reference.
TEST(Manifest, EveryShortSequenceAsTheLibraryDumps) {
    std::vector<std::string> all;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) all.push_back({'x', static_cast<char>(a), static_cast<char>(b)});
    }
    for (int lead = 0xC0; lead < 0x100; ++lead) {
        for (int second = 0x70; second < 0xD0; ++second) {
            for (const int third : {0x41, 0x7f, 0x80, 0xbf, 0xc0}) {
                all.push_back({static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)});
                all.push_back({static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third), '\x80'});
                all.push_back({static_cast<char>(lead), static_cast<char>(second), '\x80', static_cast<char>(third)});
            }
        }
    }
    // A few hundred a manifest, so that a difference names its bytes.
    constexpr std::size_t kEach = 512;
    for (std::size_t from = 0; from < all.size(); from += kEach) {
        msxrip::Manifest m;
        m.version = "1";
        for (std::size_t k = from; k < std::min(all.size(), from + kEach); ++k) {
            m.outputs.push_back({all[k], k, "aa", "d88extract", all[k]});
        }
        const std::string mine = msxrip::manifestText(m), reference = msxrip::manifestTextByLibrary(m);
        if (mine != reference) {
            const auto at = std::mismatch(mine.begin(), mine.end(), reference.begin(), reference.end()).first;
            const std::size_t line = static_cast<std::size_t>(std::count(mine.begin(), at, '\n'));
            ADD_FAILURE() << "differs at line " << line << " of the manifest of outputs " << from << " on";
        }
    }
}

TEST(Manifest, ReadBackForForce) {
    const auto listed = msxrip::listedOutputs(msxrip::manifestText(sampleManifest()));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    // As the host names the files again.
    EXPECT_EQ((*listed)[0].path, "cut/" + kOddFile + "/00.BGM");
    EXPECT_EQ((*listed)[0].size, 3u);
    EXPECT_EQ((*listed)[0].sha256, "cc");
    EXPECT_EQ((*listed)[1].path, "cut/" + kUtf8File + "/00.BGM");
    EXPECT_EQ((*listed)[2].path, "extracted/Z");
}

TEST(Manifest, NotOursIsRefused) {
    for (const char* text : {"", "{", "[]", "{\"outputs\": []}", "{\"format\": \"other\", \"outputs\": []}",
                             "{\"format\": \"msxrip manifest 1\"}",
                             "{\"format\": \"msxrip manifest 1\", \"outputs\": [{\"path\": \"a\", \"size\": -1, \"sha256\": \"x\"}]}",
                             "{\"format\": \"msxrip manifest 1\", \"outputs\": [{\"path_hex\": \"zz\", \"size\": 1, \"sha256\": \"x\"}]}"}) {
        EXPECT_FALSE(msxrip::listedOutputs(text)) << text;
    }
}

TEST(Sums, FormatOfSha256sum) {
    const std::string sums = msxrip::sumsText({{"b", 0, "22", "", ""},
                                               {"a\\b\nc", 0, "11", "", ""},
                                               {"a", 0, "00", "", ""},
                                               {"c\rd", 0, "33", "", ""}});
    EXPECT_EQ(sums, "00  a\n\\11  a\\\\b\\nc\n22  b\n\\33  c\\rd\n");
}

TEST(Names, Utf8Check) {
    EXPECT_TRUE(msxrip::isUtf8("plain"));
    EXPECT_TRUE(msxrip::isUtf8("\xc3\xa9\xe3\x81\x82\xf0\x9f\x8e\xb5"));
    for (const char* odd : {"\x81", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe9t\xe9"}) {
        EXPECT_FALSE(msxrip::isUtf8(odd)) << msxrip::hexOf(odd);
    }
}

}  // namespace

namespace {

// The names of d88extract's files, for msxrip to find an entry's file and
// the entry's bytes from a file: the bytes as they are where names are
// bytes, the text of d88extract(1)'s table where they are text.
TEST(Names, ExtractedFilesAndTheirEntries) {
    struct Case {
        const char* name;
        std::string entry;
        std::string text;  // the file's name where names are text
    };
    const std::vector<Case> cases = {
        {"ASCII", "SONG.BGM", "SONG.BGM"},
        {"katakana", "\xB1\xB2.BGM", "\xEF\xBD\xB1\xEF\xBD\xB2.BGM"},
        {"a heart", "X\x81Z", "X\xE2\x99\xA5Z"},
        {"a backslash", "A\\B", "A\xEF\x9D\x9C" "B"},
    };
    for (const auto& c : cases) {
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
        const std::string file = c.text;
#else
        const std::string file = c.entry;
#endif
        EXPECT_EQ(msxrip::extractedName(c.entry), file) << c.name;
        EXPECT_EQ(msxrip::entryNameOf(file), c.entry) << c.name;
    }
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
    // Text that no entry gives: a letter no byte stands for, an overlong "/".
    EXPECT_EQ(msxrip::entryNameOf("\xC3\xA9"), std::nullopt);
    EXPECT_EQ(msxrip::entryNameOf("..\xC0\xAF"), std::nullopt);
#else
    EXPECT_EQ(msxrip::entryNameOf("\xC3\xA9"), "\xC3\xA9");
#endif
}

}  // namespace
