// D88Image on an arbitrary image, held in memory (a memory stream handed to
// openStream, which open also ends in): every disk selected (and the
// indices just outside), readSectorIds on the tracks of each and the
// tracks just outside, and sector runs with fuzzed track, C, H, R, N and
// length on each.
//
// Which tracks are listed: all 166 (-1 to 164) of every disk of an image
// of up to kFullDisks disks; past that, a stretch of 166 * kFullDisks /
// disks of them (rounded up) for each disk; and a stretch of
// kUnselectedTracks for each of the two failed selections, whose listings
// must all be empty. The stretches follow one another from a track chosen
// by the control block (the sum of its bytes, modulo 166), wrapping round.
// So a run lists about as many tracks however many disks the image holds
// (all 166 tracks of 66 selections, 11,000 calls, took a millisecond a
// run), and every track of every disk, and of each failed selection, is
// listed for some control block. A disk's listings also end once they have
// listed its share of kListingBudget IDs (8,192 a run, shared out among
// the disks): no game's disk lists that many in its stretch, but a disk
// whose every track walks a thousand records laid one into the next
// (crafted-slow) would list 170,000 a run, the same walk 166 times over
// from another place, and so set the pace of the whole target. Every disk
// is still selected, checked and read.
//
// Input: a control block of kControl bytes, then the image file.
//   0  2  first sector number   (signed 16-bit, little-endian)
//   2  2  last sector number    (signed 16-bit)
//   4  2  readSectorIds limit   (signed 16-bit, kept within +-kMaxLimit)
//   6     kRuns runs of 14 bytes: track, C, H, R, N (signed 16-bit each),
//         length (signed 32-bit; above kMaxLength taken modulo it)
//
// What a run costs: a game image about 40 to 70 us; crafted-slow-small,
// whose tracks each list 1,024 IDs along records laid one into the next,
// about 6 ms when all 166 were listed (170,000 record headers), now the
// eight or so tracks its budget allows. The
// harness's own comparisons are not traced (fuzz/CMakeLists.txt), the two
// run buffers are compared and filled again only over the bytes a read can
// have delivered (none where nothing came), the single sector is read into
// the first of them (so no third area is poisoned anew for each length),
// and the open of a missing file, a system call, is checked for one input
// in sixteen. Most of a run is the product's: the ID listings (most of the
// tracks asked for are not there), the walks that build the runs of
// records for the reads, and the two opens.
//
// Every buffer is exactly the size handed over, so a byte written past it
// is an AddressSanitizer report (see Area: no buffer is allocated a run).
// Checks beyond the sanitizers: counts, and the bytes delivered, stay
// within what was asked, an ID listing is whole 4-byte entries, a failed
// selection clears the name and media type and leaves nothing to read, the
// same run read twice gives the same counts and the same bytes, and the
// byte after those a run can have put still holds the fill.
//
// Cost bound, as a finding (abort with a message) rather than a timeout:
// the record headers examined stay within a bound linear in the image's
// size n. Each ID listing reads at most min(limit / 4, n / 16) + 1 headers
// (they lie 16 bytes or more apart), for each track listed (the count of
// listings is the one made, since not every track of every disk is); the
// sector reads keep the records they walk in runs by file position and
// read a header once for each of the at most 328 runs that can hold it, as
// fuzz_d88extract's bound says, with one first header for every track of
// every disk as slack. The count is taken over the run alone: one D88Image
// serves every run (closed at the end of each), so that its storage stays.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sanitizer/asan_interface.h>

#include "common/bytes.hpp"
#include "d88image.hpp"
#include "fuzz_support.hpp"

