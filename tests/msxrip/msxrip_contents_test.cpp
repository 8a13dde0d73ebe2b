// What msxrip makes of an image before anything is written: the rule for
// an entry like a game's file, one row per way to break it; the bound on
// what an image may claim; the facts of the disk chain (disks past the 64
// read, disks read again); and the verdict on every real game layout there
// is here, the sample, the builder's game disks in the shapes the tests
// use, the stop tests' slow image and the fuzz seeds' game images, none of
// which may ever be refused for what it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "contents.hpp"
#include "d88build.hpp"
#include "stop_fixture.hpp"
#include "testkit.hpp"

namespace {

namespace fs = std::filesystem;
using msxrip::ContentsVerdict;
using msxrip::Implausible;
using testkit::Bytes;

struct EntryCase {
    const char* name;
    std::string file;
    std::int32_t first, last;
    Implausible want;
    bool blankName = false;  // the name field's first byte is a blank
};

const std::vector<EntryCase> kEntries = {
    {"FirstFileSector", "A.BIN", 18, 18, Implausible::no},
    {"LastSectorOf82Cylinders", "A.BIN", 18, 1475, Implausible::no},
    {"InTheDirectory", "A.BIN", 17, 20, Implausible::beforeFiles},
    {"AtTheDisksStart", "A.BIN", 0, 65534, Implausible::beforeFiles},
    {"LastBeforeFirst", "A.BIN", 40, 39, Implausible::noSectors},
    {"PastTheTrackTable", "A.BIN", 18, 1476, Implausible::pastDisk},
    {"LargestADirectoryStates", "A.BIN", 18, 65535, Implausible::pastDisk},
    {"NameFieldOfBlanks", ".BIN", 18, 18, Implausible::noName, true},
    // A full stop of the name's own, not the one before an extension.
    {"NameOfItsOwnBeginningWithAFullStop", "..\xc0\xafTOP", 18, 18, Implausible::no},
    {"NoNameAtAll", "", 18, 18, Implausible::noName},
    // The name's bytes are not judged: all of these are files of a game.
    {"ControlBytesInTheName", "A\nB\x1b[2J", 30, 31, Implausible::no},
    {"KatakanaInTheName", "\xb1\xb2\xb3.DAT", 30, 31, Implausible::no},
    {"LeadingDash", "-SONG.DAT", 30, 31, Implausible::no},
};

class EntryRule : public testing::TestWithParam<EntryCase> {};

TEST_P(EntryRule, Implausibility) {
    const EntryCase& c = GetParam();
    msxrip::ImageContents::Entry e;
    e.name = c.file;
    e.blankName = c.blankName;
    e.firstSector = c.first;
    e.lastSector = c.last;
    e.size = (c.last - c.first + 1) * 512;
    EXPECT_EQ(static_cast<int>(msxrip::implausibility(e)), static_cast<int>(c.want));
}

INSTANTIATE_TEST_SUITE_P(Table, EntryRule, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<EntryCase>& p) { return std::string(p.param.name); });

TEST(ClaimsBound, SixteenTimesTheImagePlusTwoLargestFiles) {
    EXPECT_EQ(msxrip::claimsBound(0), 67108864u);
    EXPECT_EQ(msxrip::claimsBound(10880), 67282944u);
    EXPECT_EQ(msxrip::claimsBound(737280), 78905344u);
}

// The image's listing, read as msxrip reads it before a run.
msxrip::ImageContents listed(const testkit::ScratchDir& dir, const Bytes& image, const std::string& name = "i.d88") {
    dir.write(name, image);
    return msxrip::readContents(dir / name, image.size());
}

ContentsVerdict verdictOf(const Bytes& image, bool sizeCheck = true) {
    testkit::ScratchDir dir;
    return msxrip::judge(listed(dir, image), image.size(), sizeCheck);
}

d88build::GameDisk smallGame(int cylinders, const std::string& name) {
    d88build::GameDisk g(cylinders);
    g.addFile(1, name, "DAT", 18, testkit::bytesOf(name + "\n"));
    return g;
}

TEST(ContentsChain, DisksPastTheIndexCounted) {
    std::vector<d88build::Disk> disks;
    for (int k = 0; k < 66; ++k) disks.push_back(smallGame(2, "D" + std::to_string(k)).disk());
    testkit::ScratchDir dir;
    const auto c = listed(dir, d88build::build(disks));
    EXPECT_EQ(c.disks, 64);
    EXPECT_EQ(c.disksPastIndex, 2);
    EXPECT_EQ(c.repeatedDisks, 0);
    EXPECT_EQ(c.entries.size(), 64u);
    disks.resize(64);
    EXPECT_EQ(listed(dir, d88build::build(disks)).disksPastIndex, 0);
}

