// archivebuild: lays out a BGMSE.DB2 sound archive in memory, for the
// sample, fuzz seeds and benchmark inputs. No program of the toolkit uses it.
//
// The index is 17 entries of 5 bytes (85 bytes); the start field of entry k
// (bytes 5k + 1 and 5k + 2, little-endian) is where section k begins, and
// entry 16 closes section 15. The sections follow the index back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.hpp"

namespace archivebuild {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kEntries = 17;
constexpr std::size_t kEntrySize = 5;
constexpr std::size_t kIndexSize = kEntries * kEntrySize;
constexpr std::size_t kStartField = 1;

// The index and the 16 sections behind it; every other index byte is zero.
// The start fields are 16-bit: empty when the sections would end at 65,536
// or past it, or when there are not 16 of them.
inline Bytes layArchive(const std::vector<Bytes>& sections) {
    if (sections.size() != kEntries - 1) return {};
    Bytes archive(kIndexSize, 0);
    std::size_t at = kIndexSize;
    for (std::size_t k = 0; k < kEntries; ++k) {
        if (at > 0xFFFF) return {};
        common::putLe16(archive.data() + kEntrySize * k + kStartField, static_cast<std::uint32_t>(at));
        if (k < sections.size()) at += sections[k].size();
    }
    for (const auto& s : sections) archive.insert(archive.end(), s.begin(), s.end());
    return archive;
}

}  // namespace archivebuild
