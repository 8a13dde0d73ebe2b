// The front end shared by tunerip and markrip: banner, argument test, loading
// the whole input into one buffer, one call of the program's cutChunks.
#pragma once

#include <cstdint>
#include <string>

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

// Exit statuses of both cutters.
constexpr int kStatusOk = 0;
constexpr int kStatusUsage = -1;
constexpr int kStatusInput = -2;
constexpr int kStatusWrite = -3;

// Runs the whole program and returns its exit status.
int runCutter(const Program& program, int argc, char** argv);

// An output name: the prefix as typed, the number in upper-case hexadecimal
// of at least two digits, the extension. Any prefix length works.
std::string chunkName(const char* prefix, std::uint32_t number, const char* extension);

// Creates (or replaces) the file and writes count bytes to it in one write.
// When it cannot be created or written whole, prints "error: can't write
// NAME" and returns false; nothing is written through a stream that did not
// open.
bool writeChunk(const std::string& name, const std::uint8_t* bytes, std::uint32_t count);

}  // namespace cutters
