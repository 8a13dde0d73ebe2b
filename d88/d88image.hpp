// D88Image: one D88 disk image file, the disks stored in it back to back,
// and the sectors of the disk selected.
//
// An image file is a run of disks with no header of its own. Each disk begins
// with a 688-byte disk header; its disk size (header included) leads to the
// next disk. The run ends where fewer than 688 bytes are left, and at most 64
// disks are indexed.
//
// Disk header, offsets from the disk's first byte, little-endian:
//   0x00  17  disk name, zero-terminated (its first 16 bytes are kept)
//   0x11   9  reserved                       (not read)
//   0x1A   1  write-protect flag             (not read)
//   0x1B   1  media type                     (kept as read, 0 to 255)
//   0x1C   4  disk size, header included     (signed)
//   0x20 656  track table: 164 offsets of each track's first sector record,
//             counted from the disk's first byte; 0 or negative: no track
//
// Sector record: a 16-byte header followed at once by its data.
//   0x00  1  C    0x01  1  H    0x02  1  R    0x03  1  N (128 << N bytes)
//   0x04  2  sector count of the track (every record carries a copy)
//   0x06  8  density, deleted mark, status, reserved (not read)
//   0x0E  2  data size: the bytes that follow; alone decides where the
//            next record begins
//
// No field is validated up front; the sector operations test what they use.
// Nothing prints and nothing throws: results tell what happened.
//
// The sector operations read the file through a window: a copy, held in the
// object, of up to 32 KiB of the file from some position on. A walk along a
// track and the data it reads come from the window while they lie in it, so
// the sectors of a track cost one seek and one read between them, not one of
// each per record. The window shows the file as it was when filled: an image
// file is not expected to change while it is open.
//
// A sector is looked up in an index of its track: the records that a walk
// along the track examines, found by one such walk the first time the track
// is read and kept until a read goes to another track. A track of 65,535
// records then costs one walk, not one per sector read. The index holds at
// most 65,535 records (a walk never examines more: every record states the
// track's sector count in 16 bits), 1 MiB taken from the heap on the first
// read; should that fail, each read walks the track as before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "d88layout.hpp"

class D88Image {
public:
    static constexpr std::int32_t kMaxDisks = d88layout::kMaxDisks;
    static constexpr std::int32_t kTracks = d88layout::kTracks;
    static constexpr std::int32_t kHeaderSize = d88layout::kHeaderSize;
    static constexpr std::int32_t kNameLength = d88layout::kNameLength;

    D88Image();
    ~D88Image();  // runs close()
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // With a path: closes any file still open and clears the disk index,
    // opens the file for binary reading and indexes its disks. False when it
    // cannot be opened (no file open then). A file that holds no whole disk
    // header opens with a disk count of 0.
    // With a null path: closes any open file; disk count 0, media type -1;
    // true. The selection fields are otherwise left as they were.
    bool open(const char* path);
    // Closes the image file if one is open.
    void close();

    std::int32_t diskCount() const { return diskCount_; }
    // The disks the chain holds past the kMaxDisks indexed, which nothing
    // reads: followed on from the last indexed disk as open follows the
    // chain, until a disk header is cut short by the end of the file, the
    // next disk would start past 2^31 - 1, or a disk states a size below a
    // disk header's (such a disk is counted, but the chain is not followed
    // past it: it would step back, stay put or run into the disk's own
    // header, which no image of disks laid back to back does). 0 when the
    // chain ends within the index or no file is open. Every turn moves a
    // disk header forward, and only disk headers are read.
    std::int32_t disksPastIndex();
    // Where disk `index` begins in the file, or -1 outside 0 to
    // diskCount() - 1.
    std::int64_t diskStart(std::int32_t index) const {
        return index >= 0 && index < diskCount_ ? diskOffsets_[index] : -1;
    }

    // Loads disk `index` (from 0): track table, media type, disk size, name.
    // False with nothing changed when no file is open; false after clearing
    // the selection (media type -1, empty name, disk size 0) when the index
    // is outside 0 to diskCount() - 1.
    bool selectDisk(std::int32_t index);

    // The selected disk's name: at most 16 bytes, always zero-terminated.
    const char* diskName() const { return diskName_; }
    // The selected disk's header byte 0x1B, or -1 when no disk is loaded.
    std::int32_t mediaType() const { return mediaType_; }
    // The selected disk's size field, header included, as stated (it may
    // run past the end of the file); 0 when no disk is loaded.
    std::int32_t diskSize() const { return diskSize_; }

    // The sector numbers at which readSectors starts a side (first) and
    // after which it moves to the next side (last). 1 and 16 until set.
    void setSectorRange(std::int32_t first, std::int32_t last);

