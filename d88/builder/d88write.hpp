// d88write: writes D88 disk images in memory, byte for byte as asked. The
// plain writer: standard C++ only, no exceptions (what cannot be laid is
// left out and said so by a result); dsk2d88 and the sample maker use it,
// and the tests through the conveniences of d88build on top. d88extract does
// not link it.
//
// Two layers:
//
// 1. The container. A Disk is a disk header and its tracks; a Track is a
//    list of sector Records in the order they lie in the file; build() lays
//    disks back to back. Every header field can be set, so odd and broken
//    images are as easy to make as good ones:
//
//      d88write::Disk disk;
//      disk.name = d88write::bytes("SAMPLE");
//      disk.tracks.push_back({0, {d88write::record(0, 0, 1, 2, data)}});
//      disk.tracks[0].records[0].sectorCount = 0;   // override a field
//      disk.trackTable[5] = 0xFFFFFFFF;             // a raw table entry
//      const d88write::Bytes image = d88write::build({disk, disk});
//
//    Defaults: the track table entry of each Track points at its first
//    record; the sector count of each record is the number of records on
//    its track; the data size is the data's length; the disk size counts
//    the header, every track and the tail.
//
// 2. The game's disks on top: a GameDisk is 80 (or up to 82) cylinders x 2
//    sides x 9 sectors of 512 bytes, held as logical sectors numbered from
//    0 (nine to a track, track index = 2 x cylinder + side, R = sector mod
//    9 + 1), with the game's directory of 16-byte entries at logical
//    sectors 8 to 17 (entry n at byte 16 x n of logical sector 8 on):
//
//      d88write::GameDisk game;
//      game.addFile(1, "MUSIC", "DAT", 38, contents);  // entry 1, sector 38 on
//      game.setEntry(2, d88write::directoryEntry("ODD", "", 40, 39, ' '));
//      d88write::Disk disk = game.disk(d88write::interleaved(9, 2));
//      disk.tracks[3].records.pop_back();               // break a track
//
//    game.disk() turns it into a container Disk that can still be edited.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace d88write {

using Bytes = std::vector<std::uint8_t>;

// Bytes of a text, for names and small contents.
Bytes bytes(const std::string& text);

// The layout's sizes and the game's geometry below are the builder's own
// copy, on purpose, not d88layout.hpp's: a wrong value in the reader's
// header then fails the tests instead of hiding in the images too.

// Media type byte 0x1B of a double-sided double-density disk.
constexpr std::uint8_t kMedia2DD = 0x10;
constexpr std::size_t kHeaderSize = 0x2B0;
constexpr std::size_t kRecordHeaderSize = 16;
constexpr int kTracks = 164;

// One sector record: its 16-byte header and the data that follows it.
struct Record {
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 1;
    std::uint8_t n = 2;
    // Field 0x04. Unset: the number of records on the record's track.
    std::optional<std::uint16_t> sectorCount;
    // Bytes 0x06 to 0x0D: density, deleted-data mark, status, reserved.
    std::array<std::uint8_t, 8> flags{};
    // Field 0x0E. Unset: data.size(). Whatever it says, exactly `data` is
    // written after the header.
    std::optional<std::uint16_t> dataSize;
    Bytes data;
};

// A record with the given sector ID and data, every other field default.
Record record(std::uint8_t c, std::uint8_t h, std::uint8_t r, std::uint8_t n, Bytes data);

struct Track {
    // The track table entry (0 to 163) that points at this track's first
    // record; outside that range the track is laid but entered nowhere.
    int index = 0;
    // In the order they lie on the track.
    std::vector<Record> records;
};

struct Disk {
    // Written from header offset 0x00; at most 17 bytes are used, the rest
    // of the 17 are zero.
    Bytes name;
    std::array<std::uint8_t, 9> reserved{};  // 0x11 to 0x19
    std::uint8_t writeProtect = 0;           // 0x1A
    std::uint8_t mediaType = kMedia2DD;      // 0x1B
    // Field 0x1C. Unset: the header, every track and the tail.
    std::optional<std::uint32_t> diskSize;
    // Laid after the header in this order, with no gap.
    std::vector<Track> tracks;
    // Raw track table entries (index 0 to 163) that replace the laid-out
    // ones, for entries of 0, negative ones or ones past the disk size. An
    // index outside 0 to 163 has no entry to replace and is left out.
    std::map<int, std::uint32_t> trackTable;
    // Bytes after the last track, inside the disk.
    Bytes tail;
};

// One disk's bytes: header, tracks, tail.
Bytes build(const Disk& disk);
// Disks back to back, as an image file holds them.
Bytes build(const std::vector<Disk>& disks);

// Offset from the disk's first byte at which `disk.tracks[position]`
// begins in build(disk).
std::uint32_t trackOffset(const Disk& disk, std::size_t position);

// --- The game's disks ---------------------------------------------------

constexpr int kGameSectorsPerTrack = 9;
constexpr std::size_t kGameSectorSize = 512;
constexpr int kGameCylinders = 80;
constexpr int kGameMaxCylinders = kTracks / 2;  // 82: every track table entry
constexpr std::uint32_t kDirectoryFirstSector = 8;
constexpr int kDirectoryEntries = 320;
constexpr std::size_t kEntrySize = 16;

// A 16-byte directory entry. The name is cut or blank-padded to 8 bytes,
// the extension to 3; both may hold any byte, zero bytes included (build
// them with std::string(text, length)). The separator byte goes at offset 8:
// a blank joins name and extension without a full stop.
Bytes directoryEntry(const std::string& name, const std::string& extension, std::uint16_t first,
                     std::uint16_t last, std::uint8_t separator = '.');

// The order of R on a track with the given interleave step: step 1 gives
// 1, 2, ..., step 2 gives 1, 6, 2, 7, 3, 8, 4, 9, 5 for nine sectors. Empty
// when either is 0 or below.
std::vector<int> interleaved(int sectors, int step);

class GameDisk {
public:
    // 1 to 82 cylinders (a count outside is taken as the nearest of them);
    // every sector zero.
    explicit GameDisk(int cylinders = kGameCylinders);

    std::uint32_t sectorCount() const;

    // Sets directory entry `index` (0 to 319) to the 16 bytes given. False,
    // with nothing changed, for another index or length.
    bool setEntry(int index, const Bytes& entry);
    // Lays bytes into the logical sectors from `first` on; what does not
    // fit the disk is dropped.
    void put(std::uint32_t first, const Bytes& bytes);
    // Sets entry `index` to the file `name`.`extension` (separator '.', or
    // a blank for no extension), spanning from `first` as many sectors as
    // `contents` needs (at least one), and lays the contents there. False,
    // with nothing changed, when the file would end past logical sector
    // 65,535 or the index is not an entry's.
    bool addFile(int index, const std::string& name, const std::string& extension, std::uint32_t first,
                 const Bytes& contents);
    // `count` logical sectors from `first` on, as a file made of them
    // reads.
    Bytes sectors(std::uint32_t first, std::uint32_t count) const;
    // Every logical sector in order: the disk as a raw sector image.
    const Bytes& raw() const { return sectors_; }

    // The container disk: track index k for k = 0 to 2 x cylinders - 1, in
    // that order, each with a 512-byte record for every R of `order`
    // (default 1 to 9) that is a sector of the track (1 to 9), in that order.
    Disk disk(const std::vector<int>& order = {}) const;

    Bytes name = bytes("GAME");
    std::uint8_t mediaType = kMedia2DD;

private:
    int cylinders_;
    Bytes sectors_;
};

}  // namespace d88write
