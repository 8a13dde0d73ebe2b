// dsk2d88 RAW.dsk OUT.d88 as a function, so that one process can run it too.
#pragma once

#include <cstdint>

#include "d88layout.hpp"

namespace dsk2d88 {

// A raw 2DD dump: every sector of the game disk in logical order (the
// geometry is d88layout's). msxrip tells a dump by this size too.
constexpr std::uint64_t kDumpSectorSize = d88layout::kSectorSize;
constexpr std::uint64_t kDumpSize = d88layout::kRawDumpSize;

// The whole program, as main runs it; returns the exit status.
int run(int argc, char** argv);

}  // namespace dsk2d88
