// Cases that need POSIX-only tricks: symlinks to /dev/full, a file-size
// limit, standard output that cannot be written, a pipe as input.
#include <gtest/gtest.h>

#include <filesystem>

#include "cutter_cases.hpp"

namespace {

using namespace cutcase;
namespace fs = std::filesystem;


const Bytes kMark = blocks({kMark0C, "", kMarkFE});

// Writes that fail after the output opened: a symlink to /dev/full, and a
// file-size limit with SIGXFSZ left at its default (as a shell's ulimit -f
// leaves it), which each cutter ignores itself. The chunk that fails gets
// its error line, the status is -3, and the chunks around it are whole; a
// file cut short by the limit keeps what the limit let through.
TEST(CuttersPosix, WritesThatFailMidRun) {
    struct Case {
        const char* name;
        const char* program;
        Bytes input;
        std::string devFull;      // an output name symlinked to /dev/full
        long long fileSizeLimit;  // -1: none
        std::string out;
        Files after;              // every regular file besides the input
    };
    const Bytes tune = blocks({"ONS", "", "", "", "BGM"});
    const Bytes music = blocks({"BGM", "", "ONS"});
    const std::vector<Case> cases = {
        {"markrip: an output symlinked to /dev/full", MARKRIP_PATH, kMark, "p00.BGM", -1,
         kMarkBanner + "p00.BGM ofs:0x0000 size:0x0400 no:00\nerror: can't write p00.BGM\n"
                       "p01.BGM ofs:0x0400 size:0x0200 no:01\n",
         {{"p01.BGM", slice(kMark, 1024, 512)}}},
        {"tunerip: an output symlinked to /dev/full", TUNERIP_PATH, music, "p00.BGM", -1,
         kTuneBanner + "p00.BGM ofs:0x0000 size:0x01a2\nerror: can't write p00.BGM\n"
                       "p00.TON ofs:0x0400 size:0x01a2\n",
         {{"p00.TON", slice(music, 1024 + 16, 496)}}},
        {"tunerip: a file-size limit hit mid-file", TUNERIP_PATH, tune, "", 1000,
         kTuneBanner + "p00.TON ofs:0x0000 size:0x01a2\nerror: can't write p00.TON\n"
                       "p00.BGM ofs:0x0800 size:0x01a2\n",
         {{"p00.TON", slice(tune, 16, 1000)}, {"p00.BGM", slice(tune, 2048 + 16, 496)}}},
        {"markrip: a file-size limit hit mid-file", MARKRIP_PATH, kMark, "", 1000,
         kMarkBanner + "p00.BGM ofs:0x0000 size:0x0400 no:00\nerror: can't write p00.BGM\n"
                       "p01.BGM ofs:0x0400 size:0x0200 no:01\n",
         {{"p00.BGM", slice(kMark, 0, 1000)}, {"p01.BGM", slice(kMark, 1024, 512)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScratchDir dir;
        dir.write("in", c.input);
        if (!c.devFull.empty()) fs::create_symlink("/dev/full", dir / c.devFull);
        testkit::RunOptions options{dir.path()};
        options.fileSizeLimit = c.fileSizeLimit;
        options.ignoreSigxfsz = false;
        const auto r = testkit::run(c.program, {"in", "p"}, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 253);
        EXPECT_EQ(r.out, c.out);
        Files after = c.after;
        after["in"] = c.input;
        expectFiles(dir, after);
    }
}

// Report lines that cannot be written end the run with -3 and no further
// message, on every path; the outputs are still written.
TEST(CuttersPosix, StdoutThatCannotBeWritten) {
    const Bytes tune = blocks({"BGM", "", "ONS"});
    struct Case {
        const char* program;
        Bytes input;
        Files made;
    };
    const std::vector<Case> cases = {
        {TUNERIP_PATH, tune, {{"p00.BGM", slice(tune, 16, 1008)}, {"p00.TON", slice(tune, 1024 + 16, 496)}}},
        {MARKRIP_PATH, kMark, {{"p00.BGM", slice(kMark, 0, 1024)}, {"p01.BGM", slice(kMark, 1024, 512)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        testkit::ScratchDir dir;
        dir.write("in", c.input);
        testkit::RunOptions options{dir.path()};
        options.stdoutPath = "/dev/full";
        for (const std::vector<std::string>& args : {std::vector<std::string>{"in", "p"}, {}, {"missing", "p"}}) {
            const auto r = testkit::run(c.program, args, options);
            EXPECT_EQ(r.status, 253) << args.size() << " arguments";
            EXPECT_EQ(r.err, "");
        }
        Files after = c.made;
        after["in"] = c.input;
        expectFiles(dir, after);
    }
}

// A program started by a host shell: a cross-built one needs its emulator
// in front.
std::string shellCommand(const char* program) {
    std::string command;
    for (const auto& word : testkit::emulator()) command += word + " ";
    return command + "\"" + program + "\"";
}

// A stream with no length (a pipe) cannot be read whole.
TEST(CuttersPosix, InputWithoutALength) {
    testkit::ScratchDir dir;
    testkit::RunOptions options{dir.path()};
    options.hostProgram = true;
    const auto r =
        testkit::run("/bin/sh", {"-c", "echo BGM | " + shellCommand(MARKRIP_PATH) + " /dev/stdin p"}, options);
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out, kMarkBanner + "error: can't read /dev/stdin\n");
    EXPECT_TRUE(dir.files().empty());
}

}  // namespace
