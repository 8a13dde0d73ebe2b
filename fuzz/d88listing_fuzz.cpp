// d88extract's listing against its printed report, on an arbitrary image in
// memory: the listing (listImage over a D88Image of its own) decides every
// line d88extract prints, so the report rebuilt here from the listing alone
// must be exactly what d88extract printed, stdout and stderr in one log as a
// terminal shows them.
//
// For each listed entry, in order: its report line ("%-12s  TRACK:%02x
// SECTOR:%02x SIZE:%04x"); for an entry not written, the warning of its
// verdict; for one written, "it is the image file" for the image's own
// name, "can't write" for a file longer than the output takes (see
// d88memory_output.hpp), and otherwise at most the warning that only part
// of its bytes were found (which the listing does not know: its count is
// checked to be below the size). Nothing else is printed.
//
// What a run costs: a game image of 20 KB about 100 us (the extraction,
// then the listing again); a directory listing 319 entries on each of 64
// disks (claims-and-loops) about 50 ms, for 20,000 files extracted and
// 20,000 report lines and warnings checked. The fuzzer picks such inputs
// less often (fuzz/targets.sh). Every disk is listed twice (by the
// extraction, then by the listing checked against it), so an image of 64
// disks costs twice d88extract's per-disk work; the checks of the log are
// the harness's, compiled without comparison tracing, and read the log
// where its stream keeps it, eight bytes at a time where they can. Of a
// run from the seeds about a third is libFuzzer's own; of the rest, most
// goes to D88Image's selection of each disk, the read of its directory
// (walking its first two tracks) and the look-up of each entry's first
// sector, done once for each listing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d88extract.hpp"
#include "d88listing.hpp"
#include "d88memory_output.hpp"
#include "fuzz_support.hpp"

namespace {

using d88extract::ListedEntry;
using d88extract::Verdict;
using fuzzd88::check;

// Walks the log along the listing, reading each expected line back rather
// than making it: the name and its padding are compared byte by byte, and
// each number is read from the log as printf's %0Nx or %ld would have
// written it (the fewest digits, but at least N, lower case, no sign) and
// compared with the listing's value. A line reads back only if it is the
// one printf makes, so no line is built for it: a listing of 20,000
// entries checks 20,000 lines a run.
class Expect final : public d88extract::EntryVisitor {
public:
    Expect(const char* log, std::size_t size) : log_(log), size_(size) {}

    void entry(const ListedEntry& e) override {
        // "%-12s  TRACK:%02x SECTOR:%02x SIZE:%04x\n"
        constexpr const char* line = "a report line for each listed entry";
        const std::size_t length = std::strlen(e.name);
        take(e.name, length, line);
        if (length < 12) take("            ", 12 - length, line);
        take("  TRACK:", line);
        takeHex(static_cast<std::uint32_t>(e.track), 2, line);
        take(" SECTOR:", line);
        takeHex(static_cast<std::uint32_t>(e.r), 2, line);
        take(" SIZE:", line);
        takeHex(static_cast<std::uint32_t>(e.size), 4, line);
        take("\n", line);
        switch (e.verdict) {
        case Verdict::sizeZero: warning(e.name, " not written: size 0 or below\n", "size 0 warning"); return;
        case Verdict::notFound: warning(e.name, " not written: first sector not found\n", "not found warning"); return;
        case Verdict::unsafeName: warning(e.name, " not written: unsafe name\n", "unsafe name warning"); return;
        case Verdict::written: break;
        }
        if (fuzzd88::isImageName(e.name)) {
            warning(e.name, " not written: it is the image file\n", "the image file warning");
            return;
        }
        if (e.size > fuzzd88::kFileSizeLimit) {
            take("error: can't write ", "can't write for a file past the output's limit");
            takeName(e.name, "can't write for a file past the output's limit");
            take("\n", "can't write for a file past the output's limit");
            return;
        }
        // "warning: NAME: only FOUND of SIZE bytes found, the rest is zero"
        constexpr std::size_t kWarning = sizeof "warning: " - 1;
        constexpr std::size_t kOnly = sizeof ": only " - 1;
        if (!ahead("warning: ", kWarning) || !ahead(e.name, length, kWarning) ||
            !ahead(": only ", kOnly, kWarning + length)) {
            return;
        }
        at_ += kWarning + length + kOnly;
        const std::uint64_t found = takeDecimal("a count of bytes found");
        check(found < static_cast<std::uint64_t>(e.size), "fewer bytes found than the size");
        take(" of ", "the partial warning's end");
        check(takeDecimal("the partial warning's size") == static_cast<std::uint64_t>(e.size),
              "the partial warning's size");
        take(" bytes found, the rest is zero\n", "the partial warning's end");
    }

