// Shared by the fuzz targets: a scratch directory to work in, and a way to
// turn fuzzed bytes into one plain name component.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Reduces bytes to a name component: no separator, no NUL, at most max
// bytes. A prefix is a path by design, and the fuzzer runs as root.
std::string plainComponent(const std::uint8_t* bytes, std::size_t count, std::size_t max);

}  // namespace fuzzkit
