// Cases that need POSIX-only tricks: symlinks to /dev/full, a file-size
// limit, standard output that cannot be written, a pipe as input. All of it
// is the shared front end's, tested once with either cutter.
#include <gtest/gtest.h>

#include "cutter_cases.hpp"

namespace {

using namespace cutcase;

// Writes that fail after the output opened: a symlink to /dev/full, and a
// file-size limit with SIGXFSZ left at its default (as a shell's ulimit -f
// leaves it), which each cutter ignores itself. The chunk that fails gets
// its error line, the status is -3, and the chunks around it are whole; a
// file cut short by the limit keeps what the limit let through. Report
// lines that cannot be written end the run with -3 and no further message,
// on every path; the outputs are still written.
TEST(CuttersPosix, OutputsThatFail) {
    const Bytes mark = blocks({kMark0C, "", kMarkFE});
    const Bytes tune = blocks({tag("ONS"), "", "", "", tag("BGM")});
    const Bytes music = blocks({tag("BGM"), "", tag("ONS")});
    const Files musicOut = {{"p00.BGM", slice(music, 16, 1008)}, {"p00.TON", slice(music, 1024 + 16, 496)}};
    Conditions devFull;
    devFull.links = {{"p00.BGM", "/dev/full"}};
    Conditions sizeLimit;
    sizeLimit.fileSizeLimit = 1000;
    Conditions stdoutFull;
    stdoutFull.stdoutFull = true;

    runCases({
        {"an output symlinked to /dev/full", MARKRIP_PATH, {"in", "p"}, {{"in", mark}},
         kMarkBanner + "p00.BGM ofs:0x0000 size:0x0400 no:00\nerror: can't write p00.BGM\n"
                       "p01.BGM ofs:0x0400 size:0x0200 no:01\n",
         "", 253, {{"p01.BGM", slice(mark, 1024, 512)}}, {}, devFull},
        {"a file-size limit hit mid-file", TUNERIP_PATH, {"in", "p"}, {{"in", tune}},
         kTuneBanner + "p00.TON ofs:0x0000 size:0x01a2\nerror: can't write p00.TON\n"
                       "p00.BGM ofs:0x0800 size:0x01a2\n",
         "", 253, {{"p00.TON", slice(tune, 16, 1000)}, {"p00.BGM", slice(tune, 2048 + 16, 496)}}, {}, sizeLimit},
        {"standard output full after a cut", TUNERIP_PATH, {"in", "p"}, {{"in", music}}, "", "", 253, musicOut, {},
         stdoutFull},
        {"standard output full after the usage line", TUNERIP_PATH, {}, {{"in", music}}, "", "", 253, {}, {},
         stdoutFull},
        {"standard output full after an input error", TUNERIP_PATH, {"missing", "p"}, {{"in", music}}, "", "", 253,
         {}, {}, stdoutFull},
    });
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
