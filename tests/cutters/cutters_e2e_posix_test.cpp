// Cases that need POSIX-only tricks: symlinks to /dev/full, a file-size
// limit, standard output that cannot be written, a pipe, a FIFO, devices and
// a procfs file as input. All of it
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
    Conditions closedPipe;
    closedPipe.stdoutClosedPipe = true;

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
        {"standard output a pipe whose reader has gone", MARKRIP_PATH, {"in", "p"}, {{"in", mark}}, "", "", 253,
         {{"p00.BGM", slice(mark, 0, 1024)}, {"p01.BGM", slice(mark, 1024, 512)}}, {}, closedPipe},
    });
}

// Inputs that are not regular files are refused before they are opened,
// with the read error: a FIFO with no writer (opening it would wait for one
// for ever), devices whose length is 0 however much they hold, and a procfs
// file, whose length is 0 too though it holds bytes. A symlink to a regular
// file is read.
TEST(CuttersPosix, InputsThatAreNotRegularFiles) {
    const Bytes music = blocks({tag("BGM"), "", tag("ONS")});
    Conditions fifo;
    fifo.fifos = {"in"};
    Conditions symlink;
    symlink.links = {{"in", "../real"}};
    runCases({
        {"a FIFO with no writer", TUNERIP_PATH, {"in", "p"}, {}, kTuneBanner + "error: can't read in\n", "", 254, {},
         {}, fifo},
        {"/dev/zero", MARKRIP_PATH, {"/dev/zero", "p"}, {}, kMarkBanner + "error: can't read /dev/zero\n", "", 254,
         {}},
        {"/dev/urandom", TUNERIP_PATH, {"/dev/urandom", "p"}, {}, kTuneBanner + "error: can't read /dev/urandom\n", "",
         254, {}},
        {"a procfs file", TUNERIP_PATH, {"/proc/version", "p"}, {}, kTuneBanner + "error: can't read /proc/version\n",
         "", 254, {}},
        {"a symlink to a regular file", TUNERIP_PATH, {"in", "p"}, {{"../real", music}},
         kTuneBanner + "p00.BGM ofs:0x0000 size:0x01a2\np00.TON ofs:0x0400 size:0x01a2\n", "", 0,
         {{"p00.BGM", slice(music, 16, 1008)}, {"p00.TON", slice(music, 1024 + 16, 496)}}, {},
         symlink},
    });
}

// An output that is the input file through a link is refused before it is
// created, as the same path is: its report line, the refusal, the cut goes
// on, status -3, the input's bytes as they were (a symlink itself is not
// among the files a case compares; the file it leads to is).
TEST(CuttersPosix, OutputsThatAreTheInputThroughALinkAreRefused) {
    const Bytes tune = blocks({tag("BGM"), "", tag("ONS")});
    const Bytes mark = blocks({kMark0C, "", kMarkFE});
    Conditions hardLink;
    hardLink.hardLinks = {{"p00.BGM", "in"}};
    Conditions symlink;
    symlink.links = {{"p00.BGM", "in"}};
    Conditions inputLink;
    inputLink.links = {{"in", "p01.BGM"}};
    runCases({
        {"an output that is a hard link to the input", TUNERIP_PATH, {"in", "p"}, {{"in", tune}},
         kTuneBanner + "p00.BGM ofs:0x0000 size:0x01a2\nerror: can't write p00.BGM: it is the input file\n"
                       "p00.TON ofs:0x0400 size:0x01a2\n",
         "", 253, {{"p00.BGM", tune}, {"p00.TON", slice(tune, 1024 + 16, 496)}}, {}, hardLink},
        {"an output that is a symlink to the input", MARKRIP_PATH, {"in", "p"}, {{"in", mark}},
         kMarkBanner + "p00.BGM ofs:0x0000 size:0x0400 no:00\nerror: can't write p00.BGM: it is the input file\n"
                       "p01.BGM ofs:0x0400 size:0x0200 no:01\n",
         "", 253, {{"p01.BGM", slice(mark, 1024, 512)}}, {}, symlink},
        {"an input that is a symlink to an output", MARKRIP_PATH, {"in", "p"}, {{"p01.BGM", mark}},
         kMarkBanner + "p00.BGM ofs:0x0000 size:0x0400 no:00\n"
                       "p01.BGM ofs:0x0400 size:0x0200 no:01\nerror: can't write p01.BGM: it is the input file\n",
         "", 253, {{"p00.BGM", slice(mark, 0, 1024)}}, {}, inputLink},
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
