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

#include "chunkstarts.hpp"
#include "cutters.hpp"

namespace tunerip {

namespace {

constexpr std::uint32_t kHeader = 16;
constexpr std::uint32_t kSizeField = 4;
}  // namespace

bool cutChunks(const std::uint8_t* data, std::uint32_t length, const char* prefix) {
    const common::ByteView view(data, length);
    std::uint32_t music = 0;
    std::uint32_t tone = 0;
    return cutters::walkChunks(view, isTagged, [&](cutters::Chunk chunk) {
        const std::string name = classify(view, chunk.offset) == Kind::music
                                     ? cutters::chunkName(prefix, music++, ".BGM")
                                     : cutters::chunkName(prefix, tone++, ".TON");
        // A size field byte past the end of a short final chunk reads as 0.
        const std::uint32_t sizeField = view.le16(std::uint64_t{chunk.offset} + kSizeField);
        std::printf("%s ofs:0x%04x size:0x%04x\n", name.c_str(), static_cast<unsigned>(chunk.offset),
                    static_cast<unsigned>(sizeField));
        const std::uint32_t body = chunk.length > kHeader ? chunk.length - kHeader : 0;
        return cutters::writeChunk(name, data + chunk.offset + (chunk.length - body), body);
    });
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
