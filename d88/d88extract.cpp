// d88extract's extraction: the directory walk's listing (d88listing.cpp)
// reported line by line, and each listed file written.
#include "d88extract.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diskname.hpp"
#include "common/fileid.hpp"
#include "common/shell.hpp"
#include "d88image.hpp"
#include "d88layout.hpp"

namespace d88extract {

namespace {

static_assert(sizeof(unsigned) >= 4, "report numbers are printed as 32-bit unsigned values");

using d88layout::kSizeCode;

// A sector record's data size is a 16-bit field: no one sector read puts
// more bytes than this into a buffer.
constexpr std::int64_t kLargestRecordData = 0xFFFF;

// The program's whole working storage.
D88Image image;
std::uint8_t directory[kDirectorySize];
// The transfer buffer: as large as the largest run of sectors asked for so
// far (at most kTransferSize), taken as needed rather than held whole from
// the start, so that where the program's memory is made afresh for each run
// (the page makes a module instance for each image) a game's files of a few
// KiB cost no 32 MiB. It is never given back: the next image reuses it.
std::uint8_t* transfer = nullptr;
std::int64_t transferSize = 0;
// How far from its start the transfer buffer may still hold bytes of an
// earlier read; every byte past it is zero.
std::int64_t transferUsed;
// The name of the file being extracted as the host names it
// (common/diskname.hpp): the bytes themselves on POSIX hosts, their text
// where names are text.
char hostName[kEntryNameSize * common::kTextBytesPerNameByte];

// The last run of sectors read into the transfer buffer, and what the read
// gave: a file whose entry asks for the very same run on the same disk (a
// directory that lists one file many times) takes the bytes the buffer
// still holds instead of reading them again, since the image file does not
// change while it is open. Forgotten whenever an image is opened or closed.
struct LastRead {
    bool known = false;
    std::int64_t diskStart = 0;
    std::int32_t firstSector = 0, lastSector = 0;
    std::int32_t track = 0, c = 0, h = 0, r = 0, n = 0, offset = 0, size = 0;
    std::int32_t got = 0, found = 0;
    std::int64_t touched = 0;

    bool same(std::int32_t t, std::int32_t cc, std::int32_t hh, std::int32_t rr, std::int32_t nn, std::int32_t o,
              std::int32_t s) const {
        return known && diskStart == image.selectedDiskStart() && firstSector == image.firstSector() &&
               lastSector == image.lastSector() && track == t && c == cc && h == hh && r == rr && n == nn &&
               offset == o && size == s;
    }
};
LastRead lastRead;

// The files of the current directory.
class FileOutput final : public Output {
public:
    // The image file itself, which no output may replace; known only while
    // an image is open.
    void setImage(const char* path) { imageKnown_ = common::fileIdOf(path, image_); }
    void forgetImage() { imageKnown_ = false; }

    bool isImage(const char* name) override {
        common::FileId existing;
        return imageKnown_ && common::fileIdOf(name, existing) && existing == image_;
    }

    bool identify(const char* name, common::FileId& id) override { return common::fileIdOf(name, id); }

    bool create(const char* name) override {
        file_ = std::fopen(name, "wb");
        if (!file_) return false;
        // Each piece goes to the file in one write of its own, through no
        // stream buffer.
        std::setvbuf(file_, nullptr, _IONBF, 0);
        end_ = 0;
        return true;
    }

    bool writeAt(std::int64_t offset, const std::uint8_t* bytes, std::size_t count) override {
        if (!file_) return false;
        // Seeking past the end and writing there leaves the bytes between
        // as zero, a hole where the file system makes one.
        if (offset != end_ && !common::seekTo(file_, offset)) return false;
        end_ = offset + static_cast<std::int64_t>(count);
        return std::fwrite(bytes, 1, count, file_) == count;
    }

