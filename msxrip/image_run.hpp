// One image's run, from its empty results folder to its summary: the
// programs in their order (dsk2d88 for a raw dump, d88extract, a cutter
// for each extracted file that begins with a music or tone tag or a
// marker, bgmsediv on a copy of the archive), msxrip's own warnings about
// what the image holds, the manifest and the sums.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "crew.hpp"
#include "folders.hpp"
#include "inputs.hpp"
#include "observer.hpp"
#include "runner.hpp"
#include "status.hpp"

namespace msxrip {

// The rule for a program's warnings: each line of its output that begins
// "warning: " (a trailing carriage return dropped), by its index from 0
// and as the manifest records it. (This and attribute() are
// image_records.cpp's.)
struct WarningLines {
    std::vector<std::size_t> indexes;
    std::vector<std::string> lines;
};
WarningLines warningLinesOf(const std::string& output);

// What a run knows of who made each file of its results folder.
struct RunFacts {
    std::string image;      // the image's name as given
    std::string d88Source;  // what d88extract read: the image, or image.d88 for a raw dump
    std::map<std::string, std::string> cutters;  // extracted file -> the cutter run on it
    std::string archive;    // the extracted file copied for bgmsediv, or ""
};
struct Attribution {
    std::string program;  // "unknown" for a file no step accounts for
    std::string source;
};
// Which program made the file at `path` (inside the folder, "/" between
// parts), and from what.
Attribution attribute(const std::string& path, const RunFacts& facts);

// What the look at a results folder before any run found, and whether an
// earlier run there is to be replaced.
struct Checked {
    FolderCheck check;
    bool replace = false;
};

// How an image's run ended: its status, and whether its folder was up to
// date with it (so that nothing ran; a batch counts those apart).
struct ImageOutcome {
    int status = kStatusOk;
    bool upToDate = false;
};

// Runs the image into its results folder, or says that it is up to date;
// returns how it ended. `checked`: what the look at the folder before any
// run found, which the look here, with the folder's lock held to the end,
// must find again (another run, or an earlier image's, may have written
// there since). `replace`: an earlier run there is replaced (--force, or
// the user said so). The results are written into the temporary folder
// beside it and renamed into place once whole; any other end removes them.
// `threads`: how many threads may hash its files at once (1: this one
// alone, as on a host without threads), those of `crew` (nothing: a crew
// of its own, started as the run begins).
ImageOutcome runImage(const Image& image, const FolderCheck& checked, bool replace, Runner& runner, Observer& observer,
                 unsigned threads = 1, Crew* crew = nullptr);

}  // namespace msxrip
