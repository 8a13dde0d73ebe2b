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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

// Under the address sanitizer the part of the section buffer past the
// section is marked unreadable, as the end of a buffer of the section's own
// size would be: a read past a section is caught however large the buffer
// has grown.
#if defined(__SANITIZE_ADDRESS__)
#define DIVIDER_MARKS_BUFFER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIVIDER_MARKS_BUFFER 1
#endif
#endif
#ifdef DIVIDER_MARKS_BUFFER
#include <sanitizer/asan_interface.h>
#endif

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

// A line of the report, put together in a buffer of its own: a section's
// name (12 bytes) and three numbers of at most ten digits fit many times.
class Line {
public:
    Line& text(const char* s) {
        while (*s != '\0' && length_ < kRoom) bytes_[length_++] = *s++;
        return *this;
    }
    // Four upper-case hex digits, as %04lX gives a value below 0x10000.
    Line& hex4(std::uint32_t value) {
        static const char kDigits[] = "0123456789ABCDEF";
        for (int shift = 12; shift >= 0 && length_ < kRoom; shift -= 4) {
            bytes_[length_++] = kDigits[(value >> shift) & 15];
        }
        return *this;
    }
    // In decimal, as %lu gives it.
    Line& decimal(std::uint32_t value) {
        char digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0 && length_ < kRoom) bytes_[length_++] = digits[--count];
        return *this;
    }
    void print() { std::fwrite(bytes_, 1, length_, stdout); }

private:
    static constexpr std::size_t kRoom = 96;
    char bytes_[kRoom];
    std::size_t length_ = 0;
};

// Every line the program prints. Numbers are 32-bit values, written out in
// full (through unsigned long where printf writes them), so the text is the
// same on every host.
void printBanner() { std::fputs("VARNHOLT MORVANE2 BGMSE.DAT Divider 060123 " MSXRIP_CREDIT "\n", stdout); }
void printCantOpen() { std::fputs("error: can't open BGMSE.DB2\n", stdout); }
void printBlankLine() { std::fputs("\n", stdout); }
// A report line a section, as printf's "%s %04lX-%04lX (%lu)\n" gives it
// (start and end hold 16 bits: four digits), and the decode line, "%s
// Decode (%lu -> %lu)\n": put together here and written at once, as the
// lines of every section of every archive are.
void printReport(const char* name, std::uint32_t start, std::uint32_t end, std::uint32_t size) {
    Line line;
    line.text(name).text(" ").hex4(start).text("-").hex4(end).text(" (").decimal(size).text(")\n");
    line.print();
}
void printCantWrite(const char* name) { std::printf("error: can't write %s\n", name); }
void printOutOfMemory() { std::fputs("error: out of memory\n", stdout); }
void printDecode(const char* name, std::uint32_t packed, std::uint32_t written) {
    Line line;
    line.text(name).text(" Decode (").decimal(packed).text(" -> ").decimal(written).text(")\n");
    line.print();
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

    // BGMSE_00.BGM to BGMSE_15.BGM, with BGMSE_14.BIN.
    char name[] = "BGMSE_00.BGM";
    name[6] = static_cast<char>('0' + k / 10);
    name[7] = static_cast<char>('0' + k % 10);
    if (k == kPackedSection) std::memcpy(name + 9, "BIN", 3);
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
            held.zeroFrom = 0;
            held.bytes.reset(new (std::nothrow) std::uint8_t[length]());  // all zero
            if (!held.bytes) {
                printOutOfMemory();
                return Section::failed;
            }
            held.capacity = length;
        }
        buffer = held.bytes.get();
#ifdef DIVIDER_MARKS_BUFFER
        ASAN_UNPOISON_MEMORY_REGION(buffer, length);
        ASAN_POISON_MEMORY_REGION(buffer + length, held.capacity - length);
#endif
        // What the archive does not hold reads as zero: of it, only what an
        // earlier section's bytes left non-zero is cleared.
        std::size_t got = 0;
        if (common::seekTo(archive, start)) got = std::fread(buffer, 1, length, archive);
        const std::size_t dirtyEnd = std::min<std::size_t>(length, held.zeroFrom);
        if (dirtyEnd > got) std::memset(buffer + got, 0, dirtyEnd - got);
        // Bytes past this section's end stay as they were.
        if (held.zeroFrom <= length) held.zeroFrom = static_cast<std::uint32_t>(got);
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
Outcome divideOpened(std::FILE* archive, Outputs& outputs, SectionBuffer& buffer) {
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
    SectionBuffer buffer;
    return divideOpened(archive.get(), files, buffer);
}

Outcome divideArchive(std::FILE* archive, Outputs& outputs) {
    SectionBuffer buffer;
    return divideArchive(archive, outputs, buffer);
}

Outcome divideArchive(std::FILE* archive, Outputs& outputs, SectionBuffer& buffer) {
    printBanner();
    return divideOpened(archive, outputs, buffer);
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
