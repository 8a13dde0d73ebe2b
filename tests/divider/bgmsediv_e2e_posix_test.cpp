// bgmsediv cases that need POSIX-only tricks: outputs symlinked to
// /dev/full, standard output that cannot be written, a file-size limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "archive_cases.hpp"

namespace {

using namespace archcase;
// Outputs that fail. A full disk: a small output fails only when it is
// closed; a decode longer than one block write fails in the decoder, before
// any decode line. A file-size limit hit while a copied section is written,
// with SIGXFSZ left at its default: the section's error line, the sections
// before it whole, the one cut short holding what the limit let through, no
// later section attempted. Standard output that cannot be written: status 1,
// the files as ever.
TEST(BgmsedivPosix, OutputsThatFail) {
    Bytes bigDecode = completeArchive();
    for (std::size_t i = 0; i < kPacked.size(); ++i) bigDecode[0x431 + i] = 0;  // "00 00 00 ..." is 65,536 zeros first
    auto toDevFull = [](const char* name) {
        Conditions s;
        s.links = {{name, "/dev/full"}};
        return s;
    };

    Starts starts{};
    for (std::size_t k = 0; k <= 16; ++k) starts[k] = 0x55 + 10 * static_cast<unsigned>(k);
    for (std::size_t k = 13; k <= 16; ++k) starts[k] += 5000;  // section 12: 5,010 bytes
    Bytes tenEach(starts[16]);
    for (std::size_t i = 0; i < tenEach.size(); ++i) tenEach[i] = static_cast<std::uint8_t>(i * 11 + 3);
    tenEach = withIndex(tenEach, starts);
    std::string tenEachOut = kBanner + "\n";
    Files tenEachFiles;
    for (int k = 0; k < 12; ++k) {
        char bounds[32];
        std::snprintf(bounds, sizeof bounds, " %04X-%04X (10)\n", starts[k], starts[k + 1]);
        tenEachOut += sectionName(k) + bounds;
        tenEachFiles[sectionName(k)] = slice(tenEach, starts[k], 10);
    }
    tenEachOut += "BGMSE_12.BGM 00CD-145F (5010)\nerror: can't write BGMSE_12.BGM\n";
    tenEachFiles["BGMSE_12.BGM"] = slice(tenEach, starts[12], 2000);
    Conditions limit;
    limit.fileSizeLimit = 2000;
    Conditions stdoutFull;
    stdoutFull.stdoutFull = true;

    runCases({
        {"a copied section to /dev/full", BGMSEDIV_PATH, {}, {{"BGMSE.DB2", completeArchive()}},
         firstLines(kCompleteOut, 8) + "error: can't write BGMSE_05.BGM\n", "", 1, firstOutputs(5), {},
         toDevFull("BGMSE_05.BGM")},
        {"a small decode: the failure shows at close, after the decode line", BGMSEDIV_PATH, {},
         {{"BGMSE.DB2", completeArchive()}}, firstLines(kCompleteOut, 18) + "error: can't write BGMSE_14.BIN\n", "", 1,
         firstOutputs(14), {}, toDevFull("BGMSE_14.BIN")},
        {"a long decode stops at its first failed write", BGMSEDIV_PATH, {}, {{"BGMSE.DB2", bigDecode}},
         firstLines(kCompleteOut, 17) + "error: can't write BGMSE_14.BIN\n", "", 1, firstOutputs(14), {},
         toDevFull("BGMSE_14.BIN")},
        {"a file-size limit hit in a copied section", BGMSEDIV_PATH, {}, {{"BGMSE.DB2", tenEach}}, tenEachOut, "", 1,
         tenEachFiles, {}, limit},
        {"standard output full: a complete division", BGMSEDIV_PATH, {}, {{"BGMSE.DB2", completeArchive()}}, "", "",
         1, completeOutputs(), {}, stdoutFull},
        {"standard output full: no archive", BGMSEDIV_PATH, {}, {}, "", "", 1, {}, {}, stdoutFull},
    });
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
