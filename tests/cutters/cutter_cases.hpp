// Fixtures and the table runner shared by the cutters' end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "expect_files.hpp"
#include "testkit.hpp"

namespace cutcase {

using testkit::Bytes;
using Files = std::map<std::string, Bytes>;

inline const std::string kTuneBanner = "Quillhold (MSX) music data cut tool (Oct 16 2010) " MSXRIP_CREDIT "\n";
inline const std::string kMarkBanner = "Varnholt (MSX) data cut tool (Jun 11 2010) " MSXRIP_CREDIT "\n";

// A 512-byte block that begins with `head`, the rest a pattern of its own.
inline Bytes block(const std::string& head, int serial, unsigned sizeField = 0x1a2) {
    Bytes b(512);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(serial * 29 + i * 5 + 1);
    const std::string h = head.empty() ? "--" : head;
    for (std::size_t i = 0; i < h.size(); ++i) b[i] = static_cast<std::uint8_t>(h[i]);
    if (h.size() == 3) {  // a tag: give it a known size field
        b[4] = static_cast<std::uint8_t>(sizeField & 0xFF);
        b[5] = static_cast<std::uint8_t>(sizeField >> 8);
    }
    return b;
}

inline Bytes blocks(const std::vector<std::string>& heads) {
    Bytes all;
    int serial = 0;
    for (const auto& h : heads) {
        const Bytes b = block(h, serial++);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t count) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

inline const std::string kMark0C("\x0c\x00", 2);
inline const std::string kMarkFE("\xfe\x00", 2);

using testkit::expectFiles;

}  // namespace cutcase
