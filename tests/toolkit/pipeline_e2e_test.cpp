// The msxrip pipeline script on images built here: its headings, its
// summary, its status, and where the outputs land.
#include <gtest/gtest.h>

#include <filesystem>

#include "d88build.hpp"
#include "pipeline_run.hpp"
#include "testkit.hpp"

namespace {

using testkit::Bytes;
namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string tail(const std::string& text, std::size_t lines) {
    std::size_t at = text.size();
    for (std::size_t n = 0; n <= lines && at > 0; ++n) at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

// Odd names, a lower-case archive whose section ends below its start (so
// bgmsediv ends with status 1), and an output folder with blanks and a tab.
TEST(Pipeline, OddNamesAndAFailingTool) {
    d88build::GameDisk game;
    Bytes tune(1024, 0x11);
    tune[0] = 'o', tune[1] = 'n', tune[2] = 's';
    Bytes mark(512, 0x22);
    mark[0] = 0xFE, mark[1] = 0x00;
    Bytes archive(85, 0);
    archive[5 * 3 + 1] = 0x10;  // section 3 ends below its start (section 2 starts at 0x10, 3 at 0)
    archive[5 * 2 + 1] = 0x10;
    game.addFile(1, "-SONG", "DAT", 18, tune);
    game.addFile(2, std::string("X\x01Z", 3), "", 20, mark);
    game.addFile(3, "bgmse", "db2", 21, archive);
    testkit::ScratchDir dir;
    dir.write("odd image.d88", d88build::build(game.disk()));

    const std::string out = "out dir\twith tab";
    const auto r = pipeline(dir, {"-o", out, "odd image.d88"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "\n== tunerip -SONG.DAT\n"));
    EXPECT_TRUE(has(r.out, std::string("\n== markrip X\x01Z\n")));
    EXPECT_TRUE(has(r.out, "\n== bgmsediv (bgmse.db2)\n"));
    EXPECT_EQ(tail(r.out, 5),
              "== summary\n"
              "files extracted: 3 (in " + out + "/extracted)\n"
              "chunks cut: 2 (in " + out + "/cut)\n"
              "sections divided: 16 (in " + out + "/bgmse)\n"
              "non-zero: bgmsediv (bgmse.db2) (status 1)\n");
    EXPECT_EQ(testkit::describe(dir.read(out + "/cut/-SONG.DAT/00.TON")), testkit::describe(Bytes(1024 - 16, 0x11)));
    EXPECT_EQ(testkit::describe(dir.read(out + std::string("/cut/X\x01Z/00.BGM"))), testkit::describe(mark));
}

// An input of exactly 737,280 bytes is a raw dump: wrapped, then extracted.
TEST(Pipeline, RawDump) {
    d88build::GameDisk game;
    Bytes tune(512, 0x33);
    tune[0] = 'B', tune[1] = 'G', tune[2] = 'M';
    game.addFile(1, "TUNE", "BIN", 30, tune);
    testkit::ScratchDir dir;
    dir.write("game.dsk", game.raw());
    const auto r = pipeline(dir, {"-o", "o", "game.dsk"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "\n== dsk2d88 game.dsk\n"));
    EXPECT_TRUE(has(r.out, "TUNE.BIN      TRACK:03 SECTOR:04 SIZE:0200\n"));
    EXPECT_TRUE(has(r.out, "files extracted: 1 (in o/extracted)\nchunks cut: 1 (in o/cut)\n"));
    EXPECT_TRUE(fs::exists(dir / "o/image.d88"));
}

TEST(Pipeline, MissingImage) {
    testkit::ScratchDir dir;
    const auto r = pipeline(dir, {"-o", "out", "nothing.d88"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "msxrip: nothing.d88: no such file\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
