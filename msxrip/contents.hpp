// What a D88 image holds, as d88extract will find it: its disks and each
// listed entry, read through the same D88Image and directory walk that
// d88extract runs, never from d88extract's report. msxrip's verdict on an
// image before anything is written, and its warnings about it, come from
// these facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "crew.hpp"
#include "d88listing.hpp"
#include "names.hpp"
#include "observer.hpp"

namespace msxrip {

struct ImageContents {
    bool opened = false;
    std::int32_t disks = 0;  // the disks the image indexes
    // The disks the chain of disks holds past the index, which nothing reads.
    std::int32_t disksPastIndex = 0;
    // The first disk (from 1) whose size field leads past the end of the
    // file, or 0.
    std::int32_t cutShortDisk = 0;
    // Some track of some disk leads to a whole sector record in the file.
    bool holdsSectors = false;
    // Disks that start where an earlier disk starts (the chain steps back
    // or stays put), so that the same disk is listed again; the first of
    // them (from 1) and the disk it repeats.
    std::int32_t repeatedDisks = 0;
    std::int32_t firstRepeat = 0, firstRepeated = 0;
    struct Entry {
        std::int32_t disk = 0;  // from 0
        std::int32_t slot = 0;  // the directory entry, 1 to 319
        std::string name;       // the name's bytes
        bool blankName = false;  // its name field begins with a blank
        std::int32_t firstSector = 0, lastSector = 0;
        std::int32_t size = 0;  // in bytes, 0 or below for a last sector before the first
        d88extract::Verdict verdict = d88extract::Verdict::written;
    };
    std::vector<Entry> entries;  // in d88extract's order
};

// Lists the D88 image at `d88`, `fileSize` bytes long; with a crew, its
// disks on up to `threads` of its threads at once (each disk's listing is
// its own), the same facts in the same order however many there are.
ImageContents readContents(const fs::path& d88, std::uint64_t fileSize);
ImageContents readContents(const fs::path& d88, std::uint64_t fileSize, Crew& crew, unsigned threads);
// The same for an image already open for binary reading (a file, or bytes
// held in memory), `fileSize` bytes long, which it takes over and closes,
// on the caller's thread alone. Not `opened` for a null stream.
ImageContents readContents(std::FILE* image, std::uint64_t fileSize);
// The same through an image object of the caller's, left closed: one object
// for many images keeps its storage (a window and the runs of records, some
// 50 KiB) from one to the next instead of making it anew for each.
ImageContents readContents(D88Image& image, std::FILE* stream, std::uint64_t fileSize);
// Lists a raw 2DD dump as the one-disk D88 image that dsk2d88 makes of it
// (every sector of the disk, in order), laid in a temporary file of the
// system's that no one else sees and that goes when it is closed. Not
// `opened` when that file can't be had.
ImageContents readDumpContents(const fs::path& dump);

// Whether a listed entry is like a file of these games, and if not, the
// first rule it breaks. A game's file lies past the directory (logical
// sectors 8 to 17) and ends on the disk, at or after its first sector;
// its name has a first byte of its own (the name field does not begin
// with a blank). The disk's sectors: the 1,476 of 82 cylinders, every
// track the track table holds (a 2DD disk has 1,440; some games are
// formatted past them). The name's bytes are not judged: the game's
// character set gives nearly every byte a glyph.
enum class Implausible {
    no,
    beforeFiles,  // its first sector lies in the directory or before it
    noSectors,    // its last sector lies before its first
    pastDisk,     // its last sector lies past the disk
    noName,       // its name field begins with a blank
};
Implausible implausibility(const ImageContents::Entry& entry);
constexpr std::int32_t kFirstFileSector = 18;
constexpr std::int32_t kDiskSectors = 1476;

// The bytes d88extract will write for the image: the sizes of the entries
// it writes, every disk the index holds counted, repeated ones too.
std::uint64_t claimedBytes(const ImageContents& contents);
// The most an image of `imageSize` bytes may claim: 16 times its size,
// plus two files of the largest size a directory can state (65,536 sectors
// each). A real image claims less than its own size (each file is sectors
// of a disk in it); only a crafted or wrecked directory comes near this.
std::uint64_t claimsBound(std::uint64_t imageSize);

// What msxrip makes of an image before anything is written.
enum class ContentsVerdict {
    game,         // taken
    unlisted,     // its listing could not be made (a raw dump's temporary file)
    notADisk,     // no disk in it holds a sector record: no D88 image
    noDirectory,  // no listed entry is like a file of these games
    overClaims,   // its entries claim more than claimsBound (unless lifted)
};
// Told in that order: a verdict names the first of them that holds.
ContentsVerdict judge(const ImageContents& contents, std::uint64_t imageSize, bool sizeCheck);

// The image at `d88` as the page draws it: each disk's entries and
// which of its sectors are there. Empty when it cannot be opened.
ImageListing listingOf(const fs::path& d88);

// The names the image lists to be written more than once whose file came
// out (`written`, the names in extracted/, as the host names them): disks
// of one image that hold a file of the same name, written one over the
// other. Each by its file's name, with how many files the image holds of
// it. Different names that the host takes for one file are d88extract's
// own warning.
std::vector<std::pair<std::string, std::size_t>> overwritten(const ImageContents& contents,
                                                             const std::vector<std::string>& written);

}  // namespace msxrip
