// SHA-256 (FIPS 180-4), small and on its own: no library serves every host
// the toolkit runs on, Windows included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace msxrip {

class Sha256 {
public:
    Sha256();
    // Adds bytes; any number of calls, any split.
    void update(const void* data, std::size_t size);
    // The digest of everything added, as 64 lower-case hex digits. The
    // object is spent afterwards.
    std::string hex();

    // Where the processor has SHA instructions (x86-64 with SHA-NI), blocks
    // are hashed with them, else in portable C++. Tests turn the portable
    // code on to check it on every host.
    static void preferPortable(bool portable);

private:
    void blocks(const std::uint8_t* p, std::size_t count);
    void block(const std::uint8_t* p);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t filled_ = 0;
    std::uint64_t length_ = 0;  // bytes added
};

// The digest of one string of bytes.
std::string sha256Hex(const std::string& bytes);

}  // namespace msxrip
