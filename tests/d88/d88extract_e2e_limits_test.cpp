// d88extract under an address-space limit (which AddressSanitizer, reserving
// terabytes, cannot start under).
#include <gtest/gtest.h>

#include "d88_fixtures.hpp"

namespace {

using namespace d88case;
namespace db = d88build;

// The largest file a directory can state, 65,536 sectors (32 MiB), goes
// through the static transfer buffer: nothing more is taken for it, so a
// limit of the buffer and a margin for the program itself is enough.
TEST(D88ExtractLimits, LargestStatedFileUnderAnAddressSpaceLimit) {
    db::GameDisk game(1);
    for (std::uint32_t s = 0; s < 8; ++s) game.put(s, pattern(512, s));
    game.setEntry(1, db::directoryEntry("ALL", "DAT", 0, 65535));
    Conditions limit;
    limit.addressSpaceLimit = 96LL << 20;
    runCase({"the whole stated file through the buffer", D88EXTRACT_PATH, {"game.d88"},
             {{"game.d88", db::build(game.disk())}}, "ALL.DAT       TRACK:00 SECTOR:01 SIZE:2000000\n",
             "warning: ALL.DAT: only 9216 of 33554432 bytes found, the rest is zero\n", 0,
             {{"ALL.DAT", concat({game.sectors(0, 18), zeros((65536 - 18) * 512)})}}, {}, limit});
}

}  // namespace
