// Archives built in the test and the outputs they divide into, shared by
// bgmsediv's end-to-end tests.
#pragma once

#include <array>
#include <string>

#include "testkit.hpp"

namespace archcase {

using namespace testkit;

inline const std::string kBanner = "VARNHOLT MORVANE2 BGMSE.DAT Divider 060123 " MSXRIP_CREDIT "\n";
inline const std::string kCantOpen = kBanner + "error: can't open BGMSE.DB2\n";

// The 17 start fields of an index: entry k's at offsets 5k + 1 and 5k + 2.
using Starts = std::array<unsigned, 17>;

// Writes the start fields into the first 84 bytes of file (entry 16 has only
// its first four bytes there) and sets entry bytes 0, 3 and 4 to other.
inline Bytes withIndex(Bytes file, const Starts& starts, std::uint8_t other = 0) {
    if (file.size() < 84) file.resize(84);
    for (std::size_t k = 0; k < 17; ++k) {
        for (std::size_t b : {std::size_t{0}, std::size_t{3}, std::size_t{4}}) {
            if (5 * k + b < 84) file[5 * k + b] = other;
        }
        file[5 * k + 1] = static_cast<std::uint8_t>(starts[k] & 0xFF);
        file[5 * k + 2] = static_cast<std::uint8_t>(starts[k] >> 8);
    }
    return file;
}

inline std::string sectionName(int k) {
    return std::string("BGMSE_") + char('0' + k / 10) + char('0' + k % 10) + (k == 14 ? ".BIN" : ".BGM");
}

// The complete archive: index, byte 84, then the sixteen sections back to
// back from offset 0x55, each a pattern of its own; section 14 packed.
inline const std::array<std::size_t, 16> kLengths = {5, 1, 16, 255, 256, 3, 2, 7, 100, 9, 10, 11, 300, 13, 10, 15};
inline const Bytes kPacked = {0x41, 0x41, 0x05, 0x42, 0x0A, 0x0D, 0x0A, 0x0A, 0x03, 0x00};
inline const Bytes kUnpacked = {0x41, 0x41, 0x41, 0x41, 0x41, 0x42, 0x0A, 0x0D, 0x0A, 0x0A, 0x0A, 0x00};

inline Starts completeStarts() {
    Starts s{};
    unsigned at = 0x55;
    for (std::size_t k = 0; k < 16; ++k) {
        s[k] = at;
        at += static_cast<unsigned>(kLengths[k]);
    }
    s[16] = at;
    return s;
}

inline Bytes completeArchive(std::uint8_t other = 0, std::uint8_t byte84 = 0x84, const Bytes& tail = {}) {
    Bytes file(84);
    file.push_back(byte84);
    for (std::size_t k = 0; k < 16; ++k) {
        if (k == 14) {
            file.insert(file.end(), kPacked.begin(), kPacked.end());
            continue;
        }
        for (std::size_t i = 0; i < kLengths[k]; ++i) file.push_back(static_cast<std::uint8_t>(k * 19 + i * 7 + 1));
    }
    file.insert(file.end(), tail.begin(), tail.end());
    return withIndex(file, completeStarts(), other);
}

inline const std::string kCompleteOut = kBanner + "\n"
    "BGMSE_00.BGM 0055-005A (5)\n"
    "BGMSE_01.BGM 005A-005B (1)\n"
    "BGMSE_02.BGM 005B-006B (16)\n"
    "BGMSE_03.BGM 006B-016A (255)\n"
    "BGMSE_04.BGM 016A-026A (256)\n"
    "BGMSE_05.BGM 026A-026D (3)\n"
    "BGMSE_06.BGM 026D-026F (2)\n"
    "BGMSE_07.BGM 026F-0276 (7)\n"
    "BGMSE_08.BGM 0276-02DA (100)\n"
    "BGMSE_09.BGM 02DA-02E3 (9)\n"
    "BGMSE_10.BGM 02E3-02ED (10)\n"
    "BGMSE_11.BGM 02ED-02F8 (11)\n"
    "BGMSE_12.BGM 02F8-0424 (300)\n"
    "BGMSE_13.BGM 0424-0431 (13)\n"
    "BGMSE_14.BIN 0431-043B (10)\n"
    "BGMSE_14.BIN Decode (10 -> 12)\n"
    "BGMSE_15.BGM 043B-044A (15)\n"
    "complete.\n";

// The sixteen files of the complete archive: each section's bytes as laid
// out above, section 14 as decoded by hand.
inline Files completeOutputs() {
    const Bytes file = completeArchive();
    const Starts s = completeStarts();
    Files out;
    for (int k = 0; k < 16; ++k) out[sectionName(k)] = k == 14 ? kUnpacked : slice(file, s[k], kLengths[k]);
    return out;
}

// The first count lines of a text.
inline std::string firstLines(const std::string& text, int count) {
    std::size_t end = 0;
    for (int i = 0; i < count; ++i) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

// The complete archive's files for sections 0 to count - 1.
inline Files firstOutputs(int count) {
    Files all = completeOutputs(), some;
    for (int k = 0; k < count; ++k) some[sectionName(k)] = all[sectionName(k)];
    return some;
}

}  // namespace archcase
