// make_input KIND PATH: writes one of the built inputs that the benchmark
// (bench/run.sh) and CI run the programs on.
//   bgmse-worst  BGMSE.DB2 whose section 14 is 65,535 bytes of "00 00 01"
//                tokens (about 1.43 GB decoded); every other section empty
//   bgmse-empty  BGMSE.DB2 of an index only, every section empty
//   tune-16k     1 GiB of 16 KiB music and tone chunks (65,536 chunks)
//   tune-one     1 GiB, one music chunk
//   mark-16k     1 GiB of 16 KiB marker chunks (65,536 chunks)
//   mark-one     1 GiB, one marker chunk
//   empty        an empty file
//   d88-64       a D88 image of 64 full game disks (80 cylinders, 2 sides,
//                9 sectors of 512 bytes), every directory entry a file of
//                4 sectors named uniquely across the disks, the sectors of
//                every track stored out of order
//   d88-1        the first of those disks alone
//   d88-16       the first 16 of those disks (5,104 files)
//   d88-slow     the crafted slow image of slowimage.hpp: every sector of
//                an 82-cylinder game disk on one track of 65,535 records,
//                all 164 track table entries leading to it; 319 files of
//                64 sectors listed
//   d88-plain    the plain image that lists the same files
//   d88-overlap  the overlapping image of slowimage.hpp: the same track,
//                its 164 track table entries 16 bytes apart into it; 319
//                files of the whole disk listed (about 235 MB)
//   d88-overlap-plain  the plain image that lists the same files
#include <cstdio>
#include <string>

#include "common/shell.hpp"
#include "inputs.hpp"
#include "slowimage.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_input KIND PATH\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::string path = argv[2];
    constexpr std::uint32_t kChunk = 16 * 1024;
    constexpr std::uint32_t kGiB = 1u << 30;
    // The 1 GiB files are written as they are made, not held whole.
    if (kind == "tune-16k" || kind == "tune-one" || kind == "mark-16k" || kind == "mark-one") {
        common::File out(std::fopen(path.c_str(), "wb"));
        if (!out) return 1;
        const bool whole = inputs::writeChunks(out.get(), kind.compare(5, 3, "16k") == 0 ? kChunk : kGiB,
                                               kind.compare(0, 4, "tune") == 0);
        return common::closeWhole(out) && whole ? 0 : 1;
    }
    inputs::Bytes bytes;
    if (kind == "bgmse-worst") bytes = inputs::runsArchive(true);
    else if (kind == "bgmse-empty") bytes = inputs::runsArchive(false);
    else if (kind == "d88-64") bytes = inputs::gameImage(64);
    else if (kind == "d88-1") bytes = inputs::gameImage(1);
    else if (kind == "d88-16") bytes = inputs::gameImage(16);
    else if (kind == "d88-slow") bytes = slowimage::crafted(slowimage::kBench);
    else if (kind == "d88-plain") bytes = slowimage::plain(slowimage::kBench);
    else if (kind == "d88-overlap") bytes = slowimage::crafted(slowimage::kWhole, 16);
    else if (kind == "d88-overlap-plain") bytes = slowimage::plain(slowimage::kWhole);
    else if (kind != "empty") return 1;
    return inputs::writeFile(path, bytes) ? 0 : 1;
}
