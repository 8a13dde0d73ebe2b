// D88Image: the sector operations on the selected disk.
//
// A track is a chain of sector records, each a 16-byte header and its data.
// The data size in a record's header alone says where the next record
// begins, whatever its N says, and a walk trusts the sector count of the
// record it has just read.
//
// Where a walk ends depends on the track alone, never on the sector sought,
// so one walk can list every record that any walk along the track would
// examine; a lookup then takes the first of them with the ID wanted.
#include <algorithm>
#include <cstring>
#include <new>

#include "d88image.hpp"
#include "common/bytes.hpp"
#include "common/shell.hpp"

namespace {

constexpr std::int32_t kRecordHeader = d88layout::kRecordHeaderSize;
using d88layout::kDataSizeField;
using d88layout::kSectorCountField;

}  // namespace

void D88Image::setSectorRange(std::int32_t first, std::int32_t last) {
    firstSector_ = first;
    lastSector_ = last;
}

// Finds the track's first record header. A track index outside the table,
// an entry of 0 or below (no such track) and an entry past the disk size (an
// entry equal to it passes) fail without any read, and so does every track
// with no file open (entryLimit_ is 0 then). Every listing of IDs and every
// sector lookup starts here, so each of the two is one test: a negative
// track or entry is a large unsigned one. Inline in the lookups and
// listings that call it: most tracks a listing asks for are not there, and
// finding that out is then their whole cost.
inline bool D88Image::trackStart(std::int32_t track, std::int64_t& position) const {
    if (static_cast<std::uint32_t>(track) >= static_cast<std::uint32_t>(kTracks)) return false;
    const std::uint32_t entry = common::le32(trackTable_ + 4 * static_cast<std::size_t>(track));
    // 1 to the disk size: an entry of 0 wraps to the largest value.
    if (entry - 1 >= entryLimit_) return false;
    position = std::int64_t{diskStart_} + entry;
    return true;
}

void D88Image::updateEntryLimit() {
    entryLimit_ = file_ && diskSize_ > 0 ? static_cast<std::uint32_t>(diskSize_) : 0;
}

void D88Image::dropWindow() {
    windowStart_ = 0;
    windowLength_ = 0;
    windowAtEnd_ = false;
}

std::int32_t D88Image::readAt(std::int64_t position, std::int64_t trackFirst, std::uint8_t* to,
                              std::int32_t count) {
    if (count <= 0) return 0;
    // Bytes the window holds, or knows to lie past the end of the file.
    const std::int64_t into = position - windowStart_;
    if (windowLength_ > 0 || windowAtEnd_) {
        if (into >= 0 && into + count <= windowLength_) {
            std::memcpy(to, window_ + static_cast<std::size_t>(into), static_cast<std::size_t>(count));
            return count;
        }
        if (windowAtEnd_ && into >= 0) return copyFromWindow(into, to, count);
    }
    // More than a window's worth goes straight to the caller.
    if (count > kWindow) {
        if (!common::seekTo(file_, position)) return 0;
        return static_cast<std::int32_t>(std::fread(to, 1, static_cast<std::size_t>(count), file_));
    }
    // A read before the window's bytes fills it up to the bytes asked for,
    // so that reads going back through the file (sectors laid last first)
    // come from one fill after another, as reads going forward do.
    const bool backward = (windowLength_ > 0 || windowAtEnd_) && position < windowStart_;
    dropWindow();
    std::int64_t start =
        trackFirst <= position && position - trackFirst + count <= kWindow ? trackFirst : position;
    if (backward) start = std::max<std::int64_t>(0, position + count - kWindow);
    if (!common::seekTo(file_, start)) return 0;
    const std::size_t got = std::fread(window_, 1, sizeof window_, file_);
    windowStart_ = start;
    windowLength_ = static_cast<std::int32_t>(got);
    windowAtEnd_ = got < sizeof window_ && std::feof(file_);
    return copyFromWindow(position - start, to, count);
}

// The bytes from `into` on in the window, at most `count` of them.
std::int32_t D88Image::copyFromWindow(std::int64_t into, std::uint8_t* to, std::int32_t count) const {
    const std::int64_t left = into < windowLength_ ? windowLength_ - into : 0;
    const auto n = static_cast<std::int32_t>(left < count ? left : count);
    if (n > 0) std::memcpy(to, window_ + static_cast<std::size_t>(into), static_cast<std::size_t>(n));
    return n;
}