    bool finish() override {
        if (!file_) return false;
        const bool whole = std::fclose(file_) == 0;
        file_ = nullptr;
        return whole;
    }

private:
    common::FileId image_;
    bool imageKnown_ = false;
    std::FILE* file_ = nullptr;
    std::int64_t end_ = 0;
};

FileOutput files;
// Where extractFile writes: the files, unless extractImage was given
// another output.
Output* output = &files;

// The files this extraction has written, by identity, each with the name of
// the entry that wrote it last: every entry of every disk an image can
// index fits (319 a disk). Two entries of one name are one file on every
// host, and the later one replaces the earlier one; two names that the host
// takes for one file (letter case, a trailing full stop, a short alias, a
// normal form) are found here.
struct Written {
    common::FileId id;
    char name[kEntryNameSize];
};
constexpr std::size_t kMaxWritten = std::size_t{d88layout::kMaxDisks} * (d88layout::kDirectoryEntries - 1);
Written writtenFiles[kMaxWritten];
std::size_t writtenCount;

// Every line that d88extract prints, in one place.
namespace say {

// "ファイルをオープンできません" ("can't open the file") in Shift_JIS, as
// bytes so that no source encoding can change them.
constexpr char kCannotOpen[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n";
static_assert(sizeof kCannotOpen == 29 + 1, "the open failure message is 29 bytes");

// Every line to stderr comes after the report lines before it on stdout, so
// that a log of both streams reads in order.
void toStderr() { std::fflush(stdout); }

void usage(const char* invocation) {
    toStderr();
    std::fprintf(stderr, "Usage: %s [d88file]\n", invocation);
}

void cannotOpen() {
    toStderr();
    std::fputs(kCannotOpen, stderr);
}

// A line put together by hand and written at once: a report line is
// printed for every listed file and a warning for many of them, and
// printf's reading of its format costs more than the rest of a file that
// is not written. The pieces are gathered in the line's own storage with
// no test of room but for names: every line has at most two names and
// under 96 bytes of texts and numbers. A name longer than any directory's
// (only a caller of extractFile can give one) goes out as it comes, after
// what was gathered, so that it is printed whole.
class Line {
public:
    // A line on stderr comes after the report lines before it on stdout.
    explicit Line(std::FILE* to) : to_(to) {
        if (to_ == stderr) toStderr();
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // A text of the program's own, its length known where it is written.
    template <std::size_t N>
    Line& text(const char (&piece)[N]) {
        static_assert(N - 1 <= kTexts, "a line's texts fit its storage");
        put(piece, N - 1);
        return *this;
    }
    // A name, then blanks up to `width` bytes (at most 12), as printf's
    // %-WIDTHs.
    Line& name(const char* file, std::size_t width = 0) {
        const std::size_t length = std::strlen(file);
        if (length <= kLongestName) {
            put(file, length);
        } else {
            flush();
            std::fwrite(file, 1, length, to_);
        }
        if (length < width) {
            std::memset(bytes_ + length_, ' ', width - length);
            length_ += width - length;
        }
        return *this;
    }
    // `value` in lower-case hexadecimal, at least `width` digits (1 to 8,
    // zeros in front), as printf's %0WIDTHx. The digits wanted are made
    // from the first on, eight of them in all (the value shifted so that
    // its first digit wanted leads), and stored as one piece of eight: the
    // line's storage has room past them, and the bytes past the digits
    // wanted are written over or never printed. A fixed number of steps,
    // with a test only for each digit past the width.
    Line& hex(std::uint32_t value, int width) {
        // Widened, the value shifted by all its eight digits is 0.
        int count = width;
        while (std::uint64_t{value} >> (4 * count) != 0) ++count;
        const std::uint32_t leading = value << (4 * (8 - count));
        char digits[kNumberPiece];
        for (int k = 0; k < 8; ++k) {
            // '0' to '9', then 'a' to 'f': (d + 6) >> 4 is 1 from ten on.
            const std::uint32_t d = leading >> (28 - 4 * k) & 0xF;
            digits[k] = static_cast<char>('0' + d + ('a' - '0' - 10) * ((d + 6) >> 4));
        }
        std::memcpy(bytes_ + length_, digits, sizeof digits);
        length_ += static_cast<std::size_t>(count);
        return *this;
    }
    // `value` in decimal, as printf's %ld.
    Line& decimal(long value) {
        char digits[24];
        std::size_t k = sizeof digits;
        // The magnitude as unsigned, so that the lowest long has one too.
        unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[--k] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) digits[--k] = '-';
        put(digits + k, sizeof digits - k);
        return *this;
    }
    // Ends the line and writes it. A line on stderr is in the file before
    // the next report line: where the host's C library holds back what is
    // written to stderr as one piece (Windows, its output a pipe), the
    // stream is flushed as printf's own call would.
    void end() {
        put("\n", 1);
        flush();
        if (to_ == stderr) std::fflush(stderr);
    }

private:
    // Two names of this length at most are gathered; the texts and numbers
    // of a line are fewer bytes than kTexts; kNumberPiece more leave room
    // for a number's piece of eight at the end.
    static constexpr std::size_t kLongestName = 32;
    static constexpr std::size_t kTexts = 96;
    static constexpr std::size_t kNumberPiece = 8;

    void put(const char* piece, std::size_t count) {
        std::memcpy(bytes_ + length_, piece, count);
        length_ += count;
    }
    void flush() {
        if (length_ > 0) std::fwrite(bytes_, 1, length_, to_);
        length_ = 0;
    }

    std::FILE* to_;
    char bytes_[2 * kLongestName + kTexts + kNumberPiece];
    std::size_t length_ = 0;
};

// The line "%-12s  TRACK:%02x SECTOR:%02x SIZE:%04x". TRACK shows the
// logical track (the track index), not the cylinder; a negative size shows
// as its 32-bit two's complement.
void report(const char* file, std::int32_t track, std::int32_t r, std::int32_t size) {
    Line(stdout)
        .name(file, 12)
        .text("  TRACK:")
        .hex(static_cast<std::uint32_t>(track), 2)
        .text(" SECTOR:")
        .hex(static_cast<std::uint32_t>(r), 2)
        .text(" SIZE:")
        .hex(static_cast<std::uint32_t>(size), 4)
        .end();
}

// "warning: NAME not written: WHY"
template <std::size_t N>
void notWritten(const char* file, const char (&why)[N]) {
    Line(stderr).text("warning: ").name(file).text(" not written: ").text(why).end();
}

void notFound(const char* file) { notWritten(file, "first sector not found"); }

void sizeZero(const char* file) { notWritten(file, "size 0 or below"); }

void unsafeName(const char* file) { notWritten(file, "unsafe name"); }

void isImage(const char* file) { notWritten(file, "it is the image file"); }

void partial(const char* file, std::int32_t found, std::int32_t size) {
    Line(stderr)
        .text("warning: ")
        .name(file)
        .text(": only ")
        .decimal(found)
        .text(" of ")
        .decimal(size)
        .text(" bytes found, the rest is zero")
        .end();
}

// "warning: LATER written over EARLIER: ..."
void sameFile(const char* later, const char* earlier) {
    Line(stderr)
        .text("warning: ")
        .name(later)
        .text(" written over ")
        .name(earlier)
        .text(": this host takes both names for one file")
        .end();
}

void cannotWrite(const char* file) {
    Line(stderr).text("error: can't write ").name(file).end();
}

}  // namespace say

// A file goes out by blocks of 4 KiB of the file (the file system block of
// most hosts): a block of zeros is passed over, never written, so that it
// costs neither time nor disk space where the file system leaves a hole;
// the blocks between are written together. A file that ends in zeros has
// its last byte written all the same, so that its size is right. Should a
// piece fail (a full disk, a file-size limit), the rest of the file goes out
// whole from the end of the last piece, zeros included, so that the file
// keeps every byte the system lets through, as one write of it all would.
constexpr std::size_t kBlock = 4096;

bool allZero(const std::uint8_t* bytes, std::size_t count) {
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// Writes the `size` bytes to the file `name` through `out`; every byte from
// `zeroFrom` on is known to be zero. True when the file was made and ended
// whole with every piece in it.
bool writeSparse(Output& out, const char* name, const std::uint8_t* bytes, std::size_t size, std::size_t zeroFrom) {
    if (!out.create(name)) return false;
    // Past `end` the file holds zeros only.
    const std::size_t end = std::min(size, zeroFrom);
    // Whether the block from `from` (short at the file's end) is all zeros.
    auto zeroBlock = [&](std::size_t from) {
        return from >= end || allZero(bytes + from, std::min(from + kBlock, end) - from);
    };
    bool whole = true;
    std::size_t written = 0;  // where the last whole piece ends
    // Past `end` there is nothing to write but the last byte.
    for (std::size_t at = 0; whole && at < end;) {
        std::size_t to = std::min(size, at + kBlock);
        if (zeroBlock(at)) {
            at = to;
            continue;
        }
        while (to < end && !zeroBlock(to)) to = std::min(size, to + kBlock);
        whole = out.writeAt(static_cast<std::int64_t>(at), bytes + at, to - at);
        if (whole) written = to;
        at = to;
    }
    if (whole && written < size) whole = out.writeAt(static_cast<std::int64_t>(size - 1), bytes + size - 1, 1);
    if (!whole) (void)out.writeAt(static_cast<std::int64_t>(written), bytes + written, size - written);
    if (!out.finish()) whole = false;
    return whole;
}

// After `file` was written as `host` through `out`: warns when that is the
// file an earlier entry of another name wrote, and remembers it. An output
// that knows no identities (one in memory) is never warned about. A name
// longer than a directory's (only a caller of extractFile can give one) is
// checked but not remembered.
void noteOutput(Output& out, const char* file, const char* host) {
    common::FileId id;
    if (!out.identify(host, id)) return;
    const std::size_t length = std::strlen(file);
    for (std::size_t i = 0; i < writtenCount; ++i) {
        Written& earlier = writtenFiles[i];
        if (!(earlier.id == id)) continue;
        if (std::strcmp(earlier.name, file) != 0) {
            say::sameFile(file, earlier.name);
            if (length < kEntryNameSize) std::memcpy(earlier.name, file, length + 1);
        }
        return;
    }
    if (writtenCount == kMaxWritten || length >= kEntryNameSize) return;
    writtenFiles[writtenCount].id = id;
    std::memcpy(writtenFiles[writtenCount].name, file, length + 1);
    ++writtenCount;
}

// Reports each listed file and writes those the listing says are written:
// any output that could not be written makes the outcome outputFailed.
class Extraction final : public EntryVisitor {
public:
    void entry(const ListedEntry& listed) override {
        say::report(listed.name, listed.track, listed.r, listed.size);
        switch (listed.verdict) {
        case Verdict::sizeZero: say::sizeZero(listed.name); return;
        case Verdict::notFound: say::notFound(listed.name); return;
        case Verdict::unsafeName: say::unsafeName(listed.name); return;
        case Verdict::written: break;
        }
        if (extractFile(listed.name, listed.track, listed.track / 2, listed.track % 2, listed.r, kSizeCode, 0,
                        listed.size) == FileOutcome::writeFailed) {
            outcome = Outcome::outputFailed;
        }
    }

    Outcome outcome = Outcome::done;
};

// Room in the transfer buffer for `wanted` bytes (at most kTransferSize):
// false when no memory for it can be had. A larger buffer is taken zeroed,
// doubling at least, and the smaller one given back: nothing of it is read
// again (the last read is forgotten with it).
bool transferRoom(std::int64_t wanted) {
    if (wanted <= transferSize) return true;
    constexpr std::int64_t kFirstSize = 64 << 10;
    const std::int64_t size = std::min<std::int64_t>(kTransferSize, std::max({wanted, 2 * transferSize, kFirstSize}));
    void* bytes = std::calloc(static_cast<std::size_t>(size), 1);
    if (!bytes) return false;
    std::free(transfer);
    transfer = static_cast<std::uint8_t*>(bytes);
    transferSize = size;
    transferUsed = 0;
    lastRead.known = false;
    return true;
}

}  // namespace

void printUsage(const char* invocation) { say::usage(invocation ? invocation : "d88extract"); }

FileOutcome extractFile(const char* file, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                        std::int32_t n, std::int32_t offset, std::int32_t size) {
    if (size <= 0) {
        say::sizeZero(file);
        return FileOutcome::notWritten;
    }
    const std::int64_t wanted = std::int64_t{offset} + size;
    if (offset < 0 || wanted > kTransferSize) return FileOutcome::notWritten;
    if (!transferRoom(wanted)) {
        say::cannotWrite(file);
        return FileOutcome::writeFailed;
    }

    std::int32_t got = 0;
    std::int32_t found = 0;
    std::int64_t touched = 0;
    if (lastRead.same(track, c, h, r, n, offset, size)) {
        // The buffer holds what that read put there, zero past it: every
        // read since went to the same bytes.
        got = lastRead.got;
        found = lastRead.found;
        touched = lastRead.touched;
    } else {
        // Bytes that no sector supplies read as zero, never as an earlier
        // file's; what a short sector did deliver stays. Only what an
        // earlier read can have touched is cleared, so an entry that states
        // 32 MiB but whose sectors are missing costs next to nothing.
        std::memset(transfer, 0, static_cast<std::size_t>(std::min(wanted, transferUsed)));
        // What the sectors delivered of the bytes before `offset` is no
        // part of the file: a run of just those bytes goes through the same
        // sectors and delivers exactly them, and writes nowhere past them.
        std::int32_t deliveredBefore = 0;
        if (offset > 0) {
            (void)image.readSectors(track, c, h, r, n, transfer, offset);
            deliveredBefore = image.delivered();
        }
        got = image.readSectors(track, c, h, r, n, transfer, static_cast<std::int32_t>(wanted));
        // Where the image file ends inside a sector's data, the read counts
        // the sector whole: only the bytes it delivered were found.
        found = image.delivered() - deliveredBefore;
        // The read filled whole portions up to got; the portion it stopped
        // at may have put one sector's data after them, no more than the
        // portion (one sector of size code N) and no more than a record
        // holds.
        const std::int64_t portion = n >= 0 && n <= 9 ? std::int64_t{128} << n : kLargestRecordData;
        touched = std::min(wanted, got + std::min(portion, kLargestRecordData));
        lastRead = {true, image.selectedDiskStart(), image.firstSector(), image.lastSector(),
                    track, c, h, r, n, offset, size, got, found, touched};
    }
    if (transferUsed <= wanted) transferUsed = touched;
    if (got == 0) {
        say::notFound(file);
        return FileOutcome::notWritten;
    }
    if (!isPlainName(file) || !common::hostNameOf(file, hostName, sizeof hostName)) {
        say::unsafeName(file);
        return FileOutcome::notWritten;
    }
    // Writing it would cut the image short under the walk that reads it.
    if (output->isImage(hostName)) {
        say::isImage(file);
        return FileOutcome::notWritten;
    }
    // Past what the sectors put into the buffer, it holds zeros only.
    const std::int64_t zeroFrom = std::max<std::int64_t>(0, touched - offset);
    if (!writeSparse(*output, hostName, transfer + offset, static_cast<std::size_t>(size),
                     static_cast<std::size_t>(zeroFrom))) {
        say::cannotWrite(file);
        return FileOutcome::writeFailed;
    }
    if (found < size) say::partial(file, found, size);
    noteOutput(*output, file, hostName);
    return FileOutcome::written;
}

namespace {

// Extracts every listed file of the image open in the image object to `to`.
Outcome extractOpenImage(Output& to) {
    lastRead.known = false;
    output = &to;
    writtenCount = 0;
    Extraction extraction;
    listImage(image, directory, extraction);
    // Nothing of this image stays open for a later call in the same process.
    image.close();
    lastRead.known = false;
    output = &files;
    return extraction.outcome;
}

}  // namespace

std::uint64_t recordsExamined() { return image.recordsExamined(); }

Outcome extractImage(const char* path) {
    files.forgetImage();
    if (!path || !image.open(path)) {
        say::cannotOpen();
        return Outcome::cannotOpen;
    }
    files.setImage(path);
    const Outcome outcome = extractOpenImage(files);
    files.forgetImage();
    return outcome;
}

Outcome extractImage(std::FILE* file, Output& to) {
    if (!file || !image.openStream(file)) {
        say::cannotOpen();
        return Outcome::cannotOpen;
    }
    return extractOpenImage(to);
}

namespace {

// Exit statuses of d88extract.
constexpr int kStatusOk = 0;
constexpr int kStatusUsage = 1;
constexpr int kStatusCannotOpen = 1;
constexpr int kStatusWrite = 2;  // also when the report did not reach stdout

int statusOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::done: return kStatusOk;
    case Outcome::cannotOpen: return kStatusCannotOpen;
    case Outcome::outputFailed: return kStatusWrite;
    }
    return kStatusWrite;
}

}  // namespace

int run(int argc, char** argv) {
    return common::runShell(kStatusWrite, [&] {
        if (argc != 2) {
            printUsage(argc > 0 ? argv[0] : nullptr);
            return kStatusUsage;
        }
        return statusOf(extractImage(argv[1]));
    });
}

}  // namespace d88extract
