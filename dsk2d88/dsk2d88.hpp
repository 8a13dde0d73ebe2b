// dsk2d88 RAW.dsk OUT.d88 as a function, so that one process can run it too.
#pragma once

#include <cstdint>

namespace dsk2d88 {

// A raw 2DD dump: 80 cylinders x 2 sides x 9 sectors of 512 bytes, in
// logical order. msxrip tells a dump by this size too.
constexpr std::uint64_t kDumpSectorSize = 512;
constexpr std::uint64_t kDumpSize = 80 * 2 * 9 * kDumpSectorSize;  // 737,280

// The whole program, as main runs it; returns the exit status.
int run(int argc, char** argv);

}  // namespace dsk2d88
