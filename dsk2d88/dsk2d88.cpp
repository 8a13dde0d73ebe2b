// dsk2d88 RAW.dsk OUT.d88: wraps a raw 2DD sector dump (80 cylinders x 2
// sides x 9 sectors of 512 bytes, logical order, 737,280 bytes) into a
// one-disk D88 image that d88extract reads unchanged.
#include "dsk2d88.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "d88builder.hpp"

namespace dsk2d88 {

namespace {

constexpr long kRawSize = 80L * 2 * 9 * 512;  // 737,280

constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;

// The disk name: the input's file name without its directory, at most 16
// bytes.
std::string diskName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return base.substr(0, 16);
}

}  // namespace

int run(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dsk2d88 RAW.dsk OUT.d88\n");
        return kStatusUsage;
    }
    const char* rawPath = argv[1];
    const char* outPath = argv[2];

    std::FILE* in = std::fopen(rawPath, "rb");
    if (!in) {
        std::fprintf(stderr, "dsk2d88: can't open %s\n", rawPath);
        return kStatusFailed;
    }
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(kRawSize) + 1);
    const std::size_t got = std::fread(raw.data(), 1, raw.size(), in);
    const bool readError = std::ferror(in) != 0;
    std::fclose(in);
    if (readError) {
        std::fprintf(stderr, "dsk2d88: can't read %s\n", rawPath);
        return kStatusFailed;
    }
    if (got != static_cast<std::size_t>(kRawSize)) {
        std::fprintf(stderr, "dsk2d88: %s is not a raw 2DD dump: %s bytes, 737280 expected\n", rawPath,
                     got > static_cast<std::size_t>(kRawSize) ? "more than 737280" : std::to_string(got).c_str());
        return kStatusFailed;
    }
    raw.resize(static_cast<std::size_t>(kRawSize));

    d88build::GameDisk game;
    game.put(0, raw);
    game.name = d88build::bytes(diskName(rawPath));
    const auto image = d88build::build(game.disk());

    std::FILE* out = std::fopen(outPath, "wb");
    bool whole = out != nullptr;
    if (out) {
        whole = std::fwrite(image.data(), 1, image.size(), out) == image.size();
        if (std::fclose(out) != 0) whole = false;
    }
    if (!whole) {
        std::fprintf(stderr, "dsk2d88: can't write %s\n", outPath);
        return kStatusFailed;
    }
    return kStatusOk;
}

}  // namespace dsk2d88
