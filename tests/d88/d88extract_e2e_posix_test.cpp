// d88extract cases that need POSIX-only tricks: symlinks, /dev/full,
// resource limits.
#include <gtest/gtest.h>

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

    runCases({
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
