// tunerip and markrip run as programs in a scratch directory: stdout, stderr,
// exit status and every byte of every file they leave. The two share one
// front end (arguments, loading the input, writing the chunks, the status):
// its behaviour is tested once, with either program; each program's own
// wiring (banner, usage line, start test, what a chunk's file holds, report
// line, numbering) once for each.
#include <gtest/gtest.h>

#include <filesystem>

#include "cutter_cases.hpp"

namespace {

using namespace cutcase;

const Bytes kTune = blocks({tag("BGM"), "", tag("ons"), "", "", tag("bgm")});
const Bytes kMark = blocks({kMark0C, "AB", kMarkFE, "", kMark0C});

std::string tuneReport(const std::string& prefix) {
    return kTuneBanner + prefix + "00.BGM ofs:0x0000 size:0x01a2\n" + prefix + "00.TON ofs:0x0400 size:0x01a2\n" +
           prefix + "01.BGM ofs:0x0a00 size:0x01a2\n";
}

std::string markReport(const std::string& prefix) {
    return kMarkBanner + prefix + "00.BGM ofs:0x0000 size:0x0400 no:00\n" + prefix +
           "01.BGM ofs:0x0400 size:0x0400 no:01\n" + prefix + "02.BGM ofs:0x0800 size:0x0200 no:02\n";
}

// tunerip writes each chunk less its 16-byte header, markrip whole.
Files tuneOutputs(const std::string& prefix) {
    return {{prefix + "00.BGM", slice(kTune, 16, 1024 - 16)},
            {prefix + "00.TON", slice(kTune, 1024 + 16, 1536 - 16)},
            {prefix + "01.BGM", slice(kTune, 2560 + 16, 512 - 16)}};
}

Files markOutputs(const std::string& prefix) {
    return {{prefix + "00.BGM", slice(kMark, 0, 1024)},
            {prefix + "01.BGM", slice(kMark, 1024, 1024)},
            {prefix + "02.BGM", slice(kMark, 2048, 512)}};
}

TEST(CuttersEndToEnd, Table) {
    const std::string longPrefix(200, 'L');
    Files oneMissing = markOutputs("p");
    oneMissing.erase("p01.BGM");
    // A partial last block stays the short end of the last chunk.
    const Bytes partial = concat({blocks({kMarkFE, "", kMark0C}), Bytes(123, 0xA5)});

    runCases({
        // Each program's own wiring.
        {"tunerip: the usage line", TUNERIP_PATH, {}, {}, kTuneBanner + "usage: tunerip <filename> <prefix>\n", "",
         255, {}},
        {"markrip: the usage line, for one argument too", MARKRIP_PATH, {"in"}, {{"in", kMark}},
         kMarkBanner + "usage: markrip <filename> <prefix>\n", "", 255, {}},
        {"tunerip: no tag at block 0, no cut", TUNERIP_PATH, {"in", "p"}, {{"in", blocks({"", tag("BGM")})}},
         kTuneBanner, "", 0, {}},
        {"markrip: no marker at block 0, no cut", MARKRIP_PATH, {"in", "p"}, {{"in", blocks({"AB", kMark0C})}},
         kMarkBanner, "", 0, {}},
        {"tunerip cuts music and tone chunks", TUNERIP_PATH, {"in", "p"}, {{"in", kTune}}, tuneReport("p"), "", 0,
         tuneOutputs("p")},
        {"markrip cuts at markers", MARKRIP_PATH, {"in", "p"}, {{"in", kMark}}, markReport("p"), "", 0,
         markOutputs("p")},
        {"markrip: a partial last block kept whole", MARKRIP_PATH, {"in", "p"}, {{"in", partial}},
         kMarkBanner + "p00.BGM ofs:0x0000 size:0x0400 no:00\np01.BGM ofs:0x0400 size:0x027b no:01\n", "", 0,
         {{"p00.BGM", slice(partial, 0, 1024)}, {"p01.BGM", slice(partial, 1024, 635)}}},

        // The shared front end: arguments and the input.
        {"extra arguments are ignored", TUNERIP_PATH, {"in", "p", "extra", "more"}, {{"in", kTune}},
         tuneReport("p"), "", 0, tuneOutputs("p")},
        {"a missing input", TUNERIP_PATH, {"no such file", "p"}, {},
         kTuneBanner + "error: can't open no such file\n", "", 254, {}},
        {"a directory as input", TUNERIP_PATH, {"adir", "p"}, {}, kTuneBanner + "error: can't read adir\n", "", 254,
         {}, {"adir"}},
        {"a directory named with a trailing slash", TUNERIP_PATH, {"adir/", "p"}, {},
         kTuneBanner + "error: can't read adir/\n", "", 254, {}, {"adir"}},
        {"the current directory as input", MARKRIP_PATH, {".", "p"}, {}, kMarkBanner + "error: can't read .\n", "",
         254, {}},
        {"an empty input", TUNERIP_PATH, {"in", "p"}, {{"in", {}}}, kTuneBanner, "", 0, {}},

        // The shared front end: the prefix and the outputs.
        {"an empty prefix", MARKRIP_PATH, {"in", ""}, {{"in", kMark}}, markReport(""), "", 0, markOutputs("")},
        {"a prefix with a directory part", TUNERIP_PATH, {"in", "sub/t"}, {{"in", kTune}}, tuneReport("sub/t"), "",
         0, tuneOutputs("sub/t"), {"sub"}},
        {"a 200-character prefix", MARKRIP_PATH, {"in", longPrefix}, {{"in", kMark}}, markReport(longPrefix), "", 0,
         markOutputs(longPrefix)},
        {"existing outputs are replaced", MARKRIP_PATH, {"in", "p"},
         {{"in", kMark}, {"p00.BGM", Bytes(5000, 1)}, {"p02.BGM", Bytes(3, 2)}}, markReport("p"), "", 0,
         markOutputs("p")},
        {"a prefix through a regular file: every output fails", TUNERIP_PATH, {"in", "f/"}, {{"in", kTune}, {"f", {}}},
         kTuneBanner + "f/00.BGM ofs:0x0000 size:0x01a2\nerror: can't write f/00.BGM\n"
                       "f/00.TON ofs:0x0400 size:0x01a2\nerror: can't write f/00.TON\n"
                       "f/01.BGM ofs:0x0a00 size:0x01a2\nerror: can't write f/01.BGM\n",
         "", 253, {}},
        {"a directory where one output goes: the cut goes on", MARKRIP_PATH, {"in", "p"}, {{"in", kMark}},
         kMarkBanner + "p00.BGM ofs:0x0000 size:0x0400 no:00\n"
                       "p01.BGM ofs:0x0400 size:0x0400 no:01\nerror: can't write p01.BGM\n"
                       "p02.BGM ofs:0x0800 size:0x0200 no:02\n",
         "", 253, oneMissing, {"p01.BGM"}},
    });
}

// An output that is the input file is refused before it is created, so the
// input is never cut short under the read: its report line, then the
// refusal, and the cut goes on; the status is that of an output not
// written. The input keeps its bytes (every case checks every file).
TEST(CuttersEndToEnd, OutputsThatAreTheInputAreRefused) {
    const Bytes tune = blocks({tag("BGM"), "", tag("ONS")});
    const Bytes mark = blocks({kMark0C, "", kMarkFE});
    Files tuneRest = tuneOutputs("p");
    tuneRest.erase("p00.BGM");
    runCases({
        {"tunerip: a two-chunk file named like its first output, empty prefix", TUNERIP_PATH, {"00.BGM", ""},
         {{"00.BGM", tune}},
         kTuneBanner + "00.BGM ofs:0x0000 size:0x01a2\nerror: can't write 00.BGM: it is the input file\n"
                       "00.TON ofs:0x0400 size:0x01a2\n",
         "", 253, {{"00.TON", slice(tune, 1024 + 16, 512 - 16)}}},
        {"markrip: a two-chunk file named like its first output, empty prefix", MARKRIP_PATH, {"00.BGM", ""},
         {{"00.BGM", mark}},
         kMarkBanner + "00.BGM ofs:0x0000 size:0x0400 no:00\nerror: can't write 00.BGM: it is the input file\n"
                       "01.BGM ofs:0x0400 size:0x0200 no:01\n",
         "", 253, {{"01.BGM", slice(mark, 1024, 512)}}},
        {"the input named another way than its output", TUNERIP_PATH, {"p00.BGM", "./p"}, {{"p00.BGM", kTune}},
         kTuneBanner + "./p00.BGM ofs:0x0000 size:0x01a2\nerror: can't write ./p00.BGM: it is the input file\n"
                       "./p00.TON ofs:0x0400 size:0x01a2\n./p01.BGM ofs:0x0a00 size:0x01a2\n",
         "", 253, tuneRest},
        {"the last output is the input, read whole by then", MARKRIP_PATH, {"p02.BGM", "p"}, {{"p02.BGM", kMark}},
         kMarkBanner + "p00.BGM ofs:0x0000 size:0x0400 no:00\np01.BGM ofs:0x0400 size:0x0400 no:01\n"
                       "p02.BGM ofs:0x0800 size:0x0200 no:02\nerror: can't write p02.BGM: it is the input file\n",
         "", 253, {{"p00.BGM", slice(kMark, 0, 1024)}, {"p01.BGM", slice(kMark, 1024, 1024)}}},
    });
}

// Inputs of 2 GiB or more are refused on every host, also where long is 32
// bits (Windows, 32-bit x86): the length is measured with a 64-bit position.
// A position cut to 32 bits would take 4 GiB + 512 bytes for one block. The
// files are sparse and never read, so they are counted rather than compared;
// the address-space-limited cases also check that no memory is taken for
// them.
TEST(CuttersEndToEnd, InputsOfTwoGiBOrMoreAreRefused) {
    struct Big {
        const char* program;
        const std::string& banner;
        unsigned long long size;
    };
    for (const Big& c : {Big{TUNERIP_PATH, kTuneBanner, 0x80000000ULL}, Big{MARKRIP_PATH, kMarkBanner, 0x100000200ULL}}) {
        SCOPED_TRACE(c.size);
        testkit::ScratchDir dir;
        dir.write("big", block(tag("BGM"), 0));
        std::filesystem::resize_file(dir / "big", c.size);
        const auto r = testkit::run(c.program, {"big", "p"}, {dir.path()});
        EXPECT_EQ(r.status, 254);
        EXPECT_EQ(testkit::normalise(r.out), c.banner + "error: big is too large\n");
        const std::filesystem::directory_iterator entries(dir.path());
        EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
    }
}

}  // namespace
