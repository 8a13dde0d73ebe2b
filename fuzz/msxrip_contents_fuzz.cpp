// msxrip's check of what an image holds before anything is written
// (readContents and judge), on the listing made from the image's bytes
// through the same D88Image and directory walk that d88extract runs, from a
// stream over the input: no file on disk. (The check of what an input is,
// from its first bytes and size: fuzz_msxrip_inputs.)
//
// Input: the image's bytes, all of them; its size is theirs.
//
// What a run costs: the image opened, each disk selected for its facts and
// its directory listed, some 40 us for a game image. One D88Image serves
// every run (readContents given the object), so that a run no longer makes
// and clears the object's window and run tables, some 50 KiB under the
// sanitizers: the making alone was a sixth of a run.
//
// Checks beyond the sanitizers, from the rules of what msxrip takes:
// - an image held in a stream is always listed (opened);
// - the claims are the sizes of the entries d88extract writes, none of
//   them negative, each at most a directory's largest file (65,536 sectors
//   of 512 bytes), and the bound is 16 times the image's size plus two such
//   files;
// - the verdict is the first of these that holds: no sector record in any
//   disk (notADisk); no entry like a game's file, whose first sector lies
//   past the directory (18 on), whose last lies at or after it and before
//   the end of 82 cylinders (1,476 sectors), and whose name field does not
//   begin with a blank (noDirectory); with the size check on, claims past
//   the bound (overClaims); otherwise game;
// - so an image whose claims pass the bound is never taken with the check
//   on, and with it off the verdict is the same but for overClaims, which
//   becomes game.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "contents.hpp"
#include "d88image.hpp"
#include "fuzz_support.hpp"

// The harness's own branches say nothing of the code under test: left out
// of the coverage the fuzzer goes by, they cost it no time a run.
#define HARNESS __attribute__((no_sanitize("coverage")))

namespace {

using msxrip::ContentsVerdict;
using msxrip::ImageContents;

constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint64_t kLargestFile = 65536 * kSectorBytes;
constexpr std::int32_t kFirstFileSector = 18;
constexpr std::int32_t kSectorsOf82Cylinders = 82 * 2 * 9;

HARNESS void check(bool ok) {
    if (!ok) std::abort();
}

HARNESS bool likeAGamesFile(const ImageContents::Entry& e) {
    return e.firstSector >= kFirstFileSector && e.lastSector >= e.firstSector &&
           e.lastSector < kSectorsOf82Cylinders && !e.name.empty() && !e.blankName;
}

}  // namespace

extern "C" HARNESS int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One object for every run, as fuzz_d88image keeps: its storage stays
    // from one run to the next, and each run opens and closes it.
    static D88Image image;
    const ImageContents contents = msxrip::readContents(image, fuzzkit::readStream(data, size), size);
    check(contents.opened);

    std::uint64_t claimed = 0;
    bool gameFile = false;
    for (const auto& e : contents.entries) {
        gameFile = gameFile || likeAGamesFile(e);
        check((msxrip::implausibility(e) == msxrip::Implausible::no) == likeAGamesFile(e));
        if (e.verdict != d88extract::Verdict::written || e.size <= 0) continue;
        check(static_cast<std::uint64_t>(e.size) <= kLargestFile);
        claimed += static_cast<std::uint64_t>(e.size);
    }
    check(msxrip::claimedBytes(contents) == claimed);
    const std::uint64_t bound = 16 * std::uint64_t{size} + 2 * kLargestFile;
    check(msxrip::claimsBound(size) == bound);
    const bool over = claimed > bound;

    const ContentsVerdict checked = msxrip::judge(contents, size, true);
    const ContentsVerdict lifted = msxrip::judge(contents, size, false);
    const ContentsVerdict earlier = !contents.holdsSectors ? ContentsVerdict::notADisk
                                    : !gameFile            ? ContentsVerdict::noDirectory
                                                           : ContentsVerdict::game;
    check(lifted == earlier);
    check(checked == (earlier == ContentsVerdict::game && over ? ContentsVerdict::overClaims : earlier));
    if (over) check(checked != ContentsVerdict::game);
    return 0;
}
