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
// the harness's, compiled without comparison tracing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "d88extract.hpp"
#include "d88listing.hpp"
#include "d88memory_output.hpp"
#include "fuzz_support.hpp"

namespace {

using d88extract::ListedEntry;
using d88extract::Verdict;
using fuzzd88::check;

// The line as printf makes it, an expectation made apart from d88extract's
// own way of putting it together.
std::size_t reportLine(const ListedEntry& e, char (&line)[64]) {
    const int n = std::snprintf(line, sizeof line, "%-12s  TRACK:%02x SECTOR:%02x SIZE:%04x\n", e.name,
                                static_cast<unsigned>(e.track), static_cast<unsigned>(e.r),
                                static_cast<unsigned>(static_cast<std::uint32_t>(e.size)));
    check(n > 0 && static_cast<std::size_t>(n) < sizeof line, "a report line fits");
    return static_cast<std::size_t>(n);
}

// Walks the log along the listing. Each expected line is taken piece by
// piece (no string is built for it): a listing of 20,000 entries checks
// 20,000 lines a run.
class Expect final : public d88extract::EntryVisitor {
public:
    explicit Expect(const std::string& log) : log_(log) {}

    void entry(const ListedEntry& e) override {
        char line[64];
        take(line, reportLine(e, line), "a report line for each listed entry");
        switch (e.verdict) {
        case Verdict::sizeZero: warning(e.name, " not written: size 0 or below\n", "size 0 warning"); return;
        case Verdict::notFound: warning(e.name, " not written: first sector not found\n", "not found warning"); return;
        case Verdict::unsafeName: warning(e.name, " not written: unsafe name\n", "unsafe name warning"); return;
        case Verdict::written: break;
        }
        if (std::strcmp(e.name, fuzzd88::kImage) == 0) {
            warning(e.name, " not written: it is the image file\n", "the image file warning");
            return;
        }
        if (e.size > fuzzd88::kFileSizeLimit) {
            take("error: can't write ", "can't write for a file past the output's limit");
            take(e.name, "can't write for a file past the output's limit");
            take("\n", "can't write for a file past the output's limit");
            return;
        }
        // "warning: NAME: only FOUND of SIZE bytes found, the rest is zero"
        if (!ahead("warning: ") || !ahead(e.name, std::strlen("warning: ")) ||
            !ahead(": only ", std::strlen("warning: ") + std::strlen(e.name))) {
            return;
        }
        at_ += std::strlen("warning: ") + std::strlen(e.name) + std::strlen(": only ");
        long found = -1;
        int used = 0;
        check(std::sscanf(log_.c_str() + at_, "%ld%n", &found, &used) == 1, "a count of bytes found");
        at_ += static_cast<std::size_t>(used);
        check(found >= 0 && found < e.size, "fewer bytes found than the size");
        char tail[64];
        const int n = std::snprintf(tail, sizeof tail, " of %ld bytes found, the rest is zero\n", static_cast<long>(e.size));
        take(tail, static_cast<std::size_t>(n), "the partial warning's end");
    }

    bool atEnd() const { return at_ == log_.size(); }

private:
    // "warning: NAME" and the rest of the line.
    void warning(const char* name, const char* rest, const char* what) {
        take("warning: ", what);
        take(name, what);
        take(rest, what);
    }
    // Whether `want` comes `skip` bytes past the place reached.
    bool ahead(const char* want, std::size_t skip = 0) const {
        return at_ + skip <= log_.size() && log_.compare(at_ + skip, std::strlen(want), want) == 0;
    }
    void take(const char* want, std::size_t length, const char* what) {
        check(at_ <= log_.size() && log_.compare(at_, length, want, length) == 0, what);
        at_ += length;
    }
    void take(const char* want, const char* what) { take(want, std::strlen(want), what); }

    const std::string& log_;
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
    const std::string printed(logBytes, static_cast<std::size_t>(std::ftell(log)));

    // One object for every run, as fuzz_d88image keeps: its storage for
    // the runs of records stays from one run to the next.
    static D88Image image;
    check(image.openStream(fuzzkit::memoryStream(data, size)), "the image opens for the listing");
    static std::uint8_t directory[d88extract::kDirectorySize];
    Expect expect(printed);
    d88extract::listImage(image, directory, expect);
    // Its stream reads this run's bytes, which are gone after it.
    image.close();
    check(expect.atEnd(), "nothing printed but the listing's lines");
    return 0;
}