template <class Visit>
void D88Image::walkTrack(std::int64_t first, Visit visit) {
    std::int64_t position = first;
    // Each turn moves at least one record header forward, and a header cut
    // short by the end of the file ends the walk, so the walk always ends;
    // a sector count of at most 65,535 ends it sooner.
    std::uint8_t spare[kRecordHeader];
    for (std::uint32_t examined = 0;;) {
        ++recordsExamined_;
        const std::uint8_t* const record = headerAt(position, first, spare);
        if (!record) return;
        const std::uint32_t count = common::le16(record + kSectorCountField);
        if (count == 0) return;
        if (visit(record, position)) return;
        position += kRecordHeader + std::int64_t{common::le16(record + kDataSizeField)};
        // A count below the records already examined ends the walk as well
        // as one equal to it.
        if (++examined >= count) return;
    }
}

D88Image::Found D88Image::findRecord(TrackCursor& cursor, std::int32_t track, std::int32_t c, std::int32_t h,
                                     std::int32_t r, std::int32_t n) {
    constexpr Found kNotFound = {-1, 0};
    if (cursor.track != track) {
        cursor.track = track;
        cursor.tried = false;
        cursor.located = false;
        cursor.found = nullptr;
        cursor.started = trackStart(track, cursor.first);
    }
    if (!cursor.started) return kNotFound;
    // A record header byte is 0 to 255; a wanted value outside that range
    // (a negative one turns into a large unsigned one) matches no record,
    // and walks nothing.
    const auto unsignedOf = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    if ((unsignedOf(c) | unsignedOf(h) | unsignedOf(r) | unsignedOf(n)) > 255u) return kNotFound;
    const std::uint32_t key = keyOf(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(h),
                                    static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(n));
    if (!cursor.tried) {
        cursor.tried = true;
        cursor.located = locateWalk(track, cursor.first, cursor.walk);
    }
    if (cursor.located) {
        const TrackWalk& walk = cursor.walk;
        if (walk.run == kNothingExamined) return kNotFound;
        // The walk's records are those of its run from `first` to `last`.
        const Run& run = runs_[walk.run];
        const IndexEntry* begin = run.index.get();
        const IndexEntry* end = begin + run.length;
        // Entries come by key, then position: after an entry of a lower
        // key, an entry of this key at or past the walk's first record is
        // the first such.
        const IndexEntry* at = cursor.found ? cursor.found + 1 : end;
        if (!(at < end && cursor.found->key < key && at->key == key && at->position >= walk.first)) {
            const IndexEntry wanted = {walk.first, key, 0};
            at = std::lower_bound(begin, end, wanted, EntryOrder{});
        }
        if (at == end || at->key != key || at->position > walk.last) return kNotFound;
        cursor.found = at;
        return {at->position, at->dataSize};
    }
    return walkFind(cursor.first, key);
}

D88Image::Found D88Image::walkFind(std::int64_t first, std::uint32_t key) {
    Found found = {-1, 0};
    walkTrack(first, [&](const std::uint8_t* record, std::int64_t at) {
        if (keyOf(record[0], record[1], record[2], record[3]) != key) return false;
        found = {at, common::le16(record + kDataSizeField)};
        return true;
    });
    return found;
}

std::int32_t D88Image::readSectorAt(TrackCursor& cursor, std::int32_t track, std::int32_t c, std::int32_t h,
                                    std::int32_t r, std::int32_t n, std::uint8_t* buffer, std::int32_t length) {
    delivered_ = 0;
    const Found found = findRecord(cursor, track, c, h, r, n);
    if (found.position < 0) return 0;
    const std::int64_t wanted = length < 0 ? 0 : length;
    const auto take = static_cast<std::int32_t>(found.dataSize < wanted ? found.dataSize : wanted);
    delivered_ = readAt(found.position + kRecordHeader, cursor.first, buffer, take);
    return take;
}

std::int32_t D88Image::readSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                  std::int32_t n, std::uint8_t* buffer, std::int32_t length) {
    TrackCursor cursor;
    return readSectorAt(cursor, track, c, h, r, n, buffer, length);
}

