/*
 * Puts checks that throw around the calls into d88write. Input that the writer would skip or clamp
 * is tested before the call; where the writer returns false, that result becomes the exception.
 */
#include "d88build.hpp"

#include <stdexcept>

namespace d88build {

namespace {

void checkTrackTable(const Disk& disk) {
    for (const auto& entry : disk.trackTable) {
        if (entry.first < 0 || entry.first >= kTracks) throw std::out_of_range("track table index");
    }
}

}  // namespace

Bytes build(const Disk& disk) {
    checkTrackTable(disk);
    return d88write::build(disk);
}

Bytes build(const std::vector<Disk>& disks) {
    for (const auto& disk : disks) checkTrackTable(disk);
    return d88write::build(disks);
}

std::vector<int> interleaved(int sectors, int step) {
    if (sectors <= 0 || step <= 0) throw std::invalid_argument("interleave");
    return d88write::interleaved(sectors, step);
}

namespace {

int checkedCylinders(int cylinders) {
    if (cylinders < 1 || cylinders > kGameMaxCylinders) throw std::out_of_range("cylinders");
    return cylinders;
}

}  // namespace

// The check runs before the base constructor, which clamps: 83 cylinders would quietly become 82
// there.
GameDisk::GameDisk(int cylinders) : d88write::GameDisk(checkedCylinders(cylinders)) {}

// Hides the base method, which isn't virtual: a call through a d88write::GameDisk reference still
// returns false instead of throwing.
void GameDisk::setEntry(int index, const Bytes& entry) {
    if (!d88write::GameDisk::setEntry(index, entry)) throw std::out_of_range("entry");
}

void GameDisk::addFile(int index, const std::string& fileName, const std::string& extension, std::uint32_t first,
                       const Bytes& contents) {
    // A file ending past the disk but not past sector 65,535 does not throw: its entry is set and
    // the bytes that don't fit are dropped.
    if (!d88write::GameDisk::addFile(index, fileName, extension, first, contents)) {
        throw std::out_of_range("file past logical sector 65535, or no such entry");
    }
}

Disk GameDisk::disk(const std::vector<int>& order) const {
    for (int r : order) {
        if (r < 1 || r > kGameSectorsPerTrack) throw std::out_of_range("sector number");
    }
    return d88write::GameDisk::disk(order);
}

}  // namespace d88build