TEST(ContentsChain, DisksThatStartWhereAnEarlierOneStarts) {
    const d88build::Disk game = smallGame(2, "G").disk();
    d88build::Disk back;
    back.diskSize = static_cast<std::uint32_t>(-static_cast<std::int64_t>(d88build::build(game).size()));
    testkit::ScratchDir dir;
    const auto c = listed(dir, d88build::build({game, back}));
    EXPECT_EQ(c.disks, 64);
    EXPECT_EQ(c.repeatedDisks, 62);
    EXPECT_EQ(c.firstRepeat, 3);
    EXPECT_EQ(c.firstRepeated, 1);
    EXPECT_EQ(c.entries.size(), 32u);
    // A disk of size 0: the next one starts where it does.
    d88build::Disk zero = smallGame(2, "Z").disk();
    zero.diskSize = 0;
    const auto z = listed(dir, d88build::build({game, zero}));
    EXPECT_EQ(z.repeatedDisks, 62);
    EXPECT_EQ(z.firstRepeat, 3);
    EXPECT_EQ(z.firstRepeated, 2);
}

// The disks listed on several threads at once give what one walk over
// them gives, fact for fact and entry for entry, in the same order: the
// walk on one thread is the reference.
std::string factsOf(const msxrip::ImageContents& c) {
    std::string text = std::to_string(c.opened) + " " + std::to_string(c.disks) + " " +
                       std::to_string(c.disksPastIndex) + " " + std::to_string(c.cutShortDisk) + " " +
                       std::to_string(c.holdsSectors) + " " + std::to_string(c.repeatedDisks) + " " +
                       std::to_string(c.firstRepeat) + " " + std::to_string(c.firstRepeated) + "\n";
    for (const auto& e : c.entries) {
        text += std::to_string(e.disk) + " " + std::to_string(e.slot) + " " + e.name + " " +
                std::to_string(e.blankName) + " " + std::to_string(e.firstSector) + " " +
                std::to_string(e.lastSector) + " " + std::to_string(e.size) + " " +
                std::to_string(static_cast<int>(e.verdict)) + "\n";
    }
    return text;
}

struct ThreadedCase {
    const char* name;
    Bytes image;
    std::size_t entries;  // as the one walk lists them
};

std::vector<ThreadedCase> threadedCases() {
    std::vector<ThreadedCase> cases;
    std::vector<d88build::Disk> many;
    for (int k = 0; k < 17; ++k) {
        d88build::GameDisk g(4);
        g.addFile(1, "A" + std::to_string(k), "DAT", 18, testkit::bytesOf("first of " + std::to_string(k)));
        g.addFile(2, "B" + std::to_string(k), "BIN", 20, testkit::bytesOf("second"));
        many.push_back(g.disk());
    }
    cases.push_back({"SeventeenDisksOfTwoFiles", d88build::build(many), 34});
    Bytes cut = d88build::build(many);
    cut.resize(cut.size() - 1000);
    cases.push_back({"LastDiskCutShort", cut, 34});
    std::vector<d88build::Disk> past;
    for (int k = 0; k < 66; ++k) past.push_back(smallGame(2, "D" + std::to_string(k)).disk());
    cases.push_back({"DisksPastTheIndex", d88build::build(past), 64});
    const d88build::Disk game = smallGame(2, "G").disk();
    d88build::Disk back;
    back.diskSize = static_cast<std::uint32_t>(-static_cast<std::int64_t>(d88build::build(game).size()));
    cases.push_back({"EveryDiskAfterTheSecondRepeated", d88build::build({game, back}), 32});
    cases.push_back({"OneDisk", d88build::build({game}), 1});
    return cases;
}

TEST(ContentsOnThreads, SameAsOneWalk) {
    for (const auto& c : threadedCases()) {
        SCOPED_TRACE(c.name);
        testkit::ScratchDir dir;
        dir.write("i.d88", c.image);
        const auto one = msxrip::readContents(dir / "i.d88", c.image.size());
        EXPECT_EQ(one.entries.size(), c.entries);
        for (unsigned threads : {2u, 3u, 5u, 16u, 200u}) {
            // Again and again with one crew: its helpers up or not yet.
            msxrip::Crew crew(threads - 1);
            for (int round = 0; round < 3; ++round) {
                EXPECT_EQ(factsOf(msxrip::readContents(dir / "i.d88", c.image.size(), crew, threads)), factsOf(one))
                    << threads << " threads, round " << round;
            }
        }
    }
}