    // Reads the data of the sector C/H/R/N on track `track` of the selected
    // disk: the record's data size or `length` bytes, whichever is smaller.
    // Returns that count, or 0 when the track or the sector is not there.
    // The count is the one asked of the file: where the image file ends
    // inside the data, the buffer's bytes past the end are left untouched
    // (delivered() tells how many came).
    std::int32_t readSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                            std::uint8_t* buffer, std::int32_t length);

    // The data size of the record that readSector would read for C/H/R/N
    // on track `track`, or -1 when the track or the sector is not there.
    // Reads no data; delivered() stays as it was.
    std::int32_t sectorDataSize(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n);

    // Reads `length` bytes of consecutive sectors of size code N, from
    // C/H/R on; after the last sector number it moves to the next side (and
    // after side 1 to the next cylinder) at the first sector number. Returns
    // the bytes of the whole portions read before the first that could not
    // be filled: `length` when all came. 0 for a length of 0 or below.
    std::int32_t readSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                             std::uint8_t* buffer, std::int32_t length);

    // The bytes that the last readSector or readSectors call copied from
    // the image file into its buffer. Below that call's result where the
    // file ends inside a sector's data; for readSectors it also counts what
    // the portion it stopped at put there (a sector shorter than its
    // portion). 0 before the first read and after one that found nothing.
    std::int32_t delivered() const { return delivered_; }

    // Lists C, H, R, N of the track's records in their order, 4 bytes each,
    // as many as fit in `limit` bytes, up to the count that a record states.
    // Returns the bytes written (4 per record).
    std::int32_t readSectorIds(std::int32_t track, std::uint8_t* buffer, std::int32_t limit);

private:
    static constexpr std::int32_t kWindow = 32768;
    // A walk examines at most this many records: the sector count is 16
    // bits, and a count not above the records examined ends the walk.
    static constexpr std::int32_t kMaxRecords = 65535;

    // One record of the indexed track: its C, H, R, N as one key (C in the
    // top byte), the position of its header in the file, its data size.
    struct IndexEntry {
        std::int64_t position;
        std::uint32_t key;
        std::uint32_t dataSize;
    };

    bool trackStart(std::int32_t track, std::int64_t& position) const;
    // Walks the track whose first record header lies at `first` and calls
    // visit(header, position) for each record the walk examines, in order,
    // until it returns true. The walk ends at a header cut short by the end
    // of the file and at a sector count of 0 (neither record is examined),
    // and after the record whose count is not above the records examined
    // up to and including it.
    template <class Visit>
    void walkTrack(std::int64_t first, Visit visit);
    // Finds the first record the walk from `first` examines whose C, H, R
    // and N are the ones wanted: its header's position and data size.
    bool findRecord(std::int64_t first, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                    std::int64_t& position, std::uint32_t& dataSize);
    // Makes the index hold the track at `first`. False when there is no
    // index storage.
    bool indexTrack(std::int64_t first);
    void dropIndex();
    // Copies the file's bytes from `position` on into `to`, at most `count`
    // of them, and returns how many it copied: fewer only where the file
    // ends (or the position cannot be reached), as a seek and one read there
    // would give. `trackFirst` is the file position of the first record of
    // the track being walked: when the window must be filled anew, it is
    // filled from there if it can then hold the bytes asked for, so that the
    // rest of the track is in it too.
    std::int32_t readAt(std::int64_t position, std::int64_t trackFirst, std::uint8_t* to, std::int32_t count);
    std::int32_t copyFromWindow(std::int64_t into, std::uint8_t* to, std::int32_t count) const;
    void dropWindow();

    std::FILE* file_ = nullptr;
    std::int32_t diskCount_ = 0;
    std::int32_t firstSector_ = 1;
    std::int32_t lastSector_ = 16;
    std::int32_t diskOffsets_[kMaxDisks] = {};
    // Where the disk after the last indexed one begins, when the index is
    // full and its last disk leads on to it; -1 otherwise.
    std::int64_t chainNext_ = -1;
    std::int32_t diskSize_ = 0;
    std::int32_t diskStart_ = 0;
    std::int32_t trackTable_[kTracks] = {};
    std::int32_t mediaType_ = -1;
    char diskName_[kNameLength + 1] = {};
    // The window: windowLength_ bytes of the file from windowStart_ on. With
    // windowAtEnd_, the file ended right after them.
    std::int64_t windowStart_ = 0;
    std::int32_t windowLength_ = 0;
    bool windowAtEnd_ = false;
    std::uint8_t window_[kWindow] = {};
    // The index: indexCount_ entries of the track whose first record lies
    // at indexedTrack_ (-1: none), sorted by key and, for one key, by
    // position, so that the first entry of a key is the record a walk
    // meets first. Storage for kMaxRecords entries, taken on first use;
    // indexFailed_ once taking it failed.
    std::unique_ptr<IndexEntry[]> index_;
    std::int32_t indexCount_ = 0;
    std::int64_t indexedTrack_ = -1;
    bool indexFailed_ = false;
    std::int32_t delivered_ = 0;
};
