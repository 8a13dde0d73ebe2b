// The D88 layout and the game disk's geometry, each named once for every
// part that reads or writes them: D88Image, the directory listing,
// d88extract, dsk2d88 and msxrip. d88image.hpp draws the layout in full.
//
// The test image builder (d88/builder) keeps its own copy of the offsets on
// purpose: a wrong offset here then shows as a failed test instead of
// hiding in both the reader and the images it is tested on.
#pragma once

#include <cstdint>

namespace d88layout {

// --- The image file: disks back to back ----------------------------------

// A disk header: name, flags, disk size and the track table, 688 bytes.
constexpr std::int32_t kHeaderSize = 0x2B0;
// Disk name, zero-terminated in 17 bytes; its first 16 are kept.
constexpr std::int32_t kNameLength = 16;
// Media type byte.
constexpr std::int32_t kMediaTypeField = 0x1B;
// Disk size, header included, 4 bytes signed: where the next disk begins.
constexpr std::int32_t kDiskSizeField = 0x1C;
// The track table: one 4-byte offset of each track's first sector record.
constexpr std::int32_t kTrackTableField = 0x20;
constexpr std::int32_t kTracks = 164;
static_assert(kTrackTableField + 4 * kTracks == kHeaderSize, "the track table ends the disk header");
// The disks an image's index holds.
constexpr std::int32_t kMaxDisks = 64;

// --- A sector record: a 16-byte header, then its data ---------------------

constexpr std::int32_t kRecordHeaderSize = 16;
// The track's sector count, 2 bytes, in every record.
constexpr std::int32_t kSectorCountField = 0x04;
// The data's size, 2 bytes: alone decides where the next record begins.
constexpr std::int32_t kDataSizeField = 0x0E;

// --- The game's disks: 2DD, 80 cylinders x 2 sides x 9 sectors of 512 ------

constexpr std::int32_t kSectorSize = 512;
constexpr std::int32_t kSizeCode = 2;  // N: 128 << 2 = 512
static_assert(128 << kSizeCode == kSectorSize, "the size code states the sector size");
constexpr std::int32_t kSectorsPerTrack = 9;
constexpr std::int32_t kSides = 2;
constexpr std::int32_t kCylinders = 80;
// The directory: 320 entries of 16 bytes (entry 0 never read) from logical
// sector 8 on, R 9 of track 0 then the whole of track 1. The entry's
// fields are drawn in d88listing.cpp, which alone reads them.
constexpr std::int32_t kDirectoryFirstSector = 8;
constexpr std::int32_t kDirectoryEntries = 320;
constexpr std::int32_t kDirectoryEntrySize = 16;
constexpr std::int32_t kDirectorySize = kDirectoryEntries * kDirectoryEntrySize;
static_assert(kDirectorySize % kSectorSize == 0, "the directory fills whole sectors");
// A raw dump holds every sector of the disk in logical order: 737,280 bytes.
constexpr std::int32_t kRawDumpSize = kCylinders * kSides * kSectorsPerTrack * kSectorSize;
static_assert(kRawDumpSize == 737280, "a raw 2DD dump is 720 KiB");

}  // namespace d88layout
