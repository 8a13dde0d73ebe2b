// tunerip's cutting operation: music chunks (tag "BGM"/"bgm") and tone
// chunks (tag "ONS"/"ons"), each a tagged 512-byte block and the untagged
// blocks after it, written without their 16-byte header.
//
// Chunk header, offsets from the chunk's start:
//   0  3  tag
//   3  1  (not read)
//   4  2  size field, little-endian: printed, never used to cut
//   6 10  (not read)
//  16     body: what goes to the output file
#include "tunerip.hpp"

#include <cstdio>
#include <cstring>

#include "front.hpp"

namespace tunerip {

namespace {

constexpr std::uint32_t kBlock = 512;
constexpr std::uint32_t kHeader = 16;
constexpr std::uint32_t kSizeField = 4;
constexpr std::uint32_t kTagLength = 3;

enum class Kind { none, music, tone };

// Tags are compared in this order; only these exact cases count.
Kind classify(const std::uint8_t* data, std::uint32_t length, std::uint32_t offset) {
    if (length - offset < kTagLength) return Kind::none;  // a short tail holds no tag
    const std::uint8_t* p = data + offset;
    if (std::memcmp(p, "BGM", kTagLength) == 0 || std::memcmp(p, "bgm", kTagLength) == 0) return Kind::music;
    if (std::memcmp(p, "ONS", kTagLength) == 0 || std::memcmp(p, "ons", kTagLength) == 0) return Kind::tone;
    return Kind::none;
}

// A size field byte that lies past the end of a short final chunk reads as 0.
unsigned byteAt(const std::uint8_t* data, std::uint32_t length, std::uint64_t at) {
    return at < length ? data[at] : 0u;
}

}  // namespace

bool cutChunks(const std::uint8_t* data, std::uint32_t length, const char* prefix) {
    bool whole = true;
    std::uint32_t music = 0;
    std::uint32_t tone = 0;
    std::uint32_t offset = 0;
    while (offset < length) {
        const Kind kind = classify(data, length, offset);
        if (kind == Kind::none) break;  // only possible at offset 0

        // The chunk runs to the next tagged block or to the end; a partial
        // last block stays as its short end.
        std::uint32_t chunk = length - offset < kBlock ? length - offset : kBlock;
        while (chunk < length - offset && classify(data, length, offset + chunk) == Kind::none) {
            const std::uint32_t rest = length - offset - chunk;
            chunk += rest < kBlock ? rest : kBlock;
        }

        const std::string name = kind == Kind::music ? cutters::chunkName(prefix, music++, ".BGM")
                                                     : cutters::chunkName(prefix, tone++, ".TON");
        const unsigned sizeField = byteAt(data, length, std::uint64_t{offset} + kSizeField) |
                                   byteAt(data, length, std::uint64_t{offset} + kSizeField + 1) << 8;
        std::printf("%s ofs:0x%04x size:0x%04x\n", name.c_str(), static_cast<unsigned>(offset), sizeField);

        const std::uint32_t body = chunk > kHeader ? chunk - kHeader : 0;
        if (!cutters::writeChunk(name, data + offset + (chunk - body), body)) whole = false;
        offset += chunk;
    }
    return whole;
}

int run(int argc, char** argv) {
    static const cutters::Program program = {
        "Quillhold (MSX) music data cut tool (Oct 16 2010)",
        "usage: tunerip <filename> <prefix>\n",
        cutChunks,
    };
    return cutters::runCutter(program, argc, argv);
}

}  // namespace tunerip
