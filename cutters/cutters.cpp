#include "cutters.hpp"

#include <cstdio>
#include <memory>
#include <new>

#include "common/shell.hpp"

#ifndef MSXRIP_CREDIT
#error "MSXRIP_CREDIT must name the toolkit and its version"
#endif

namespace cutters {

namespace {

// Inputs of 2 GiB or more lie outside the design: the length is a 32-bit
// stream position, and the chunk offsets printed are 32-bit too.
constexpr std::int64_t kLargestInput = 0x7FFFFFFF;

enum class Outcome {
    done,          // every chunk written whole
    usage,         // too few arguments (usage printed)
    badInput,      // the input could not be opened or read (message printed)
    outputFailed,  // some chunk could not be written (message printed)
};

// Exit statuses of both cutters.
constexpr int kStatusOk = 0;
constexpr int kStatusUsage = -1;
constexpr int kStatusInput = -2;
constexpr int kStatusWrite = -3;  // also when the report did not reach stdout

int statusOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::done: return kStatusOk;
    case Outcome::usage: return kStatusUsage;
    case Outcome::badInput: return kStatusInput;
    case Outcome::outputFailed: return kStatusWrite;
    }
    return kStatusWrite;
}

// Loads the whole input into `data`; the file is closed again before any
// chunk is cut.
Outcome loadInput(const char* name, std::unique_ptr<std::uint8_t[]>& data, std::uint32_t& length) {
    if (common::refusedInput(name)) {
        std::printf("error: can't read %s\n", name);
        return Outcome::badInput;
    }
    const common::File in = common::openRead(name);
    if (!in) {
        std::printf("error: can't open %s\n", name);
        return Outcome::badInput;
    }
    const std::int64_t size = common::streamLength(in.get());
    if (size < 0) {
        std::printf("error: can't read %s\n", name);
        return Outcome::badInput;
    }
    if (size > kLargestInput) {
        std::printf("error: %s is too large\n", name);
        return Outcome::badInput;
    }
    length = static_cast<std::uint32_t>(size);
    if (length > 0) {
        data.reset(new (std::nothrow) std::uint8_t[length]);
        if (!data || std::fread(data.get(), 1, length, in.get()) != length) {
            std::printf("error: can't read %s\n", name);
            return Outcome::badInput;
        }
    }
    // The file must end where seeking put its end: a file of procfs has a
    // length of 0 and yet holds bytes, and none of them would be cut.
    if (std::fgetc(in.get()) != EOF) {
        std::printf("error: can't read %s\n", name);
        return Outcome::badInput;
    }
    return Outcome::done;
}

Outcome cutFile(const Program& program, int argc, char** argv) {
    std::printf("%s %s\n", program.title, MSXRIP_CREDIT);
    if (argc < 3) {
        std::fputs(program.usage, stdout);
        return Outcome::usage;
    }
    const char* prefix = argv[2];
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t length = 0;
    const Outcome loaded = loadInput(argv[1], data, length);
    if (loaded != Outcome::done) return loaded;
    return program.cutChunks(data.get(), length, prefix) ? Outcome::done : Outcome::outputFailed;
}

}  // namespace

int runCutter(const Program& program, int argc, char** argv) {
    return common::runShell(kStatusWrite, [&] { return statusOf(cutFile(program, argc, argv)); });
}

std::string chunkName(const char* prefix, std::uint32_t number, const char* extension) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(number));
    std::string name(prefix);
    name += digits;
    name += extension;
    return name;
}

bool writeChunk(const std::string& name, const std::uint8_t* bytes, std::uint32_t count) {
    const bool whole = common::writeFile(name.c_str(), bytes, count);
    if (!whole) std::printf("error: can't write %s\n", name.c_str());
    return whole;
}

}  // namespace cutters
