// The msxrip pipeline script on the sample and on images built here: its
// headings, its summary, its status, and where the outputs land.
#include <gtest/gtest.h>

#include <filesystem>

#include "d88build.hpp"
#include "testkit.hpp"

namespace {

using testkit::Bytes;
namespace fs = std::filesystem;

testkit::RunResult pipeline(const testkit::ScratchDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all{MSXRIP_SCRIPT};
    all.insert(all.end(), args.begin(), args.end());
    return testkit::run("/bin/bash", all, {dir.path()});
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t countFiles(const std::string& path) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(path)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

std::string tail(const std::string& text, std::size_t lines) {
    std::size_t at = text.size();
    for (std::size_t n = 0; n <= lines && at > 0; ++n) at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

TEST(Pipeline, SampleByDefault) {
    testkit::ScratchDir dir;
    const auto r = pipeline(dir, {"-o", "out"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* heading : {"\n== d88extract sample.d88\n", "\n== tunerip MUSIC.DAT\n", "\n== markrip SEDATA.DAT\n",
                                "\n== tunerip SONGS2.DAT\n", "\n== markrip VOICE.DAT\n", "\n== bgmsediv (BGMSE.DB2)\n"}) {
        EXPECT_TRUE(has(r.out, heading)) << heading;
    }
    EXPECT_TRUE(has(r.out, "out/cut/MUSIC.DAT/00.BGM ofs:0x0000 size:"));
    EXPECT_TRUE(has(r.out, "BGMSE_14.BIN Decode (23 -> 65809)\n"));
    EXPECT_EQ(tail(r.out, 5),
              "== summary\n"
              "files extracted: 8 (in out/extracted)\n"
              "chunks cut: 18 (in out/cut)\n"
              "sections divided: 16 (in out/bgmse)\n"
              "every tool ended with status 0\n");
    EXPECT_EQ(countFiles(dir / "out/extracted"), 8u);
    EXPECT_EQ(countFiles(dir / "out/cut/MUSIC.DAT"), 7u);
    EXPECT_EQ(countFiles(dir / "out/cut/SEDATA.DAT"), 5u);
    EXPECT_EQ(countFiles(dir / "out/bgmse"), 17u);  // the copy of the archive and its 16 sections
    EXPECT_FALSE(fs::exists(dir / "out/cut/README.TXT"));

    // The cut outputs are exactly what the cutter makes of the extracted file.
    testkit::ScratchDir again;
    const auto direct = testkit::run(MARKRIP_PATH, {dir / "out/extracted/SEDATA.DAT", "m"}, {again.path()});
    ASSERT_EQ(direct.status, 0);
    EXPECT_EQ(testkit::describe(again.read("m02.BGM")), testkit::describe(dir.read("out/cut/SEDATA.DAT/02.BGM")));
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
