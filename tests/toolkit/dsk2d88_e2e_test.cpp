// dsk2d88 wraps a raw 2DD dump into a D88 image that d88extract reads as
// the dump's own files.
#include <gtest/gtest.h>

#include <filesystem>

#include "d88build.hpp"
#include "testkit.hpp"

namespace {

using testkit::Bytes;

constexpr std::size_t kRawSize = 737280;

// A raw dump with a directory of two files, as a game disk holds them.
d88build::GameDisk dumpWithFiles() {
    d88build::GameDisk game;
    Bytes music(1100);
    for (std::size_t i = 0; i < music.size(); ++i) music[i] = static_cast<std::uint8_t>(i * 13 + 7);
    music[0] = 'B', music[1] = 'G', music[2] = 'M';
    game.addFile(1, "MUSIC", "DAT", 18, music);
    game.addFile(2, "LAST", "BIN", 1439, Bytes(512, 0xFF));  // the disk's very last sector
    return game;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::size_t rawSize;  // 0: no dump.dsk
    std::string err;
    int status;
};

TEST(Dsk2d88, RefusesWhatIsNotARawDump) {
    const std::vector<Case> cases = {
        {"no arguments", {}, 0, "usage: dsk2d88 RAW.dsk OUT.d88\n", 2},
        {"one argument", {"dump.dsk"}, kRawSize, "usage: dsk2d88 RAW.dsk OUT.d88\n", 2},
        {"missing dump", {"none.dsk", "out.d88"}, 0, "dsk2d88: can't open none.dsk\n", 1},
        {"a byte short", {"dump.dsk", "out.d88"}, kRawSize - 1,
         "dsk2d88: dump.dsk is not a raw 2DD dump: 737279 bytes, 737280 expected\n", 1},
        {"a byte over", {"dump.dsk", "out.d88"}, kRawSize + 1,
         "dsk2d88: dump.dsk is not a raw 2DD dump: more than 737280 bytes, 737280 expected\n", 1},
        {"one byte", {"dump.dsk", "out.d88"}, 1, "dsk2d88: dump.dsk is not a raw 2DD dump: 1 bytes, 737280 expected\n", 1},
        {"output through a regular file", {"dump.dsk", "dump.dsk/out.d88"}, kRawSize,
         "dsk2d88: can't write dump.dsk/out.d88\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScratchDir dir;
        if (c.rawSize) dir.write("dump.dsk", Bytes(c.rawSize, 0x5A));
        const auto r = testkit::run(DSK2D88_PATH, c.args, {dir.path()});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(testkit::normalise(r.err), c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(dir.exists("out.d88"));
    }
}

TEST(Dsk2d88, WrappedDumpExtractsToItsOwnFiles) {
    const d88build::GameDisk game = dumpWithFiles();
    ASSERT_EQ(game.raw().size(), kRawSize);
    testkit::ScratchDir dir;
    dir.write("game.dsk", game.raw());
    std::filesystem::create_directory(dir / "files");
    const auto wrap = testkit::run(DSK2D88_PATH, {"game.dsk", "game.d88"}, {dir.path()});
    ASSERT_EQ(wrap.status, 0) << wrap.err;
    EXPECT_EQ(wrap.err, "");

    const auto image = dir.read("game.d88");
    EXPECT_EQ(image.size(), 0x2B0 + 1440 * (16 + 512));
    EXPECT_EQ(std::string(image.begin(), image.begin() + 9), std::string("game.dsk\0", 9));
    EXPECT_EQ(image[0x1B], 0x10);

    const auto extract = testkit::run(D88EXTRACT_PATH, {"../game.d88"}, {dir / "files"});
    EXPECT_EQ(extract.status, 0);
    EXPECT_EQ(extract.err, "");
    EXPECT_EQ(testkit::normalise(extract.out),
              "MUSIC.DAT     TRACK:02 SECTOR:01 SIZE:0600\n"
              "LAST.BIN      TRACK:9f SECTOR:09 SIZE:0200\n");
    EXPECT_EQ(testkit::describe(dir.read("files/MUSIC.DAT")), testkit::describe(game.sectors(18, 3)));
    EXPECT_EQ(testkit::describe(dir.read("files/LAST.BIN")), testkit::describe(Bytes(512, 0xFF)));
}

}  // namespace
