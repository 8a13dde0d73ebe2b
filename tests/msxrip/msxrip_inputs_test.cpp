// What msxrip makes of each input it is given, told before anything is
// written: one row per kind of file, with the builder's images for the
// real ones and a few bytes for the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "d88build.hpp"
#include "inputs.hpp"
#include "testkit.hpp"

namespace {

using msxrip::InputKind;
using testkit::Bytes;

// A file of `size` bytes whose first bytes are `head`, the rest a pattern.
Bytes headed(const std::string& head, std::size_t size) {
    Bytes b = testkit::pattern(size, 7);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

// A file of `size` bytes whose disk-size field (at 0x1C, little-endian)
// holds `field`.
Bytes withDiskSize(std::uint32_t field, std::size_t size) {
    Bytes b(size, 0);
    for (int k = 0; k < 4; ++k) b[0x1C + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(field >> (8 * k));
    return b;
}

Bytes gameDump() { return d88build::GameDisk().raw(); }

struct Case {
    const char* name;
    // Lays the input out as `name` in the scratch folder; nothing for a
    // missing one.
    std::function<void(const testkit::ScratchDir&, const std::string& name)> lay;
    InputKind kind;
    const char* archive = nullptr;
    std::uint64_t size = 0;  // checked for the kinds that say it
};

auto file(Bytes bytes) {
    return [bytes](const testkit::ScratchDir& dir, const std::string& name) { dir.write(name, bytes); };
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"Missing", nullptr, InputKind::missing},
        {"Folder", [](const testkit::ScratchDir& dir, const std::string& name) { std::filesystem::create_directory(dir / name); },
         InputKind::folder},
        {"Empty", file({}), InputKind::empty},
        {"ZipLocalHeader", file(headed(std::string("PK\x03\x04", 4), 100)), InputKind::archive, "a zip"},
        {"ZipOfNothing", file(headed(std::string("PK\x05\x06", 4), 22)), InputKind::archive, "a zip"},
        {"ZipSpanned", file(headed(std::string("PK\x07\x08", 4), 100)), InputKind::archive, "a zip"},
        {"Gzip", file(headed("\x1f\x8b", 40)), InputKind::archive, "a gzip"},
        {"SevenZip", file(headed("7z\xbc\xaf\x27\x1c", 40)), InputKind::archive, "a 7z"},
        {"Rar", file(headed("Rar!\x1a\x07", 40)), InputKind::archive, "a RAR"},
        {"LhaLh5", file(headed("\x24\x9b-lh5-", 40)), InputKind::archive, "an LHA"},
        {"LhaLzs", file(headed("\x24\x9b-lzs-", 40)), InputKind::archive, "an LHA"},
        // Shorter than the head it is told by: the rest reads as zeros.
        {"GzipOfTwoBytes", file(headed("\x1f\x8b", 2)), InputKind::archive, "a gzip"},
        {"ZipOfDumpSizeIsAnArchive", file(headed(std::string("PK\x03\x04", 4), 737280)), InputKind::archive, "a zip"},
        {"NotQuiteZip", file(headed(std::string("PK\x03\x05", 4), 100)), InputKind::d88},
        {"DumpOf737280Bytes", file(gameDump()), InputKind::raw, nullptr, 737280},
        {"DumpSizeWinsOverAD88Header", file(withDiskSize(0x2B0, 737280)), InputKind::raw, nullptr, 737280},
        {"SingleSidedDump", file(Bytes(368640, 0xE5)), InputKind::rawOtherSize, nullptr, 368640},
        {"OneSector", file(Bytes(512, 0xE5)), InputKind::rawOtherSize, nullptr, 512},
        {"OneSectorMoreThanADump", file(Bytes(737280 + 512, 0xE5)), InputKind::rawOtherSize, nullptr, 737792},
        {"D88FromTheBuilder", file(d88build::build({d88build::GameDisk().disk()})), InputKind::d88},
        // Whole sectors that begin as a D88 image: a disk size of at least
        // the header's 0x2B0 bytes.
        {"SectorsWithADiskSizeOfTheHeader", file(withDiskSize(0x2B0, 1024)), InputKind::d88},
        {"SectorsWithALargeDiskSize", file(withDiskSize(0x7FFFFFFF, 512)), InputKind::d88},
        {"SectorsWithADiskSizeBelowTheHeader", file(withDiskSize(0x2AF, 1024)), InputKind::rawOtherSize, nullptr, 1024},
        // The field is signed: 0xFFFFFFFF is -1, no disk size at all.
        {"SectorsWithANegativeDiskSize", file(withDiskSize(0xFFFFFFFF, 1024)), InputKind::rawOtherSize, nullptr, 1024},
        {"TextIsTakenAsAD88", file(testkit::bytesOf("not a disk image at all\n")), InputKind::d88},
        {"ShortFileIsTakenAsAD88", file(Bytes(16, 0)), InputKind::d88},
    };
    return all;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Inputs : public testing::TestWithParam<Case> {};

TEST_P(Inputs, Classify) {
    const Case& c = GetParam();
    testkit::ScratchDir dir;
    if (c.lay) c.lay(dir, "input");
    const msxrip::InputVerdict v = msxrip::classifyInput(dir / "input");
    EXPECT_EQ(static_cast<int>(v.kind), static_cast<int>(c.kind));
    EXPECT_EQ(msxrip::refused(v), c.kind != InputKind::d88 && c.kind != InputKind::raw);
    if (c.archive) {
        ASSERT_NE(v.archive, nullptr);
        EXPECT_STREQ(v.archive, c.archive);
    }
    if (c.kind == InputKind::raw || c.kind == InputKind::rawOtherSize) {
        EXPECT_EQ(v.size, c.size);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Inputs, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// The verdict from the first bytes and the size alone, for sizes no test
// writes a file of: the head is a D88 header or 32 zero bytes.
struct HeadCase {
    const char* name;
    bool d88Header;  // a disk-size field of 0x2B0
    std::uint64_t size;
    InputKind kind;
};

const std::vector<HeadCase>& headCases() {
    static const std::vector<HeadCase> all = {
        {"TerabyteOfSectorsIsAnotherSize", false, std::uint64_t{1} << 40, InputKind::rawOtherSize},
        {"TerabyteOfSectorsWithAHeaderIsAD88", true, std::uint64_t{1} << 40, InputKind::d88},
        {"OneBytePastWholeSectorsIsAD88", false, (std::uint64_t{1} << 40) + 1, InputKind::d88},
        {"LargestSizeIsAD88", false, ~std::uint64_t{0}, InputKind::d88},
        {"SizeOfADumpPlusFourGigabytesIsAnotherSize", false, 737280 + (std::uint64_t{1} << 32), InputKind::rawOtherSize},
        {"HeaderWithSizeOfADumpIsRaw", true, 737280, InputKind::raw},
        {"HeaderWithNoBytesIsEmpty", true, 0, InputKind::empty},
    };
    return all;
}

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

class InputHeads : public testing::TestWithParam<HeadCase> {};

TEST_P(InputHeads, Classify) {
    const HeadCase& c = GetParam();
    unsigned char head[msxrip::kHeadSize] = {};
    if (c.d88Header) head[0x1C] = 0xB0, head[0x1D] = 0x02;
    const msxrip::InputVerdict v = msxrip::classifyHead(head, c.size);
    EXPECT_EQ(static_cast<int>(v.kind), static_cast<int>(c.kind));
    EXPECT_EQ(v.size, c.size);
    EXPECT_EQ(v.archive, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, InputHeads, testing::ValuesIn(headCases()),
                         [](const testing::TestParamInfo<HeadCase>& p) { return std::string(p.param.name); });

#ifndef _WIN32
TEST(InputsPosix, DeviceIsNotARegularFile) {
    EXPECT_EQ(static_cast<int>(msxrip::classifyInput("/dev/null").kind), static_cast<int>(InputKind::notRegular));
}

// A name too long for the host to look at is not a missing file.
TEST(InputsPosix, NameTooLongIsUnreadable) {
    testkit::ScratchDir dir;
    const auto v = msxrip::classifyInput(dir / (std::string(300, 'n') + ".d88"));
    EXPECT_EQ(static_cast<int>(v.kind), static_cast<int>(InputKind::unreadable));
}
#endif

TEST(InputsNamed, NameHeadingAndPath) {
    const auto im = msxrip::namedImage("games/Disk1.d88");
    EXPECT_EQ(im.name, "games/Disk1.d88");
    EXPECT_EQ(im.heading, "Disk1.d88");
    EXPECT_FALSE(im.raw);
}

TEST(InputsSample, FoundInShareOrBesideAndNothingElse) {
    testkit::ScratchDir dir;
    EXPECT_FALSE(msxrip::sampleImage(""));
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "share/msxrip");
    EXPECT_FALSE(msxrip::sampleImage(dir / "bin"));
    dir.write("bin/sample.d88", Bytes{1});
    auto beside = msxrip::sampleImage(dir / "bin");
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->name, "sample.d88");
    EXPECT_EQ(beside->heading, "sample.d88");
    EXPECT_EQ(beside->path, std::filesystem::path(dir / "bin") / "sample.d88");
    // ../share/msxrip/ comes first, as installed.
    dir.write("share/msxrip/sample.d88", Bytes{2});
    auto shared = msxrip::sampleImage(dir / "bin");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->path, std::filesystem::path(dir / "bin") / ".." / "share" / "msxrip" / "sample.d88");
}

}  // namespace
