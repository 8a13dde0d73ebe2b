// d88build: the test conveniences on top of the plain writer d88write, for
// tests, fuzz seeds and benchmark images. Everything the writer has, under
// the same names; where the writer would leave a mistaken fixture out and
// say so by a result, these throw, so that a test built wrong fails loudly
// instead of testing something else. No program of the toolkit links it.
#pragma once

#include <string>
#include <vector>

#include "d88write.hpp"

namespace d88build {

using d88write::Bytes;
using d88write::bytes;
using d88write::directoryEntry;
using d88write::Disk;
using d88write::kDirectoryEntries;
using d88write::kDirectoryFirstSector;
using d88write::kEntrySize;
using d88write::kGameCylinders;
using d88write::kGameMaxCylinders;
using d88write::kGameSectorSize;
using d88write::kGameSectorsPerTrack;
using d88write::kHeaderSize;
using d88write::kMedia2DD;
using d88write::kRecordHeaderSize;
using d88write::kTracks;
using d88write::record;
using d88write::Record;
using d88write::Track;
using d88write::trackOffset;

// d88write::build; throws std::out_of_range for a raw track table entry
// outside 0 to 163.
Bytes build(const Disk& disk);
Bytes build(const std::vector<Disk>& disks);

// d88write::interleaved; throws std::invalid_argument for a count or step
// of 0 or below.
std::vector<int> interleaved(int sectors, int step);

// d88write::GameDisk; throws std::out_of_range for a cylinder count outside
// 1 to 82, an entry index outside 0 to 319 or an entry not 16 bytes long, a
// file past logical sector 65,535, and an R outside 1 to 9.
class GameDisk : public d88write::GameDisk {
public:
    explicit GameDisk(int cylinders = kGameCylinders);
    void setEntry(int index, const Bytes& entry);
    void addFile(int index, const std::string& fileName, const std::string& extension, std::uint32_t first,
                 const Bytes& contents);
    Disk disk(const std::vector<int>& order = {}) const;
};

}  // namespace d88build
