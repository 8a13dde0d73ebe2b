/*
 * Makes large, repeatable inputs. Archives and disk images are described as sections or files,
 * laid out by the builders and returned whole for the caller to write. The chunk writer instead
 * streams a gigabyte from one reused block, patching its head before each write. Nothing is kept
 * between calls.
 */
#include "inputs.hpp"

#include <algorithm>
#include <cstring>

#include "archivebuild.hpp"
#include "common/shell.hpp"
#include "d88build.hpp"

namespace inputs {

bool writeFile(const std::string& path, const Bytes& bytes) {
    return common::writeFile(path.c_str(), bytes.data(), bytes.size());
}

Bytes runsArchive(bool worst) {
    std::vector<Bytes> sections(16);
    // Rounded down to whole 3-byte tokens, so index and tokens together take 65,535 bytes at most.
    const std::size_t tokens = worst ? (65535 - archivebuild::kIndexSize) / 3 : 0;
    for (std::size_t i = 0; i < tokens; ++i) sections[14].insert(sections[14].end(), {0x00, 0x00, 0x01});
    return archivebuild::layArchive(sections);
}

bool writeChunks(std::FILE* out, std::uint32_t chunkSize, bool tune) {
    constexpr std::uint32_t kGiB = 1u << 30;
    Bytes block(chunkSize);
    for (std::uint32_t i = 0; i < chunkSize; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // 16 KiB gives 65,536 chunks; 1 GiB gives one, of the even kind (BGM or 0x0C).
    for (std::uint32_t n = 0; n < kGiB / chunkSize; ++n) {
        if (tune) {
            std::memcpy(block.data(), n % 2 ? "ons" : "BGM", 3);
        } else {
            block[0] = n % 2 ? 0xFE : 0x0C;
            block[1] = 0x00;
        }
        if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return false;
    }
    return true;
}

Bytes gameImage(int disks) {
    namespace db = d88build;
    // 319 files of 4 sectors from logical sector 18 on (just past the
    // directory) fill every entry and 1,276 of the 1,422 data sectors.
    constexpr std::uint32_t kFileSectors = 4;
    // Interleave 2, turned by one more place on each track: no track holds
    // its sectors in order, and where R 1 lies changes from track to track.
    const std::vector<int> interleave = db::interleaved(db::kGameSectorsPerTrack, 2);
    Bytes image;
    for (int d = 0; d < disks; ++d) {
        db::GameDisk game;
        char diskName[24];
        std::snprintf(diskName, sizeof diskName, "BENCH%02d", d);
        game.name = db::bytes(diskName);
        for (int j = 1; j < db::kDirectoryEntries; ++j) {
            // 331 exceeds the 319 entries of a disk, so serials never meet: disk 0 ends at 319,
            // disk 1 starts at 332.
            const auto serial = static_cast<std::uint32_t>(d * 331 + j);
            const std::uint32_t first = db::kDirectoryFirstSector + 10 + static_cast<std::uint32_t>(j - 1) * kFileSectors;
            Bytes contents(kFileSectors * db::kGameSectorSize);
            // Each sector starts 3 higher than the one before (serial 1: 8, 11, 14, 17), so
            // sectors of a file joined in the wrong order show.
            for (std::size_t i = 0; i < contents.size(); ++i)
                contents[i] = static_cast<std::uint8_t>(serial * 7 + i / 512 * 3 + i + 1);
            char fileName[24];  // D00F001: 7 bytes for the 64 disks and 319 entries
            std::snprintf(fileName, sizeof fileName, "D%02dF%03d", d, j);
            game.addFile(j, fileName, "DAT", first, contents);
        }
        db::Disk disk = game.disk(interleave);
        for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
            auto& records = disk.tracks[t].records;
            // Records move whole, IDs included, so only their order changes: with 9 records, track
            // 10 starts at what was its second.
            std::rotate(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(t % records.size()),
                        records.end());
        }
        const Bytes laid = db::build(disk);
        image.insert(image.end(), laid.begin(), laid.end());
    }
    return image;
}

}  // namespace inputs
