// The two cutting operations on small data built in the test, run in a
// scratch directory with the prefix "p".
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cutter_cases.hpp"
#include "markrip.hpp"
#include "tunerip.hpp"

namespace {

using namespace cutcase;
using Cut = cutters::CutFn;

// A cut of the data held in memory, in one piece, into files.
bool cutHere(Cut cut, const Bytes& data, const std::string& prefix) {
    // The piece size is the next multiple of the block size above the data's length, so it is a
    // whole number of blocks, it holds all the data at once, and it is not zero for empty data. 0
    // bytes give 512, 512 give 1024, and 1,124 give 1,536.
    cutters::MemorySource source(common::ByteView(data.data(), data.size()), data.size() / cutters::kBlock * cutters::kBlock + cutters::kBlock);
    cutters::FileSink sink(nullptr);
    // A failed output and a failed read both come back as false; the tests tell failures apart by
    // the printed lines.
    return cut(source, sink, prefix.c_str()) == cutters::Result::whole;
}

// Lets a case put a partial tail after whole blocks, as in blocks({m0c, mfe}) + Bytes(7, 0), which
// is 1,031 bytes long.
Bytes operator+(const Bytes& a, const Bytes& b) { return concat({a, b}); }

// What one run left behind, held in memory so that it can be compared after the scratch directory
// has gone out of scope.
struct Outcome {
    std::string out;
    Files files;
    bool whole;
};

// Runs a cut inside a fresh scratch directory and collects what it printed
// and every file it left.
Outcome cutIn(Cut cut, const Bytes& data, const std::string& prefix = "p") {
    testkit::ScratchDir dir;
    const auto here = std::filesystem::current_path();
    // The prefix is a bare "p", so the outputs land in the working directory. That directory
    // belongs to the whole process: it must be put back before this function returns, or later
    // tests would start in the scratch directory.
    std::filesystem::current_path(dir.path());
    testing::internal::CaptureStdout();
    const bool whole = cutHere(cut, data, prefix);
    const std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(here);
    return {out, dir.files(), whole};
}

// One row of a table test. The expected files are a function of the data, so a row can describe
// its outputs as slices of its own input instead of repeating the bytes.
struct Case {
    const char* name;
    Cut cut;
    Bytes data;
    std::string out;
    std::function<Files(const Bytes&)> files;
};

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    const Outcome got = cutIn(c.cut, c.data);
    EXPECT_EQ(got.out, c.out);
    EXPECT_TRUE(got.whole);
    const Files want = c.files(c.data);
    // With the counts equal, finding each wanted name below also proves that no extra file was
    // made. A failed ASSERT leaves only this check; the table's later rows still run, and the
    // trace names the row that failed.
    ASSERT_EQ(got.files.size(), want.size());
    for (const auto& [name, bytes] : want) {
        auto it = got.files.find(name);
        ASSERT_NE(it, got.files.end()) << name << " missing";
        EXPECT_EQ(testkit::describe(it->second), testkit::describe(bytes)) << name;
    }
}

