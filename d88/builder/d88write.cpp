/*
 * Turns Disk descriptions into image bytes, and a flat array of logical sectors into such a Disk.
 * build() grows one buffer front to back, so the buffer's size at any moment is the offset of
 * whatever is laid next; the header is reserved first and its table and size fields are patched in
 * as those offsets become known. GameDisk keeps directory and file contents in one sector array,
 * and disk() cuts that array into records that build() can lay.
 */
#include "d88write.hpp"

#include <algorithm>

#include "common/bytes.hpp"

namespace d88write {

namespace {

// The disk header's fields, stated here on their own rather than taken from
// d88layout.hpp, which the reader, d88extract and dsk2d88 share: the images
// made here are what the reader is tested against, so a wrong offset in
// either shows instead of being shared by both. Keep it so.
constexpr std::size_t kNameLength = 17;  // at offset 0
constexpr std::size_t kReservedField = 0x11;
constexpr std::size_t kWriteProtectField = 0x1A;
constexpr std::size_t kMediaTypeField = 0x1B;
constexpr std::size_t kDiskSizeField = 0x1C;
constexpr std::size_t kTrackTableField = 0x20;

// Has to count exactly the bytes appendTrack lays, or trackOffset no longer agrees with build().
std::size_t recordsLength(const Track& track) {
    std::size_t length = 0;
    for (const auto& rec : track.records) length += kRecordHeaderSize + rec.data.size();
    return length;
}

void appendTrack(Bytes& out, const Track& track) {
    for (const auto& rec : track.records) {
        // Kept as an index, not a pointer: resize and insert may move the buffer.
        const std::size_t at = out.size();
        out.resize(at + kRecordHeaderSize);
        out[at] = rec.c;
        out[at + 1] = rec.h;
        out[at + 2] = rec.r;
        out[at + 3] = rec.n;
        common::putLe16(out.data() + at + 4,
                        rec.sectorCount ? *rec.sectorCount : static_cast<std::uint32_t>(track.records.size()));
        std::copy(rec.flags.begin(), rec.flags.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 6));
        common::putLe16(out.data() + at + 14, rec.dataSize ? *rec.dataSize : static_cast<std::uint32_t>(rec.data.size()));
        out.insert(out.end(), rec.data.begin(), rec.data.end());
    }
}

bool isTrackIndex(int index) { return index >= 0 && index < kTracks; }

// The caller checks the index. The last one, 163, lands at 0x20 + 652 = 0x2AC, and its four bytes
// end exactly at the header's end, 0x2B0.
void putTrackEntry(Bytes& out, int index, std::uint32_t value) {
    common::putLe32(out.data() + kTrackTableField + 4 * static_cast<std::size_t>(index), value);
}

}  // namespace

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Record record(std::uint8_t c, std::uint8_t h, std::uint8_t r, std::uint8_t n, Bytes data) {
    Record rec;
    rec.c = c;
    rec.h = h;
    rec.r = r;
    rec.n = n;
    rec.data = std::move(data);
    return rec;
}

// A position at or past the number of tracks gives the offset where the tail begins.
std::uint32_t trackOffset(const Disk& disk, std::size_t position) {
    std::size_t offset = kHeaderSize;
    for (std::size_t i = 0; i < position && i < disk.tracks.size(); ++i) offset += recordsLength(disk.tracks[i]);
    return static_cast<std::uint32_t>(offset);
}

Bytes build(const Disk& disk) {
    Bytes out(kHeaderSize, 0);
    std::copy_n(disk.name.begin(), std::min(disk.name.size(), kNameLength), out.begin());
    std::copy(disk.reserved.begin(), disk.reserved.end(), out.begin() + kReservedField);
    out[kWriteProtectField] = disk.writeProtect;
    out[kMediaTypeField] = disk.mediaType;
    for (const auto& track : disk.tracks) {
        // Taken before the track is appended, while out.size() is still its start. A track without
        // records leaves its entry as it was, and of two tracks with one index the later one that
        // has records sets the entry.
        if (isTrackIndex(track.index) && !track.records.empty()) {
            putTrackEntry(out, track.index, static_cast<std::uint32_t>(out.size()));
        }
        appendTrack(out, track);
    }
    out.insert(out.end(), disk.tail.begin(), disk.tail.end());
    // Runs after the tracks are laid, so that a raw value wins over the computed offset.
    for (const auto& [index, value] : disk.trackTable) {
        if (isTrackIndex(index)) putTrackEntry(out, index, value);
    }
    // Comes last because the default size has to include the tail.
    common::putLe32(out.data() + kDiskSizeField, disk.diskSize ? *disk.diskSize : static_cast<std::uint32_t>(out.size()));
    return out;
}

Bytes build(const std::vector<Disk>& disks) {
    Bytes out;
    for (const auto& disk : disks) {
        // Each disk is built in a buffer of its own, so its track offsets count from its own first
        // byte, not from the start of the image.
        const Bytes one = build(disk);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

Bytes directoryEntry(const std::string& name, const std::string& extension, std::uint16_t first,
                     std::uint16_t last, std::uint8_t separator) {
    Bytes entry(kEntrySize, ' ');
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 8), entry.begin());
    entry[8] = separator;
    std::copy_n(extension.begin(), std::min<std::size_t>(extension.size(), 3), entry.begin() + 9);
    // The name, separator and extension fill bytes 0 to 11; the two sector numbers take the last
    // four.
    common::putLe16(entry.data() + 12, first);
    common::putLe16(entry.data() + 14, last);
    return entry;
}