    bool atEnd() const { return at_ == size_; }

private:
    // "warning: NAME" and the rest of the line.
    template <std::size_t N>
    void warning(const char* name, const char (&rest)[N], const char* what) {
        take("warning: ", what);
        takeName(name, what);
        take(rest, what);
    }
    // Whether the `length` bytes of `want` come `skip` bytes past the place
    // reached, compared eight bytes at a time and then byte by byte (the
    // harness's loops are not traced; memcmp's interceptor checks both
    // ranges whole first, and hands the bytes to the fuzzer's hook).
    bool ahead(const char* want, std::size_t length, std::size_t skip = 0) const {
        if (at_ + skip + length > size_) return false;
        const char* from = log_ + at_ + skip;
        std::size_t k = 0;
        for (; k + 8 <= length; k += 8) {
            std::uint64_t got;
            std::uint64_t wanted;
            std::memcpy(&got, from + k, sizeof got);
            std::memcpy(&wanted, want + k, sizeof wanted);
            if (got != wanted) return false;
        }
        for (; k < length; ++k) {
            if (from[k] != want[k]) return false;
        }
        return true;
    }
    void take(const char* want, std::size_t length, const char* what) {
        check(ahead(want, length), what);
        at_ += length;
    }
    // A text of the harness's own, its length known here.
    template <std::size_t N>
    void take(const char (&want)[N], const char* what) {
        take(want, N - 1, what);
    }
    // A name, its length its own.
    void takeName(const char* name, const char* what) { take(name, std::strlen(name), what); }
    // %0Nx of `value`: at least `width` digits (lower case), and a leading
    // zero only where the width asks for it. The digits are read and their
    // value taken in one pass, up to nine of them (one more than a 32-bit
    // value has, which fails).
    void takeHex(std::uint32_t value, std::size_t width, const char* what) {
        const char* const from = log_ + at_;
        const std::size_t room = size_ - at_;
        std::size_t n = 0;
        std::uint32_t read = 0;
        for (; n < room && n < 9; ++n) {
            const char c = from[n];
            std::uint32_t digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else {
                break;
            }
            read = read << 4 | digit;
        }
        check(n >= width && n <= 8 && (n == width || from[0] != '0'), what);
        check(read == value, what);
        at_ += n;
    }
    // %ld of a count at or above 0: its digits, no leading zero; read as
    // takeHex reads, up to eleven of them.
    std::uint64_t takeDecimal(const char* what) {
        const char* const from = log_ + at_;
        const std::size_t room = size_ - at_;
        std::size_t n = 0;
        std::uint64_t read = 0;
        for (; n < room && n < 11 && from[n] >= '0' && from[n] <= '9'; ++n) {
            read = read * 10 + static_cast<std::uint64_t>(from[n] - '0');
        }
        check(n >= 1 && n <= 10 && (n == 1 || from[0] != '0'), what);
        at_ += n;
        return read;
    }

    const char* log_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzkit::quietStdout();
    // One log for both streams, in memory; libFuzzer and the sanitizers keep
    // writing to the real standard error.
    static char* logBytes = nullptr;
    static std::size_t logSize = 0;
    static std::FILE* log = open_memstream(&logBytes, &logSize);
    if (!log) std::abort();
    std::fseek(log, 0, SEEK_SET);

    std::FILE* const out = stdout;
    std::FILE* const err = stderr;
    stdout = log;
    stderr = log;
    fuzzd88::MemoryOutput output;
    const d88extract::Outcome outcome =
        d88extract::extractImage(fuzzkit::memoryStream(data, size), output);
    std::fflush(log);
    stdout = out;
    stderr = err;
    check(outcome != d88extract::Outcome::cannotOpen, "the image opens");
    // The log as it stands, read where the stream keeps it (no copy).
    const long printed = std::ftell(log);
    check(printed >= 0, "the log has a size");

    // One object for every run, as fuzz_d88image keeps: its storage for
    // the runs of records stays from one run to the next.
    static D88Image image;
    check(image.openStream(fuzzkit::memoryStream(data, size)), "the image opens for the listing");
    static std::uint8_t directory[d88extract::kDirectorySize];
    Expect expect(logBytes, static_cast<std::size_t>(printed));
    d88extract::listImage(image, directory, expect);
    // Its stream reads this run's bytes, which are gone after it.
    image.close();
    check(expect.atEnd(), "nothing printed but the listing's lines");
    return 0;
}
