// Reading an earlier manifest.json: texts at the edges of JSON and of the
// manifest's keys, each with what the reader must make of it, and the
// library's tree-based reader agreeing on every one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "manifest.hpp"

namespace {

using namespace std::string_literals;
using msxrip::RecordedRun;

// What a row expects of one entry in the record's outputs. The tests compare it member by member
// rather than as a whole, so a failure tells which member of which entry differs.
struct Listed {
    // The path as decoded bytes, not as it stands in the JSON. It may hold zeros and bytes that
    // are no UTF-8: path_hex "ff00" is expected as the two bytes FF 00, written with the s suffix
    // so that the literal does not end at its zero.
    std::string path;
    // Covers the full unsigned range: 0 and 18446744073709551615 are both read exactly, while one
    // more than the latter refuses the text.
    std::uint64_t size;
    // Compared as plain text. The accepted rows use values such as "s", so a reader that began to
    // insist on 64 hex digits would fail them.
    std::string sha256;
};

// One row of the table that both table tests run through. For a refused text only `name`, `text`
// and `accepted` count, as the loop moves on before it looks at the rest.
struct Case {
    // Shown through SCOPED_TRACE when a check fails. The rows share one test, so this is the only
    // thing that tells which of them it was.
    const char* name;
    // A std::string because some rows hold zero bytes inside the text. Such a row needs the s
    // suffix on its literal: without it the text would be cut at the zero, and RawZeroInString
    // would still be refused, but only for being unclosed.
    std::string text;
    bool accepted;
    // In the order of the text, since entries are compared by index. An accepted text may list
    // nothing, which differs from a refusal: the record is there and its outputs are empty.
    std::vector<Listed> outputs;         // where accepted
    // Empty when the text is accepted but names no full run. A run needs both a version and an
    // image sha256 that are strings; lacking either drops the run and not the outputs. The default
    // lets rows without a run leave it out.
    std::optional<RecordedRun> run = {};  // where accepted
};

}  // namespace

namespace msxrip {
// For readable failures of the run's check.
bool operator==(const RecordedRun& a, const RecordedRun& b) {
    // Being in the namespace of RecordedRun, this is found by argument-dependent lookup when
    // std::optional and the gtest macros compare runs. A member added to RecordedRun has to be
    // added here too, or the tests would pass over a difference in it.
    return a.version == b.version && a.imageSha256 == b.imageSha256;
}
}  // namespace msxrip