// A chunk starts where a block begins with BGM, bgm, ONS or ons, and its file leaves out the first
// 16 bytes. The size printed is the header's own field, bytes 4 and 5 with the low byte first, not
// the count written: the one-block case prints 0x01a2 while its file holds 496 bytes.
TEST(TuneCut, Table) {
    // One whole block, so whatever a case appends to it begins at offset 0x0200, on a block
    // boundary where a tag counts.
    const Bytes bgm1a2 = block(tag("BGM", 0x1a2), 0);
    const std::vector<Case> cases = {
        {"empty data", tunerip::cut, {}, "", [](const Bytes&) { return Files{}; }},
        {"one BGM block: body less the 16-byte header", tunerip::cut, bgm1a2,
         "p00.BGM ofs:0x0000 size:0x01a2\n", [](const Bytes& d) { return Files{{"p00.BGM", slice(d, 16, 496)}}; }},
        {"BGM, untagged, ons, untagged, untagged", tunerip::cut,
         blocks({tag("BGM", 0x10), "", tag("ons", 0x2233), "", ""}),
         "p00.BGM ofs:0x0000 size:0x0010\np00.TON ofs:0x0400 size:0x2233\n",
         [](const Bytes& d) { return Files{{"p00.BGM", slice(d, 16, 1008)}, {"p00.TON", slice(d, 1024 + 16, 1520)}}; }},
        {"kinds numbered apart; consecutive tags each one chunk", tunerip::cut,
         blocks({tag("bgm", 0), tag("BGM", 0x80), tag("ONS", 0xff00),
                 tag("bgm", 0x1234)}),
         "p00.BGM ofs:0x0000 size:0x0000\n"
         "p01.BGM ofs:0x0200 size:0x0080\n"
         "p00.TON ofs:0x0400 size:0xff00\n"
         "p02.BGM ofs:0x0600 size:0x1234\n",
         [](const Bytes& d) {
             // The slices are start and length. Chunk 1 starts at 512, so its body starts at 512 +
             // 16 = 528 and runs for 512 - 16 = 496 bytes.
             return Files{{"p00.BGM", slice(d, 16, 496)}, {"p01.BGM", slice(d, 528, 496)},
                          {"p00.TON", slice(d, 1040, 496)}, {"p02.BGM", slice(d, 1552, 496)}};
         }},
        {"untagged first block: nothing at all", tunerip::cut, blocks({"", "BGM", "ONS"}), "",
         [](const Bytes&) { return Files{}; }},
        {"mixed case and off-boundary tags stay inside the chunk", tunerip::cut,
         blocks({tag("BGM", 0xffff), "Bgm", "oNS", "xBGM"}), "p00.BGM ofs:0x0000 size:0xffff\n",
         [](const Bytes& d) { return Files{{"p00.BGM", slice(d, 16, 2048 - 16)}}; }},
        {"partial last block kept as the short end", tunerip::cut,
         blocks({tag("ONS", 1), ""}) + Bytes(100, 0xEE), "p00.TON ofs:0x0000 size:0x0001\n",
         [](const Bytes& d) { return Files{{"p00.TON", slice(d, 16, 1024 + 100 - 16)}}; }},
        {"a 2-byte tail cannot hold a tag", tunerip::cut, bgm1a2 + testkit::bytesOf("BG"),
         "p00.BGM ofs:0x0000 size:0x01a2\n", [](const Bytes& d) { return Files{{"p00.BGM", slice(d, 16, 498)}}; }},
        {"tagged tail under 16 bytes: empty file, missing size byte reads 0", tunerip::cut,
         bgm1a2 + Bytes{'o', 'n', 's', 0x00, 0x7f}, "p00.BGM ofs:0x0000 size:0x01a2\np00.TON ofs:0x0200 size:0x007f\n",
         [](const Bytes& d) { return Files{{"p00.BGM", slice(d, 16, 496)}, {"p00.TON", {}}}; }},
        {"tagged tail of exactly a tag", tunerip::cut, bgm1a2 + testkit::bytesOf("bgm"),
         "p00.BGM ofs:0x0000 size:0x01a2\np01.BGM ofs:0x0200 size:0x0000\n",
         [](const Bytes& d) { return Files{{"p00.BGM", slice(d, 16, 496)}, {"p01.BGM", {}}}; }},
    };
    for (const auto& c : cases) check(c);
}

