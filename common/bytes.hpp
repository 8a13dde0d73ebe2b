// Byte fields, the one way this project reads and writes them: little-endian
// values assembled from their bytes, one helper per width (each byte widened
// before it is shifted, so neither the host's byte order nor the signedness
// of char plays a part), and a bounded view of a buffer in which a read at or
// past the end yields 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace common {

// Each field's bytes are copied out in one piece and assembled from the
// copy: one read of the buffer, however the host orders its bytes, so that a
// sanitizer checks the field once rather than each byte on its own.
inline std::uint32_t le16(const std::uint8_t* p) {
    std::uint8_t b[2];
    std::memcpy(b, p, sizeof b);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8;
}

inline std::uint32_t le32(const std::uint8_t* p) {
    std::uint8_t b[4];
    std::memcpy(b, p, sizeof b);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// A 4-byte field taken as a signed 32-bit value, two's complement, without
// relying on how the host converts an out-of-range unsigned value.
inline std::int32_t le32s(const std::uint8_t* p) {
    const std::uint32_t u = le32(p);
    return u <= 0x7FFFFFFFu ? static_cast<std::int32_t>(u) : -static_cast<std::int32_t>(~u) - 1;
}

// The writing side, for the builders that lay out images and archives.
inline void putLe16(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

inline void putLe32(std::uint8_t* p, std::uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i) & 0xFF);
}

// A buffer whose end is part of the reading: a byte at or past it reads as
// 0, so a field cut off by the end of the data needs no test of its own. Where
// a zero could pass for a real byte, holds() says whether the field is there.
class ByteView {
public:
    constexpr ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    constexpr const std::uint8_t* data() const { return data_; }
    constexpr std::size_t size() const { return size_; }

    // The byte at `at`, or 0 at or past the end.
    constexpr std::uint8_t operator[](std::uint64_t at) const { return at < size_ ? data_[at] : 0; }

    // True when all of the `count` bytes from `at` on lie inside the data.
    constexpr bool holds(std::uint64_t at, std::uint64_t count) const {
        return at <= size_ && count <= size_ - at;
    }

    // The `count` bytes from `at` on are those of `text`; false when the
    // data ends before them.
    bool holdsText(std::uint64_t at, const char* text, std::size_t count) const {
        return holds(at, count) && std::memcmp(data_ + at, text, count) == 0;
    }

    // A 2-byte little-endian field; bytes past the end read as 0.
    std::uint32_t le16(std::uint64_t at) const {
        const std::uint8_t field[2] = {(*this)[at], (*this)[at + 1]};
        return common::le16(field);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace common
