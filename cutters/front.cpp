#include "front.hpp"

#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <sys/stat.h>

#ifndef MSXRIP_CREDIT
#error "MSXRIP_CREDIT must name the toolkit and its version"
#endif

namespace cutters {

namespace {

// Inputs of 2 GiB or more lie outside the design: the length is a 32-bit
// stream position, and the chunk offsets printed are 32-bit too.
constexpr long long kLargestInput = 0x7FFFFFFFLL;

// Seeks to the end and back with a 64-bit position, so that a file of
// 4 GiB + 512 bytes is not taken for one block, on hosts where long is 32
// bits too. Returns -1 for a stream that has no length (a pipe).
long long streamLength(std::FILE* f) {
#if defined(_WIN32)
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    const long long end = _ftelli64(f);
    if (_fseeki64(f, 0, SEEK_SET) != 0) return -1;
#else
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    const long long end = static_cast<long long>(ftello(f));
    if (fseeko(f, 0, SEEK_SET) != 0) return -1;
#endif
    return end;
}

// A directory is refused before it is opened: Windows cannot open one at
// all, and on Linux an open directory seeks to an enormous "length".
bool isDirectory(const char* name) {
    struct stat st {};
    return stat(name, &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

int cutFile(const Program& program, int argc, char** argv) {
    std::printf("%s %s\n", program.title, MSXRIP_CREDIT);
    if (argc < 3) {
        std::fputs(program.usage, stdout);
        return kStatusUsage;
    }
    const char* name = argv[1];
    const char* prefix = argv[2];

    if (isDirectory(name)) {
        std::printf("error: can't read %s\n", name);
        return kStatusInput;
    }
    std::FILE* in = std::fopen(name, "rb");
    if (!in) {
        std::printf("error: can't open %s\n", name);
        return kStatusInput;
    }
    const long long size = streamLength(in);
    if (size < 0) {
        std::fclose(in);
        std::printf("error: can't read %s\n", name);
        return kStatusInput;
    }
    if (size > kLargestInput) {
        std::fclose(in);
        std::printf("error: %s is too large\n", name);
        return kStatusInput;
    }
    const auto length = static_cast<std::uint32_t>(size);
    std::unique_ptr<std::uint8_t[]> data;
    if (length > 0) {
        data.reset(new (std::nothrow) std::uint8_t[length]);
        if (!data || std::fread(data.get(), 1, length, in) != length) {
            std::fclose(in);
            std::printf("error: can't read %s\n", name);
            return kStatusInput;
        }
    }
    std::fclose(in);

    const bool whole = program.cutChunks(data.get(), length, prefix);
    return whole ? kStatusOk : kStatusWrite;
}

}  // namespace

int runCutter(const Program& program, int argc, char** argv) {
#ifdef SIGXFSZ
    // Past a file-size limit a write then fails and is reported, instead of
    // the signal ending the program halfway through a chunk, its report
    // lines still unwritten.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const int status = cutFile(program, argc, argv);
    // A report that never reached the console is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kStatusWrite;
    return status;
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
    std::FILE* out = std::fopen(name.c_str(), "wb");
    bool whole = out != nullptr;
    if (out) {
        // Unbuffered, the chunk goes to the file in one write of its own,
        // whatever its length, and no stream buffer is set up for it.
        std::setvbuf(out, nullptr, _IONBF, 0);
        if (count > 0 && std::fwrite(bytes, 1, count, out) != count) whole = false;
        if (std::fclose(out) != 0) whole = false;
    }
    if (!whole) std::printf("error: can't write %s\n", name.c_str());
    return whole;
}

}  // namespace cutters
