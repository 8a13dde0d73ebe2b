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
// each per record. A read before the window's bytes fills it up to them, so
// that sectors laid last first cost one read of the file between many of
// them too. The window shows the file as it was when filled: an image file
// is not expected to change while it is open.
//
// A sector is looked up in an index of the records that walks have
// examined, kept by their positions in the file: a run of records that
// follow one another (each record's data size leads to the next), with the
// records of the run sorted by ID. A walk along a track is a stretch of such
// a run, from the record the track table leads to up to where its sector
// counts end the walk; a track whose first record lies in a run already
// walked is looked up there, and a run is walked on from its end, or made
// to begin earlier, when a walk needs more of it. Tracks that share records
// (track table entries that lead into one another's records, or to one
// record) then share one walk over them: every record header is read once,
// whatever the layout, as long as the runs fit the budget, at most
// kRunBudget records in up to kRuns runs (about 6.3 MB, taken as needed,
// and room kept for merging the index of the longest run),
// enough runs for every track of a disk to keep its own.
// Past the budget the runs used longest ago are dropped; should no storage
// be had, each read walks its track as before.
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
    // The same for a stream already open for binary reading, positioned
    // anywhere (an image held in memory, say), which the object takes over:
    // close() closes it. False, with no file open, for a null stream.
    bool openStream(std::FILE* file);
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
    std::int32_t firstSector() const { return firstSector_; }
    std::int32_t lastSector() const { return lastSector_; }
    // Where the selected disk begins in the file; -1 when none is.
    std::int64_t selectedDiskStart() const { return diskStart_; }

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

    // The record headers that walks along tracks have read since the object
    // was made: what the sector operations cost, whatever the layout.
    std::uint64_t recordsExamined() const { return recordsExamined_; }

    // Lists C, H, R, N of the track's records in their order, 4 bytes each,
    // as many as fit in `limit` bytes, up to the count that a record states.
    // Returns the bytes written (4 per record).
    std::int32_t readSectorIds(std::int32_t track, std::uint8_t* buffer, std::int32_t limit);

