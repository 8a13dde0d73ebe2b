// The archive: a section index at its head, then the sections.
//
// Index: 5-byte entries, entry k at offset 5k, read from the first 84 bytes
// (bytes a short file does not hold read as zero).
//   0  1  (not read)
//   1  2  start field: little-endian offset of section k in the archive
//   3  2  (not read)
// Section k runs from entry k's start field to entry k + 1's; entry 16 only
// closes section 15, and only its first four bytes are read.
//
// Sections 0-13 and 15 are copied as they stand; section 14 is run-length
// coded and goes through decodeRuns on its way out.
#include "divider.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "common/ascii.hpp"
#include "common/bytes.hpp"
#include "common/shell.hpp"
#include "decoder.hpp"

#ifndef MSXRIP_CREDIT
#error "MSXRIP_CREDIT must name the toolkit and its version"
#endif

namespace divider {

namespace {

namespace fs = std::filesystem;

constexpr const char* kArchive = kArchiveName;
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

#if !defined(_WIN32)
bool isArchiveName(const std::string& name) {
    return name.size() == std::strlen(kArchive) && common::sameIgnoringCase(name.c_str(), kArchive, name.size());
}
#endif

// Opening a directory for reading succeeds on some hosts and then reads
// nothing; it is no archive.
common::File openArchive() {
    const std::string name = archiveName();
    if (common::refusedInput(name.c_str())) return nullptr;
    return common::openRead(name.c_str());
}

enum class Section { whole, endBelowStart, failed };

// The buffer a section is read into, kept from one section to the next and
// grown only for a longer one: the bytes a section's read does not reach
// are set to zero, every other byte comes from the archive, so it is never
// cleared whole.
struct SectionBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t capacity = 0;
};

// One section: report line, output opened, section read into the buffer
// (zero where the archive does not hold it), written or decoded, output
// closed. A section whose end lies below its start has a size of 2^32 minus
// the gap; its file is created empty and nothing is read for it.
Section divideSection(std::FILE* archive, common::ByteView index, int k, Outputs& outputs, SectionBuffer& held) {
    const std::size_t entry = kEntrySize * static_cast<std::size_t>(k);
    const std::uint32_t start = index.le16(entry + kStartField);
    const std::uint32_t end = index.le16(entry + kEntrySize + kStartField);
    const std::uint32_t size = end - start;
    const bool bounded = end >= start;
    const std::uint32_t length = bounded ? size : 0;

    char name[32];
    std::snprintf(name, sizeof name, k == kPackedSection ? "BGMSE_%02d.BIN" : "BGMSE_%02d.BGM", k);
    printReport(name, start, end, size);

    const std::unique_ptr<SectionFile> out = outputs.create(name);
    if (!out) {
        printCantWrite(name);
        return Section::failed;
    }
    std::uint8_t* buffer = nullptr;
    if (length > 0) {
        if (length > held.capacity) {
            held.bytes.reset();
            held.capacity = 0;
            held.bytes.reset(new (std::nothrow) std::uint8_t[length]);
            if (!held.bytes) {
                printOutOfMemory();
                return Section::failed;
            }
            held.capacity = length;
        }
        buffer = held.bytes.get();
        // What the archive does not hold reads as zero.
        std::size_t got = 0;
        if (common::seekTo(archive, start)) got = std::fread(buffer, 1, length, archive);
        std::memset(buffer + got, 0, length - got);
    }

    if (k == kPackedSection) {
        const std::uint32_t count = decoder::decodeRuns(buffer, length, *out);
        if (out->failed()) {
            printCantWrite(name);
            return Section::failed;
        }
        printDecode(name, size, count);
    } else if (length > 0 && !out->writeBytes(buffer, length)) {
        printCantWrite(name);
        return Section::failed;
    }
    // A failure that shows only when the buffered bytes reach the file.
    if (!out->close()) {
        printCantWrite(name);
        return Section::failed;
    }
    return bounded ? Section::whole : Section::endBelowStart;
}

// A section file of bgmsediv's: a stream opened "wb+" in the current
// directory, written through the decoder's file sink.
class FileSection final : public SectionFile {
public:
    explicit FileSection(common::File file) : file_(std::move(file)), sink_(file_.get()) {}
    bool writeBytes(const std::uint8_t* bytes, std::uint32_t count) override { return sink_.writeBytes(bytes, count); }
    bool writeRepeated(std::uint8_t value, std::uint32_t count) override { return sink_.writeRepeated(value, count); }
    bool failed() const override { return sink_.failed(); }
    bool close() override { return common::closeWhole(file_); }

private:
    common::File file_;
    decoder::FileSink sink_;
};

class FileOutputs final : public Outputs {
public:
    std::unique_ptr<SectionFile> create(const char* name) override {
        common::File file(std::fopen(name, "wb+"));
        if (!file) return nullptr;
        return std::make_unique<FileSection>(std::move(file));
    }
};

// The division once the archive is open (or could not be): everything after
// the banner.
Outcome divideOpened(std::FILE* archive, Outputs& outputs) {
    if (!archive) {
        printCantOpen();
        return Outcome::cannotOpen;
    }
    printBlankLine();

    // A file shorter than the index: the bytes it lacks read as zero.
    std::uint8_t index[kIndexRead];
    const std::size_t got = std::fread(index, 1, kIndexRead, archive);
    const common::ByteView indexView(index, got);

    Outcome outcome = Outcome::done;
    SectionBuffer buffer;
    for (int k = 0; k < kSections; ++k) {
        switch (divideSection(archive, indexView, k, outputs, buffer)) {
        case Section::whole: break;
        case Section::endBelowStart: outcome = Outcome::endBelowStart; break;
        case Section::failed: return Outcome::failed;
        }
    }
    printComplete();
    return outcome;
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
        // Only a regular file (or a symlink to one) can be the archive: a
        // folder or a FIFO of the name does not hide a file of another case.
        std::error_code kindError;  // a dangling symlink: no file, and the walk goes on
        if (isArchiveName(name) && it->is_regular_file(kindError) && (found.empty() || name < found)) {
            found = name;
        }
    }
    return found.empty() ? kArchive : found;
#endif
}

Outcome divideArchive() {
    // The banner comes first, before the archive is looked for.
    printBanner();
    const common::File archive = openArchive();
    FileOutputs files;
    return divideOpened(archive.get(), files);
}

Outcome divideArchive(std::FILE* archive, Outputs& outputs) {
    printBanner();
    return divideOpened(archive, outputs);
}

namespace {

// Exit statuses of bgmsediv.
constexpr int kStatusOk = 0;      // "complete." and every section was whole
constexpr int kStatusFailed = 1;  // anything else, standard output not
                                  // written included

int statusOf(Outcome outcome) { return outcome == Outcome::done ? kStatusOk : kStatusFailed; }

}  // namespace

int run(int, char**) { return common::runShell(kStatusFailed, [] { return statusOf(divideArchive()); }); }

}  // namespace divider
