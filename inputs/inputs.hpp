// inputs: the one home of the inputs the toolkit builds for itself: the
// sample, the tests' fixtures, the fuzz seeds, the benchmark's inputs and
// the images CI runs the programs on. One deterministic pattern generator,
// one file writer, and the larger images more than one of them uses (the
// benchmark's game images and sound archives; the crafted slow image is in
// slowimage.hpp). Formats are laid out by the builders (d88/builder,
// divider/builder); this holds what is made with them. No program of the
// toolkit links it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace inputs {

using Bytes = std::vector<std::uint8_t>;

// Bytes that follow from a seed, the same on every host and every build: a
// linear congruential generator (multiplier 1103515245, increment 12345,
// modulo 2^32), each byte bits 16 to 23 of the state after a step. The
// sample's bytes come from it, so it never changes.
class Pattern {
public:
    explicit Pattern(std::uint32_t seed) : state_(seed) {}
    std::uint8_t next() {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state_ >> 16);
    }
    Bytes take(std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = next();
        return b;
    }

private:
    std::uint32_t state_;
};

// Creates (or replaces) the file and writes the bytes; false when it could
// not be made or not every byte reached it. The one writer of every input
// maker.
bool writeFile(const std::string& path, const Bytes& bytes);

// --- The benchmark's inputs, which CI runs the programs on too ------------

// A sound archive whose sections are all empty but section 14, which is as
// many "00 00 01" run tokens as fit behind the index below offset 65,536
// (each decodes to 65,537 bytes: about 1.43 GB in all) when `worst`, and
// empty otherwise.
Bytes runsArchive(bool worst);

// Writes 1 GiB of chunks of `chunkSize` bytes (a power of two up to 1 GiB)
// to `out`: music and tone chunks for tunerip when `tune`, marker chunks
// for markrip otherwise, alternating. False when a write failed.
bool writeChunks(std::FILE* out, std::uint32_t chunkSize, bool tune);

// `disks` full game disks (80 cylinders, 2 sides, 9 sectors of 512 bytes)
// back to back: every directory entry a file of 4 sectors, named D00F001.DAT
// on, apart across the disks; on every track the sectors lie out of order
// (interleave 2, turned by the track's number). 64 of them for the
// benchmark, the first alone for the Windows check.
Bytes gameImage(int disks);

}  // namespace inputs
