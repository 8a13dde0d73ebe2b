// Cases run under an address-space limit (which AddressSanitizer, reserving
// terabytes, cannot start under), on sparse files of several GiB: the
// shared front end's, tested once with either cutter.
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

struct Big {
    const char* name;
    const char* program;
    std::string banner;
    unsigned long long size;
    std::string out;  // after the banner
    int status;
    std::size_t entries;            // in the folder afterwards, the input included
    unsigned long long outputSize;  // of p00.BGM, when it is made
};

// Inputs of 2 GiB or more are refused before any memory is taken (the limit
// would make a 2 GiB allocation fail). One just under 2 GiB is read through
// the small buffer and cut under the limit; a file-size limit stops its one
// output at 4 KiB, so that no 2 GiB file is written.
TEST(CuttersLimits, BigInputsUnderAnAddressSpaceLimit) {
    const std::vector<Big> cases = {
        {"2 GiB", TUNERIP_PATH, kTuneBanner, 0x80000000ULL, "error: big is too large\n", 254, 1, 0},
        {"4 GiB + 512 bytes", MARKRIP_PATH, kMarkBanner, 0x100000200ULL, "error: big is too large\n", 254, 1, 0},
        {"2 GiB less a byte: cut in bounded memory", TUNERIP_PATH, kTuneBanner, 0x7FFFFFFFULL,
         "p00.BGM ofs:0x0000 size:0x0000\nerror: can't write p00.BGM\n", 253, 2, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScratchDir dir;
        dir.write("big", std::string("BGM"));
        fs::resize_file(dir / "big", c.size);  // sparse: no disk space taken
        testkit::RunOptions options{dir.path()};
        options.addressSpaceLimit = 256LL << 20;
        options.fileSizeLimit = 4096;
        const auto r = testkit::run(c.program, {"big", "p"}, options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.banner + c.out);
        EXPECT_EQ(entries(dir), c.entries);
        if (c.outputSize > 0) {
            EXPECT_EQ(fs::file_size(dir / "p00.BGM"), c.outputSize);
        }
    }
}

}  // namespace
