// D88Image's disk index and disk selection, on small images built in the
// test and written to a scratch directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "d88_fixtures.hpp"
#include "d88image.hpp"

namespace {

using namespace d88case;
namespace db = d88build;

// A disk named `name` whose track 0 holds one sector C0 H0 R1 N2 of the
// given bytes, so that a read tells which disk was selected.
db::Disk taggedDisk(const std::string& name, const Bytes& data) {
    db::Disk disk;
    disk.name = db::bytes(name);
    disk.tracks.push_back({0, {db::record(0, 0, 1, 2, data)}});
    return disk;
}

// The first 8 bytes of sector R1 of track 0 on the selected disk.
Bytes firstBytes(D88Image& image) {
    Bytes got(8, 0xEE);
    const auto n = image.readSector(0, 0, 0, 1, 2, got.data(), 8);
    got.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    return got;
}

struct IndexCase {
    const char* name;
    Bytes image;
    std::int32_t count;
    // For some disk indexes: the name that selecting it loads.
    std::vector<std::pair<std::int32_t, std::string>> names;
    // The disks the chain holds past the 64 indexed.
    std::int32_t past = 0;
};

TEST(D88ImageIndex, Table) {
    const Bytes a = db::build(taggedDisk("A", pattern(512, 1)));
    const Bytes b = db::build(taggedDisk("B", pattern(512, 2)));

    std::vector<db::Disk> seventy;
    for (int i = 0; i < 70; ++i) seventy.push_back(taggedDisk(std::to_string(i), pattern(16, static_cast<unsigned>(i))));
    const std::vector<db::Disk> sixtyFour(seventy.begin(), seventy.begin() + 64);
    const std::vector<db::Disk> sixtyThree(seventy.begin(), seventy.begin() + 63);

    db::Disk sizeZero = taggedDisk("Z", pattern(512, 3));
    sizeZero.diskSize = 0;
    db::Disk sizeMinusOne = taggedDisk("M", pattern(512, 4));
    sizeMinusOne.diskSize = 0xFFFFFFFFu;
    db::Disk huge = taggedDisk("H", pattern(512, 5));
    huge.diskSize = 0x7FFFFFFFu;
    // Steps back to the first disk: the count cap ends the scan.
    db::Disk back = taggedDisk("K", pattern(512, 6));
    back.diskSize = static_cast<std::uint32_t>(-static_cast<std::int64_t>(a.size()));
    db::Disk overlapping = taggedDisk("O", pattern(512, 7));
    overlapping.diskSize = 687;

    const std::vector<IndexCase> cases = {
        {"empty file", {}, 0, {}},
        {"shorter than one header", Bytes(687, 0x41), 0, {}},
        {"exactly one header", Bytes(688, 0x41), 1, {{0, std::string(16, 'A')}}},
        {"two disks", concat({a, b}), 2, {{0, "A"}, {1, "B"}}},
        {"687 trailing bytes are ignored", concat({a, b, Bytes(687, 0x43)}), 2, {{1, "B"}}},
        {"688 trailing bytes make one more disk", concat({a, b, Bytes(688, 0x43)}), 3,
         {{1, "B"}, {2, std::string(16, 'C')}}},
        {"70 disks index as 64, 6 past them", db::build(seventy), 64, {{0, "0"}, {63, "63"}}, 6},
        {"64 disks, none past them", db::build(sixtyFour), 64, {{63, "63"}}, 0},
        {"65 disks", concat({db::build(sixtyFour), a}), 64, {{63, "63"}}, 1},
        {"66 disks, the last header cut short", concat({db::build(sixtyFour), a, Bytes(687, 0x43)}), 64, {}, 1},
        {"66 disks, the last one only a header", concat({db::build(sixtyFour), a, Bytes(688, 0x43)}), 64, {}, 2},
        {"the 65th disk stays put: counted, not followed", concat({db::build(sixtyFour), db::build(sizeZero), a}),
         64, {}, 1},
        {"the 65th disk steps back", concat({db::build(sixtyFour), db::build(back)}), 64, {}, 1},
        {"the 65th disk runs into its own header", concat({db::build(sixtyFour), db::build(overlapping), a}), 64,
         {}, 1},
        {"the 65th disk leads past 2 GiB", concat({db::build(sixtyFour), db::build(huge), a}), 64, {}, 1},
        {"the 64th disk stays put: nothing past", concat({db::build(sixtyThree), db::build(sizeZero), a}), 64, {},
         0},
        {"disk size 0: the same header 64 times", db::build(sizeZero), 64, {{0, "Z"}, {63, "Z"}}},
        {"a negative next offset ends the scan", concat({db::build(sizeMinusOne), a}), 1, {{0, "M"}}},
        {"a next offset of 2 GiB - 1 is tried", db::build(huge), 1, {{0, "H"}}},
        {"a next offset past 2 GiB ends the scan after that disk", concat({a, db::build(huge), b}), 2,
         {{0, "A"}, {1, "H"}}},
        {"a negative disk size that steps back", concat({a, db::build(back)}), 64,
         {{0, "A"}, {1, "K"}, {2, "A"}, {63, "K"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScratchDir dir;
        dir.write("img", c.image);
        D88Image image;
        ASSERT_TRUE(image.open((dir / "img").c_str()));
        EXPECT_EQ(image.diskCount(), c.count);
        for (const auto& [index, name] : c.names) {
            EXPECT_TRUE(image.selectDisk(index)) << index;
            EXPECT_EQ(std::string(image.diskName()), name) << index;
        }
        EXPECT_FALSE(image.selectDisk(c.count));
        EXPECT_EQ(image.disksPastIndex(), c.past);
        EXPECT_EQ(image.disksPastIndex(), c.past) << "asked again";
    }
}

// What disksPastIndex tells belongs to the image open now.
TEST(D88ImageIndex, DisksPastIndexOfTheImageOpenNow) {
    std::vector<db::Disk> seventy;
    for (int i = 0; i < 70; ++i) seventy.push_back(taggedDisk(std::to_string(i), pattern(16, static_cast<unsigned>(i))));
    testkit::ScratchDir dir;
    dir.write("seventy", db::build(seventy));
    dir.write("two", db::build({taggedDisk("A", pattern(512, 1)), taggedDisk("B", pattern(512, 2))}));
    D88Image image;
    EXPECT_EQ(image.disksPastIndex(), 0);
    ASSERT_TRUE(image.open((dir / "seventy").c_str()));
    EXPECT_EQ(image.disksPastIndex(), 6);
    ASSERT_TRUE(image.open((dir / "two").c_str()));
    EXPECT_EQ(image.disksPastIndex(), 0);
    ASSERT_TRUE(image.open((dir / "seventy").c_str()));
    image.close();
    EXPECT_EQ(image.disksPastIndex(), 0);
    ASSERT_TRUE(image.open((dir / "seventy").c_str()));
    EXPECT_TRUE(image.open(nullptr));
    EXPECT_EQ(image.disksPastIndex(), 0);
}

TEST(D88ImageIndex, DisksStartWhereTheSizesLead) {
    testkit::ScratchDir dir;
    db::Disk first = taggedDisk("A", pattern(512, 1));
    first.tail = pattern(300, 9);  // the disk size counts it, so disk 1 starts after it
    dir.write("img", db::build({first, taggedDisk("B", pattern(512, 2))}));
    D88Image image;
    ASSERT_TRUE(image.open((dir / "img").c_str()));
    ASSERT_EQ(image.diskCount(), 2);
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_EQ(testkit::describe(firstBytes(image)), testkit::describe(head(pattern(512, 2), 8)));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(testkit::describe(firstBytes(image)), testkit::describe(head(pattern(512, 1), 8)));

    // Where each disk begins and the size its header states, as msxrip
    // checks an image cut short against them.
    const std::int64_t firstSize = image.diskSize();
    EXPECT_EQ(image.diskStart(0), 0);
    EXPECT_EQ(image.diskStart(1), firstSize);
    EXPECT_EQ(image.diskStart(2), -1);
    EXPECT_EQ(image.diskStart(-1), -1);
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_EQ(image.diskStart(1) + image.diskSize(), static_cast<std::int64_t>(dir.read("img").size()));
    EXPECT_FALSE(image.selectDisk(2));
    EXPECT_EQ(image.diskSize(), 0);
}

TEST(D88ImageOpen, AfterConstruction) {
    D88Image image;
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_EQ(image.mediaType(), -1);
    EXPECT_STREQ(image.diskName(), "");
    EXPECT_FALSE(image.selectDisk(0));
    EXPECT_EQ(firstBytes(image).size(), 0u);
}

TEST(D88ImageOpen, FailuresAndNullPath) {
    testkit::ScratchDir dir;
    std::filesystem::create_directory(dir / "adir");
    dir.write("img", db::build(taggedDisk("A", pattern(512, 1))));
    D88Image image;
    EXPECT_FALSE(image.open((dir / "missing").c_str()));
    EXPECT_FALSE(image.open((dir / "adir").c_str()));  // a directory is no image on any host
    EXPECT_EQ(image.diskCount(), 0);

    // Null path with no file open: true, nothing to close.
    EXPECT_TRUE(image.open(nullptr));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_EQ(image.mediaType(), -1);

    // Null path with a file open: closed, disk count 0, media type -1, the
    // name left as it was.
    ASSERT_TRUE(image.open((dir / "img").c_str()));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(image.mediaType(), db::kMedia2DD);
    EXPECT_TRUE(image.open(nullptr));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_EQ(image.mediaType(), -1);
    EXPECT_STREQ(image.diskName(), "A");
    // No file: selectDisk fails before it resets anything, and reads find
    // nothing although the track table is still loaded.
    EXPECT_FALSE(image.selectDisk(0));
    EXPECT_STREQ(image.diskName(), "A");
    EXPECT_EQ(firstBytes(image).size(), 0u);
}

// Counts this process's open descriptors where the host lists them. On
// Windows, where wine's /proc/self/fd also shows wine's own descriptors, the
// lowest free C runtime descriptor stands in: a stream left open holds it.
long openDescriptors() {
#if defined(_WIN32)
    std::FILE* probe = std::fopen("NUL", "rb");
    if (!probe) return -1;
    const long lowestFree = _fileno(probe);
    std::fclose(probe);
    return lowestFree;
#endif
    std::error_code ec;
    long n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return ec ? -1 : n;
}

TEST(D88ImageOpen, OpenWithAFileOpenClosesItAndClearsTheIndex) {
    testkit::ScratchDir dir;
    dir.write("two", db::build({taggedDisk("A", pattern(512, 1)), taggedDisk("B", pattern(512, 2))}));
    dir.write("one", db::build(taggedDisk("C", pattern(512, 3))));
    D88Image image;
    ASSERT_TRUE(image.open((dir / "two").c_str()));
    const long before = openDescriptors();
    ASSERT_TRUE(image.open((dir / "one").c_str()));
    EXPECT_EQ(image.diskCount(), 1);
    EXPECT_FALSE(image.selectDisk(1));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_STREQ(image.diskName(), "C");
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(image.open((dir / "two").c_str()));
    EXPECT_EQ(openDescriptors(), before);  // the earlier streams were closed

    // A failed open after a good one leaves no file and no disks.
    EXPECT_FALSE(image.open((dir / "missing").c_str()));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_FALSE(image.selectDisk(0));
}

TEST(D88ImageSelect, HeaderFields) {
    struct Case {
        const char* name;
        Bytes diskName;
        std::uint8_t mediaType;
        std::string wantName;
        std::int32_t wantMedia;
    };
    const std::vector<Case> cases = {
        {"media type 0xFF reads 255", db::bytes("X"), 0xFF, "X", 255},
        {"media type 0 reads 0", db::bytes("X"), 0x00, "X", 0},
        {"16 characters come back whole and terminated", db::bytes("ABCDEFGHIJKLMNOPQ"), 0x10,
         "ABCDEFGHIJKLMNOP", 16},
        {"a name ends at its first zero byte", db::bytes(std::string("AB\0CD", 5)), 0x20, "AB", 32},
        {"name bytes of 0x80 and up stand as they are", Bytes{0x83, 0x74, 0xFF}, 0x10, "\x83\x74\xFF", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::Disk disk = taggedDisk("", pattern(512, 1));
        disk.name = c.diskName;
        disk.mediaType = c.mediaType;
        testkit::ScratchDir dir;
        dir.write("img", db::build(disk));
        D88Image image;
        ASSERT_TRUE(image.open((dir / "img").c_str()));
        ASSERT_TRUE(image.selectDisk(0));
        EXPECT_EQ(std::string(image.diskName()), c.wantName);
        EXPECT_EQ(image.mediaType(), c.wantMedia);
    }
}

TEST(D88ImageSelect, ReservedAndWriteProtectBytesHaveNoEffect) {
    auto observe = [](const db::Disk& disk) {
        testkit::ScratchDir dir;
        dir.write("img", db::build({disk, disk}));
        D88Image image;
        EXPECT_TRUE(image.open((dir / "img").c_str()));
        std::string seen = std::to_string(image.diskCount());
        for (std::int32_t i = 0; i < image.diskCount(); ++i) {
            image.selectDisk(i);
            seen += "|" + std::string(image.diskName()) + "|" + std::to_string(image.mediaType()) + "|" +
                    testkit::describe(firstBytes(image));
        }
        return seen;
    };
    const db::Disk plain = taggedDisk("NAME", pattern(512, 1));
    db::Disk odd = plain;
    odd.reserved.fill(0xFF);
    odd.writeProtect = 0xFF;
    EXPECT_EQ(observe(odd), observe(plain));
    EXPECT_EQ(observe(plain), "2|NAME|16|" + testkit::describe(head(pattern(512, 1), 8)) +
                                  "|NAME|16|" + testkit::describe(head(pattern(512, 1), 8)));
}

TEST(D88ImageSelect, OutOfRangeClearsTheSelection) {
    testkit::ScratchDir dir;
    dir.write("img", db::build({taggedDisk("A", pattern(512, 1)), taggedDisk("B", pattern(512, 2))}));
    for (const std::int32_t index : {2, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        D88Image image;
        ASSERT_TRUE(image.open((dir / "img").c_str()));
        ASSERT_TRUE(image.selectDisk(1));
        ASSERT_EQ(firstBytes(image).size(), 8u);
        EXPECT_FALSE(image.selectDisk(index));
        EXPECT_STREQ(image.diskName(), "");
        EXPECT_EQ(image.mediaType(), -1);
        // The disk size is 0 now: every track fails the lookup.
        EXPECT_EQ(firstBytes(image).size(), 0u);
        // A later selection works again.
        ASSERT_TRUE(image.selectDisk(0));
        EXPECT_STREQ(image.diskName(), "A");
    }
}

}  // namespace