namespace {

// Stops right after the colon, so a row supplies the value of "outputs" and the closing brace
// itself: kHead + "[]}" is the shortest manifest that is accepted. Rows with a second "outputs"
// key go on from here as well.
const std::string kHead = R"({"format":"msxrip manifest 1","outputs":)";

// A manifest of one output whose members are `members`, then `rest`
// (more members of the top object, each after a comma).
std::string one(const std::string& members, const std::string& rest = "") {
    // Pastes the pieces together without escaping or checking them, so that broken members reach
    // the reader unchanged. one(a) ends in [{"path":"a","size":1,"sha256":"s"}]}, and `rest` lands
    // between the last ] and }.
    return kHead + "[{" + members + "}]" + rest + "}";
}

// Raw literals leave escapes for the reader to decode, while ordinary ones put the bytes
// themselves into the text: R"(\t)" is an accepted escape, "\t" inside a JSON string a refused raw
// tab. In EscapesInPath the pair d83d, de00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
// is F0 9F 98 80 in UTF-8. In a new row, mind that a C++ \x escape swallows every hex digit after
// it.
std::vector<Case> cases() {
    // A valid output, expected back as {"a", 1, "s"}. Rows about other parts of the text build on
    // it, so that a refusal can only come from what they add.
    const std::string a = R"("path":"a","size":1,"sha256":"s")";
    // The number rows turn on the range of a double, about 1.8e308. A 1 with 400 zeros is past it
    // and refuses the text even under an unknown key; a 1 with 30 zeros is past 64 bits but still
    // finite, so it passes. 1e-400 is merely too small and passes too.
    return {
        {"EmptyOutputs", kHead + "[]}", true, {}},
        {"OneOutput", one(a), true, {{"a", 1, "s"}}},
        {"OutputsInTheirOrder", kHead + R"([{"path":"b","size":2,"sha256":"t"},{"path":"a","size":1,"sha256":"s"}]})",
         true, {{"b", 2, "t"}, {"a", 1, "s"}}},
        {"RunOfVersionAndImage", one(a, R"(,"version":"1.2","image":{"name":"x","sha256":"ab"})"), true,
         {{"a", 1, "s"}}, RecordedRun{"1.2", "ab"}},
        {"NoRunWithoutVersion", one(a, R"(,"image":{"sha256":"ab"})"), true, {{"a", 1, "s"}}},
        {"NoRunWhenVersionIsNoString", one(a, R"(,"version":1,"image":{"sha256":"ab"})"), true, {{"a", 1, "s"}}},
        {"NoRunWhenImageIsNoObject", one(a, R"(,"version":"1","image":["ab"])"), true, {{"a", 1, "s"}}},
        {"NoRunWhenImageShaIsNoString", one(a, R"(,"version":"1","image":{"sha256":null})"), true, {{"a", 1, "s"}}},
        // A key given twice: the later value stands, as in the library's
        // tree, whatever the earlier was.
        {"LaterFormatStands", R"({"format":"other","format":"msxrip manifest 1","outputs":[]})", true, {}},
        {"LaterFormatRefuses", R"({"format":"msxrip manifest 1","format":"other","outputs":[]})", false, {}},
        {"LaterOutputsReplace", kHead + R"([1],"outputs":[{"path":"b","size":2,"sha256":"t"}]})", true,
         {{"b", 2, "t"}}},
        {"LaterOutputsRefuse", kHead + R"([{"path":"b","size":2,"sha256":"t"}],"outputs":{}})", false, {}},
        {"LaterOutputsEmpty", kHead + R"([{"path":"b","size":2,"sha256":"t"}],"outputs":[]})", true, {}},
        {"LaterMembersStand", one(R"("path":"a","path":"b","size":"x","size":2,"sha256":1,"sha256":"t")"), true,
         {{"b", 2, "t"}}},
        {"LaterSizeRefuses", one(R"("path":"a","size":2,"size":-2,"sha256":"t")"), false, {}},
        {"LaterImageStands", one(a, R"(,"version":"1","image":{"sha256":"ab"},"image":{"sha256":"cd","sha256":"ef"})"),
         true, {{"a", 1, "s"}}, RecordedRun{"1", "ef"}},
        {"LaterImageWithoutSha", one(a, R"(,"version":"1","image":{"sha256":"ab"},"image":{})"), true,
         {{"a", 1, "s"}}},
        {"LaterVersionStands", one(a, R"(,"version":"1","version":"2","image":{"sha256":"ab"})"), true,
         {{"a", 1, "s"}}, RecordedRun{"2", "ab"}},
        // Where the path comes from.
        {"HexPathBeforeText", one(R"("path":"a","path_hex":"ff00","size":1,"sha256":"s")"), true,
         {{"\xff\0"s, 1, "s"}}},
        {"HexPathOfNoStringRefuses", one(R"("path":"a","path_hex":5,"size":1,"sha256":"s")"), false, {}},
        {"OddHexRefuses", one(R"("path":"a","path_hex":"6","size":1,"sha256":"s")"), false, {}},
        {"PathOfNoStringRefuses", one(R"("path":["a"],"size":1,"sha256":"s")"), false, {}},
        {"NoPathRefuses", one(R"("size":1,"sha256":"s")"), false, {}},
        {"NoShaRefuses", one(R"("path":"a","size":1)"), false, {}},
        {"NoSizeRefuses", one(R"("path":"a","sha256":"s")"), false, {}},
        {"OutputOfNoObjectRefuses", kHead + R"([{"path":"a","size":1,"sha256":"s"},3]})", false, {}},
        {"UnknownMembersPassed", one(a + R"(,"program":{"x":[1,{"y":null}]},"z":[])", R"(,"runs":[{"args":[]}])"), true,
         {{"a", 1, "s"}}},
        // Keys and strings by their text: escapes read.
        {"EscapedKey", R"({"form\u0061t":"msxrip manifest 1","outputs":[]})", true, {}},
        {"KeyWithZeroIsAnother", one(R"("path\u0000":"a","size":1,"sha256":"s")"), false, {}},
        {"EscapesInPath", one(R"("path":"a\u00e9\ud83d\ude00\n\t\/\\\"\b\f\r\u0000","size":1,"sha256":"s")"), true,
         {{"a\xc3\xa9\xf0\x9f\x98\x80\n\t/\\\"\b\f\r\0"s, 1, "s"}}},
        {"UpperCaseHexEscape", one(R"("path":"\u00C9","size":1,"sha256":"s")"), true, {{"\xc3\x89", 1, "s"}}},
        {"LoneHighSurrogate", one(R"("path":"\ud800","size":1,"sha256":"s")"), false, {}},
        {"HighSurrogateThenNoLow", one(R"("path":"\ud800\u0041","size":1,"sha256":"s")"), false, {}},
        {"LoneLowSurrogate", one(R"("path":"\udc00","size":1,"sha256":"s")"), false, {}},
        {"ShortEscape", one(R"("path":"\u12","size":1,"sha256":"s")"), false, {}},
        {"UnknownEscape", one(R"("path":"\x41","size":1,"sha256":"s")"), false, {}},
        // UTF-8 as it must be, in any string.
        {"FourByteUtf8", one("\"path\":\"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\",\"size\":1,\"sha256\":\"s\""), true,
         {{"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", 1, "s"}}},
        {"DelAsItIs", one("\"path\":\"\x7f\",\"size\":1,\"sha256\":\"s\""), true, {{"\x7f", 1, "s"}}},
        {"BadContinuation", one("\"path\":\"\xc3\x28\",\"size\":1,\"sha256\":\"s\""), false, {}},
        {"OverlongTwoBytes", one("\"path\":\"\xc0\xaf\",\"size\":1,\"sha256\":\"s\""), false, {}},
        {"OverlongThreeBytes", one("\"path\":\"\xe0\x9f\xbf\",\"size\":1,\"sha256\":\"s\""), false, {}},
        {"EncodedSurrogate", one("\"path\":\"\xed\xa0\x80\",\"size\":1,\"sha256\":\"s\""), false, {}},
        {"PastU10FFFF", one("\"path\":\"\xf4\x90\x80\x80\",\"size\":1,\"sha256\":\"s\""), false, {}},
        {"CutShortAtTheEnd", kHead + "[{\"path\":\"\xe2\x82", false, {}},
        {"BadUtf8InAnUnknownMember", one(a, ",\"note\":\"\xff\""), false, {}},
        {"BadUtf8InAKey", one(a, ",\"\xfe\":1"), false, {}},
        {"RawTabInString", one("\"path\":\"a\tb\",\"size\":1,\"sha256\":\"s\""), false, {}},
        {"RawZeroInString", one("\"path\":\"a\0b\",\"size\":1,\"sha256\":\"s\""s), false, {}},
        // Sizes: unsigned 64-bit integers alone.
        {"SizeZero", one(R"("path":"a","size":0,"sha256":"s")"), true, {{"a", 0, "s"}}},
        {"SizeLargest", one(R"("path":"a","size":18446744073709551615,"sha256":"s")"), true,
         {{"a", 18446744073709551615u, "s"}}},
        {"SizePastLargest", one(R"("path":"a","size":18446744073709551616,"sha256":"s")"), false, {}},
        {"SizeMinusZero", one(R"("path":"a","size":-0,"sha256":"s")"), false, {}},
        {"SizeWithFraction", one(R"("path":"a","size":1.0,"sha256":"s")"), false, {}},
        {"SizeWithExponent", one(R"("path":"a","size":1e2,"sha256":"s")"), false, {}},
        {"SizeWithCapitalExponent", one(R"("path":"a","size":1E+2,"sha256":"s")"), false, {}},
        {"SizeOfString", one(R"("path":"a","size":"1","sha256":"s")"), false, {}},
        {"SizeOfTrue", one(R"("path":"a","size":true,"sha256":"s")"), false, {}},
        {"SizeLeadingZero", one(R"("path":"a","size":01,"sha256":"s")"), false, {}},
        {"SizeAfterSpaces", one("\"path\":\"a\",\"size\" : \t5 ,\"sha256\":\"s\""), true, {{"a", 5, "s"}}},
        // Numbers anywhere: a double out of range refuses the whole text.
        {"FiniteNumbers", one(a, R"(,"n":[0,-0,-1,1.5,-2.5e-3,1e308,-9223372036854775809,1e-400])"), true,
         {{"a", 1, "s"}}},
        {"ExponentTooLarge", one(a, R"(,"n":1e400)"), false, {}},
        {"NegativeExponentTooLarge", one(a, R"(,"n":-1.5e309)"), false, {}},
        {"IntegerPastEveryDouble", one(a, ",\"n\":1" + std::string(400, '0')), false, {}},
        {"IntegerPastUnsignedStillFinite", one(a, ",\"n\":1" + std::string(30, '0')), true, {{"a", 1, "s"}}},
        {"NegativePastEveryDouble", one(a, ",\"n\":-1" + std::string(400, '0')), false, {}},
        {"FractionWithoutDigits", one(a, R"(,"n":1.)"), false, {}},
        {"ExponentWithoutDigits", one(a, R"(,"n":1e+)"), false, {}},
        {"MinusAlone", one(a, R"(,"n":-)"), false, {}},
        {"PlusSign", one(a, R"(,"n":+1)"), false, {}},
        {"LeadingPoint", one(a, R"(,"n":.5)"), false, {}},
        // The text around the value.
        {"ByteOrderMark", "\xef\xbb\xbf" + kHead + "[]}", true, {}},
        {"ByteOrderMarkCutShort", "\xef\xbb" + kHead + "[]}", false, {}},
        {"ByteOrderMarkAfterSpace", " \xef\xbb\xbf" + kHead + "[]}", false, {}},
        {"ByteOrderMarkTwice", "\xef\xbb\xbf\xef\xbb\xbf" + kHead + "[]}", false, {}},
        {"WhiteSpaceEverywhere", " \t\r\n{ \"format\" \n:\r\"msxrip manifest 1\"\t, \"outputs\" : [ { \"path\" : "
                                 "\"a\" , \"size\" : 1 , \"sha256\" : \"s\" } ] , \"x\" : [ ] } \n\t\r ",
         true, {{"a", 1, "s"}}},
        {"FormFeedIsNoWhiteSpace", "\f" + kHead + "[]}", false, {}},
        {"TrailingBytes", kHead + "[]}x", false, {}},
        {"TrailingValue", kHead + "[]}{}", false, {}},
        // A zero byte after the value ends the text, as it ends a C string.
        {"TrailingZero", kHead + "[]}\0"s, true, {}},
        {"ZeroEndsTheText", kHead + "[]} \0{]x\xff"s, true, {}},
        {"ZeroBeforeTheValueEnds", kHead + "[]\0}"s, false, {}},
        {"ZeroBetweenTokens", "{\0"s + kHead.substr(1) + "[]}", false, {}},
        {"Empty", "", false, {}},
        {"OnlySpace", " ", false, {}},
        {"ArrayAtTheTop", "[]", false, {}},
        {"StringAtTheTop", "\"msxrip manifest 1\"", false, {}},
        // The grammar.
        {"Literals", one(a, R"(,"t":true,"f":false,"n":null)"), true, {{"a", 1, "s"}}},
        {"LiteralCutShort", one(a, R"(,"t":tru)"), false, {}},
        {"LiteralMisspelt", one(a, R"(,"t":nul1)"), false, {}},
        {"CommaBeforeObjectEnd", one(a, ",\"x\":{\"y\":1,}"), false, {}},
        {"CommaBeforeArrayEnd", one(a, ",\"x\":[1,]"), false, {}},
        {"CommaAlone", one(a, ",\"x\":[,]"), false, {}},
        {"EmptyNested", one(a, ",\"x\":[{},[],[{}]]"), true, {{"a", 1, "s"}}},
        {"MissingColon", one(a, ",\"x\" 1"), false, {}},
        {"KeyOfNoString", one(a, ",1:2"), false, {}},
        {"MissingComma", one(a, ",\"x\":[1 2]"), false, {}},
        {"WrongBracket", one(a, ",\"x\":[1}"), false, {}},
        {"UnclosedTop", kHead + "[]", false, {}},
        {"DeepUnknownMember", one(a, ",\"x\":" + std::string(5000, '[') + std::string(5000, ']')), true,
         {{"a", 1, "s"}}},
        {"DeepUnclosed", one(a, ",\"x\":" + std::string(5000, '[') + std::string(4999, ']')), false, {}},
        {"NotOurFormat", R"({"format":"msxrip manifest 2","outputs":[]})", false, {}},
        {"NoFormat", R"({"outputs":[]})", false, {}},
        {"NoOutputsKey", R"({"format":"msxrip manifest 1"})", false, {}},
    };
}

// Puts each text through readManifest, listedOutputs and recordedRun, which must agree on whether
// it is a manifest. Of listedOutputs only that answer is checked, not the entries it gives.
TEST(ManifestReader, TrickyTexts) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto record = msxrip::readManifest(c.text);
        // A mismatch here ends the whole test, leaving later rows unrun. Past this line an empty
        // record means a row that was meant to be refused.
        ASSERT_EQ(record.has_value(), c.accepted);
        EXPECT_EQ(msxrip::listedOutputs(c.text).has_value(), c.accepted);
        if (!record) {
            // A refused text must not yield a run either.
            EXPECT_FALSE(msxrip::recordedRun(c.text));
            continue;
        }
        // Has to stop the test on a mismatch, because the loop indexes both lists up to the
        // expected count.
        ASSERT_EQ(record->outputs.size(), c.outputs.size());
        for (std::size_t k = 0; k < c.outputs.size(); ++k) {
            EXPECT_EQ(record->outputs[k].path, c.outputs[k].path) << k;
            EXPECT_EQ(record->outputs[k].size, c.outputs[k].size) << k;
            EXPECT_EQ(record->outputs[k].sha256, c.outputs[k].sha256) << k;
        }
        // Two empty optionals compare equal and an empty one never equals a run, so this also
        // checks that no run is reported where the row gives none.
        EXPECT_EQ(record->run, c.run);
        EXPECT_EQ(msxrip::recordedRun(c.text), c.run);
    }
}

