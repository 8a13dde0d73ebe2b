// The pieces of one image's run that need no program: the rule for a
// program's warning lines, who made each file of a results folder, the
// order its listings come in, and what an image holds against what came
// out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "contents.hpp"
#include "d88build.hpp"
#include "image_records.hpp"
#include "image_run.hpp"
#include "say.hpp"
#include "testkit.hpp"

namespace {

struct WarningCase {
    const char* name;
    std::string output;
    std::vector<std::size_t> indexes;
    std::vector<std::string> lines;
};

const std::vector<WarningCase> kWarnings = {
    {"None", "TUNE.BIN      TRACK:03 SECTOR:04 SIZE:0600\n", {}, {}},
    {"Empty", "", {}, {}},
    {"CountedFromZero", "a\nwarning: one\nb\nwarning: two\n", {1, 3}, {"warning: one", "warning: two"}},
    {"FirstLine", "warning: first\n", {0}, {"warning: first"}},
    {"LastLineWithoutALineEnd", "a\nwarning: last", {1}, {"warning: last"}},
    {"CarriageReturnDropped", "warning: dos\r\nx\r\n", {0}, {"warning: dos"}},
    {"OnlyOneCarriageReturnDropped", "warning: two\r\r\n", {0}, {"warning: two\r"}},
    {"OnlyAtTheStart", "  warning: indented\nerror: warning: inside\n", {}, {}},
    {"CapitalsAreNotAWarning", "Warning: no\nWARNING: no\n", {}, {}},
    {"NeedsTheBlank", "warning:tight\nwarning: \n", {1}, {"warning: "}},
    {"EmptyLinesCount", "\n\nwarning: third\n", {2}, {"warning: third"}},
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class Warnings : public testing::TestWithParam<WarningCase> {};

TEST_P(Warnings, Lines) {
    const auto w = msxrip::warningLinesOf(GetParam().output);
    EXPECT_EQ(w.indexes, GetParam().indexes);
    EXPECT_EQ(w.lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Table, Warnings, testing::ValuesIn(kWarnings),
                         [](const testing::TestParamInfo<WarningCase>& p) { return std::string(p.param.name); });

// What msxrip prints of a name or a program's output: control bytes as
// \xHH, the line's own tab and line ends as they are.
struct ShownCase {
    const char* name;
    std::string bytes;
    std::string shown;
};

const std::vector<ShownCase> kShown = {
    {"PlainTextAsItIs", "TUNE.BIN      TRACK:03\n", "TUNE.BIN      TRACK:03\n"},
    {"ClearScreen", "A\x1b[2JB", "A\\x1b[2JB"},
    {"CursorUpAndErase", "\x1b[9A\x1b[J", "\\x1b[9A\\x1b[J"},
    {"CarriageReturnInAName", "A\rB\n", "A\\x0dB\n"},
    {"CarriageReturnAtTheEnd", "A\r", "A\\x0d"},
    {"WindowsLineEndKept", "A\r\nB", "A\r\nB"},
    {"TabAndLineEndKept", "a\tb\nc", "a\tb\nc"},
    {"NulBellBackspace", std::string("\0\a\b", 3), "\\x00\\x07\\x08"},
    {"UnitSeparator", "\x1f", "\\x1f"},
    {"Delete", "\x7f", "\\x7f"},
    {"C1ControlsInUtf8", "\xc2\x9b" "2J\xc2\x80\xc2\x9f", "\\xc2\\x9b" "2J\\xc2\\x80\\xc2\\x9f"},
    {"OtherUtf8Kept", "Disk\xc2\xa0\xc3\xa9\xe3\x81\x82", "Disk\xc2\xa0\xc3\xa9\xe3\x81\x82"},
    {"LoneHighBytesKept", "X\x81\x9b\xe9Z\xc2", "X\x81\x9b\xe9Z\xc2"},
    {"BackslashKept", "a\\x1b", "a\\x1b"},
    {"Empty", "", ""},
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class Shown : public testing::TestWithParam<ShownCase> {};

TEST_P(Shown, Bytes) { EXPECT_EQ(msxrip::say::shown(GetParam().bytes), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(Table, Shown, testing::ValuesIn(kShown),
                         [](const testing::TestParamInfo<ShownCase>& p) { return std::string(p.param.name); });

struct AttributionCase {
    const char* path;
    const char* program;
    const char* source;
};

TEST(Attribution, EveryPlaceOfTheFolder) {
    msxrip::RunFacts facts;
    facts.image = "games/Disk1.dsk";
    facts.d88Source = "image.d88";
    facts.cutters = {{"TUNE.BIN", "tunerip"}, {"MARKS.DAT", "markrip"}};
    facts.archive = "bgmse.db2";
    const std::vector<AttributionCase> cases = {
        {"image.d88", "dsk2d88", "games/Disk1.dsk"},
        {"extracted/TUNE.BIN", "d88extract", "image.d88"},
        {"extracted/bgmse.db2", "d88extract", "image.d88"},
        {"cut/TUNE.BIN/00.BGM", "tunerip", "extracted/TUNE.BIN"},
        {"cut/MARKS.DAT/00.SE", "markrip", "extracted/MARKS.DAT"},
        {"cut/OTHER/00.BGM", "unknown", "extracted/OTHER"},
        {"bgmse/BGMSE.DB2", "msxrip", "extracted/bgmse.db2"},
        {"bgmse/BGMSE_14.BIN", "bgmsediv", "bgmse/BGMSE.DB2"},
        {"stray.txt", "unknown", ""},
        {"image.d88.bak", "unknown", ""},
    };
    for (const auto& c : cases) {
        const auto by = msxrip::attribute(c.path, facts);
        EXPECT_EQ(by.program, c.program) << c.path;
        EXPECT_EQ(by.source, c.source) << c.path;
    }
}

// A folder's entries in byte order of their names, bytes unsigned, each
// with its own type: ties in the first eight bytes told by the rest.
struct OrderCase {
    const char* name;
    std::vector<std::string> given;
    std::vector<std::string> sorted;
};

const std::vector<OrderCase> kOrders = {
    {"Nothing", {}, {}},
    {"SharedFirstEightToldByTheRest", {"ABCDEFGHZ", "ABCDEFGHA", "ABCDEFGH"}, {"ABCDEFGH", "ABCDEFGHA", "ABCDEFGHZ"}},
    {"ShorterBeforeLonger", {"AB", "B", "ABC", "A"}, {"A", "AB", "ABC", "B"}},
    {"AroundEightBytes", {"123456789", "1234567", "12345678", "1234568"},
     {"1234567", "12345678", "123456789", "1234568"}},
    {"CapitalsBeforeSmall", {"b", "a", "B", "A"}, {"A", "B", "a", "b"}},
    {"HighBytesLast", {"\xc3\xa9", "a", std::string("X\x81Z", 3), "\x81Z", "Z"},
     {"X\x81Z", "Z", "a", "\x81Z", "\xc3\xa9"}},
    {"DisksAndFiles", {"D01F001.DAT", "D00F010.DAT", "D00F002.DAT", "D00F002.DA"},
     {"D00F002.DA", "D00F002.DAT", "D00F010.DAT", "D01F001.DAT"}},
};

class Order : public testing::TestWithParam<OrderCase> {};

TEST_P(Order, ByteOrderOfTheNames) {
    const OrderCase& c = GetParam();
    std::vector<msxrip::Listed> entries;
    // Every other entry a folder, so that each type is seen to go with its name.
    for (std::size_t k = 0; k < c.given.size(); ++k) entries.push_back({c.given[k], k % 2 == 0, k % 2 == 1});
    const std::vector<msxrip::Listed> sorted = msxrip::inNameOrder(entries);
    ASSERT_EQ(sorted.size(), c.sorted.size());
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        EXPECT_EQ(sorted[k].name, c.sorted[k]) << k;
        const auto was = std::find(c.given.begin(), c.given.end(), sorted[k].name) - c.given.begin();
        EXPECT_EQ(sorted[k].folder, was % 2 == 0) << sorted[k].name;
        EXPECT_EQ(sorted[k].file, was % 2 == 1) << sorted[k].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Order, testing::ValuesIn(kOrders),
                         [](const testing::TestParamInfo<OrderCase>& p) { return std::string(p.param.name); });

// Thousands of names of a few letters, high bytes among them, many alike
// in their first eight bytes: the order std::string's own comparison gives.
TEST(Order, AsTheNamesCompare) {
    const char letters[] = {'A', 'B', '.', '1', static_cast<char>(0x80), static_cast<char>(0xFF)};
    std::uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::vector<std::string> names;
    for (int k = 0; k < 5000; ++k) {
        std::string name(1 + next() % 12, 'A');
        for (char& c : name) c = letters[next() % sizeof letters];
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<msxrip::Listed> entries;
    for (std::size_t k = 0; k < names.size(); ++k) entries.push_back({names[(k * 7919) % names.size()], false, true});
    ASSERT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.size() > 8; }) > 1000, true);
    const std::vector<msxrip::Listed> sorted = msxrip::inNameOrder(entries);
    ASSERT_EQ(sorted.size(), names.size());
    for (std::size_t k = 0; k < names.size(); ++k) ASSERT_EQ(sorted[k].name, names[k]) << k;
}

using Lost = std::vector<std::pair<std::string, std::size_t>>;

// What the image lists, read from the builder's image on disk.
msxrip::ImageContents contentsOf(const testkit::Bytes& image) {
    testkit::ScratchDir dir;
    dir.write("image.d88", image);
    return msxrip::readContents(dir / "image.d88", image.size());
}

d88build::GameDisk oneFile(const std::string& name, const std::string& extension) {
    d88build::GameDisk game;
    game.addFile(1, name, extension, 30, testkit::bytesOf("contents\n"));
    return game;
}

TEST(Contents, EntriesOfEveryDisk) {
    d88build::GameDisk first = oneFile("A", "BIN");
    first.setEntry(2, d88build::directoryEntry("ZERO", "BIN", 40, 39));  // size 0: not written
    const auto contents = contentsOf(d88build::build({first.disk(), oneFile("B", "DAT").disk()}));
    ASSERT_TRUE(contents.opened);
    EXPECT_EQ(contents.disks, 2);
    EXPECT_EQ(contents.cutShortDisk, 0);
    ASSERT_EQ(contents.entries.size(), 3u);
    EXPECT_EQ(contents.entries[0].name, "A.BIN");
    EXPECT_EQ(contents.entries[0].disk, 0);
    EXPECT_EQ(contents.entries[1].name, "ZERO.BIN");
    EXPECT_EQ(static_cast<int>(contents.entries[1].verdict), static_cast<int>(d88extract::Verdict::sizeZero));
    EXPECT_EQ(contents.entries[2].name, "B.DAT");
    EXPECT_EQ(contents.entries[2].disk, 1);
}

TEST(Contents, CutShortDiskFromOne) {
    testkit::Bytes image = d88build::build({oneFile("A", "BIN").disk(), oneFile("B", "BIN").disk()});
    const std::size_t whole = image.size();
    image.resize(whole - 1);
    EXPECT_EQ(contentsOf(image).cutShortDisk, 2);
    EXPECT_FALSE(msxrip::readContents("no such image.d88", 0).opened);
}

TEST(Contents, OneNameOnTwoDisksIsOverwritten) {
    const auto contents = contentsOf(d88build::build({oneFile("A", "BIN").disk(), oneFile("A", "BIN").disk()}));
    EXPECT_EQ(msxrip::overwritten(contents, {"A.BIN"}), (Lost{{"A.BIN", 2}}));
}

TEST(Contents, NamesInTwoCases) {
    const auto contents = contentsOf(d88build::build({oneFile("A", "BIN").disk(), oneFile("a", "bin").disk()}));
    // Two files came out (the host tells case apart): nothing lost.
    EXPECT_EQ(msxrip::overwritten(contents, {"A.BIN", "a.bin"}), Lost{});
    // One came out (the host ignores case): d88extract tells of it, by the
    // file's identity; no name is listed twice.
    EXPECT_EQ(msxrip::overwritten(contents, {"a.bin"}), Lost{});
}

// The entry's bytes against the file d88extract made of them: the bytes
// where names are bytes, their text (X♥Z) where names are text.
TEST(Contents, OneOddNameOnTwoDisksIsOverwritten) {
    const std::string odd("X\x81Z", 3);
    const auto contents = contentsOf(d88build::build({oneFile(odd, "").disk(), oneFile(odd, "").disk()}));
#if defined(_WIN32)
    const std::string file = "X\xE2\x99\xA5Z";
#else
    const std::string file = odd;
#endif
    EXPECT_EQ(msxrip::overwritten(contents, {file}), (Lost{{file, 2}}));
    EXPECT_EQ(msxrip::overwritten(contents, {"OTHER"}), Lost{});
}

TEST(Contents, AnEntryNotWrittenIsNotLost) {
    d88build::GameDisk second;
    second.setEntry(1, d88build::directoryEntry("A", "BIN", 40, 39));  // size 0
    const auto contents = contentsOf(d88build::build({oneFile("A", "BIN").disk(), second.disk()}));
    EXPECT_EQ(msxrip::overwritten(contents, {"A.BIN"}), Lost{});
}

}  // namespace
