// d88extract's directory walk and extraction on an arbitrary image file, in
// a scratch directory, under a file-size limit (SIGXFSZ ignored): a 6 KB
// image can list 319 files of 32 MiB on each of its disks, and past the
// limit a write just fails. The limit holds for the whole process, so give
// libFuzzer's log a pipe or a terminal, not a file (smoke.sh pipes it).
//
// Checks beyond the sanitizers: the image always opens; only regular files
// with plain names appear, all in the scratch directory and none outside
// it; the image itself is never replaced, even by an entry of its name;
// when the walk reports every output written whole, each is a whole number
// of sectors, at most 65,536 of them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "d88extract.hpp"
#include "fuzz_support.hpp"

namespace fs = std::filesystem;

namespace {

constexpr char kImage[] = "image.d88";
constexpr unsigned long kFileSizeLimit = 256ul << 10;  // 512 sectors; longer outputs fail mid-file
constexpr std::uintmax_t kSector = 512;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzkit::enterScratch();
    fuzzkit::limitFileSize(kFileSizeLimit);
    fuzzkit::clearScratch();
    std::FILE* f = std::fopen(kImage, "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();

    const d88extract::Outcome outcome = d88extract::extractImage(kImage);
    check(outcome != d88extract::Outcome::cannotOpen, "the image opens");
    for (const auto& e : fs::directory_iterator(fs::current_path())) {
        const std::string name = e.path().filename().string();
        check(e.is_regular_file() && !e.is_symlink(), "only regular files are made");
        check(d88extract::isPlainName(name.c_str()) && name.size() <= 12, "only plain names of 12 at most");
        if (name == kImage) {
            check(e.file_size() == size, "the image is never replaced");
            continue;
        }
        if (outcome == d88extract::Outcome::done) {
            const std::uintmax_t length = e.file_size();
            check(length > 0 && length % kSector == 0 && length <= 65536 * kSector, "whole sectors");
        }
    }
    fuzzkit::clearScratch();
    fuzzkit::checkNothingOutside();
    return 0;
}