// The library's tree, read as the keys say, makes the same of each.
TEST(ManifestReader, AsTheLibrarysTree) {
    // Uses only the texts of the table, not its expected values. A row whose expectation is wrong
    // while both readers agree therefore fails in TrickyTexts alone.
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto record = msxrip::readManifest(c.text);
        const auto reference = msxrip::readManifestByLibrary(c.text);
        // Once both are known to be present or absent together, testing `record` alone is enough
        // before `reference` is dereferenced.
        ASSERT_EQ(record.has_value(), reference.has_value());
        if (!record) continue;
        EXPECT_EQ(record->run, reference->run);
        ASSERT_EQ(record->outputs.size(), reference->outputs.size());
        for (std::size_t k = 0; k < reference->outputs.size(); ++k) {
            EXPECT_EQ(record->outputs[k].path, reference->outputs[k].path) << k;
            EXPECT_EQ(record->outputs[k].size, reference->outputs[k].size) << k;
            EXPECT_EQ(record->outputs[k].sha256, reference->outputs[k].sha256) << k;
        }
    }
}

// What the writer writes reads back, the run included.
TEST(ManifestReader, WrittenTextReadsBack) {
    msxrip::Manifest m;
    m.version = "9.8.7";
    m.image = {"Disk.d88", 10, "beef", "d88"};
    // The second path ends in a byte that can't occur in UTF-8, and the reader refuses such a byte
    // raw in a string. It must still come back unchanged.
    m.outputs = {{"extracted/B", 2, "22", "d88extract", "Disk.d88"}, {"notes/\xff", 1, "11", "", ""}};
    // Not part of what is compared below: the reader has to step over it, as over the unknown
    // members in the table.
    m.runs = {{"d88extract", ".", {"Disk.d88"}, 0, {"warning: x"}}};
    const auto record = msxrip::readManifest(msxrip::manifestText(m));
    ASSERT_TRUE(record);
    // Guards the fixed indexes 0 and 1 below.
    ASSERT_EQ(record->outputs.size(), 2u);
    EXPECT_EQ(record->outputs[0].path, "extracted/B");
    EXPECT_EQ(record->outputs[1].path, "notes/\xff");
    EXPECT_EQ(record->outputs[1].size, 1u);
    EXPECT_EQ(record->outputs[1].sha256, "11");
    // "beef" from the image above comes back as the run's image hash. The extra parentheses are
    // needed because the preprocessor would otherwise split the macro's arguments at the comma
    // inside the braces.
    EXPECT_EQ(record->run, (RecordedRun{"9.8.7", "beef"}));
}

}  // namespace
