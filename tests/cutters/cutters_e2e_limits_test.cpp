// Cases run under an address-space limit (which AddressSanitizer, reserving
// terabytes, cannot start under), on sparse files of several GiB.
#include <gtest/gtest.h>

#include <filesystem>

#include "cutter_cases.hpp"

namespace {

using namespace cutcase;
namespace fs = std::filesystem;

// Counts the entries without reading them: some are sparse files of GiBs.
std::size_t entries(const testkit::ScratchDir& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// Inputs of 2 GiB or more are refused before any memory is taken: the
// address space limit would make a 2 GiB allocation fail.
TEST(CuttersPosix, InputsOfTwoGiBOrMoreAreRefused) {
    testkit::ScratchDir dir;
    for (const auto size : {0x80000000ULL, 0x100000200ULL}) {
        {
            std::FILE* f = std::fopen((dir / "big").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        fs::resize_file(dir / "big", size);  // sparse: no disk space taken
        for (const char* program : {TUNERIP_PATH, MARKRIP_PATH}) {
            testkit::RunOptions options{dir.path()};
            options.addressSpaceLimit = 256LL << 20;
            const auto r = testkit::run(program, {"big", "p"}, options);
            EXPECT_EQ(r.status, 254) << program << " " << size;
            const std::string banner = program == std::string(TUNERIP_PATH) ? kTuneBanner : kMarkBanner;
            EXPECT_EQ(r.out, banner + "error: big is too large\n") << program;
        }
    }
    EXPECT_EQ(entries(dir), 1u);
}

// Memory for the whole file that cannot be had: a message, no cut.
TEST(CuttersPosix, MemoryForTheInputNotToBeHad) {
    testkit::ScratchDir dir;
    {
        std::FILE* f = std::fopen((dir / "big").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("BGM", f);
        std::fclose(f);
    }
    fs::resize_file(dir / "big", 0x7FFFFFFF);
    testkit::RunOptions options{dir.path()};
    options.addressSpaceLimit = 256LL << 20;
    const auto r = testkit::run(TUNERIP_PATH, {"big", "p"}, options);
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out, kTuneBanner + "error: can't read big\n");
    EXPECT_EQ(entries(dir), 1u);
}

}  // namespace
