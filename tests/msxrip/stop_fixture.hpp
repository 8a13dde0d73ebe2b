// The image the stop tests take apart: slow enough that a run can be
// stopped halfway. Six disks, each with 319 directory entries of one name,
// BIG.DAT, every one of them the whole disk past the directory (1,458
// sectors of data that is really there, so that no shortcut for missing
// sectors makes it quick). d88extract writes 1,914 files of 746,496 bytes,
// one over the other: a run of seconds, with a single file of that size on
// disk at any time. A stop comes as soon as the first of them is there.
// It claims 1.4 GB in 4.7 MB, far past what msxrip takes of an image
// unless told to: every run of it passes --no-size-check.
#pragma once

#include <cstdint>
#include <vector>

#include "d88build.hpp"
#include "testkit.hpp"

namespace stopfixture {

constexpr int kDisks = 6;
constexpr int kEntries = 319;
constexpr std::uint32_t kFirst = 18;

// Disk `serial` (from 0): its data differs from every other disk's, so
// that BIG.DAT shows which disk wrote it last.
inline d88build::GameDisk slowDisk(int serial) {
    d88build::GameDisk game(d88build::kGameMaxCylinders);
    for (std::uint32_t s = kFirst; s < game.sectorCount(); ++s) {
        game.put(s, testkit::pattern(512, s + 10000u * static_cast<unsigned>(serial)));
    }
    const auto last = static_cast<std::uint16_t>(game.sectorCount() - 1);
    for (int j = 1; j <= kEntries; ++j) game.setEntry(j, d88build::directoryEntry("BIG", "DAT", kFirst, last));
    return game;
}

inline testkit::Bytes slowImage() {
    std::vector<d88build::Disk> disks;
    for (int k = 0; k < kDisks; ++k) disks.push_back(slowDisk(k).disk());
    return d88build::build(disks);
}

// What BIG.DAT holds after a whole run: the last disk's file. A run
// stopped on an earlier disk leaves something else.
inline testkit::Bytes bigFile() {
    const d88build::GameDisk game = slowDisk(kDisks - 1);
    return game.sectors(kFirst, game.sectorCount() - kFirst);
}

// msxrip's own line about it (stderr) after a whole run: status 1.
constexpr char kWarning[] =
    "msxrip: warning: extracted/BIG.DAT: the image holds 1914 files of this name; only the last one written is kept\n";

}  // namespace stopfixture
