// Shared by the fuzz targets: a scratch directory to work in, a stream
// that reads fuzzed bytes as a file, and a way to turn fuzzed bytes into one
// plain name component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzzkit {

// Makes a fresh scratch directory, changes into it and sends stdout to
// /dev/null, once per fuzzing process. Returns its path.
const std::string& enterScratch();

// Removes everything inside the scratch directory (not the directory).
void clearScratch();

// Fails (aborts) if anything appeared in the scratch directory's parent
// that was not there when the scratch directory was made.
void checkNothingOutside();

// Caps the size of every file this process writes, once; SIGXFSZ is
// ignored, so a write past the cap fails instead of ending the process.
void limitFileSize(unsigned long bytes);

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
