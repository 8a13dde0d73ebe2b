// What the cutters' tests build their data from: the banners, the block
// starts that tunerip and markrip look for.
#pragma once

#include <string>

#include "testkit.hpp"

namespace cutcase {

using namespace testkit;

inline const std::string kTuneBanner = "Quillhold (MSX) music data cut tool (Oct 16 2010) " MSXRIP_CREDIT "\n";
inline const std::string kMarkBanner = "Varnholt (MSX) data cut tool (Jun 11 2010) " MSXRIP_CREDIT "\n";

// The start of a tagged block: the three tag bytes, a byte of no meaning,
// and the little-endian size field.
inline std::string tag(const std::string& name, unsigned sizeField = 0x1a2) {
    return name + '\x99' + static_cast<char>(sizeField & 0xFF) + static_cast<char>((sizeField >> 8) & 0xFF);
}

inline const std::string kMark0C("\x0c\x00", 2);
inline const std::string kMarkFE("\xfe\x00", 2);

}  // namespace cutcase
