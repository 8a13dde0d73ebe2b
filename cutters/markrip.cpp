// markrip's cutting operation: chunks that begin with the marker 0C 00 or
// FE 00 at a 512-byte block start, each a marked block and the unmarked
// blocks after it, written whole, marker included.
#include "markrip.hpp"

#include <cstdio>

#include "front.hpp"

namespace markrip {

namespace {

constexpr std::uint32_t kBlock = 512;
constexpr std::uint32_t kMarkerLength = 2;

bool isMarked(const std::uint8_t* data, std::uint32_t length, std::uint32_t offset) {
    if (length - offset < kMarkerLength) return false;  // a short tail holds no marker
    const std::uint8_t first = data[offset];
    return (first == 0x0C || first == 0xFE) && data[offset + 1] == 0x00;
}

}  // namespace

bool cutChunks(const std::uint8_t* data, std::uint32_t length, const char* prefix) {
    bool whole = true;
    std::uint32_t number = 0;
    std::uint32_t offset = 0;
    while (offset < length) {
        if (!isMarked(data, length, offset)) break;  // only possible at offset 0

        // The chunk runs to the next marked block or to the end; a partial
        // last block stays as its short end, and the size shown is what is
        // written.
        std::uint32_t chunk = length - offset < kBlock ? length - offset : kBlock;
        while (chunk < length - offset && !isMarked(data, length, offset + chunk)) {
            const std::uint32_t rest = length - offset - chunk;
            chunk += rest < kBlock ? rest : kBlock;
        }

        const std::string name = cutters::chunkName(prefix, number, ".BGM");
        std::printf("%s ofs:0x%04x size:0x%04x no:%02x\n", name.c_str(), static_cast<unsigned>(offset),
                    static_cast<unsigned>(chunk), static_cast<unsigned>(number));
        if (!cutters::writeChunk(name, data + offset, chunk)) whole = false;
        offset += chunk;
        ++number;
    }
    return whole;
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
