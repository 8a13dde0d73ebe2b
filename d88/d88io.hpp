// Byte helpers shared by D88Image's sources: little-endian fields assembled
// from their bytes, and seeks with a 64-bit position.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace d88io {

constexpr std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }

constexpr std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A 4-byte field taken as a signed 32-bit value, two's complement, without
// relying on how the host converts an out-of-range unsigned value.
constexpr std::int32_t le32s(const std::uint8_t* p) {
    const std::uint32_t u = le32(p);
    return u <= 0x7FFFFFFFu ? static_cast<std::int32_t>(u) : -static_cast<std::int32_t>(~u) - 1;
}

// A disk start plus a track offset can pass 2 GiB, and long is 32 bits on
// some hosts.
inline bool seekTo(std::FILE* f, std::int64_t offset) {
#if defined(_WIN32)
    if (offset < 0) return false;
    return _fseeki64(f, offset, SEEK_SET) == 0;
#else
    // Where off_t is 32 bits, a position past its range is not reached.
    if (offset < 0 || offset > static_cast<std::int64_t>(std::numeric_limits<off_t>::max())) return false;
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace d88io
