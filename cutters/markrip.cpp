// markrip's cutting operation: chunks that begin with the marker 0C 00 or
// FE 00 at a 512-byte block start, each a marked block and the unmarked
// blocks after it, written whole, marker included.
#include "markrip.hpp"

#include <cstdio>

#include "chunkstarts.hpp"
#include "cutters.hpp"

namespace markrip {

bool cutChunks(const std::uint8_t* data, std::uint32_t length, const char* prefix) {
    std::uint32_t number = 0;
    return cutters::walkChunks(common::ByteView(data, length), isMarked, [&](cutters::Chunk chunk) {
        // The size shown is what is written.
        const std::string name = cutters::chunkName(prefix, number, ".BGM");
        std::printf("%s ofs:0x%04x size:0x%04x no:%02x\n", name.c_str(), static_cast<unsigned>(chunk.offset),
                    static_cast<unsigned>(chunk.length), static_cast<unsigned>(number));
        ++number;
        return cutters::writeChunk(name, data + chunk.offset, chunk.length);
    });
}

int run(int argc, char** argv) {
    static const cutters::Program program = {
        "Varnholt (MSX) data cut tool (Jun 11 2010)",
        "usage: markrip <filename> <prefix>\n",
        cutChunks,
    };
    return cutters::runCutter(program, argc, argv);
}

}  // namespace markrip
