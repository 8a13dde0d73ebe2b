// Shared by the fuzz targets: standard output sent nowhere, a stream that
// reads fuzzed bytes as a file, and a way to turn fuzzed bytes into one
// plain name component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzzkit {

// Sends stdout to /dev/null, once per fuzzing process, for the report
// lines a program prints there. Nothing else changes: the working
// directory stays the one libFuzzer was started in, so that corpus and
// artifact paths given relative to it keep working (no target writes a
// file).
void quietStdout();

// A stream that reads `size` bytes from `data` (kept by the caller for as
// long as the stream is open) as it would read a file of them: any position
// at or past the start can be sought, and past the end nothing is read.
// Close it with fclose.
std::FILE* readStream(const std::uint8_t* data, std::size_t size);

// The same bytes through fmemopen, read only (the stream never writes into
// them); null where fmemopen refuses them. Both streams read through a
// stream buffer kept for the whole process, never one allocated a run; at
// most two of them may be open at once.
std::FILE* memoryStream(const std::uint8_t* data, std::size_t size);

// A stream, open for the whole process, that takes every byte written to
// it and keeps none: for a program's report lines where only their making
// is fuzzed. Its buffer is flushed into nothing, with no system call, so
// that a program that flushes stdout before each line on stderr pays no
// write of the file system for it.
std::FILE* discardStream();

// Reduces bytes to a name component: no separator, no NUL, at most max
// bytes. A prefix is a path by design, and the fuzzer runs as root.
std::string plainComponent(const std::uint8_t* bytes, std::size_t count, std::size_t max);

}  // namespace fuzzkit
