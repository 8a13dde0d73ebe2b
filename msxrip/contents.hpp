// What a D88 image holds, as d88extract will find it: its disks and each
// listed entry, read through the same D88Image and directory walk that
// d88extract runs, never from d88extract's report. msxrip's warnings about
// an image come from these facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "d88listing.hpp"
#include "names.hpp"
#include "observer.hpp"

namespace msxrip {

struct ImageContents {
    bool opened = false;
    std::int32_t disks = 0;  // the disks the image indexes
    // The first disk (from 1) whose size field leads past the end of the
    // file, or 0.
    std::int32_t cutShortDisk = 0;
    struct Entry {
        std::int32_t disk = 0;  // from 0
        std::string name;       // the name's bytes
        d88extract::Verdict verdict = d88extract::Verdict::written;
    };
    std::vector<Entry> entries;  // in d88extract's order
};

// Lists the image at `d88`, `fileSize` bytes long.
ImageContents readContents(const fs::path& d88, std::uint64_t fileSize);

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