TEST(ContentsVerdicts, RealGameLayoutsAreTaken) {
    const Bytes sample = testkit::readFile(SAMPLE_PATH);
    EXPECT_EQ(verdictOf(sample), ContentsVerdict::game);
    d88build::GameDisk full(d88build::kGameMaxCylinders);
    full.addFile(1, "MUSIC", "DAT", 18, Bytes(512 * 1458, 0x11));  // every sector past the directory
    const std::vector<std::pair<const char*, Bytes>> shapes = {
        {"one small disk", d88build::build({smallGame(2, "A").disk()})},
        {"interleaved", d88build::build({smallGame(80, "A").disk(d88build::interleaved(9, 2))})},
        {"82 cylinders, one file of it all", d88build::build({full.disk()})},
        {"an empty disk before a game's", d88build::build({d88build::GameDisk(1).disk(), smallGame(2, "B").disk()})},
        {"64 disks", [] {
             std::vector<d88build::Disk> disks;
             for (int k = 0; k < 64; ++k) disks.push_back(smallGame(2, "D" + std::to_string(k)).disk());
             return d88build::build(disks);
         }()},
    };
    for (const auto& [name, image] : shapes) EXPECT_EQ(verdictOf(image), ContentsVerdict::game) << name;
}

TEST(ContentsVerdicts, SlowImageOnlyWithTheBoundLifted) {
    const Bytes slow = stopfixture::slowImage();
    EXPECT_EQ(verdictOf(slow), ContentsVerdict::overClaims);
    EXPECT_EQ(verdictOf(slow, false), ContentsVerdict::game);
    testkit::ScratchDir dir;
    // 1,914 files of 746,496 bytes.
    EXPECT_EQ(msxrip::claimedBytes(listed(dir, slow)), 1914u * 746496u);
}

// A dump is listed as the image dsk2d88 makes of it.
TEST(ContentsVerdicts, DumpListedAsItsImage) {
    d88build::GameDisk game;
    game.addFile(1, "TUNE", "BIN", 30, Bytes(1536, 0x11));
    game.setEntry(2, d88build::directoryEntry("ODD", "", 10, 12, ' '));  // into the directory
    testkit::ScratchDir dir;
    dir.write("game.dsk", game.raw());
    const auto dump = msxrip::readDumpContents(dir / "game.dsk");
    const auto image = listed(dir, d88build::build({game.disk()}));
    ASSERT_TRUE(dump.opened);
    EXPECT_EQ(dump.disks, 1);
    ASSERT_EQ(dump.entries.size(), 2u);
    ASSERT_EQ(image.entries.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(dump.entries[k].name, image.entries[k].name);
        EXPECT_EQ(dump.entries[k].firstSector, image.entries[k].firstSector);
        EXPECT_EQ(dump.entries[k].lastSector, image.entries[k].lastSector);
        EXPECT_EQ(static_cast<int>(dump.entries[k].verdict), static_cast<int>(image.entries[k].verdict));
    }
    EXPECT_EQ(dump.entries[0].name, "TUNE.BIN");
    EXPECT_EQ(msxrip::judge(dump, 737280, true), ContentsVerdict::game);
    EXPECT_FALSE(msxrip::readDumpContents(dir / "missing.dsk").opened);
}

// The fuzz seeds' D88 images, as the seed maker writes them.
TEST(ContentsVerdicts, FuzzSeedsGameImagesAreTaken) {
    testkit::ScratchDir dir;
    const auto made = testkit::run(MSXRIP_FUZZ_SEEDS_PATH, {"seeds"}, {dir.path()});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::pair<std::string, ContentsVerdict>> seeds = {
        {"game", ContentsVerdict::game},
        {"game-interleaved", ContentsVerdict::game},
        {"two-disks", ContentsVerdict::game},
        {"names-itself", ContentsVerdict::game},
        {"odd-records", ContentsVerdict::game},
        {"crafted-slow-small", ContentsVerdict::game},
        {"short", ContentsVerdict::notADisk},
        {"disk-size-zero", ContentsVerdict::notADisk},  // a size of 0 leaves no track inside the disk
    };
    for (const auto& [name, want] : seeds) {
        const fs::path seed = fs::path(dir / "seeds") / "fuzz_d88extract" / name;
        const Bytes image = testkit::readFile(seed.string());
        EXPECT_EQ(static_cast<int>(msxrip::judge(msxrip::readContents(seed, image.size()), image.size(), true)),
                  static_cast<int>(want))
            << name;
    }
}

