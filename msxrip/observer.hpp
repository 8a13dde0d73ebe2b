// What msxrip::run tells its caller while it works, as facts: the page
// shows its progress and marks warnings from these, so that nothing reads
// msxrip's console text back. Every member does nothing unless overridden.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d88listing.hpp"

namespace msxrip {

// One program run that has ended.
struct StepEnd {
    std::string heading;  // as printed after "== " ("tunerip MUSIC.DAT")
    std::string program;  // "d88extract", "tunerip", ...
    bool started = false;  // false: the program could not be run at all
    int status = 0;        // its exit status (127 when not started)
    std::string output;    // what it printed, stdout and stderr in the order written
    // The lines of `output` (from 0) that msxrip counts as the program's
    // warnings.
    std::vector<std::size_t> warningLines;
};

// One image's run that has ended.
struct ImageEnd {
    std::string name;      // the image as given
    std::string folder;    // its results folder, as shown
    int status = 0;        // the image's own status (0, 1 or 2)
    std::size_t warnings = 0;  // every warning counted: the programs' and msxrip's own
    std::size_t extracted = 0, chunks = 0, sections = 0;
};

// What an image's directory lists on each of its disks, and which of the
// disk's logical sectors are there, so that a damaged dump can be drawn as
// it is: the same directory walk and the same sector reads as d88extract's.
struct ImageListing {
    struct Entry {
        std::int32_t slot = 0;         // the directory entry's index, 1 to 319
        std::string name;              // the name's bytes as d88extract assembles them
        std::int32_t firstSector = 0;  // logical sectors first to last, inclusive
        std::int32_t lastSector = 0;
        d88extract::Verdict verdict = d88extract::Verdict::written;
    };
    struct Disk {
        std::vector<Entry> entries;  // in the directory's order
        // present[k]: logical sector k (track k / 9, C/H/R/N = track / 2,
        // track % 2, k % 9 + 1, 2) holds a whole sector d88extract can read.
        // At least the 1,440 sectors of a 2DD disk; more where the disk has
        // sectors on the tracks past them.
        std::vector<bool> present;
    };
    std::vector<Disk> disks;  // in the image's order
};

class Observer {
public:
    virtual ~Observer() = default;
    // Before each program msxrip runs, with the heading it prints for it.
    virtual void stepBegins(const std::string& heading) { (void)heading; }
    virtual void stepEnds(const StepEnd& step) { (void)step; }
    // A warning of msxrip's own ("warning: " and what follows), as printed.
    virtual void warned(const std::string& line) { (void)line; }
    // After d88extract's run, what the image (the D88 it read) lists, with
    // each disk's sectors looked up: asked for only where wantsListing()
    // says so, since nothing but the page's map needs it.
    virtual bool wantsListing() const { return false; }
    virtual void imageListed(const ImageListing& listing) { (void)listing; }
    virtual void imageEnds(const ImageEnd& image) { (void)image; }
};

}  // namespace msxrip
