// d88extract cases that need POSIX-only tricks: symlinks, /dev/full,
// resource limits, FIFOs, devices, a closed pipe, both streams in one log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "d88_fixtures.hpp"

namespace {

using namespace d88case;
namespace db = d88build;
namespace fs = std::filesystem;

// Outputs whose writes fail after they opened: a symlink to /dev/full, and
// a file-size limit with SIGXFSZ left at its default, as a shell's ulimit -f
// leaves it: d88extract ignores the signal, so the write just fails. The
// file cut short keeps what the limit let through; the others are whole.
// Report lines that cannot be written end the run with status 2 and no
// further message; the files are still written, and nothing goes to
// standard output on the paths that end with status 1.
TEST(D88ExtractPosix, OutputsThatFail) {
    db::GameDisk small;
    for (std::uint32_t s = 18; s < 40; ++s) small.put(s, pattern(512, s));
    small.setEntry(1, db::directoryEntry("A", "BIN", 20, 20));
    small.setEntry(2, db::directoryEntry("B", "BIN", 21, 22));
    small.setEntry(3, db::directoryEntry("C", "BIN", 23, 23));
    const Files smallImage = {{"game.d88", db::build(small.disk())}};
    const std::string report =
        "A.BIN         TRACK:02 SECTOR:03 SIZE:0200\n"
        "B.BIN         TRACK:02 SECTOR:04 SIZE:0400\n"
        "C.BIN         TRACK:02 SECTOR:06 SIZE:0200\n";

    // The largest file a directory can state, 65,536 sectors (32 MiB), into
    // a 1 MiB file-size limit: its error line, the files around it whole.
    db::GameDisk largest(1);
    for (std::uint32_t s = 0; s < 8; ++s) largest.put(s, pattern(512, s));
    largest.setEntry(1, db::directoryEntry("A", "BIN", 3, 3));
    largest.setEntry(2, db::directoryEntry("ALL", "DAT", 0, 65535));
    largest.setEntry(3, db::directoryEntry("C", "BIN", 5, 6));

    Conditions devFull;
    devFull.links = {{"B.BIN", "/dev/full"}};
    Conditions limit1000;
    limit1000.fileSizeLimit = 1000;
    Conditions limit1MiB;
    limit1MiB.fileSizeLimit = 1 << 20;
    Conditions stdoutFull;
    stdoutFull.stdoutFull = true;
    Conditions closedPipe;
    closedPipe.stdoutClosedPipe = true;

    // 300 files, so that the report fills the stream's buffer again and
    // again while files are still to come, as in `d88extract many.d88 |
    // head -1`: every one is written all the same.
    db::GameDisk many;
    Files manyFiles;
    for (int j = 1; j <= 300; ++j) {
        const auto first = static_cast<std::uint32_t>(18 + j);
        char fileName[8];
        std::snprintf(fileName, sizeof fileName, "F%03d", j);
        many.addFile(j, fileName, "BIN", first, pattern(512, first));
        manyFiles[std::string(fileName) + ".BIN"] = many.sectors(first, 1);
    }

    runCases({
        {"standard output a pipe whose reader has gone: every file is still written", D88EXTRACT_PATH,
         {"game.d88"}, {{"game.d88", db::build(many.disk())}}, "", "", 2, manyFiles, {}, closedPipe},
        {"an output symlinked to /dev/full", D88EXTRACT_PATH, {"game.d88"}, smallImage, report,
         "error: can't write B.BIN\n", 2, {{"A.BIN", small.sectors(20, 1)}, {"C.BIN", small.sectors(23, 1)}}, {},
         devFull},
        {"a file-size limit hit mid-file", D88EXTRACT_PATH, {"game.d88"}, smallImage, report,
         "error: can't write B.BIN\n", 2,
         {{"A.BIN", small.sectors(20, 1)}, {"B.BIN", head(small.sectors(21, 2), 1000)},
          {"C.BIN", small.sectors(23, 1)}},
         {}, limit1000},
        {"the largest stated file under a file-size limit", D88EXTRACT_PATH, {"game.d88"},
         {{"game.d88", db::build(largest.disk())}},
         "A.BIN         TRACK:00 SECTOR:04 SIZE:0200\n"
         "ALL.DAT       TRACK:00 SECTOR:01 SIZE:2000000\n"
         "C.BIN         TRACK:00 SECTOR:06 SIZE:0400\n",
         "error: can't write ALL.DAT\n", 2,
         {{"A.BIN", largest.sectors(3, 1)},
          {"ALL.DAT", concat({largest.sectors(0, 18), zeros((1 << 20) - 18 * 512)})},
          {"C.BIN", largest.sectors(5, 2)}},
         {}, limit1MiB},
        {"standard output full: the files are still written", D88EXTRACT_PATH, {"game.d88"}, smallImage, "", "", 2,
         {{"A.BIN", small.sectors(20, 1)}, {"B.BIN", small.sectors(21, 2)}, {"C.BIN", small.sectors(23, 1)}}, {},
         stdoutFull},
    });
}

// "ファイルをオープンできません" and a newline, in Shift_JIS.
const std::string kCannotOpen =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n";

// An image that is not a regular file is refused before it is opened, with
// the open failure message: a FIFO with no writer (opening it would wait
// for one for ever) and a device. A symlink to a regular image is read.
TEST(D88ExtractPosix, ImagesThatAreNotRegularFiles) {
    db::GameDisk game;
    game.put(20, pattern(512, 20));
    game.setEntry(1, db::directoryEntry("A", "BIN", 20, 20));
    const Bytes image = db::build(game.disk());
    Conditions fifo;
    fifo.fifos = {"game.d88"};
    Conditions symlink;
    symlink.links = {{"game.d88", "../real.d88"}};
    runCases({
        {"a FIFO with no writer", D88EXTRACT_PATH, {"game.d88"}, {}, "", kCannotOpen, 1, {}, {}, fifo},
        {"a device", D88EXTRACT_PATH, {"/dev/zero"}, {}, "", kCannotOpen, 1, {}},
        {"a symlink to an image file", D88EXTRACT_PATH, {"game.d88"}, {{"../real.d88", image}},
         "A.BIN         TRACK:02 SECTOR:03 SIZE:0200\n", "", 0, {{"A.BIN", game.sectors(20, 1)}},
         {}, symlink},
    });
}

// With standard output and standard error in one log, each warning follows
// the report line of its file and comes before the next one.
TEST(D88ExtractPosix, WarningsInOrderInOneLog) {
    db::GameDisk game;
    game.put(20, pattern(512, 20));
    game.put(22, pattern(512, 22));
    game.setEntry(1, db::directoryEntry("A", "BIN", 20, 20));
    game.setEntry(2, db::directoryEntry("GONE", "BIN", 1440, 1440));
    game.setEntry(3, db::directoryEntry("C", "BIN", 22, 22));
    game.setEntry(4, db::directoryEntry("ZERO", "BIN", 30, 29));
    game.setEntry(5, db::directoryEntry("E", "BIN", 22, 22));
    Conditions oneLog;
    oneLog.stderrIntoStdout = true;
    runCase({"report lines and warnings in one log", D88EXTRACT_PATH, {"game.d88"},
             {{"game.d88", db::build(game.disk())}},
             "A.BIN         TRACK:02 SECTOR:03 SIZE:0200\n"
             "GONE.BIN      TRACK:a0 SECTOR:01 SIZE:0200\n"
             "warning: GONE.BIN not written: first sector not found\n"
             "C.BIN         TRACK:02 SECTOR:05 SIZE:0200\n"
             "ZERO.BIN      TRACK:03 SECTOR:04 SIZE:0000\n"
             "warning: ZERO.BIN not written: size 0 or below\n"
             "E.BIN         TRACK:02 SECTOR:05 SIZE:0200\n",
             "", 0, {{"A.BIN", game.sectors(20, 1)}, {"C.BIN", game.sectors(22, 1)}, {"E.BIN", game.sectors(22, 1)}},
             {}, oneLog});
}

#if defined(__linux__)
// A file of zeros takes next to no disk space: the zeros are passed over, and
// the file system leaves a hole. (A file system without holes would still
// give the same bytes, which the portable suite checks.)
TEST(D88ExtractPosix, ZerosTakeNoDiskSpace) {
    db::GameDisk game(2);  // sectors 18 to 35 zero
    game.setEntry(1, db::directoryEntry("EMPTY", "DAT", 18, 65535));
    testkit::ScratchDir dir;
    dir.write("game.d88", db::build(game.disk()));
    const auto r = testkit::run(D88EXTRACT_PATH, {"game.d88"}, {dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "EMPTY.DAT     TRACK:02 SECTOR:01 SIZE:1ffdc00\n");
    EXPECT_EQ(r.err, "warning: EMPTY.DAT: only 9216 of 33545216 bytes found, the rest is zero\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "EMPTY.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 33545216);
    // st_blocks counts 512-byte units: well under a megabyte of 32.
    EXPECT_LT(static_cast<long long>(st.st_blocks) * 512, 1LL << 20);
    const Bytes back = dir.read("EMPTY.DAT");
    EXPECT_EQ(back.size(), 33545216u);
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](std::uint8_t b) { return b == 0; }));
}
#endif

// The usage line and the open failure write nothing to standard output, so
// a full one changes nothing there (their stderr is the portable suite's).
TEST(D88ExtractPosix, StatusOneWithStandardOutputFull) {
    testkit::ScratchDir dir;
    testkit::RunOptions options{dir.path()};
    options.stdoutPath = "/dev/full";
    EXPECT_EQ(testkit::run(D88EXTRACT_PATH, {}, options).status, 1);
    EXPECT_EQ(testkit::run(D88EXTRACT_PATH, {"missing.d88"}, options).status, 1);
}

// The usage line names the program by the first word of its command line,
// whatever the program file is called.
TEST(D88ExtractPosix, UsageWithTheInvocationName) {
    testkit::ScratchDir dir;
    fs::create_symlink(D88EXTRACT_PATH, dir / "xtract");
    const auto r = testkit::run(dir / "xtract", {"a", "b", "c"}, {dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage: " + (dir / "xtract") + " [d88file]\n");
}

}  // namespace
