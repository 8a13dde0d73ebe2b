// What the D88Image and d88extract tests build their images with.
#pragma once

#include "d88build.hpp"
#include "testkit.hpp"

namespace d88case {

using namespace testkit;

// A game disk with runs of zeros, every sector zero but those put here:
// ZEROS (200 to 219, zeros only), ONEGAP (40 to 75, data at 40-47 and
// 68-75) and ATEND (92 to 107, data in its last sector) as entries 1 to 3,
// and data from 1430 on, past the disk's end, for a file that a test lists
// there (CUTSHORT, 1430 to 1469).
inline d88build::GameDisk zeroRunsDisk() {
    d88build::GameDisk game;
    game.put(40, pattern(8 * 512, 1));
    game.put(68, pattern(8 * 512, 2));
    game.put(107, pattern(512, 3));
    game.put(1430, pattern(10 * 512, 4));
    game.setEntry(1, d88build::directoryEntry("ZEROS", "", 200, 219, ' '));
    game.setEntry(2, d88build::directoryEntry("ONEGAP", "", 40, 75, ' '));
    game.setEntry(3, d88build::directoryEntry("ATEND", "", 92, 107, ' '));
    return game;
}

}  // namespace d88case