namespace {

constexpr std::size_t kRuns = 2;
constexpr std::size_t kRunSize = 14;
constexpr std::size_t kControl = 6 + kRuns * kRunSize;
constexpr std::int32_t kMaxLimit = 4096;
constexpr std::int32_t kMaxLength = 1 << 18;

std::int32_t s16(const std::uint8_t* p) {
    const std::uint32_t u = common::le16(p);
    return u < 0x8000u ? static_cast<std::int32_t>(u) : static_cast<std::int32_t>(u) - 0x10000;
}

std::int32_t s32(const std::uint8_t* p) { return common::le32s(p); }

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

struct Run {
    std::int32_t track, c, h, r, n, length;
};

// Buffers of exactly the size handed over, without an allocation a run: an
// area of the largest size is taken once, and a buffer of n bytes is its
// last n bytes, the bytes before them poisoned, so that a byte written
// past either end of it is an AddressSanitizer report as with a buffer of
// its own. The area holds kFill throughout: a read's bytes are filled in
// again once it is checked (only the bytes it can have touched), so that
// bytes a read leaves untouched compare equal and no run pays for clearing
// more than it read.
constexpr std::uint8_t kFill = 0xA5;

class Area {
public:
    explicit Area(std::int32_t capacity)
        : capacity_(static_cast<std::size_t>(capacity)), bytes_(new std::uint8_t[capacity_]) {
        std::memset(bytes_.get(), kFill, capacity_);
    }
    // Only the bytes between the old buffer's start and the new one's are
    // poisoned or unpoisoned anew, in whole 8-byte granules (what the
    // sanitizer marks), so that a run pays for what changed, not for the
    // whole area each time.
    std::uint8_t* take(std::int32_t size) {
        const std::size_t n = size > 0 ? std::min(static_cast<std::size_t>(size), capacity_) : 0;
        const std::size_t start = capacity_ - n;
        if (start != start_) {
            const std::size_t low = std::min(start, start_) / 8 * 8;
            const std::size_t high = std::min(capacity_, (std::max(start, start_) + 15) / 8 * 8);
            ASAN_UNPOISON_MEMORY_REGION(bytes_.get() + low, high - low);
            ASAN_POISON_MEMORY_REGION(bytes_.get() + low, start - low);
            start_ = start;
        }
        return bytes_.get() + start;
    }
    static void refill(std::uint8_t* at, std::int64_t count) {
        if (count > 0) std::memset(at, kFill, static_cast<std::size_t>(count));
    }

private:
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t start_ = 0;  // where the buffer last taken begins: the bytes before it are poisoned
};

// The same run is read into the two in turn, so both see the same reads
// and must stay equal; the first then takes a single sector too (filled
// again after it), so that no third area is poisoned anew for each length.
struct RunBuffers {
    Area first{kMaxLength}, second{kMaxLength};
};

// A set for each of the runs, so that each area keeps the size of its run
// through the whole of a run of the target and is poisoned anew only when
// the next input asks another length.
RunBuffers& runBuffers(std::size_t k) {
    static RunBuffers buffers[kRuns];
    return buffers[k];
}

void readRun(D88Image& image, const Run& run, std::size_t k, bool selected) {
    RunBuffers& b = runBuffers(k);
    std::uint8_t* const first = b.first.take(run.length);
    std::uint8_t* const second = b.second.take(run.length);
    const std::int32_t wanted = run.length > 0 ? run.length : 0;
    const std::int32_t got = image.readSectors(run.track, run.c, run.h, run.r, run.n, first, run.length);
    const std::int32_t delivered = image.delivered();
    check(got >= 0 && got <= wanted, "readSectors count within the length");
    check(delivered >= 0 && delivered <= wanted, "readSectors delivers within the length");
    if (run.n >= 0 && run.n <= 23 && got != wanted) {
        check(got % (std::int32_t{128} << run.n) == 0, "readSectors counts whole portions");
    }
    const std::int32_t again = image.readSectors(run.track, run.c, run.h, run.r, run.n, second, run.length);
    check(again == got && image.delivered() == delivered, "readSectors gives the same counts twice");
    // Past the portions counted, only the one that failed can have put
    // bytes: at most one portion (a sector of size code N), at most one
    // record's data, and no more than the bytes delivered in all. No N
    // outside 0 to 255 reads anything, and nothing delivers nothing.
    const std::int64_t portion = run.n >= 0 && run.n <= 9 ? std::int64_t{128} << run.n : 0xFFFF;
    const std::int64_t failed = std::min<std::int64_t>(std::min<std::int64_t>(portion, 0xFFFF), delivered);
    const std::int64_t touched = std::min<std::int64_t>(wanted, std::int64_t{got} + failed);
    check(std::memcmp(first, second, static_cast<std::size_t>(touched)) == 0, "readSectors gives the same bytes twice");
    // The byte after those is one no read can have put: it still holds the
    // fill in both.
    if (touched < wanted) {
        check(first[touched] == kFill && second[touched] == kFill, "readSectors puts nothing past its portions");
    }
    Area::refill(first, touched);
    Area::refill(second, touched);

    const std::int32_t single = image.readSector(run.track, run.c, run.h, run.r, run.n, first, run.length);
    check(single >= 0 && single <= wanted && single <= 0xFFFF, "readSector count within length and data size");
    check(image.delivered() >= 0 && image.delivered() <= single, "readSector delivers at most its count");
    check(selected || (got == 0 && single == 0), "nothing read without a disk selected");
    // Its bytes are never compared, but the next run compares this area:
    // the bytes it delivered are filled in again.
    Area::refill(first, image.delivered());
}

// The track indices a selection lists: -1 to 164, the table's and one just
// outside each end.
constexpr std::int32_t kListedTracks = D88Image::kTracks + 2;
constexpr std::int32_t kFullDisks = 2;
constexpr std::int32_t kUnselectedTracks = 8;

// The IDs a run lists, shared out among the disks, before a disk lists no
// further track: a game's disk lists a few thousand (nine to eighteen a
// track), so every track of its stretch is listed; a disk whose tracks each
// list a thousand records laid one into the next (crafted-slow) lists a few
// of them a run, not all 166, each a walk along the same records from
// another place.
constexpr std::int64_t kListingBudget = 8192;

// Lists up to `count` of the tracks from index `from` of -1 to 164 on,
// wrapping round, until `budget` IDs are listed. Returns how many tracks
// it listed.
std::int32_t listTracks(D88Image& image, std::int32_t limit, bool selected, std::int32_t from, std::int32_t count,
                        std::int64_t budget) {
    std::int64_t listed = 0;
    // Its bytes are never compared: no fill is needed.
    static Area area(kMaxLimit);
    std::uint8_t* const ids = area.take(limit);
    std::int32_t k = 0;
    for (std::int32_t at = from; k < count && listed < budget; ++k, at = at + 1 == kListedTracks ? 0 : at + 1) {
        const std::int32_t t = at - 1;
        const std::int32_t got = image.readSectorIds(t, ids, limit);
        check(got >= 0 && got <= (limit > 0 ? limit : 0) && got % 4 == 0, "readSectorIds lists whole entries");
        if (t < 0 || t >= D88Image::kTracks) check(got == 0, "no listing outside the track table");
        check(selected || got == 0, "no listing without a disk selected");
        listed += got / 4;
    }
    return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzkit::quietStdout();
    if (size < kControl) return 0;
    const std::size_t imageSize = size - kControl;
    auto stream = [&] { return fuzzkit::memoryStream(data + kControl, imageSize); };

    const std::int32_t firstSector = s16(data);
    const std::int32_t lastSector = s16(data + 2);
    std::int32_t limit = s16(data + 4);
    if (limit > kMaxLimit) limit %= kMaxLimit + 1;
    if (limit < -kMaxLimit) limit = -kMaxLimit;
    Run runs[kRuns];
    for (std::size_t k = 0; k < kRuns; ++k) {
        const std::uint8_t* p = data + 6 + k * kRunSize;
        runs[k] = {s16(p), s16(p + 2), s16(p + 4), s16(p + 6), s16(p + 8), s32(p + 10)};
        if (runs[k].length > kMaxLength) runs[k].length %= kMaxLength + 1;
    }

    // One object for every run, as a program keeps one for every image it
    // opens: each run starts from it closed (as the run before left it),
    // and its storage for the runs of records stays, so that no run pays
    // for new pages under the sanitizer's quarantine.
    static D88Image image;
    const std::uint64_t examinedBefore = image.recordsExamined();
    check(!image.selectDisk(0), "no disk selected before open");
    check(!image.openStream(nullptr), "a null stream does not open");
    check(image.openStream(stream()), "a stream opens");
    const std::int32_t disks = image.diskCount();
    check(disks >= 0 && disks <= D88Image::kMaxDisks, "disk count within 0 to 64");
    check((disks > 0) == (imageSize >= static_cast<std::size_t>(D88Image::kHeaderSize)),
          "a disk exactly when a whole header is there");

    image.setSectorRange(firstSector, lastSector);
    const std::int32_t diskStretch =
        disks <= kFullDisks ? kListedTracks : (kListedTracks * kFullDisks + disks - 1) / disks;
    std::int32_t controlSum = 0;
    for (std::size_t k = 0; k < kControl; ++k) controlSum += data[k];
    std::int32_t from = controlSum % kListedTracks;
    std::uint64_t listings = 0;
    const std::int64_t shares = std::max(disks, 1);
    const std::int64_t diskBudget = (kListingBudget + shares - 1) / shares;
    for (std::int32_t d = -1; d <= disks; ++d) {
        const bool selected = image.selectDisk(d);
        check(selected == (d >= 0 && d < disks), "selectDisk true exactly for the disks found");
        check(std::strlen(image.diskName()) <= static_cast<std::size_t>(D88Image::kNameLength), "name of 16 at most");
        if (!selected) {
            check(image.mediaType() == -1 && image.diskName()[0] == '\0', "a failed selection clears the disk");
        } else {
            check(image.mediaType() >= 0 && image.mediaType() <= 255, "media type is a byte");
        }
        const std::int32_t stretch = selected ? diskStretch : kUnselectedTracks;
        listings += static_cast<std::uint64_t>(listTracks(image, limit, selected, from, stretch, diskBudget));
        from = (from + stretch) % kListedTracks;
        for (std::size_t k = 0; k < kRuns; ++k) readRun(image, runs[k], k, selected);
    }

    const std::uint64_t perListing = std::min<std::uint64_t>(limit > 0 ? static_cast<std::uint64_t>(limit / 4) : 0, imageSize / 16) + 1;
    const std::uint64_t bound = listings * perListing + 2 * 164 * (imageSize / 16 + 64 * 164);
    const std::uint64_t examined = image.recordsExamined() - examinedBefore;
    if (examined > bound) {
        std::fprintf(stderr, "cost bound passed: %llu record headers examined for an image of %llu bytes\n",
                     static_cast<unsigned long long>(examined),
                     static_cast<unsigned long long>(imageSize));
        std::abort();
    }

    // Reopening indexes the same disks; a null path closes the file.
    check(image.openStream(stream()) && image.diskCount() == disks, "reopening finds the same disks");
    check(image.open(nullptr) && image.diskCount() == 0 && image.mediaType() == -1, "a null path closes");
    check(!image.selectDisk(0), "no disk selected once closed");
    for (std::size_t k = 0; k < kRuns; ++k) {
        const Run& run = runs[k];
        check(image.readSectors(run.track, run.c, run.h, run.r, run.n, runBuffers(k).first.take(run.length),
                                run.length) == 0,
              "nothing read once closed");
    }
    // Opening a file that is not there asks the file system, the one
    // system call of a run: it is checked on the closed image for one input
    // in sixteen, chosen by the control block's byte sum (the same input
    // always checks it), which still checks it thousands of times a second.
    if (controlSum % 16 == 0) {
        check(!image.open("/dev/null/no-such-image.d88"), "a missing file does not open");
    }
    return 0;
}
