// Fixtures shared by the D88Image and d88extract tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "d88build.hpp"
#include "expect_files.hpp"
#include "testkit.hpp"

namespace d88case {

using testkit::Bytes;
using Files = std::map<std::string, Bytes>;

// Bytes that differ with the serial and along the run, never all zero, so
// data read from the wrong place or left over from elsewhere shows.
inline Bytes pattern(std::size_t length, unsigned serial) {
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>((serial * 37 + i * 13 + i / 256 + 1) | 1);
    return b;
}

inline Bytes concat(std::vector<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes zeros(std::size_t length) { return Bytes(length, 0); }

using testkit::expectFiles;

}  // namespace d88case
