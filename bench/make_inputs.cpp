// make_inputs KIND PATH: writes one benchmark input.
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
//   d88-slow     the crafted slow image of slow_image.hpp: every sector of
//                an 82-cylinder game disk on one track of 65,535 records,
//                all 164 track table entries leading to it; 319 files of
//                64 sectors listed
//   d88-plain    the plain image that lists the same files
//   d88-overlap  the overlapping image of slow_image.hpp: the same track,
//                its 164 track table entries 16 bytes apart into it; 319
//                files of the whole disk listed (about 235 MB)
//   d88-overlap-plain  the plain image that lists the same files
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archivebuild.hpp"
#include "d88build.hpp"
#include "slow_image.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kGiB = 1u << 30;
constexpr std::uint32_t kChunk = 16 * 1024;

bool writeAll(std::FILE* f, const Bytes& b) { return std::fwrite(b.data(), 1, b.size(), f) == b.size(); }

// Sections 0 to 13 and 15 empty; section 14 as many "00 00 01" tokens as
// fit behind the index below offset 65,536.
Bytes archive(bool worst) {
    std::vector<Bytes> sections(16);
    const std::size_t tokens = worst ? (65535 - archivebuild::kIndexSize) / 3 : 0;
    for (std::size_t i = 0; i < tokens; ++i) sections[14].insert(sections[14].end(), {0x00, 0x00, 0x01});
    return archivebuild::layArchive(sections);
}

bool chunks(std::FILE* f, std::uint32_t chunkSize, bool tune) {
    Bytes block(chunkSize);
    for (std::uint32_t i = 0; i < chunkSize; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::uint32_t n = 0; n < kGiB / chunkSize; ++n) {
        if (tune) {
            std::memcpy(block.data(), n % 2 ? "ons" : "BGM", 3);
        } else {
            block[0] = n % 2 ? 0xFE : 0x0C;
            block[1] = 0x00;
        }
        if (!writeAll(f, block)) return false;
    }
    return true;
}

// 319 files of 4 sectors from logical sector 18 on (just past the
// directory) fill every entry and 1,276 of the 1,422 data sectors. Names
// D00F001.DAT to D63F319.DAT: one disk's file never replaces another's.
constexpr int kDisks = 64;
constexpr std::uint32_t kFileSectors = 4;

bool gameImage(std::FILE* f, int disks) {
    namespace db = d88build;
    // Interleave 2, turned by one more place on each track: no track holds
    // its sectors in order, and where R 1 lies changes from track to track.
    const std::vector<int> interleave = db::interleaved(db::kGameSectorsPerTrack, 2);
    for (int d = 0; d < disks; ++d) {
        db::GameDisk game;
        char diskName[17];
        std::snprintf(diskName, sizeof diskName, "BENCH%02d", d);
        game.name = db::bytes(diskName);
        for (int j = 1; j < db::kDirectoryEntries; ++j) {
            const auto serial = static_cast<std::uint32_t>(d * 331 + j);
            const std::uint32_t first = db::kDirectoryFirstSector + 10 + static_cast<std::uint32_t>(j - 1) * kFileSectors;
            Bytes contents(kFileSectors * db::kGameSectorSize);
            for (std::size_t i = 0; i < contents.size(); ++i)
                contents[i] = static_cast<std::uint8_t>(serial * 7 + i / 512 * 3 + i + 1);
            char fileName[9];
            std::snprintf(fileName, sizeof fileName, "D%02dF%03d", d, j);
            game.addFile(j, fileName, "DAT", first, contents);
        }
        db::Disk disk = game.disk(interleave);
        for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
            auto& records = disk.tracks[t].records;
            std::rotate(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(t % records.size()),
                        records.end());
        }
        if (!writeAll(f, db::build(disk))) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_inputs KIND PATH\n");
        return 2;
    }
    const std::string kind = argv[1];
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    bool ok = true;
    if (kind == "bgmse-worst") ok = writeAll(f, archive(true));
    else if (kind == "bgmse-empty") ok = writeAll(f, archive(false));
    else if (kind == "tune-16k") ok = chunks(f, kChunk, true);
    else if (kind == "tune-one") ok = chunks(f, kGiB, true);
    else if (kind == "mark-16k") ok = chunks(f, kChunk, false);
    else if (kind == "mark-one") ok = chunks(f, kGiB, false);
    else if (kind == "d88-64") ok = gameImage(f, kDisks);
    else if (kind == "d88-1") ok = gameImage(f, 1);
    else if (kind == "d88-16") ok = gameImage(f, 16);
    else if (kind == "d88-slow") ok = writeAll(f, slowimage::crafted(slowimage::kBench));
    else if (kind == "d88-plain") ok = writeAll(f, slowimage::plain(slowimage::kBench));
    else if (kind == "d88-overlap") ok = writeAll(f, slowimage::crafted(slowimage::kWhole, 16));
    else if (kind == "d88-overlap-plain") ok = writeAll(f, slowimage::plain(slowimage::kWhole));
    else if (kind != "empty") ok = false;
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : 1;
}