// Unlike the tune cut, this one keeps the marker in the file and prints the length really written.
// In the partial block case the second chunk is 512 + 7 = 519 bytes, printed as 0x0207.
TEST(MarkCut, Table) {
    // The length is given because a string built from the literal alone would end at the zero byte
    // and lose the marker's second half.
    const std::string m0c = std::string("\x0c\x00", 2);
    const std::string mfe = std::string("\xfe\x00", 2);
    const std::vector<Case> cases = {
        {"empty data", markrip::cut, {}, "", [](const Bytes&) { return Files{}; }},
        {"one 0C 00 block, written whole", markrip::cut, blocks({m0c}),
         "p00.BGM ofs:0x0000 size:0x0200 no:00\n", [](const Bytes& d) { return Files{{"p00.BGM", d}}; }},
        {"0C 00, 41 42, FE 00", markrip::cut, blocks({m0c, "AB", mfe}),
         "p00.BGM ofs:0x0000 size:0x0400 no:00\np01.BGM ofs:0x0400 size:0x0200 no:01\n",
         [](const Bytes& d) { return Files{{"p00.BGM", slice(d, 0, 1024)}, {"p01.BGM", slice(d, 1024, 512)}}; }},
        {"the two markers are not told apart", markrip::cut, blocks({mfe, mfe, m0c}),
         "p00.BGM ofs:0x0000 size:0x0200 no:00\np01.BGM ofs:0x0200 size:0x0200 no:01\n"
         "p02.BGM ofs:0x0400 size:0x0200 no:02\n",
         [](const Bytes& d) {
             // No 16 bytes are skipped here: each slice starts on the marker itself and takes the
             // full block.
             return Files{{"p00.BGM", slice(d, 0, 512)}, {"p01.BGM", slice(d, 512, 512)}, {"p02.BGM", slice(d, 1024, 512)}};
         }},
        {"0C 01 first: no output", markrip::cut, blocks({"\x0c\x01", m0c}), "", [](const Bytes&) { return Files{}; }},
        {"0D 00 first: no output", markrip::cut, blocks({std::string("\x0d\x00", 2), m0c}), "",
         [](const Bytes&) { return Files{}; }},
        {"00 0C first: no output", markrip::cut, blocks({std::string("\x00\x0c", 2), m0c}), "",
         [](const Bytes&) { return Files{}; }},
        {"unmarked pairs later stay inside the chunk", markrip::cut,
         blocks({m0c, "\x0c\x01", std::string("\x0d\x00", 2), std::string("\x00\x0c", 2), std::string("\xfe\xfe")}),
         "p00.BGM ofs:0x0000 size:0x0a00 no:00\n", [](const Bytes& d) { return Files{{"p00.BGM", d}}; }},
        {"partial last block: size is what is written", markrip::cut, blocks({m0c, mfe}) + Bytes(7, 0),
         "p00.BGM ofs:0x0000 size:0x0200 no:00\np01.BGM ofs:0x0200 size:0x0207 no:01\n",
         [](const Bytes& d) { return Files{{"p00.BGM", slice(d, 0, 512)}, {"p01.BGM", slice(d, 512, 519)}}; }},
        {"a 1-byte tail cannot hold a marker", markrip::cut, blocks({m0c}) + Bytes{0x0c},
         "p00.BGM ofs:0x0000 size:0x0201 no:00\n", [](const Bytes& d) { return Files{{"p00.BGM", d}}; }},
        {"a marked 2-byte tail is a chunk of its own", markrip::cut, blocks({m0c}) + Bytes{0xfe, 0x00},
         "p00.BGM ofs:0x0000 size:0x0200 no:00\np01.BGM ofs:0x0200 size:0x0002 no:01\n",
         [](const Bytes& d) { return Files{{"p00.BGM", slice(d, 0, 512)}, {"p01.BGM", slice(d, 512, 2)}}; }},
    };
    for (const auto& c : cases) check(c);
}

