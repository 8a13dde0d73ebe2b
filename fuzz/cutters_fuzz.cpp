// Both cutting operations on arbitrary data and prefixes. Input: one byte of
// prefix length (low 4 bits), the prefix, then the data.
//
// Checks beyond the sanitizers: markrip's outputs laid end to end give back
// the data whenever the data begins with a marker, and tunerip writes no
// more bytes than it was given.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "markrip.hpp"
#include "tunerip.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uintmax_t bytesWritten() {
    std::uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(fs::current_path())) total += fs::file_size(e.path());
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    fuzzkit::enterScratch();
    if (size == 0) return 0;
    const std::size_t prefixLength = bytes[0] & 0x0F;
    if (size < 1 + prefixLength) return 0;
    const std::string prefix = fuzzkit::plainComponent(bytes + 1, prefixLength, 15);
    // A copy of exactly the data's size, so any read past it is seen.
    const std::vector<std::uint8_t> data(bytes + 1 + prefixLength, bytes + size);
    const auto length = static_cast<std::uint32_t>(data.size());

    fuzzkit::clearScratch();
    if (!markrip::cutChunks(data.data(), length, prefix.c_str())) std::abort();
    const bool marked = length >= 2 && (data[0] == 0x0C || data[0] == 0xFE) && data[1] == 0;
    if (marked) {
        std::vector<std::uint8_t> joined;
        for (std::uint32_t n = 0;; ++n) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(n));
            const fs::path p = prefix + digits + ".BGM";
            if (!fs::exists(p)) break;
            const auto part = readAll(p);
            joined.insert(joined.end(), part.begin(), part.end());
        }
        if (joined != data) std::abort();
    } else if (bytesWritten() != 0) {
        std::abort();
    }

    fuzzkit::clearScratch();
    if (!tunerip::cutChunks(data.data(), length, prefix.c_str())) std::abort();
    if (bytesWritten() > length) std::abort();
    fuzzkit::clearScratch();
    fuzzkit::checkNothingOutside();
    return 0;
}