// The fuzz seeds of the contents target: the bound's two sides.
TEST(ContentsVerdicts, FuzzSeedsOfTheBound) {
    testkit::ScratchDir dir;
    const auto made = testkit::run(MSXRIP_FUZZ_SEEDS_PATH, {"seeds"}, {dir.path()});
    ASSERT_EQ(made.status, 0) << made.err;
    struct Case {
        const char* seed;
        ContentsVerdict checked, lifted;
    };
    const std::vector<Case> cases = {
        {"game", ContentsVerdict::game, ContentsVerdict::game},
        {"under-the-bound", ContentsVerdict::game, ContentsVerdict::game},
        {"over-the-bound", ContentsVerdict::overClaims, ContentsVerdict::game},
        {"empty-game-disk", ContentsVerdict::noDirectory, ContentsVerdict::noDirectory},
        {"no-disk", ContentsVerdict::notADisk, ContentsVerdict::notADisk},
    };
    for (const auto& c : cases) {
        const fs::path seed = fs::path(dir / "seeds") / "fuzz_msxrip_contents" / c.seed;
        const Bytes image = testkit::readFile(seed.string());
        const auto contents = msxrip::readContents(seed, image.size());
        EXPECT_EQ(static_cast<int>(msxrip::judge(contents, image.size(), true)), static_cast<int>(c.checked)) << c.seed;
        EXPECT_EQ(static_cast<int>(msxrip::judge(contents, image.size(), false)), static_cast<int>(c.lifted)) << c.seed;
    }
    // Two entries of 65,518 sectors and one of three claim 67,091,968 bytes,
    // under the bound of an image of 19,696 bytes (67,424,000); a third
    // large entry passes it.
    const fs::path under = fs::path(dir / "seeds") / "fuzz_msxrip_contents" / "under-the-bound";
    const auto contents = msxrip::readContents(under, testkit::readFile(under.string()).size());
    EXPECT_EQ(testkit::readFile(under.string()).size(), 19696u);
    EXPECT_EQ(msxrip::claimedBytes(contents), 67091968u);
    EXPECT_EQ(msxrip::claimsBound(19696), 67424000u);
}

// An image read from a stream is listed as the same image read from its
// file: every fact and every entry.
TEST(ContentsStream, ListedAsFromTheFile) {
    d88build::GameDisk odd = smallGame(2, "A");
    odd.setEntry(2, d88build::directoryEntry("ODD", "", 10, 12, ' '));
    d88build::Disk back;
    back.diskSize = static_cast<std::uint32_t>(-static_cast<std::int64_t>(d88build::build(odd.disk()).size()));
    const std::vector<std::pair<const char*, Bytes>> images = {
        {"one small disk", d88build::build({smallGame(2, "A").disk()})},
        {"an entry into the directory, and disks read again", d88build::build({odd.disk(), back})},
        {"cut short", [] {
             Bytes b = d88build::build({smallGame(2, "C").disk()});
             b.resize(b.size() - 600);
             return b;
         }()},
        {"no disk", Bytes(0x2B0, 0)},
    };
    testkit::ScratchDir dir;
    for (const auto& [name, image] : images) {
        const auto fromFile = listed(dir, image);
        std::FILE* stream = std::fopen((dir / "i.d88").c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        const auto fromStream = msxrip::readContents(stream, image.size());
        EXPECT_TRUE(fromStream.opened) << name;
        EXPECT_EQ(fromStream.disks, fromFile.disks) << name;
        EXPECT_EQ(fromStream.disksPastIndex, fromFile.disksPastIndex) << name;
        EXPECT_EQ(fromStream.cutShortDisk, fromFile.cutShortDisk) << name;
        EXPECT_EQ(fromStream.holdsSectors, fromFile.holdsSectors) << name;
        EXPECT_EQ(fromStream.repeatedDisks, fromFile.repeatedDisks) << name;
        ASSERT_EQ(fromStream.entries.size(), fromFile.entries.size()) << name;
        for (std::size_t k = 0; k < fromFile.entries.size(); ++k) {
            const auto &a = fromStream.entries[k], &b = fromFile.entries[k];
            EXPECT_EQ(a.disk, b.disk) << name;
            EXPECT_EQ(a.slot, b.slot) << name;
            EXPECT_EQ(a.name, b.name) << name;
            EXPECT_EQ(a.firstSector, b.firstSector) << name;
            EXPECT_EQ(a.lastSector, b.lastSector) << name;
            EXPECT_EQ(a.size, b.size) << name;
            EXPECT_EQ(static_cast<int>(a.verdict), static_cast<int>(b.verdict)) << name;
        }
    }
    // The facts themselves, for the image whose chain steps back.
    const auto back2 = listed(dir, images[1].second);
    EXPECT_EQ(back2.disks, 64);
    EXPECT_EQ(back2.repeatedDisks, 62);
    EXPECT_EQ(listed(dir, images[2].second).cutShortDisk, 1);
    EXPECT_FALSE(listed(dir, images[3].second).holdsSectors);
    EXPECT_FALSE(msxrip::readContents(static_cast<std::FILE*>(nullptr), 0).opened);
}

}  // namespace
