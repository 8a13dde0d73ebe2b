// d88extract cases that need POSIX-only tricks: symlinks, /dev/full,
// resource limits.
#include <gtest/gtest.h>

#include <filesystem>

#include "d88_fixtures.hpp"

namespace {

using namespace d88case;
namespace db = d88build;
namespace fs = std::filesystem;

struct Game {
    db::GameDisk disk;
    Bytes image;
    Game() {
        for (std::uint32_t s = 18; s < 40; ++s) disk.put(s, pattern(512, s));
        disk.setEntry(1, db::directoryEntry("A", "BIN", 20, 20));
        disk.setEntry(2, db::directoryEntry("B", "BIN", 21, 22));
        disk.setEntry(3, db::directoryEntry("C", "BIN", 23, 23));
        image = db::build(disk.disk());
    }
};

const std::string kReport =
    "A.BIN         TRACK:02 SECTOR:03 SIZE:0200\n"
    "B.BIN         TRACK:02 SECTOR:04 SIZE:0400\n"
    "C.BIN         TRACK:02 SECTOR:06 SIZE:0200\n";

TEST(D88ExtractPosix, OutputSymlinkedToDevFull) {
    const Game g;
    testkit::ScratchDir dir;
    dir.write("game.d88", g.image);
    fs::create_symlink("/dev/full", dir / "B.BIN");
    const auto r = testkit::run(D88EXTRACT_PATH, {"game.d88"}, {dir.path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, kReport);
    EXPECT_EQ(r.err, "error: can't write B.BIN\n");
    expectFiles(dir, {{"game.d88", g.image}, {"A.BIN", g.disk.sectors(20, 1)}, {"C.BIN", g.disk.sectors(23, 1)}});
}

// A file-size limit with SIGXFSZ left at its default, as a shell's ulimit -f
// leaves it: d88extract ignores the signal, so the write just fails. The
// file cut short keeps what the limit let through; the others are whole.
TEST(D88ExtractPosix, FileSizeLimitHitMidFile) {
    const Game g;
    testkit::ScratchDir dir;
    dir.write("game.d88", g.image);
    testkit::RunOptions options{dir.path()};
    options.fileSizeLimit = 1000;
    options.ignoreSigxfsz = false;
    const auto r = testkit::run(D88EXTRACT_PATH, {"game.d88"}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, kReport);
    EXPECT_EQ(r.err, "error: can't write B.BIN\n");
    const Bytes b = g.disk.sectors(21, 2);
    expectFiles(dir, {{"game.d88", g.image},
                      {"A.BIN", g.disk.sectors(20, 1)},
                      {"B.BIN", Bytes(b.begin(), b.begin() + 1000)},
                      {"C.BIN", g.disk.sectors(23, 1)}});
}

// The largest file a directory can state, 65,536 sectors (32 MiB), into a
// 1 MiB file-size limit: its error line, the files around it whole.
TEST(D88ExtractPosix, LargestStatedFileUnderAFileSizeLimit) {
    db::GameDisk game(1);
    for (std::uint32_t s = 0; s < 8; ++s) game.put(s, pattern(512, s));
    game.setEntry(1, db::directoryEntry("A", "BIN", 3, 3));
    game.setEntry(2, db::directoryEntry("ALL", "DAT", 0, 65535));
    game.setEntry(3, db::directoryEntry("C", "BIN", 5, 6));
    const Bytes image = db::build(game.disk());
    testkit::ScratchDir dir;
    dir.write("game.d88", image);
    testkit::RunOptions options{dir.path()};
    options.fileSizeLimit = 1 << 20;
    options.ignoreSigxfsz = false;
    const auto r = testkit::run(D88EXTRACT_PATH, {"game.d88"}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out,
              "A.BIN         TRACK:00 SECTOR:04 SIZE:0200\n"
              "ALL.DAT       TRACK:00 SECTOR:01 SIZE:2000000\n"
              "C.BIN         TRACK:00 SECTOR:06 SIZE:0400\n");
    EXPECT_EQ(r.err, "error: can't write ALL.DAT\n");
    expectFiles(dir, {{"game.d88", image},
                      {"A.BIN", game.sectors(3, 1)},
                      {"ALL.DAT", concat({game.sectors(0, 18), zeros((1 << 20) - 18 * 512)})},
                      {"C.BIN", game.sectors(5, 2)}});
}

// Report lines that cannot be written end the run with status 2 and no
// further message; the files are still written.
TEST(D88ExtractPosix, StdoutThatCannotBeWritten) {
    const Game g;
    testkit::ScratchDir dir;
    dir.write("game.d88", g.image);
    testkit::RunOptions options{dir.path()};
    options.stdoutPath = "/dev/full";
    const auto r = testkit::run(D88EXTRACT_PATH, {"game.d88"}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    expectFiles(dir, {{"game.d88", g.image},
                      {"A.BIN", g.disk.sectors(20, 1)},
                      {"B.BIN", g.disk.sectors(21, 2)},
                      {"C.BIN", g.disk.sectors(23, 1)}});
    // Nothing goes to standard output on these paths.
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
