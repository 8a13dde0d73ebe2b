// tunerip and markrip run as programs in a scratch directory: stdout, stderr,
// exit status and every byte of every file they leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cutter_cases.hpp"

namespace {

using namespace cutcase;

struct Case {
    const char* name;
    const char* program;                   // TUNERIP_PATH or MARKRIP_PATH
    Files before;                          // files laid in the directory first
    std::vector<std::string> dirs;         // directories made first
    std::vector<std::string> args;
    std::string out;                       // stdout, line ends normalised
    int status;
    std::function<Files(const Files&)> after;  // every file afterwards
};

const Bytes kTune = blocks({"BGM", "", "ons", "", "", "bgm"});
const Bytes kMark = blocks({kMark0C, "AB", kMarkFE, "", kMark0C});

Files same(const Files& before) { return before; }

void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    testkit::ScratchDir dir;
    for (const auto& d : c.dirs) std::filesystem::create_directories(dir / d);
    for (const auto& [name, bytes] : c.before) dir.write(name, bytes);
    testkit::RunOptions options;
    options.cwd = dir.path();
    const testkit::RunResult r = testkit::run(c.program, c.args, options);
    EXPECT_EQ(testkit::normalise(r.out), c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    expectFiles(dir, c.after(c.before));
}

const std::string kTuneCut = kTuneBanner +
                             "p00.BGM ofs:0x0000 size:0x01a2\n"
                             "p00.TON ofs:0x0400 size:0x01a2\n"
                             "p01.BGM ofs:0x0a00 size:0x01a2\n";

Files tuneOutputs(const std::string& prefix, const Bytes& d) {
    return {{prefix + "00.BGM", slice(d, 16, 1024 - 16)},
            {prefix + "00.TON", slice(d, 1024 + 16, 1536 - 16)},
            {prefix + "01.BGM", slice(d, 2560 + 16, 512 - 16)}};
}

Files markOutputs(const std::string& prefix, const Bytes& d) {
    return {{prefix + "00.BGM", slice(d, 0, 1024)}, {prefix + "01.BGM", slice(d, 1024, 1024)},
            {prefix + "02.BGM", slice(d, 2048, 512)}};
}

Files with(Files a, const Files& b) {
    for (const auto& f : b) a[f.first] = f.second;
    return a;
}

TEST(CuttersEndToEnd, Table) {
    const std::string tuneUsage = kTuneBanner + "usage: tunerip <filename> <prefix>\n";
    const std::string markUsage = kMarkBanner + "usage: markrip <filename> <prefix>\n";
    const std::string markCut = kMarkBanner +
                                "p00.BGM ofs:0x0000 size:0x0400 no:00\n"
                                "p01.BGM ofs:0x0400 size:0x0400 no:01\n"
                                "p02.BGM ofs:0x0800 size:0x0200 no:02\n";
    const std::string longPrefix(200, 'L');

    const std::vector<Case> cases = {
        {"tunerip without arguments", TUNERIP_PATH, {}, {}, {}, tuneUsage, 255, same},
        {"tunerip with one argument", TUNERIP_PATH, {{"in", kTune}}, {}, {"in"}, tuneUsage, 255, same},
        {"markrip without arguments", MARKRIP_PATH, {}, {}, {}, markUsage, 255, same},
        {"markrip with one argument", MARKRIP_PATH, {{"in", kMark}}, {}, {"in"}, markUsage, 255, same},
        {"tunerip: missing input", TUNERIP_PATH, {}, {}, {"no such file", "p"},
         kTuneBanner + "error: can't open no such file\n", 254, same},
        {"markrip: missing input", MARKRIP_PATH, {}, {}, {"nofile", "p"}, kMarkBanner + "error: can't open nofile\n",
         254, same},
        {"tunerip: a directory as input", TUNERIP_PATH, {}, {"adir"}, {"adir", "p"},
         kTuneBanner + "error: can't read adir\n", 254, same},
        {"markrip: a directory as input", MARKRIP_PATH, {}, {"adir"}, {"adir", "p"},
         kMarkBanner + "error: can't read adir\n", 254, same},
        {"tunerip: a directory named with a trailing slash", TUNERIP_PATH, {}, {"adir"}, {"adir/", "p"},
         kTuneBanner + "error: can't read adir/\n", 254, same},
        {"markrip: the current directory as input", MARKRIP_PATH, {}, {}, {".", "p"},
         kMarkBanner + "error: can't read .\n", 254, same},
        {"tunerip: empty input", TUNERIP_PATH, {{"in", {}}}, {}, {"in", "p"}, kTuneBanner, 0, same},
        {"markrip: empty input", MARKRIP_PATH, {{"in", {}}}, {}, {"in", "p"}, kMarkBanner, 0, same},
        {"tunerip: no tag at block 0", TUNERIP_PATH, {{"in", blocks({"", "BGM"})}}, {}, {"in", "p"}, kTuneBanner, 0,
         same},
        {"markrip: no marker at block 0", MARKRIP_PATH, {{"in", blocks({"AB", kMark0C})}}, {}, {"in", "p"},
         kMarkBanner, 0, same},
        {"tunerip cuts music and tone chunks", TUNERIP_PATH, {{"in", kTune}}, {}, {"in", "p"}, kTuneCut, 0,
         [](const Files& b) { return with(b, tuneOutputs("p", kTune)); }},
        {"tunerip ignores extra arguments", TUNERIP_PATH, {{"in", kTune}}, {}, {"in", "p", "extra", "more"}, kTuneCut,
         0, [](const Files& b) { return with(b, tuneOutputs("p", kTune)); }},
        {"markrip cuts at markers", MARKRIP_PATH, {{"in", kMark}}, {}, {"in", "p"}, markCut, 0,
         [](const Files& b) { return with(b, markOutputs("p", kMark)); }},
        {"markrip ignores extra arguments", MARKRIP_PATH, {{"in", kMark}}, {}, {"in", "p", "x"}, markCut, 0,
         [](const Files& b) { return with(b, markOutputs("p", kMark)); }},
        {"empty prefix", MARKRIP_PATH, {{"in", kMark}}, {}, {"in", ""},
         kMarkBanner + "00.BGM ofs:0x0000 size:0x0400 no:00\n01.BGM ofs:0x0400 size:0x0400 no:01\n"
                       "02.BGM ofs:0x0800 size:0x0200 no:02\n",
         0, [](const Files& b) { return with(b, markOutputs("", kMark)); }},
        {"prefix with a directory part", TUNERIP_PATH, {{"in", kTune}}, {"sub"}, {"in", "sub/t"},
         kTuneBanner + "sub/t00.BGM ofs:0x0000 size:0x01a2\nsub/t00.TON ofs:0x0400 size:0x01a2\n"
                       "sub/t01.BGM ofs:0x0a00 size:0x01a2\n",
         0, [](const Files& b) { return with(b, tuneOutputs("sub/t", kTune)); }},
        {"a 200-character prefix", MARKRIP_PATH, {{"in", kMark}}, {}, {"in", longPrefix},
         kMarkBanner + longPrefix + "00.BGM ofs:0x0000 size:0x0400 no:00\n" + longPrefix +
             "01.BGM ofs:0x0400 size:0x0400 no:01\n" + longPrefix + "02.BGM ofs:0x0800 size:0x0200 no:02\n",
         0, [longPrefix](const Files& b) { return with(b, markOutputs(longPrefix, kMark)); }},
        {"tunerip: output name equal to the input", TUNERIP_PATH, {{"p00.BGM", kTune}}, {}, {"p00.BGM", "p"},
         kTuneCut, 0, [](const Files&) { return tuneOutputs("p", kTune); }},
        {"markrip: output name equal to the input", MARKRIP_PATH, {{"p00.BGM", kMark}}, {}, {"p00.BGM", "p"},
         markCut, 0, [](const Files&) { return markOutputs("p", kMark); }},
        {"existing outputs are replaced", MARKRIP_PATH,
         {{"in", kMark}, {"p00.BGM", Bytes(5000, 1)}, {"p02.BGM", Bytes(3, 2)}}, {}, {"in", "p"}, markCut, 0,
         [](const Files&) { return with({{"in", kMark}}, markOutputs("p", kMark)); }},
        {"tunerip: prefix through a regular file", TUNERIP_PATH, {{"in", kTune}, {"f", {}}}, {}, {"in", "f/"},
         kTuneBanner + "f/00.BGM ofs:0x0000 size:0x01a2\nerror: can't write f/00.BGM\n"
                       "f/00.TON ofs:0x0400 size:0x01a2\nerror: can't write f/00.TON\n"
                       "f/01.BGM ofs:0x0a00 size:0x01a2\nerror: can't write f/01.BGM\n",
         253, same},
        {"markrip: a directory where one output goes", MARKRIP_PATH, {{"in", kMark}}, {"p01.BGM"}, {"in", "p"},
         kMarkBanner + "p00.BGM ofs:0x0000 size:0x0400 no:00\n"
                       "p01.BGM ofs:0x0400 size:0x0400 no:01\nerror: can't write p01.BGM\n"
                       "p02.BGM ofs:0x0800 size:0x0200 no:02\n",
         253, [](const Files& b) {
             Files f = with(b, markOutputs("p", kMark));
             f.erase("p01.BGM");
             return f;
         }},
        {"tunerip: a directory where one output goes", TUNERIP_PATH, {{"in", kTune}}, {"p00.TON"}, {"in", "p"},
         kTuneBanner + "p00.BGM ofs:0x0000 size:0x01a2\n"
                       "p00.TON ofs:0x0400 size:0x01a2\nerror: can't write p00.TON\n"
                       "p01.BGM ofs:0x0a00 size:0x01a2\n",
         253, [](const Files& b) {
             Files f = with(b, tuneOutputs("p", kTune));
             f.erase("p00.TON");
             return f;
         }},
        {"markrip: prefix through a regular file", MARKRIP_PATH, {{"in", kMark}, {"f", {}}}, {}, {"in", "f/p"},
         kMarkBanner + "f/p00.BGM ofs:0x0000 size:0x0400 no:00\nerror: can't write f/p00.BGM\n"
                       "f/p01.BGM ofs:0x0400 size:0x0400 no:01\nerror: can't write f/p01.BGM\n"
                       "f/p02.BGM ofs:0x0800 size:0x0200 no:02\nerror: can't write f/p02.BGM\n",
         253, same},
    };
    for (const auto& c : cases) runCase(c);
}

// A partial last block is kept: markrip's outputs laid end to end give back
// the whole input.
TEST(CuttersEndToEnd, PartialBlockKeptWhole) {
    testkit::ScratchDir dir;
    Bytes data = blocks({kMarkFE, "", kMark0C});
    data.resize(data.size() + 123, 0xA5);
    dir.write("in", data);
    const auto r = testkit::run(MARKRIP_PATH, {"in", "p"}, {dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testkit::normalise(r.out), kMarkBanner +
                                             "p00.BGM ofs:0x0000 size:0x0400 no:00\n"
                                             "p01.BGM ofs:0x0400 size:0x027b no:01\n");
    Bytes joined = dir.read("p00.BGM");
    const Bytes second = dir.read("p01.BGM");
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(testkit::describe(joined), testkit::describe(data));
}

// Inputs of 2 GiB or more are refused on every host, also where long is 32
// bits (Windows, 32-bit x86): the length is measured with a 64-bit position.
// A position cut to 32 bits would take 4 GiB + 512 bytes for one block. The
// files are sparse and never read; the POSIX cases also check that no memory
// is taken for them.
TEST(CuttersEndToEnd, InputsOfTwoGiBOrMoreAreRefused) {
    testkit::ScratchDir dir;
    for (const auto size : {0x80000000ULL, 0x100000200ULL}) {
        dir.write("big", block("BGM", 0));
        std::filesystem::resize_file(dir / "big", size);
        for (const char* program : {TUNERIP_PATH, MARKRIP_PATH}) {
            const auto r = testkit::run(program, {"big", "p"}, {dir.path()});
            EXPECT_EQ(r.status, 254) << program << " " << size;
            const std::string banner = program == std::string(TUNERIP_PATH) ? kTuneBanner : kMarkBanner;
            EXPECT_EQ(testkit::normalise(r.out), banner + "error: big is too large\n") << program << " " << size;
        }
        // Counted, not read: the input is several GiB.
        const std::filesystem::directory_iterator entries(dir.path());
        EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
    }
}

}  // namespace
