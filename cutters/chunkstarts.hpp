// What starts a chunk, for each cutter: tunerip's tags and markrip's
// markers at a block's first bytes. Header-only, so that msxrip, which picks
// the cutter for each extracted file by its first bytes, asks the very
// tests the cutters cut by without linking their code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.hpp"

namespace tunerip {

constexpr std::size_t kTagLength = 3;

enum class Kind { none, music, tone };

// Tags are compared in this order; only these exact cases count. A short
// tail holds no tag.
inline Kind classify(common::ByteView data, std::uint32_t offset) {
    if (data.holdsText(offset, "BGM", kTagLength) || data.holdsText(offset, "bgm", kTagLength)) return Kind::music;
    if (data.holdsText(offset, "ONS", kTagLength) || data.holdsText(offset, "ons", kTagLength)) return Kind::tone;
    return Kind::none;
}

inline bool isTagged(common::ByteView data, std::uint32_t offset) { return classify(data, offset) != Kind::none; }

}  // namespace tunerip

namespace markrip {

constexpr std::uint32_t kMarkerLength = 2;

// A short tail holds no marker: its missing second byte is not the 00.
inline bool isMarked(common::ByteView data, std::uint32_t offset) {
    if (!data.holds(offset, kMarkerLength)) return false;
    const std::uint8_t first = data[offset];
    return (first == 0x0C || first == 0xFE) && data[offset + 1] == 0x00;
}

}  // namespace markrip
