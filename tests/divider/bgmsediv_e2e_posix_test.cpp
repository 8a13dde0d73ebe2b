// bgmsediv cases that need POSIX-only tricks: outputs symlinked to
// /dev/full, standard output that cannot be written, a file-size limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "archive_cases.hpp"

namespace {

using namespace archcase;
namespace fs = std::filesystem;

// A full disk: a small output fails only when it is closed; a decode longer
// than one block write fails in the decoder, before any decode line.
TEST(BgmsedivPosix, OutputsSymlinkedToDevFull) {
    struct Case {
        const char* name;
        Bytes archive;
        const char* full;  // the output that goes to /dev/full
        std::string out;
        Files after;       // besides the archive
    };
    Bytes bigDecode = completeArchive();
    for (std::size_t i = 0; i < kPacked.size(); ++i) bigDecode[0x431 + i] = 0;  // "00 00 00 ..." is 65,536 zeros first
    const std::vector<Case> cases = {
        {"a copied section", completeArchive(), "BGMSE_05.BGM",
         firstLines(kCompleteOut, 8) + "error: can't write BGMSE_05.BGM\n", firstOutputs(5)},
        {"a small decode: the failure shows at close, after the decode line", completeArchive(), "BGMSE_14.BIN",
         firstLines(kCompleteOut, 18) + "error: can't write BGMSE_14.BIN\n", firstOutputs(14)},
        {"a long decode stops at its first failed write", bigDecode, "BGMSE_14.BIN",
         firstLines(kCompleteOut, 17) + "error: can't write BGMSE_14.BIN\n", firstOutputs(14)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScratchDir dir;
        dir.write("BGMSE.DB2", c.archive);
        fs::create_symlink("/dev/full", dir / c.full);
        const auto r = testkit::run(BGMSEDIV_PATH, {}, {dir.path()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        expectFiles(dir, with({{"BGMSE.DB2", c.archive}}, c.after));
    }
}

TEST(BgmsedivPosix, StdoutThatCannotBeWritten) {
    for (const bool withArchive : {true, false}) {
        SCOPED_TRACE(withArchive ? "complete division" : "no archive");
        testkit::ScratchDir dir;
        if (withArchive) dir.write("BGMSE.DB2", completeArchive());
        testkit::RunOptions options{dir.path()};
        options.stdoutPath = "/dev/full";
        const auto r = testkit::run(BGMSEDIV_PATH, {}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        if (withArchive) expectFiles(dir, with({{"BGMSE.DB2", completeArchive()}}, completeOutputs()));
    }
}

// A file-size limit hit while a copied section is written, with SIGXFSZ
// left at its default: the section's error line, the sections before it
// whole, the one cut short holding what the limit let through, no later
// section attempted.
TEST(BgmsedivPosix, FileSizeLimitHitInACopiedSection) {
    Starts starts{};
    for (std::size_t k = 0; k <= 16; ++k) starts[k] = 0x55 + 10 * static_cast<unsigned>(k);
    for (std::size_t k = 13; k <= 16; ++k) starts[k] += 5000;  // section 12: 5,010 bytes
    Bytes file(starts[16]);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 11 + 3);
    file = withIndex(file, starts);

    testkit::ScratchDir dir;
    dir.write("BGMSE.DB2", file);
    testkit::RunOptions options{dir.path()};
    options.fileSizeLimit = 2000;
    options.ignoreSigxfsz = false;
    const auto r = testkit::run(BGMSEDIV_PATH, {}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    std::string out = kBanner + "\n";
    Files after = {{"BGMSE.DB2", file}};
    for (int k = 0; k < 12; ++k) {
        char bounds[32];
        std::snprintf(bounds, sizeof bounds, " %04X-%04X (10)\n", starts[k], starts[k + 1]);
        out += sectionName(k) + bounds;
        after[sectionName(k)] = slice(file, starts[k], 10);
    }
    EXPECT_EQ(r.out, out + "BGMSE_12.BGM 00CD-145F (5010)\nerror: can't write BGMSE_12.BGM\n");
    after["BGMSE_12.BGM"] = slice(file, starts[12], 2000);
    expectFiles(dir, after);
}

// The worst case: section 14 fills the rest of the 16-bit range with tokens
// "00 00 01", about 1.43 GB of zeros. A 1 MiB file-size limit stops it at
// the first refused write; bgmsediv ignores SIGXFSZ itself, so the signal
// is left at its default here.
TEST(BgmsedivPosix, FileSizeLimitDuringTheWorstCaseDecode) {
    Starts starts{};
    starts.fill(0x55);
    starts[15] = starts[16] = 0xFFFF;
    Bytes file(0xFFFF, 0);
    for (std::size_t i = 0x55 + 2; i < file.size(); i += 3) file[i] = 0x01;
    file = withIndex(file, starts);

    testkit::ScratchDir dir;
    dir.write("BGMSE.DB2", file);
    testkit::RunOptions options{dir.path()};
    options.fileSizeLimit = 1 << 20;
    options.ignoreSigxfsz = false;
    const auto r = testkit::run(BGMSEDIV_PATH, {}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    std::string out = kBanner + "\n";
    for (int k = 0; k < 14; ++k) out += sectionName(k) + " 0055-0055 (0)\n";
    EXPECT_EQ(r.out, out + "BGMSE_14.BIN 0055-FFFF (65450)\nerror: can't write BGMSE_14.BIN\n");

    const Bytes decoded = dir.read("BGMSE_14.BIN");
    EXPECT_GT(decoded.size(), 0u);
    EXPECT_LE(decoded.size(), std::size_t{1} << 20);
    EXPECT_EQ(std::count(decoded.begin(), decoded.end(), 0), static_cast<long>(decoded.size()));
    EXPECT_FALSE(dir.exists("BGMSE_15.BGM"));
}

}  // namespace