// Many one-block chunks: the 11th and the 257th names and report lines.
TEST(Numbering, ElevenAndTwoHundredFiftySeven) {
    // Numbers start at 0, so 257 chunks end at 256, which is 100 in hex: two digits are a minimum
    // width, not a limit. The ONS block at the end still gets 00, as tones have their own count.
    std::vector<std::string> tags(257, "BGM");
    tags.push_back("ONS");
    const Outcome tune = cutIn(tunerip::cut, blocks(tags));
    EXPECT_EQ(tune.files.size(), 258u);
    EXPECT_TRUE(tune.files.count("p0A.BGM"));
    EXPECT_TRUE(tune.files.count("pFF.BGM"));
    EXPECT_TRUE(tune.files.count("p100.BGM"));
    EXPECT_TRUE(tune.files.count("p00.TON"));
    // The 11th chunk starts at 10 * 512 = 0x1400 and the 257th at 256 * 512 = 0x20000, one digit
    // past the usual four. The size digits are left out because these bare tags don't set the size
    // field.
    EXPECT_NE(tune.out.find("\np0A.BGM ofs:0x1400 size:0x"), std::string::npos);
    EXPECT_NE(tune.out.find("\np100.BGM ofs:0x20000 size:0x"), std::string::npos);

    const std::vector<std::string> marks(257, std::string("\xfe\x00", 2));
    const Outcome mark = cutIn(markrip::cut, blocks(marks));
    EXPECT_EQ(mark.files.size(), 257u);
    // The same number appears in upper case in the name and in lower case after "no:".
    EXPECT_NE(mark.out.find("\np0A.BGM ofs:0x1400 size:0x0200 no:0a\n"), std::string::npos);
    EXPECT_NE(mark.out.find("\np100.BGM ofs:0x20000 size:0x0200 no:100\n"), std::string::npos);
}

// The outputs of markrip laid end to end give back the input.
TEST(MarkCut, OutputsGiveBackTheInput) {
    // The chunks are blocks 0 to 2, blocks 3 and 4, and block 5 with the tail. The tail starts
    // with 0C 0C, which is no marker, so it stays in the third chunk.
    const Bytes data = blocks({"\x0c", "", "", std::string("\xfe\x00", 2), "", std::string("\x0c\x00", 2)}) + Bytes(300, 0x0c);
    Bytes fixed = data;
    fixed[1] = 0;  // make block 0 marked
    const Outcome got = cutIn(markrip::cut, fixed);
    Bytes joined;
    for (const auto& [name, bytes] : got.files) joined = joined + bytes;  // map order is number order here
    EXPECT_EQ(got.files.size(), 3u);
    EXPECT_EQ(testkit::describe(joined), testkit::describe(fixed));
}

// An output that cannot be created is reported, the cut goes on with the
// next chunk, and the result tells the front end.
TEST(CutFailure, UncreatableOutputIsReportedAndTheCutGoesOn) {
    testkit::ScratchDir dir;
    dir.write("p00.BGM", std::string());  // a regular file where a directory is needed
    const Bytes tune = blocks({tag("BGM", 0x0201), tag("ONS", 0x0403)});
    testing::internal::CaptureStdout();
    // The prefix carries the directory, so this test need not change the working directory. Each
    // name now runs through a regular file, so both opens fail.
    const std::string prefix = dir / "p00.BGM/";
    const bool tuneWhole = cutHere(tunerip::cut, tune, prefix);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(tuneWhole);
    // The report line comes before the open is tried, so a failed chunk has its report and then
    // its error. The second chunk keeps its right offset, 0x0200.
    EXPECT_EQ(out, prefix + "00.BGM ofs:0x0000 size:0x0201\n" "error: can't write " + prefix + "00.BGM\n" +
                       prefix + "00.TON ofs:0x0200 size:0x0403\n" "error: can't write " + prefix + "00.TON\n");

    // A directory in the place of the first output only: the second is written.
    std::filesystem::create_directory(dir / "m00.BGM");
    const Bytes mark = blocks({std::string("\x0c\x00", 2), std::string("\x0c\x00", 2)});
    testing::internal::CaptureStdout();
    const std::string mprefix = dir / "m";
    const bool markWhole = cutHere(markrip::cut, mark, mprefix);
    const std::string mout = testing::internal::GetCapturedStdout();
    // One failed output is enough to make the result false, even though the last chunk was
    // written.
    EXPECT_FALSE(markWhole);
    EXPECT_EQ(mout, mprefix + "00.BGM ofs:0x0000 size:0x0200 no:00\nerror: can't write " + mprefix + "00.BGM\n" +
                        mprefix + "01.BGM ofs:0x0200 size:0x0200 no:01\n");
    // The failed chunk's block was passed over, not carried into the next file: this output holds
    // just the second block.
    EXPECT_EQ(testkit::describe(dir.read("m01.BGM")), testkit::describe(slice(mark, 512, 512)));
}

}  // namespace
