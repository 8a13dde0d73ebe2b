// A D88 image crafted to make every sector lookup slow, and the plain image
// that lists the same files with the same contents; for the benchmark and
// the fuzz seeds.
//
// The crafted image is one disk whose 164 track table entries all lead to
// one track. That track holds `records` sector records, each stating a
// sector count of `records`: first records of no data with IDs that no read
// asks for (H 2), then the records of every sector of the game disk, last
// sector first, so that a walk for any of them passes nearly all the
// others. With 82 cylinders and 65,535 records, the most a walk can
// examine, it is about 1.8 MB, and a walk along the track reads 1 MB of
// record headers.
//
// The overlapping image is the same track, but its track table entries lead
// 16 bytes apart into its first records (of no data): every track starts at
// a record of its own, and every walk passes nearly the whole run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "d88build.hpp"

namespace slowimage {

namespace db = d88build;
using db::Bytes;

struct Shape {
    int cylinders;            // of the game disk, 1 to 82
    int files;                // 1 to 319, directory entries 1 on
    std::uint32_t spacing;    // logical sectors from one file's start to the next
    std::uint32_t length;     // sectors of each file (files may overlap)
    std::size_t records;      // on the crafted track, 65,535 at most
};

// The benchmark's: 319 files of 64 sectors, 4 sectors apart, from logical
// sector 18 on, on a game disk of 82 cylinders.
constexpr Shape kBench = {db::kGameMaxCylinders, 319, 4, 64, 65535};

// For the overlapping image: 319 files that each run from logical sector 18
// over every sector of an 80-cylinder disk (the last 18 sectors past its
// end, zero), about 235 MB in all.
constexpr Shape kWhole = {db::kGameCylinders, 319, 0, 1440, 65535};

// Every sector holds bytes of its own; file j (SLOW001.DAT on) begins
// (j - 1) x spacing sectors after logical sector 18.
inline db::GameDisk game(const Shape& shape) {
    db::GameDisk disk(shape.cylinders);
    for (std::uint32_t s = db::kDirectoryFirstSector + 10; s < disk.sectorCount(); ++s) {
        Bytes sector(db::kGameSectorSize);
        for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<std::uint8_t>(s * 7 + i * 3 + s / 256 + 1);
        disk.put(s, sector);
    }
    for (int j = 1; j <= shape.files; ++j) {
        char name[16];
        std::snprintf(name, sizeof name, "SLOW%03d", j);
        const std::uint32_t first = db::kDirectoryFirstSector + 10 + static_cast<std::uint32_t>(j - 1) * shape.spacing;
        disk.setEntry(j, db::directoryEntry(name, "DAT", static_cast<std::uint16_t>(first),
                                            static_cast<std::uint16_t>(first + shape.length - 1)));
    }
    return disk;
}

// The plain image of the game disk: every track laid once, sectors in order.
inline Bytes plain(const Shape& shape) { return db::build(game(shape).disk()); }

// The crafted image of the game disk (at least as many records as sectors),
// its track table entries `trackStep` bytes apart from the track's first
// record on: 0 for all at one record, 16 for the overlapping image (which
// needs 164 more records than sectors).
inline Bytes crafted(const Shape& shape, std::uint32_t trackStep = 0) {
    const db::GameDisk source = game(shape);
    const db::Disk laid = source.disk();
    const std::size_t sectors = source.sectorCount();
    std::vector<db::Record> track;
    for (std::size_t i = 0; i + sectors < shape.records; ++i) {
        track.push_back(db::record(static_cast<std::uint8_t>(i >> 8), 2, static_cast<std::uint8_t>(i), 2, {}));
    }
    for (std::uint32_t s = static_cast<std::uint32_t>(sectors); s-- > 0;) {
        // Logical sector s is record s mod 9 (R 1 to 9 in order) of track s / 9.
        const auto perTrack = static_cast<std::uint32_t>(db::kGameSectorsPerTrack);
        track.push_back(laid.tracks[s / perTrack].records[s % perTrack]);
    }
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(track.size(), 65535));
    for (auto& record : track) record.sectorCount = count;
    db::Disk disk;
    disk.name = laid.name;
    disk.tracks.push_back({0, track});
    const std::uint32_t first = db::trackOffset(disk, 0);
    for (int t = 1; t < db::kTracks; ++t) disk.trackTable[t] = first + static_cast<std::uint32_t>(t) * trackStep;
    return db::build(disk);
}

}  // namespace slowimage
