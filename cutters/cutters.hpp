// The front end shared by tunerip and markrip: banner, argument test, loading
// the whole input into one buffer, and the walk from block to block that
// both make. Each cutter keeps only what is its own: the test for a block
// that starts a chunk, what it writes of a chunk, its report line and its
// numbering.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.hpp"

namespace cutters {

// A cutting operation: walks the loaded data, writes one file per chunk and
// prints one report line per chunk. Returns true when every output was
// created and written whole.
using CutFn = bool (*)(const std::uint8_t* data, std::uint32_t length, const char* prefix);

struct Program {
    const char* title;  // banner text before the credit
    const char* usage;  // the usage line, newline included
    CutFn cutChunks;
};

// Runs the whole program and returns its exit status.
int runCutter(const Program& program, int argc, char** argv);

// Chunks begin only at 512-byte block boundaries.
constexpr std::uint32_t kBlock = 512;

// `length` bytes of the data from `offset` on.
struct Chunk {
    std::uint32_t offset;
    std::uint32_t length;
};

// Whether the block at `offset` starts a chunk. The data may end anywhere
// after `offset`: reads past it give 0.
using StartsChunkFn = bool (*)(common::ByteView data, std::uint32_t offset);

// The walk: a chunk is a starting block and every block after it up to the
// next starting block or the end; a partial last block stays as its short
// end. Data that does not start with a chunk has none at all. Calls
// cut(chunk) for each chunk in order, and returns true when every call did.
template <class Cut>
bool walkChunks(common::ByteView data, StartsChunkFn startsChunk, Cut&& cut) {
    // The data came in as a 32-bit length.
    const auto length = static_cast<std::uint32_t>(data.size());
    bool whole = true;
    for (std::uint32_t offset = 0; offset < length && startsChunk(data, offset);) {
        const std::uint32_t rest = length - offset;
        std::uint32_t chunk = rest < kBlock ? rest : kBlock;
        while (chunk < rest && !startsChunk(data, offset + chunk)) {
            chunk += rest - chunk < kBlock ? rest - chunk : kBlock;
        }
        if (!cut(Chunk{offset, chunk})) whole = false;
        offset += chunk;
    }
    return whole;
}

// An output name: the prefix as typed, the number in upper-case hexadecimal
// of at least two digits, the extension. Any prefix length works.
std::string chunkName(const char* prefix, std::uint32_t number, const char* extension);

// Creates (or replaces) the file and writes count bytes to it in one write.
// When it cannot be created or written whole, prints "error: can't write
// NAME" and returns false.
bool writeChunk(const std::string& name, const std::uint8_t* bytes, std::uint32_t count);

}  // namespace cutters