private:
    static constexpr std::int32_t kWindow = 32768;
    // A walk examines at most this many records: the sector count is 16
    // bits, and a count not above the records examined ends the walk.
    static constexpr std::int32_t kMaxRecords = 65535;

    // One record of a run: its C, H, R, N as one key (C in the top byte),
    // the position of its header in the file, its data size.
    struct IndexEntry {
        std::int64_t position;
        std::uint32_t key;
        std::uint32_t dataSize;
    };
    static bool entryBefore(const IndexEntry& a, const IndexEntry& b) {
        return a.key != b.key ? a.key < b.key : a.position < b.position;
    }
    // The same order as a type of its own, so that the sorts, merges and
    // searches over the index compare inline rather than through a pointer.
    struct EntryOrder {
        bool operator()(const IndexEntry& a, const IndexEntry& b) const { return entryBefore(a, b); }
    };
    // Sorts entries, given by growing position, into that order; records
    // laid in the order of their IDs (every track of a plain image) come
    // sorted already and cost one pass.
    void sortEntries(IndexEntry* begin, IndexEntry* end);
    // Merges the sorted entries from `begin` to `middle` with the sorted
    // ones from `middle` to `end`, as std::inplace_merge does, through
    // mergeSpace_ rather than a buffer taken and given back for each merge.
    void mergeEntries(IndexEntry* begin, IndexEntry* middle, IndexEntry* end);

    // A run of records that follow one another in the file: the record at
    // place k + 1 begins where the data of the one at place k ends. Every
    // record in it is one a walk examines when it comes to it (a whole
    // header, a sector count above 0). `ended`: no record follows the last
    // one (the file ends inside the header there, or its sector count is
    // 0), so every walk in the run ends by its last record. `places` holds
    // each record by its place: its header's position in the file and the
    // sector count it states, as one number (placeOf), so that a record
    // costs the run one store there and one in `index`, and the numbers
    // rise with the positions. `index` holds the same records sorted by key
    // and, for one key, by position: within a run, the first entry of a key
    // at or after a walk's start is the record the walk meets first.
    struct Run {
        std::unique_ptr<std::uint64_t[]> places;
        std::unique_ptr<IndexEntry[]> index;
        std::int32_t length = 0;
        std::int32_t capacity = 0;
        // Where the record after the last one would begin.
        std::int64_t next = 0;
        bool ended = false;
        std::uint64_t lastUse = 0;
    };
    // Where a track's walk lies: in run `run`, from the record at `first` to
    // the one at `last`, both positions in the file.
    static constexpr std::int32_t kNoWalk = -1;            // not located yet
    static constexpr std::int32_t kNothingExamined = -2;   // the walk examines no record
    // A walk stands only while its era is walkEra_: forgetting every
    // track's walk (each disk selected, each image closed) is one step, not
    // one for each of the 164 tracks.
    struct TrackWalk {
        std::int32_t run = kNoWalk;
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::uint64_t era = 0;
    };
    // Enough runs for every track of a disk to keep a walk of its own.
    static constexpr std::int32_t kRuns = 2 * kTracks;
    static constexpr std::int32_t kRunBudget = 4 * kMaxRecords;

    // A record of a run by its place: its header's position above the 16
    // bits of its sector count. A run begins at a track's first record
    // (below 2^32) and holds at most 2 * kRunBudget records of at most
    // 16 + 65,535 bytes each, so every position it holds is below 2^37.
    static constexpr std::uint64_t placeOf(std::int64_t position, std::uint32_t count) {
        return static_cast<std::uint64_t>(position) << 16 | count;
    }
    static_assert((std::uint64_t{1} << 32) + 2 * std::uint64_t{kRunBudget} * (16 + 0xFFFF) <
                      (std::uint64_t{1} << 48),
                  "every position a run holds fits above a sector count in 64 bits");
    static constexpr std::int64_t positionOf(std::uint64_t place) { return static_cast<std::int64_t>(place >> 16); }
    static constexpr std::uint32_t countOf(std::uint64_t place) { return static_cast<std::uint32_t>(place & 0xFFFF); }
    // The position of the record at place `at` (0 to length - 1) of `run`.
    static std::int64_t positionAt(const Run& run, std::int32_t at) {
        return positionOf(run.places[static_cast<std::size_t>(at)]);
    }

    // C, H, R, N (each 0 to 255) as one number, C in the top byte.
    static constexpr std::uint32_t keyOf(std::uint32_t c, std::uint32_t h, std::uint32_t r, std::uint32_t n) {
        return c << 24 | h << 16 | r << 8 | n;
    }

    // Takes over the open stream and indexes its disks.
    void indexDisks(std::FILE* file);
    bool trackStart(std::int32_t track, std::int64_t& position) const;
    // readSectorIds on a track whose first record header lies at `first`,
    // for at most `room` entries (1 or more).
    std::int32_t listIds(std::int64_t first, std::uint8_t* buffer, std::uint32_t room);
    // Sets entryLimit_ from the open file and the disk size.
    void updateEntryLimit();
    // Walks the track whose first record header lies at `first` and calls
    // visit(header, position) for each record the walk examines, in order,
    // until it returns true. The walk ends at a header cut short by the end
    // of the file and at a sector count of 0 (neither record is examined),
    // and after the record whose count is not above the records examined
    // up to and including it.
    template <class Visit>
    void walkTrack(std::int64_t first, Visit visit);
    // Where lookups on one track stand: the track, its first record (when
    // trackStart finds one), where its walk lies once a lookup has located
    // it, and the index entry the last lookup found. readSectors keeps one
    // for as long as it stays on a track, so that the walk is located once
    // for the sectors it reads there, and the next sector's record, most
    // often the entry after the last one found, is taken without a search.
    // Nothing but a lookup on another track changes the runs meanwhile.
    // A cursor starts on track -1, which has no first record: a lookup of
    // another track moves it there and sets each field before it is read
    // (`first` once `started`, `walk` once `located`), so that making one
    // stores two fields.
    struct TrackCursor {
        std::int32_t track = -1;
        bool started = false;  // the track has a first record, at `first`
        bool tried;            // locateWalk has run for it
        bool located;          // and has placed it in `walk`
        std::int64_t first;
        TrackWalk walk;
        const IndexEntry* found;
    };
    // A record a lookup found: where its header lies in the file and its
    // data size; a position of -1 when there is none.
    struct Found {
        std::int64_t position;
        std::uint32_t dataSize;
    };
    // Finds the first record the walk of track `track` examines whose C,
    // H, R and N are the ones wanted. `cursor` is where lookups stand
    // (moved to `track` first).
    Found findRecord(TrackCursor& cursor, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                     std::int32_t n);
    // The lookup without the runs, should no storage for them be had: the
    // first record with key `key` that a walk from `first` examines. Apart
    // from findRecord, so that a lookup of a track that is not there sets
    // up no storage for a header.
    Found walkFind(std::int64_t first, std::uint32_t key);
    // readSector, with the lookups standing at `cursor`.
    std::int32_t readSectorAt(TrackCursor& cursor, std::int32_t track, std::int32_t c, std::int32_t h,
                              std::int32_t r, std::int32_t n, std::uint8_t* buffer, std::int32_t length);
    // Where the walk of track `track` from `first` lies in the runs, walking
    // what no run holds yet. False when there is no storage for it.
    bool locateWalk(std::int32_t track, std::int64_t first, TrackWalk& walk);
    // The run holding a record at `position` and the record's place in it,
    // or -1.
    std::int32_t runHolding(std::int64_t position, std::int32_t& at) const;
    // A new run of the walk from `first`: the records it examines, up to a
    // record that begins a run already held, which the new records are then
    // put before. -1 when there is no storage.
    std::int32_t walkNewRun(std::int64_t first);
    // The place in run `run` of the last record that a walk from its record
    // at `start` examines, walking the run on where needed; -1 when there
    // is no storage for that.
    std::int32_t walkEnd(std::int32_t run, std::int32_t start);
    // Walks run `run` on from its end until a walk from its record at
    // `start` ends, or the run does. False when there is no storage.
    bool walkRunOn(std::int32_t run, std::int32_t start);
    // Puts the records of run `from` after those of run `run`, whose last
    // record leads to the first of `from`, and drops `from`.
    bool joinRuns(std::int32_t run, std::int32_t from);
    // Room for `length` records in the run. False when there is no storage.
    bool growRun(Run& run, std::int32_t length);
    // What a run keeps of a record header: C, H, R, N as one key, the
    // track's sector count, the data size.
    struct RecordFields {
        std::uint32_t key;
        std::uint32_t count;
        std::uint32_t dataSize;
    };
    // The header of the record at `position` (of the track whose first
    // record is at `trackFirst`), counted as examined: its fields go to
    // `fields` and the track's sector count it gives is returned, or 0
    // where a walk ends there (the file ends before a whole header, or the
    // count is zero).
    std::uint32_t examineRecord(std::int64_t position, std::int64_t trackFirst, RecordFields& fields);
    // The 16 bytes of the record header at `position`, read where they lie
    // in the window rather than copied out of it; when the window does not
    // hold them whole they are read as readAt reads them, into `spare`.
    // Null where the file ends before a whole header. The bytes pointed to
    // stand until the next read. Here in the class, so that a walk, which
    // reads one for every record it examines, takes it with no call.
    const std::uint8_t* headerAt(std::int64_t position, std::int64_t trackFirst, std::uint8_t* spare) {
        constexpr std::int32_t kHeader = d88layout::kRecordHeaderSize;
        if (const std::uint8_t* held = windowBytes(position, kHeader)) return held;
        return readAt(position, trackFirst, spare, kHeader) == kHeader ? spare : nullptr;
    }
    // The `count` bytes from `position` on where the window holds them all
    // (as readAt would copy them out of it), else null.
    const std::uint8_t* windowBytes(std::int64_t position, std::int32_t count) const {
        const std::int64_t into = position - windowStart_;
        return into >= 0 && into <= std::int64_t{windowLength_} - count ? window_ + into : nullptr;
    }
    // The whole disk header at `offset`, read where it lies in the window or
    // else as readAt reads it, into `spare`; null where the file ends
    // before its last byte. Only the disk scans read a header this way: a
    // header costs no copy of its 688 bytes where the window holds it.
    const std::uint8_t* wholeHeader(std::int64_t offset, std::uint8_t* spare);
    // Appends a record to the run, whose storage has room for it.
    void appendRecord(Run& run, std::int64_t position, const RecordFields& fields);
    // Drops the runs used longest ago, never `keep`, until the runs hold no
    // more records than the budget allows.
    void keepBudget(std::int32_t keep);
    void dropRun(std::int32_t run);
    void emptyRun(Run& run);
    // Storage for up to this many records stays with an emptied run, and
    // room for merging as many with the runs when they are dropped, for the
    // next image's plain tracks; more is given back at once.
    static constexpr std::int32_t kKeptRecords = 1024;
    // Enters a run that has just come to hold records in heads_.
    void enterHead(std::int32_t run);
    // Brings reach_ up to date from place `from` of heads_ on, after the
    // run there came, went or grew.
    void refreshReach(std::int32_t from);
    // The first place in heads_ whose run begins after `position`.
    std::int32_t headsAfter(std::int64_t position) const;
    void dropRuns();
    void forgetTrackWalks();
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
    // The disk size where a file is open and it is above 0, else 0: a
    // track table entry leads to a track when entry - 1 lies below it.
    std::uint32_t entryLimit_ = 0;
    std::int32_t diskStart_ = 0;
    // The track table's bytes as the header holds them: an entry is
    // assembled when a track is looked up, not all 164 on every selection.
    std::uint8_t trackTable_[4 * kTracks] = {};
    std::int32_t mediaType_ = -1;
    char diskName_[kNameLength + 1] = {};
    // The window: windowLength_ bytes of the file from windowStart_ on. With
    // windowAtEnd_, the file ended right after them. No byte past
    // windowLength_ is read, so the window is not cleared when made.
    std::int64_t windowStart_ = 0;
    std::int32_t windowLength_ = 0;
    bool windowAtEnd_ = false;
    std::uint8_t window_[kWindow];
    // The runs (runRecords_ records in all, at most kRunBudget), and where
    // each track of the selected disk lies in them once a read has gone to
    // it. runsFailed_ once taking storage for a run failed: from then on
    // each read walks its track.
    Run runs_[kRuns];
    // The runs holding records, headCount_ of them, in the order of their
    // first records' positions.
    std::int32_t heads_[kRuns] = {};
    std::int32_t headCount_ = 0;
    // reach_[k]: the furthest last record of the runs heads_[0] to
    // heads_[k], so that a lookup of the run holding a record stops at the
    // first run that begins before it and all before which end before it.
    std::int64_t reach_[kRuns] = {};
    std::int32_t runRecords_ = 0;
    // Room for the first part of a merge of index entries, kept from one
    // merge to the next (and given back with the runs once large).
    std::unique_ptr<IndexEntry[]> mergeSpace_;
    std::size_t mergeCapacity_ = 0;
    std::uint64_t useClock_ = 0;
    TrackWalk trackWalks_[kTracks];
    std::uint64_t walkEra_ = 1;
    bool runsFailed_ = false;
    std::int32_t delivered_ = 0;
    std::uint64_t recordsExamined_ = 0;
};
