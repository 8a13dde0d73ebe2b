// The archive: a section index at its head, then the sections.
//
// Index: 5-byte entries, entry k at offset 5k, read from the first 84 bytes
// into a zero-filled buffer (a short file leaves zeros).
//   0  1  (not read)
//   1  2  start field: little-endian offset of section k in the archive
//   3  2  (not read)
// Section k runs from entry k's start field to entry k + 1's; entry 16 only
// closes section 15, and only its first four bytes are read.
//
// Sections 0-13 and 15 are copied as they stand; section 14 is run-length
// coded and goes through decodeRuns on its way out.
#include "divider.hpp"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "decoder.hpp"

#ifndef MSXRIP_CREDIT
#error "MSXRIP_CREDIT must name the toolkit and its version"
#endif

namespace divider {

namespace {

namespace fs = std::filesystem;

constexpr char kArchive[] = "BGMSE.DB2";
constexpr std::size_t kIndexBuffer = 256;
constexpr std::size_t kIndexRead = 84;
constexpr std::size_t kEntrySize = 5;
constexpr std::size_t kStartField = 1;
constexpr int kSections = 16;
constexpr int kPackedSection = 14;

// Every line the program prints. Numbers go out as unsigned long holding a
// 32-bit value, so the text is the same on every host.
void printBanner() { std::printf("VARNHOLT MORVANE2 BGMSE.DAT Divider 060123 %s\n", MSXRIP_CREDIT); }
void printCantOpen() { std::fputs("error: can't open BGMSE.DB2\n", stdout); }
void printBlankLine() { std::fputs("\n", stdout); }
void printReport(const char* name, std::uint32_t start, std::uint32_t end, std::uint32_t size) {
    std::printf("%s %04lX-%04lX (%lu)\n", name, static_cast<unsigned long>(start), static_cast<unsigned long>(end),
                static_cast<unsigned long>(size));
}
void printCantWrite(const char* name) { std::printf("error: can't write %s\n", name); }
void printOutOfMemory() { std::fputs("error: out of memory\n", stdout); }
void printDecode(const char* name, std::uint32_t packed, std::uint32_t written) {
    std::printf("%s Decode (%lu -> %lu)\n", name, static_cast<unsigned long>(packed),
                static_cast<unsigned long>(written));
}
void printComplete() { std::fputs("complete.\n", stdout); }

constexpr std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }

#if !defined(_WIN32)
bool sameIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; };
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    }
    return i == a.size() && b[i] == '\0';
}
#endif

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

// Opening a directory for reading succeeds on some hosts and then reads
// nothing; it is no archive.
File openArchive() {
    const std::string name = archiveName();
    std::error_code ec;
    if (fs::is_directory(name, ec)) return nullptr;
    return File(std::fopen(name.c_str(), "rb"));
}

enum class Section { whole, endBelowStart, failed };

// One section: report line, output opened, section read into a zero-filled
// buffer, written or decoded, output closed. A section whose end lies below
// its start has a size of 2^32 minus the gap; its file is created empty and
// nothing is read for it.
Section divideSection(std::FILE* archive, const std::uint8_t* index, int k) {
    const std::uint8_t* entry = index + kEntrySize * static_cast<std::size_t>(k);
    const std::uint32_t start = le16(entry + kStartField);
    const std::uint32_t end = le16(entry + kEntrySize + kStartField);
    const std::uint32_t size = end - start;
    const bool bounded = end >= start;
    const std::uint32_t length = bounded ? size : 0;

    char name[32];
    std::snprintf(name, sizeof name, k == kPackedSection ? "BGMSE_%02d.BIN" : "BGMSE_%02d.BGM", k);
    printReport(name, start, end, size);

    File out(std::fopen(name, "wb+"));
    if (!out) {
        printCantWrite(name);
        return Section::failed;
    }
    std::unique_ptr<std::uint8_t[]> buffer;
    if (length > 0) {
        buffer.reset(new (std::nothrow) std::uint8_t[length]());
        if (!buffer) {
            printOutOfMemory();
            return Section::failed;
        }
        // What the archive does not hold stays zero.
        if (std::fseek(archive, static_cast<long>(start), SEEK_SET) == 0) {
            const std::size_t got = std::fread(buffer.get(), 1, length, archive);
            static_cast<void>(got);
        }
    }

    if (k == kPackedSection) {
        FileSink sink(out.get());
        const std::uint32_t count = decodeRuns(buffer.get(), length, sink);
        if (sink.failed()) {
            printCantWrite(name);
            return Section::failed;
        }
        printDecode(name, size, count);
    } else if (length > 0 && std::fwrite(buffer.get(), 1, length, out.get()) != length) {
        printCantWrite(name);
        return Section::failed;
    }
    // A failure that shows only when the buffered bytes reach the file.
    if (std::fclose(out.release()) != 0) {
        printCantWrite(name);
        return Section::failed;
    }
    return bounded ? Section::whole : Section::endBelowStart;
}

}  // namespace

std::string archiveName() {
    // The usual case, and the only one where the file system itself ignores
    // letter case: the entry is there under its exact name.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(kArchive, ec))) return kArchive;
#if defined(_WIN32)
    // Names there are compared ignoring case already.
    return kArchive;
#else
    // Archives copied from old media often carry lower-case names.
    std::string found;
    for (fs::directory_iterator it(".", ec), last; !ec && it != last; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (sameIgnoringCase(name, kArchive) && (found.empty() || name < found)) found = name;
    }
    return found.empty() ? kArchive : found;
#endif
}

int divideArchive() {
    printBanner();
    const File archive = openArchive();
    if (!archive) {
        printCantOpen();
        return kStatusFailed;
    }
    printBlankLine();

    // A file shorter than the index leaves the rest of the buffer zero.
    std::uint8_t index[kIndexBuffer] = {};
    const std::size_t got = std::fread(index, 1, kIndexRead, archive.get());
    static_cast<void>(got);

    bool whole = true;
    for (int k = 0; k < kSections; ++k) {
        switch (divideSection(archive.get(), index, k)) {
        case Section::whole: break;
        case Section::endBelowStart: whole = false; break;
        case Section::failed: return kStatusFailed;
        }
    }
    printComplete();
    return whole ? kStatusOk : kStatusFailed;
}

int run(int, char**) {
#ifdef SIGXFSZ
    // Past a file-size limit a write then fails and is reported, instead of
    // the signal ending the program halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const int status = divideArchive();
    // A report that never reached the console is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kStatusFailed;
    return status;
}

}  // namespace divider
