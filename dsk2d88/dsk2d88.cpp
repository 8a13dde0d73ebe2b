// dsk2d88 RAW.dsk OUT.d88: wraps a raw 2DD sector dump (80 cylinders x 2
// sides x 9 sectors of 512 bytes, logical order, 737,280 bytes) into a
// one-disk D88 image that d88extract reads unchanged.
#include "dsk2d88.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/fileid.hpp"
#include "common/replacefile.hpp"
#include "common/shell.hpp"
#include "d88layout.hpp"
#include "d88write.hpp"

namespace dsk2d88 {

namespace {

constexpr auto kRawSize = static_cast<std::size_t>(kDumpSize);

enum class Outcome {
    done,    // the image was written whole
    usage,   // not two arguments (usage printed)
    failed,  // the dump could not be read or was no dump, the image could
             // not be written, or OUT is the dump itself (message printed)
};

// The disk name: the input's file name without its directory, at most 16
// bytes.
std::string diskName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return base.substr(0, 16);
}

// Reads the dump whole into `raw`, one byte more than a dump holds so that a
// longer file shows.
Outcome readDump(const char* rawPath, std::vector<std::uint8_t>& raw) {
    if (common::refusedInput(rawPath)) {
        std::fprintf(stderr, "dsk2d88: can't read %s\n", rawPath);
        return Outcome::failed;
    }
    const common::File in = common::openRead(rawPath);
    if (!in) {
        std::fprintf(stderr, "dsk2d88: can't open %s\n", rawPath);
        return Outcome::failed;
    }
    raw.resize(kRawSize + 1);
    const std::size_t got = std::fread(raw.data(), 1, raw.size(), in.get());
    if (std::ferror(in.get()) != 0) {
        std::fprintf(stderr, "dsk2d88: can't read %s\n", rawPath);
        return Outcome::failed;
    }
    if (got != kRawSize) {
        const std::string expected = std::to_string(kRawSize);
        std::fprintf(stderr, "dsk2d88: %s is not a raw 2DD dump: %s bytes, %s expected\n", rawPath,
                     got > kRawSize ? ("more than " + expected).c_str() : std::to_string(got).c_str(),
                     expected.c_str());
        return Outcome::failed;
    }
    raw.resize(kRawSize);
    return Outcome::done;
}

Outcome convert(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dsk2d88 RAW.dsk OUT.d88\n");
        return Outcome::usage;
    }
    const char* rawPath = argv[1];
    const char* outPath = argv[2];
    std::vector<std::uint8_t> raw;
    const Outcome read = readDump(rawPath, raw);
    if (read != Outcome::done) return read;

    d88write::GameDisk game;
    game.put(0, raw);
    game.name = d88write::bytes(diskName(rawPath));
    const auto image = d88write::build(game.disk());
    // Replacing the dump with its image would lose the dump.
    common::FileId dumpId, outId;
    if (common::fileIdOf(rawPath, dumpId) && common::fileIdOf(outPath, outId) && dumpId == outId) {
        std::fprintf(stderr, "dsk2d88: can't write %s: it is the dump file\n", outPath);
        return Outcome::failed;
    }
    // Made whole beside OUT first: a write that fails half-way leaves an
    // OUT that was there as it was.
    if (!common::replaceFile(outPath, image.data(), image.size())) {
        std::fprintf(stderr, "dsk2d88: can't write %s\n", outPath);
        return Outcome::failed;
    }
    return Outcome::done;
}

// Exit statuses of dsk2d88.
constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;

int statusOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::done: return kStatusOk;
    case Outcome::usage: return kStatusUsage;
    case Outcome::failed: return kStatusFailed;
    }
    return kStatusFailed;
}

}  // namespace

int run(int argc, char** argv) {
    return common::runShell(kStatusFailed, [&] { return statusOf(convert(argc, argv)); });
}

}  // namespace dsk2d88