std::int32_t D88Image::sectorDataSize(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                     std::int32_t n) {
    TrackCursor cursor;
    const Found found = findRecord(cursor, track, c, h, r, n);
    return found.position < 0 ? -1 : static_cast<std::int32_t>(found.dataSize);
}

std::int32_t D88Image::readSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                   std::int32_t n, std::uint8_t* buffer, std::int32_t length) {
    // No record has an N outside 0 to 255. Past N 23 a sector is longer
    // than any length, so the first portion is the whole length.
    delivered_ = 0;
    if (n < 0 || n > 255 || length <= 0) return 0;
    const std::int64_t sectorLength = n <= 23 ? std::int64_t{128} << n : std::int64_t{1} << 31;
    std::int64_t portion = sectorLength;
    std::int64_t total = 0;
    std::int64_t delivered = 0;
    TrackCursor cursor;
    while (total < length) {
        if (length - total < portion) portion = length - total;
        const auto want = static_cast<std::int32_t>(portion);
        const std::int32_t got = readSectorAt(cursor, track, c, h, r, n, buffer + total, want);
        delivered += delivered_;
        if (got < want) break;
        total += portion;
        // Leaving a side is tested by equality: a run that starts above the
        // last sector number stays on its side until a sector is missing.
        // Each counter grows only after a sector matched, so all stay small.
        if (r == lastSector_) {
            ++track;
            if (h == 0) {
                h = 1;
            } else {
                h = 0;
                ++c;
            }
            r = firstSector_;
        } else {
            ++r;
        }
    }
    delivered_ = static_cast<std::int32_t>(delivered);
    return static_cast<std::int32_t>(total);
}

std::int32_t D88Image::readSectorIds(std::int32_t track, std::uint8_t* buffer, std::int32_t limit) {
    // Only whole 4-byte entries are written, so a limit that is not a
    // multiple of 4 cannot lead past the buffer.
    std::int64_t first = 0;
    if (limit < 4 || !trackStart(track, first)) return 0;
    return listIds(first, buffer, static_cast<std::uint32_t>(limit) / 4);
}

std::int32_t D88Image::listIds(std::int64_t first, std::uint8_t* buffer, std::uint32_t room) {
    std::int64_t position = first;
    std::uint8_t* entry = buffer;
    std::uint32_t listed = 0;
    // Where in the window a whole header can begin: 0 to places - 1 (an
    // offset before the window is a large unsigned one), so that a header
    // that lies there costs one test. Taken again whenever readAt may have
    // filled the window anew.
    const auto headerPlaces = [this] {
        return static_cast<std::uint64_t>(windowLength_ >= kRecordHeader ? windowLength_ - kRecordHeader + 1 : 0);
    };
    std::uint64_t places = headerPlaces();
    const std::uint8_t* const window = window_;
    // The fields a listing reads, copied out of the header: C, H, R, N and
    // the sector count (its first 6 bytes; 8 are copied), and the data size.
    std::uint8_t fields[8];
    std::uint8_t dataSize[2];
    do {
        ++recordsExamined_;
        const auto into = static_cast<std::uint64_t>(position - windowStart_);
        if (into < places) {
            const std::uint8_t* const record = window + into;
            std::memcpy(fields, record, sizeof fields);
            std::memcpy(dataSize, record + kDataSizeField, sizeof dataSize);
        } else {
            std::uint8_t header[kRecordHeader];
            const std::int32_t got = readAt(position, first, header, kRecordHeader);
            places = headerPlaces();
            if (got != kRecordHeader) break;
            std::memcpy(fields, header, sizeof fields);
            std::memcpy(dataSize, header + kDataSizeField, sizeof dataSize);
        }
        std::memcpy(entry, fields, 4);  // C, H, R, N
        entry += 4;
        ++listed;
        position += kRecordHeader + std::int64_t{common::le16(dataSize)};
        // A sector count of 0 never equals the records listed: only the
        // room or the end of the file ends such a listing.
        if (listed == common::le16(fields + kSectorCountField)) break;
    } while (listed != room);
    return static_cast<std::int32_t>(4 * listed);
}
