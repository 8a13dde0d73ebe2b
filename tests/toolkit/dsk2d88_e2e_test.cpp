// dsk2d88 wraps a raw 2DD dump into a D88 image that d88extract reads as
// the dump's own files.
#include <gtest/gtest.h>

#include "d88build.hpp"
#include "testkit.hpp"

namespace {

using namespace testkit;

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

Files dump(std::size_t size) { return {{"dump.dsk", Bytes(size, 0x5A)}}; }

TEST(Dsk2d88, RefusesWhatIsNotARawDump) {
    const std::string usage = "usage: dsk2d88 RAW.dsk OUT.d88\n";
    runCases({
        {"no arguments", DSK2D88_PATH, {}, {}, "", usage, 2, {}},
        {"one argument", DSK2D88_PATH, {"dump.dsk"}, dump(kRawSize), "", usage, 2, {}},
        {"missing dump", DSK2D88_PATH, {"none.dsk", "out.d88"}, {}, "", "dsk2d88: can't open none.dsk\n", 1, {}},
        {"a byte short", DSK2D88_PATH, {"dump.dsk", "out.d88"}, dump(kRawSize - 1), "",
         "dsk2d88: dump.dsk is not a raw 2DD dump: 737279 bytes, 737280 expected\n", 1, {}},
        {"a byte over", DSK2D88_PATH, {"dump.dsk", "out.d88"}, dump(kRawSize + 1), "",
         "dsk2d88: dump.dsk is not a raw 2DD dump: more than 737280 bytes, 737280 expected\n", 1, {}},
        {"one byte", DSK2D88_PATH, {"dump.dsk", "out.d88"}, dump(1), "",
         "dsk2d88: dump.dsk is not a raw 2DD dump: 1 bytes, 737280 expected\n", 1, {}},
        {"a folder as the dump", DSK2D88_PATH, {"dump.dsk", "out.d88"}, {}, "",
         "dsk2d88: can't read dump.dsk\n", 1, {}, {"dump.dsk"}},
        {"output through a regular file", DSK2D88_PATH, {"dump.dsk", "dump.dsk/out.d88"}, dump(kRawSize), "",
         "dsk2d88: can't write dump.dsk/out.d88\n", 1, {}},
        {"a folder as the output", DSK2D88_PATH, {"dump.dsk", "out.d88"}, dump(kRawSize), "",
         "dsk2d88: can't write out.d88\n", 1, {}, {"out.d88"}},
    });
}

// The image of the dump dump(kRawSize), made in a folder of its own.
Bytes imageOfDump() {
    ScratchDir whole;
    whole.write("dump.dsk", dump(kRawSize).at("dump.dsk"));
    const RunResult r = run(DSK2D88_PATH, {"dump.dsk", "out.d88"}, {whole.path()});
    if (r.status != 0) ADD_FAILURE() << r.err;
    return whole.read("out.d88");
}

// OUT is the dump itself: refused before anything is written, the dump as it
// was (every case checks every file). An OUT that is there is replaced whole,
// through a new file beside it that is gone afterwards.
TEST(Dsk2d88, RefusesTheDumpAsOutputAndReplacesAnOutputWhole) {
    const Bytes image = imageOfDump();
    Files withOut = dump(kRawSize);
    withOut["out.d88"] = Bytes(5000, 0x11);
    runCases({
        {"OUT the same path as the dump", DSK2D88_PATH, {"dump.dsk", "dump.dsk"}, dump(kRawSize), "",
         "dsk2d88: can't write dump.dsk: it is the dump file\n", 1, {}},
        {"OUT the dump named another way", DSK2D88_PATH, {"dump.dsk", "./dump.dsk"}, dump(kRawSize), "",
         "dsk2d88: can't write ./dump.dsk: it is the dump file\n", 1, {}},
        {"an existing OUT is replaced by the whole image", DSK2D88_PATH, {"dump.dsk", "out.d88"}, withOut, "", "", 0,
         {{"out.d88", image}}},
        {"OUT in another folder", DSK2D88_PATH, {"dump.dsk", "../out.d88"}, dump(kRawSize), "", "", 0,
         {{"../out.d88", image}}},
    });
}

#ifndef _WIN32
// What is not a regular file is refused before it is opened: a FIFO with no
// writer would hold the open for ever, a device has no end to read to. Past
// a file-size limit the image's write fails and is said, instead of the
// signal ending the program.
TEST(Dsk2d88, RefusesWhatIsNotAFileAndSaysAFailedWrite) {
    Conditions fifo;
    fifo.fifos = {"dump.dsk"};
    Conditions limit;
    limit.fileSizeLimit = 4096;
    Files withOut = dump(kRawSize);
    withOut["out.d88"] = Bytes(3000, 0x22);
    runCases({
        {"a FIFO with no writer", DSK2D88_PATH, {"dump.dsk", "out.d88"}, {}, "",
         "dsk2d88: can't read dump.dsk\n", 1, {}, {}, fifo},
        {"/dev/zero", DSK2D88_PATH, {"/dev/zero", "out.d88"}, {}, "", "dsk2d88: can't read /dev/zero\n", 1, {}},
        {"past a file-size limit: no OUT, no new file left", DSK2D88_PATH, {"dump.dsk", "out.d88"}, dump(kRawSize),
         "", "dsk2d88: can't write out.d88\n", 1, {}, {}, limit},
        {"past a file-size limit: an existing OUT as it was", DSK2D88_PATH, {"dump.dsk", "out.d88"}, withOut, "",
         "dsk2d88: can't write out.d88\n", 1, {}, {}, limit},
    });
}

// OUT that is the dump through a link is refused as the same path is. A
// symlink as OUT stays a symlink: the regular file it leads to gets the
// image; what is not a regular file is written in place, never renamed
// over, so a symlink to /dev/full fails as the write does.
TEST(Dsk2d88, OutputsThroughLinks) {
    const Bytes image = imageOfDump();
    Conditions hardLink;
    hardLink.hardLinks = {{"out.d88", "dump.dsk"}};
    Conditions symlink;
    symlink.links = {{"out.d88", "dump.dsk"}};
    Conditions toFile;
    toFile.links = {{"out.d88", "../real.d88"}};
    Conditions toNowhere;
    toNowhere.links = {{"out.d88", "../new.d88"}};
    Conditions devFull;
    devFull.links = {{"out.d88", "/dev/full"}};
    Files withReal = dump(kRawSize);
    withReal["../real.d88"] = Bytes(700, 0x33);
    runCases({
        {"OUT a hard link to the dump", DSK2D88_PATH, {"dump.dsk", "out.d88"}, dump(kRawSize), "",
         "dsk2d88: can't write out.d88: it is the dump file\n", 1, {{"out.d88", Bytes(kRawSize, 0x5A)}}, {},
         hardLink},
        {"OUT a symlink to the dump", DSK2D88_PATH, {"dump.dsk", "out.d88"}, dump(kRawSize), "",
         "dsk2d88: can't write out.d88: it is the dump file\n", 1, {}, {}, symlink},
        {"OUT a symlink to a regular file: that file replaced", DSK2D88_PATH, {"dump.dsk", "out.d88"}, withReal, "",
         "", 0, {{"../real.d88", image}}, {}, toFile},
        {"OUT a symlink that leads nowhere: written through", DSK2D88_PATH, {"dump.dsk", "out.d88"}, dump(kRawSize),
         "", "", 0, {{"../new.d88", image}}, {}, toNowhere},
        {"OUT a symlink to /dev/full", DSK2D88_PATH, {"dump.dsk", "out.d88"}, dump(kRawSize), "",
         "dsk2d88: can't write out.d88\n", 1, {}, {}, devFull},
        {"OUT /dev/null: written in place", DSK2D88_PATH, {"dump.dsk", "/dev/null"}, dump(kRawSize), "", "", 0, {}},
    });
}
#endif

TEST(Dsk2d88, WrappedDumpExtractsToItsOwnFiles) {
    const d88build::GameDisk game = dumpWithFiles();
    ASSERT_EQ(game.raw().size(), kRawSize);
    ScratchDir dir;
    dir.write("game.dsk", game.raw());
    const auto wrap = run(DSK2D88_PATH, {"game.dsk", "game.d88"}, {dir.path()});
    ASSERT_EQ(wrap.status, 0) << wrap.err;
    EXPECT_EQ(wrap.err, "");
    EXPECT_EQ(wrap.out, "");
    const Bytes image = dir.read("game.d88");
    EXPECT_EQ(image.size(), 0x2B0 + 1440 * (16 + 512));
    EXPECT_EQ(std::string(image.begin(), image.begin() + 9), std::string("game.dsk\0", 9));
    EXPECT_EQ(image[0x1B], 0x10);

    runCase({"d88extract reads the wrapped dump as its own files", D88EXTRACT_PATH, {"../game.d88"},
             {{"../game.d88", image}},
             "MUSIC.DAT     TRACK:02 SECTOR:01 SIZE:0600\n"
             "LAST.BIN      TRACK:9f SECTOR:09 SIZE:0200\n",
             "", 0, {{"MUSIC.DAT", game.sectors(18, 3)}, {"LAST.BIN", Bytes(512, 0xFF)}}});
}

}  // namespace