// Walks the slots by `step` from 0, moving on to the next free one when a slot is taken. For 6
// sectors and step 2 it visits slots 0, 2, 4, then finds 0 used and goes on with 1, 3, 5: the
// result is 1, 3, 5, 2, 4, 6. The search ends because fewer than `sectors` slots are used at the
// start of each pass.
std::vector<int> interleaved(int sectors, int step) {
    std::vector<int> order;
    if (sectors <= 0 || step <= 0) return order;
    std::vector<bool> used(static_cast<std::size_t>(sectors), false);
    int at = 0;
    for (int k = 0; k < sectors; ++k) {
        while (used[static_cast<std::size_t>(at)]) at = (at + 1) % sectors;
        used[static_cast<std::size_t>(at)] = true;
        order.push_back(at + 1);
        at = (at + step) % sectors;
    }
    return order;
}

GameDisk::GameDisk(int cylinders) : cylinders_(std::clamp(cylinders, 1, kGameMaxCylinders)) {
    // sectorCount() reads cylinders_, so that has to be set first. 80 cylinders give 1,440
    // sectors, 737,280 bytes.
    sectors_.assign(sectorCount() * kGameSectorSize, 0);
}

std::uint32_t GameDisk::sectorCount() const {
    return static_cast<std::uint32_t>(cylinders_) * 2 * kGameSectorsPerTrack;
}

bool GameDisk::setEntry(int index, const Bytes& entry) {
    if (index < 0 || index >= kDirectoryEntries || entry.size() != kEntrySize) return false;
    // Entry 32 falls at byte 8 x 512 + 16 x 32 = 4,608, the start of sector 9. The directory ends
    // with sector 17, the last one of the first cylinder, so it fits even a disk of one cylinder.
    const std::size_t at = kDirectoryFirstSector * kGameSectorSize + kEntrySize * static_cast<std::size_t>(index);
    std::copy(entry.begin(), entry.end(), sectors_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

void GameDisk::put(std::uint32_t first, const Bytes& data) {
    const std::size_t at = std::size_t{first} * kGameSectorSize;
    // Without this return the subtraction below would wrap around for a start past the end.
    if (at >= sectors_.size()) return;
    const std::size_t count = std::min(data.size(), sectors_.size() - at);
    std::copy_n(data.begin(), count, sectors_.begin() + static_cast<std::ptrdiff_t>(at));
}

bool GameDisk::addFile(int index, const std::string& fileName, const std::string& extension, std::uint32_t first,
                       const Bytes& contents) {
    // Rounds up: 512 bytes take 1 sector, 513 take 2, and empty contents still take 1. `last` is
    // inclusive, so a file of 513 bytes from sector 38 ends at 39.
    const std::size_t count = std::max<std::size_t>(1, (contents.size() + kGameSectorSize - 1) / kGameSectorSize);
    const std::size_t last = first + count - 1;
    if (last > 0xFFFF) return false;
    // The entry goes in before the contents, so that a refused index leaves the sectors untouched.
    // Both casts keep their values, since `first` is never above `last`.
    if (!setEntry(index, directoryEntry(fileName, extension, static_cast<std::uint16_t>(first),
                                        static_cast<std::uint16_t>(last), extension.empty() ? ' ' : '.'))) {
        return false;
    }
    put(first, contents);
    return true;
}

Bytes GameDisk::sectors(std::uint32_t first, std::uint32_t count) const {
    // Starts zeroed at full length, so sectors past the end of the disk read as zeros.
    Bytes out(std::size_t{count} * kGameSectorSize, 0);
    const std::size_t at = std::size_t{first} * kGameSectorSize;
    if (at < sectors_.size()) {
        const std::size_t n = std::min(out.size(), sectors_.size() - at);
        std::copy_n(sectors_.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
    }
    return out;
}

Disk GameDisk::disk(const std::vector<int>& order) const {
    const std::vector<int> rs = order.empty() ? interleaved(kGameSectorsPerTrack, 1) : order;
    Disk d;
    d.name = name;
    d.mediaType = mediaType;
    for (int t = 0; t < 2 * cylinders_; ++t) {
        Track track;
        track.index = t;
        for (int r : rs) {
            if (r < 1 || r > kGameSectorsPerTrack) continue;
            // Track 3 with R 9 is logical sector 3 x 9 + 9 - 1 = 35, on cylinder 1, side 1. An R
            // listed twice in `order` gives two records with the same data.
            const auto logical = static_cast<std::uint32_t>(t * kGameSectorsPerTrack + r - 1);
            track.records.push_back(record(static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                                           static_cast<std::uint8_t>(r), 2, sectors(logical, 1)));
        }
        d.tracks.push_back(std::move(track));
    }
    return d;
}

}  // namespace d88write
