// The sector operations read the image file through a window of 32 KiB held
// in the object, and look sectors up in an index of their track. These
// cases pin that neither changes anything: on images built to put record
// headers, data and the end of the file on either side of window
// boundaries, and on tracks crafted against the index (tens of thousands of
// records, duplicate IDs, counts that lie, tracks sharing records), every
// readSector, readSectorIds and readSectors result, every byte each leaves
// in its buffer, and the bytes delivered() counts, equal what a plain walk
// gives, one seek and one read per record, straight over the file's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "d88_fixtures.hpp"
#include "common/bytes.hpp"
#include "d88image.hpp"

namespace {

using namespace d88case;
namespace db = d88build;

constexpr std::uint8_t kUntouched = 0xEE;

std::uint32_t le16(const Bytes& b, std::int64_t at) { return common::le16(b.data() + at); }

std::int32_t le32s(const Bytes& b, std::int64_t at) { return common::le32s(b.data() + at); }

// The walk over the file's bytes, as a seek and a read at each record would
// make it: a read that runs into the end of the file brings what is there.
// delivered counts the bytes the last read copied from the file.
class PlainWalk {
public:
    PlainWalk(const Bytes& file, std::int64_t diskStart) : file_(file), diskStart_(diskStart) {
        diskSize_ = le32s(file, diskStart + 0x1C);
    }

    std::int32_t readSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                            std::uint8_t* buffer, std::int32_t length) const {
        delivered = 0;
        std::int64_t p = 0;
        if (!trackStart(track, p)) return 0;
        for (std::uint32_t examined = 0;;) {
            if (p + 16 > size()) return 0;
            const std::uint32_t count = le16(file_, p + 4);
            if (count == 0) return 0;
            const std::uint32_t dataSize = le16(file_, p + 14);
            if (at(p) == c && at(p + 1) == h && at(p + 2) == r && at(p + 3) == n) {
                const std::int64_t take = std::min<std::int64_t>(dataSize, std::max(length, 0));
                delivered = copy(p + 16, buffer, take);
                return static_cast<std::int32_t>(take);
            }
            p += 16 + dataSize;
            if (++examined >= count) return 0;
        }
    }

    std::int32_t readSectorIds(std::int32_t track, std::uint8_t* buffer, std::int32_t limit) const {
        std::int64_t p = 0;
        if (!trackStart(track, p)) return 0;
        std::int32_t written = 0;
        for (std::uint32_t i = 0; written + 4 <= limit; ++i) {
            if (p + 16 > size()) break;
            copy(p, buffer + written, 4);
            written += 4;
            const std::uint32_t count = le16(file_, p + 4);
            p += 16 + le16(file_, p + 14);
            if (i + 1 == count) break;
        }
        return written;
    }

    // Runs of the game's disks: sectors 1 to 9, then the next side.
    std::int32_t readSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                             std::uint8_t* buffer, std::int32_t length) const {
        const std::int32_t sector = 128 << n;
        std::int32_t total = 0;
        std::int32_t sum = 0;
        while (total < length) {
            const std::int32_t portion = std::min(sector, length - total);
            const std::int32_t got = readSector(track, c, h, r, n, buffer + total, portion);
            sum += delivered;
            if (got < portion) break;
            total += portion;
            if (r == 9) {
                ++track;
                c += h;
                h ^= 1;
                r = 1;
            } else {
                ++r;
            }
        }
        delivered = sum;
        return total;
    }

    mutable std::int32_t delivered = 0;

private:
    std::int64_t size() const { return static_cast<std::int64_t>(file_.size()); }
    int at(std::int64_t p) const { return file_[static_cast<std::size_t>(p)]; }
    bool trackStart(std::int32_t track, std::int64_t& p) const {
        if (track < 0 || track >= 164) return false;
        const std::int32_t entry = le32s(file_, diskStart_ + 0x20 + 4 * track);
        if (entry <= 0 || entry > diskSize_) return false;
        p = diskStart_ + entry;
        return true;
    }
    std::int32_t copy(std::int64_t from, std::uint8_t* to, std::int64_t count) const {
        const std::int64_t n = std::min(count, std::max<std::int64_t>(size() - from, 0));
        if (n > 0) std::copy_n(file_.begin() + from, n, to);
        return static_cast<std::int32_t>(std::max<std::int64_t>(n, 0));
    }

    const Bytes& file_;
    std::int64_t diskStart_;
    std::int32_t diskSize_ = 0;
};

// One query, put to the image object and to the plain walk.
struct Query {
    enum Kind { sector, ids, run } kind;
    std::int32_t track, c, h, r, n, length;
};

std::string describeQuery(const Query& q) {
    static const char* kinds[] = {"readSector", "readSectorIds", "readSectors"};
    return std::string(kinds[q.kind]) + " track " + std::to_string(q.track) + " C" + std::to_string(q.c) + " H" +
           std::to_string(q.h) + " R" + std::to_string(q.r) + " N" + std::to_string(q.n) + " length " +
           std::to_string(q.length);
}

// Puts every query in turn to one image object (so the window carries over
// from query to query, as in d88extract) and compares result and buffer.
void expectSameAsPlainWalk(D88Image& image, const PlainWalk& plain, const std::vector<Query>& queries) {
    std::int32_t largest = 16;
    for (const auto& q : queries) largest = std::max(largest, q.length);
    const auto size = static_cast<std::size_t>(largest) + 16;
    Bytes got(size), want(size);
    for (const auto& q : queries) {
        std::fill(got.begin(), got.end(), kUntouched);
        std::fill(want.begin(), want.end(), kUntouched);
        std::int32_t g = 0, w = 0;
        switch (q.kind) {
        case Query::sector:
            g = image.readSector(q.track, q.c, q.h, q.r, q.n, got.data(), q.length);
            w = plain.readSector(q.track, q.c, q.h, q.r, q.n, want.data(), q.length);
            ASSERT_EQ(image.delivered(), plain.delivered) << describeQuery(q) << ": bytes delivered";
            break;
        case Query::ids:
            g = image.readSectorIds(q.track, got.data(), q.length);
            w = plain.readSectorIds(q.track, want.data(), q.length);
            break;
        case Query::run:
            g = image.readSectors(q.track, q.c, q.h, q.r, q.n, got.data(), q.length);
            w = plain.readSectors(q.track, q.c, q.h, q.r, q.n, want.data(), q.length);
            ASSERT_EQ(image.delivered(), plain.delivered) << describeQuery(q) << ": bytes delivered";
            break;
        }
        ASSERT_EQ(g, w) << describeQuery(q);
        ASSERT_TRUE(got == want) << describeQuery(q) << ": the buffers differ";
    }
}

// For every track index (and two outside the table), in the given order:
// each record's own ID with each length, an ID that is absent, and the ID
// list with each limit.
std::vector<Query> everyRecord(const Bytes& file, std::int64_t diskStart, const std::vector<std::int32_t>& order,
                               const std::vector<std::int32_t>& lengths, const std::vector<std::int32_t>& limits) {
    std::vector<Query> queries;
    Bytes ids(4 * 400);
    PlainWalk plain(file, diskStart);
    for (const std::int32_t t : order) {
        const std::int32_t listed = plain.readSectorIds(t, ids.data(), static_cast<std::int32_t>(ids.size()));
        for (std::int32_t i = 0; i < listed; i += 4) {
            for (const std::int32_t length : lengths) {
                queries.push_back({Query::sector, t, ids[i], ids[i + 1], ids[i + 2], ids[i + 3], length});
            }
        }
        queries.push_back({Query::sector, t, 0, 0, 77, 2, 512});
        for (const std::int32_t limit : limits) queries.push_back({Query::ids, t, 0, 0, 0, 0, limit});
    }
    return queries;
}

std::vector<std::int32_t> tracksInOrder() {
    std::vector<std::int32_t> order = {-1, 164};
    for (std::int32_t t = 0; t < 164; ++t) order.push_back(t);
    return order;
}

// Every track once, last first: each walk begins before the records that
// earlier walks examined.
std::vector<std::int32_t> tracksDescending() {
    std::vector<std::int32_t> order;
    for (std::int32_t t = 163; t >= 0; --t) order.push_back(t);
    return order;
}

// Every track once, jumping back and forth through the file.
std::vector<std::int32_t> tracksScattered() {
    std::vector<std::int32_t> order;
    for (std::int32_t k = 0; k < 164; ++k) order.push_back((k * 67 + 5) % 164);
    return order;
}

db::Record withSizes(db::Record record, std::optional<std::uint16_t> count, std::optional<std::uint16_t> dataSize) {
    record.sectorCount = count;
    record.dataSize = dataSize;
    return record;
}

struct ImageCase {
    const char* name;
    Bytes file;
    std::vector<std::int32_t> lengths;
};

std::vector<ImageCase> oddImages() {
    std::vector<ImageCase> cases;
    const std::vector<std::int32_t> lengths = {512, 100, 0, -1, 40000, 70000};

    // The game's disk with the sectors of each track out of order, each
    // track turned by one more place: headers and data fall on every side of
    // the window's boundaries.
    {
        db::GameDisk game;
        for (std::uint32_t s = 0; s < game.sectorCount(); ++s) game.put(s, pattern(512, s));
        db::Disk disk = game.disk(db::interleaved(9, 2));
        for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
            auto& records = disk.tracks[t].records;
            std::rotate(records.begin(), records.begin() + static_cast<long>(t % 9), records.end());
        }
        cases.push_back({"a whole game disk, sectors out of order", db::build(disk), {512, 100}});
    }

    // Records of odd data sizes (a few bytes, about a window, more than a
    // window, the largest) on tracks that lie back to back, last first.
    {
        db::Disk disk;
        disk.tracks.push_back({3, {db::record(0, 1, 1, 2, pattern(30000, 1)), db::record(0, 1, 2, 2, pattern(7, 2)),
                                   db::record(0, 1, 3, 2, pattern(40000, 3)), db::record(0, 1, 4, 2, pattern(512, 4))}});
        disk.tracks.push_back({2, {db::record(0, 0, 1, 2, pattern(65535, 5)), db::record(0, 0, 2, 2, pattern(32752, 6)),
                                   db::record(0, 0, 3, 2, pattern(32753, 7)), db::record(0, 0, 4, 2, {})}});
        disk.tracks.push_back({1, {db::record(1, 0, 1, 2, pattern(32768, 8)), db::record(1, 0, 2, 2, pattern(1, 9))}});
        disk.tracks.push_back({0, {db::record(2, 0, 1, 2, pattern(512, 10))}});
        cases.push_back({"large and small records across window boundaries", db::build(disk), lengths});
    }

    // Data sizes that disagree with the data laid, sector counts of 0 and
    // counts below the records examined, a track that starts inside another
    // track's data, and records past the end of the file.
    {
        db::Disk disk;
        std::vector<db::Record> liars;
        liars.push_back(withSizes(db::record(0, 0, 1, 2, pattern(600, 11)), 5, 100));  // next "record" is data
        liars.push_back(withSizes(db::record(0, 0, 2, 2, pattern(512, 12)), 3, std::nullopt));
        liars.push_back(withSizes(db::record(0, 0, 3, 2, pattern(512, 13)), 1, std::nullopt));  // count < examined
        liars.push_back(db::record(0, 0, 4, 2, pattern(512, 14)));
        disk.tracks.push_back({0, liars});
        std::vector<db::Record> zero;
        zero.push_back(db::record(0, 1, 1, 2, pattern(33000, 15)));
        zero.push_back(withSizes(db::record(0, 1, 2, 2, pattern(512, 16)), 0, std::nullopt));
        zero.push_back(db::record(0, 1, 3, 2, pattern(512, 17)));
        disk.tracks.push_back({1, zero});
        std::vector<db::Record> far;
        far.push_back(withSizes(db::record(1, 0, 1, 2, pattern(512, 18)), 9, 0xFFFF));  // leads past the end
        far.push_back(db::record(1, 0, 2, 2, pattern(512, 19)));
        disk.tracks.push_back({2, far});
        // Starts in the data of track 1's first record.
        disk.trackTable[3] = db::trackOffset(disk, 1) + 16 + 5000;
        cases.push_back({"lying sizes and counts, overlapping tracks", db::build(disk), lengths});
    }

    // Tracks whose IDs come in stretches, as the index sorts them: rising,
    // then falling through IDs already seen (a lookup takes the record met
    // first), then rising again; and a track of IDs in many short
    // stretches, repeats among them.
    {
        db::Disk disk;
        std::vector<db::Record> stretches;
        unsigned serial = 0;
        for (unsigned r = 1; r <= 20; ++r) stretches.push_back(db::record(0, 0, static_cast<std::uint8_t>(r), 2, pattern(512, serial++)));
        for (unsigned r = 30; r >= 10; --r) stretches.push_back(db::record(0, 0, static_cast<std::uint8_t>(r), 2, pattern(512, serial++)));
        for (unsigned r = 5; r <= 8; ++r) stretches.push_back(db::record(0, 0, static_cast<std::uint8_t>(r), 2, pattern(512, serial++)));
        disk.tracks.push_back({0, stretches});
        std::vector<db::Record> scattered;
        for (unsigned i = 0; i < 60; ++i) {
            scattered.push_back(db::record(0, 1, static_cast<std::uint8_t>((i * 7) % 13 + 1), 2, pattern(512, serial++)));
        }
        disk.tracks.push_back({1, scattered});
        cases.push_back({"IDs in stretches rising and falling, and in many short ones", db::build(disk), {512, 100}});
    }

    // Every track table entry leads into one track of 300 records whose IDs
    // repeat (the same C, H, R with another N too) and whose data sizes
    // vary: most entries at its first record, some at records further on,
    // whose walks examine a shorter run of records, one inside a header.
    {
        db::Disk disk;
        std::vector<db::Record> shared;
        for (unsigned i = 0; i < 300; ++i) {
            const auto r = static_cast<std::uint8_t>(i % 7 + 1);
            const auto n = static_cast<std::uint8_t>(i % 11 == 0 ? 3 : 2);
            shared.push_back(db::record(0, static_cast<std::uint8_t>(i % 2), r, n, pattern(i % 5 == 0 ? 600 : i % 3, i)));
        }
        disk.tracks.push_back({0, shared});
        std::uint32_t at = db::trackOffset(disk, 0);
        std::vector<std::uint32_t> starts;
        for (const auto& record : shared) {
            starts.push_back(at);
            at += static_cast<std::uint32_t>(16 + record.data.size());
        }
        for (int t = 1; t < 164; ++t) disk.trackTable[t] = starts[0];
        for (int t = 40; t < 50; ++t) disk.trackTable[t] = starts[static_cast<std::size_t>(t * 5)];
        disk.trackTable[50] = starts[123] + 3;
        cases.push_back({"164 entries leading into one track of repeated IDs", db::build(disk), {512, 100, 0}});
    }

    // The overlapping tracks: entries 16 bytes apart into the first records
    // (of no data) of one run, so that every track begins at a record of its
    // own and the walks overlap; counts that differ from record to record
    // end each walk elsewhere, some soon after its start, some past the
    // records the walk from the run's first record examines. IDs repeat.
    {
        db::Disk disk;
        std::vector<db::Record> run;
        for (unsigned i = 0; i < 420; ++i) {
            const auto r = static_cast<std::uint8_t>(i % 13 + 1);
            Bytes data = i < 164 ? Bytes{} : pattern(i % 3 == 0 ? 512 : i % 40, i);
            const auto count = static_cast<std::uint16_t>(i % 17 == 0 ? 5 : 150 + i % 200);
            run.push_back(withSizes(db::record(0, static_cast<std::uint8_t>(i % 2), r, 2, data), count, std::nullopt));
        }
        disk.tracks.push_back({0, run});
        const std::uint32_t first = db::trackOffset(disk, 0);
        for (int t = 1; t < 164; ++t) disk.trackTable[t] = first + 16 * static_cast<std::uint32_t>(t);
        cases.push_back({"164 entries 16 bytes apart into one run, counts that differ", db::build(disk), {512, 7}});
    }

    // A track whose walk examines nothing (a first sector count of 0), read
    // before a track whose walk stops short of the records that a third
    // track, beginning inside it, goes on to: the run left by the walk of
    // nothing must not make the next run look ended.
    {
        db::Disk disk;
        disk.tracks.push_back({0, {withSizes(db::record(9, 0, 1, 2, pattern(512, 30)), 0, std::nullopt)}});
        std::vector<db::Record> records;
        for (unsigned i = 0; i < 14; ++i) {
            records.push_back(withSizes(db::record(1, 0, static_cast<std::uint8_t>(i + 1), 2, pattern(100, i + 31)), 9,
                                        std::nullopt));
        }
        disk.tracks.push_back({1, records});
        disk.trackTable[2] = db::trackOffset(disk, 1) + 3 * (16 + 100);
        cases.push_back({"a walk of nothing, then walks that reach past one another", db::build(disk), {512, 50}});
    }

    // A walk that comes into the middle of another track's records: the
    // first record of track 1 states a data size that leads over the first
    // ten records of track 0's run to its eleventh.
    {
        db::Disk disk;
        std::vector<db::Record> records;
        records.push_back(withSizes(db::record(5, 0, 1, 2, {}), 100, 160));
        for (unsigned i = 0; i < 60; ++i) {
            records.push_back(db::record(0, 0, static_cast<std::uint8_t>(i % 9 + 1), 2, pattern(i % 2 ? 0 : 20, i)));
        }
        for (auto& record : records) {
            if (!record.sectorCount) record.sectorCount = 40;
        }
        // The first ten of the run hold no data, so that 160 bytes are ten
        // records.
        for (unsigned i = 1; i <= 10; ++i) records[i].data.clear();
        disk.tracks.push_back({1, records});
        disk.trackTable[0] = db::trackOffset(disk, 0) + 16;
        disk.trackTable[2] = db::trackOffset(disk, 0) + 16 * 4;
        cases.push_back({"a walk that joins another track's records midway", db::build(disk), {512, 20}});
    }

    // Counts that lie on long tracks: one that states more records than
    // the track holds, so that its walk runs on into the next track; a
    // count of 0 and a count below the records examined midway, with the
    // IDs sought again after them.
    {
        db::Disk disk;
        std::vector<db::Record> more, zero, below;
        for (unsigned i = 0; i < 200; ++i) {
            const auto r = static_cast<std::uint8_t>(i % 50 + 1);
            more.push_back(withSizes(db::record(1, 0, r, 2, pattern(i % 4, i)), 65535, std::nullopt));
            zero.push_back(withSizes(db::record(2, 0, r, 2, pattern(i % 4, i + 1)), i == 120 ? 0 : 65535, std::nullopt));
            below.push_back(withSizes(db::record(3, 0, r, 2, pattern(i % 4, i + 2)), i == 130 ? 100 : 65535,
                                      std::nullopt));
        }
        more[150].r = 77;  // sought from each track, found on the first only
        disk.tracks.push_back({0, more});
        disk.tracks.push_back({1, zero});
        disk.tracks.push_back({2, below});
        cases.push_back({"counts above the records laid, 0 and below the records examined midway", db::build(disk),
                         {512, 1}});
    }

    // The end of the file inside the last record's data, right after its
    // header, inside it, and just before it, on a track laid last; with a
    // first record that leaves the rest of the track inside the window
    // filled for the track, and with one too long for that.
    struct Cut {
        std::size_t bytes;
        const char* name;
    };
    const std::vector<Cut> cuts = {{100, "the file ends inside the last record's data"},
                                   {512, "the file ends right after the last record header"},
                                   {512 + 6, "the file ends inside a record header"},
                                   {512 + 16, "the file ends right before a record header"}};
    for (const std::size_t firstSize : {std::size_t{20000}, std::size_t{33000}}) {
        for (const auto& cut : cuts) {
            db::Disk disk;
            disk.tracks.push_back({1, {db::record(0, 1, 1, 2, pattern(512, 24))}});
            disk.tracks.push_back({0, {db::record(0, 0, 1, 2, pattern(firstSize, 20)),
                                       db::record(0, 0, 2, 2, pattern(9000, 21)),
                                       withSizes(db::record(0, 0, 3, 2, pattern(512, 22)), 9, std::nullopt),
                                       withSizes(db::record(0, 0, 4, 2, pattern(512, 23)), 9, std::nullopt)}});
            Bytes file = db::build(disk);
            file.resize(file.size() - cut.bytes);
            cases.push_back({cut.name, file, lengths});
        }
    }
    return cases;
}

TEST(D88Window, SameAsThePlainWalkOnOddImages) {
    const std::vector<std::int32_t> limits = {0, 4, 6, 16, 36, 400};
    for (const auto& c : oddImages()) {
        SCOPED_TRACE(c.name);
        testkit::ScratchDir dir;
        dir.write("img", c.file);
        const PlainWalk plain(c.file, 0);
        for (const auto& order : {tracksInOrder(), tracksDescending(), tracksScattered()}) {
            D88Image image;
            ASSERT_TRUE(image.open((dir / "img").c_str()));
            ASSERT_TRUE(image.selectDisk(0));
            expectSameAsPlainWalk(image, plain, everyRecord(c.file, 0, order, c.lengths, limits));
        }
    }
}

// The largest tracks a walk can examine, against the index: 65,535 records
// with a sector count of 65,535, every table entry leading into them.
// Queries for the IDs that tell where a walk ends: the record it examines
// last, the one after it (not examined from the track's start, examined
// from an entry further on), a duplicate, a record past a count that lies,
// and the end of the file inside a header.
TEST(D88Window, LongestTracksSameAsThePlainWalk) {
    constexpr std::size_t kRecords = 65535;
    db::Disk disk;
    std::vector<db::Record> records;
    for (std::size_t i = 0; i < kRecords + 3; ++i) {
        // Every other ID once: C and R from the record's number, H 2.
        db::Record record = db::record(static_cast<std::uint8_t>(i >> 8), 2, static_cast<std::uint8_t>(i), 2,
                                       i % 4096 == 0 ? pattern(512, static_cast<unsigned>(i)) : Bytes{});
        record.sectorCount = 65535;
        records.push_back(record);
    }
    auto name = [&](std::size_t i, std::uint8_t c, std::uint8_t h, std::uint8_t r, std::uint8_t n, std::size_t data) {
        records[i].c = c;
        records[i].h = h;
        records[i].r = r;
        records[i].n = n;
        records[i].data = pattern(data, static_cast<unsigned>(i + 7));
    };
    name(10, 0, 0, 1, 2, 512);
    name(60000, 0, 0, 1, 2, 300);         // a duplicate: the walk meets record 10 first
    name(kRecords - 1, 0, 1, 9, 2, 512);  // the last record a walk from the start examines
    name(kRecords, 0, 1, 8, 2, 512);      // one past it
    name(kRecords + 1, 0, 0, 1, 3, 100);
    records[kRecords + 2].sectorCount = 65535;
    disk.tracks.push_back({0, records});
    std::vector<std::uint32_t> starts;
    std::uint32_t at = db::trackOffset(disk, 0);
    for (const auto& record : records) {
        starts.push_back(at);
        at += static_cast<std::uint32_t>(16 + record.data.size());
    }
    for (int t = 1; t < 164; ++t) disk.trackTable[t] = starts[0];
    disk.trackTable[5] = starts[30000];  // examines records 30000 to the end of the file
    disk.trackTable[6] = starts[40000] + 4;

    // A count that lies midway: record 20000 ends the walk of track 7.
    db::Disk lying = disk;
    lying.tracks[0].records[20000].sectorCount = 20000;
    lying.trackTable[7] = starts[19990];
    lying.trackTable[8] = starts[19999];

    struct Shape {
        const char* name;
        Bytes file;
    };
    Bytes cut = db::build(disk);
    cut.resize(starts[kRecords + 2] + 6);  // ends inside the last header
    const std::vector<Shape> shapes = {{"65,535 records and three more", db::build(disk)},
                                       {"a count that lies midway", db::build(lying)},
                                       {"the file ends inside the last header", cut}};
    struct Id {
        std::int32_t c, h, r, n;
    };
    const std::vector<Id> ids = {{0, 0, 1, 2}, {0, 1, 9, 2}, {0, 1, 8, 2}, {0, 0, 1, 3}, {0, 2, 0, 2},
                                 {117, 2, 48, 2}, {78, 2, 32, 2}, {255, 2, 255, 2}, {0, 2, 10, 2}, {9, 9, 9, 9}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<Query> queries;
        for (const std::int32_t t : {0, 1, 5, 6, 7, 8, 163, 0, 5, 0}) {
            for (const Id& id : ids) {
                for (const std::int32_t length : {512, 100}) {
                    queries.push_back({Query::sector, t, id.c, id.h, id.r, id.n, length});
                }
            }
            queries.push_back({Query::ids, t, 0, 0, 0, 0, 400});
            queries.push_back({Query::run, t, 0, 0, 1, 2, 1024});
            queries.push_back({Query::run, t, 0, 1, 8, 2, 2048});
        }
        testkit::ScratchDir dir;
        dir.write("img", shape.file);
        D88Image image;
        ASSERT_TRUE(image.open((dir / "img").c_str()));
        ASSERT_TRUE(image.selectDisk(0));
        image.setSectorRange(1, 9);
        expectSameAsPlainWalk(image, PlainWalk(shape.file, 0), queries);
    }
}

// The overlapping tracks at full size: 164 entries 16 bytes apart into a run
// of 65,535 + 163 records, each stating a count of 65,535, the IDs sought
// at its end, so that every walk passes nearly the whole run. Tracks in
// every order give what the plain walk gives, and the record headers read
// stay about the run's length: tracks that share records share one walk.
TEST(D88Window, OverlappingTracksShareOneWalk) {
    constexpr std::size_t kRecords = 65535 + 163;
    db::Disk disk;
    std::vector<db::Record> records;
    for (std::size_t i = 0; i < kRecords; ++i) {
        db::Record record = db::record(static_cast<std::uint8_t>(i >> 8), 2, static_cast<std::uint8_t>(i), 2, {});
        if (i >= kRecords - 200) {
            // 0/0/1..9 and 0/1/1..9 from the end backwards, with data.
            const std::size_t k = kRecords - 1 - i;
            record = db::record(static_cast<std::uint8_t>(k / 18), static_cast<std::uint8_t>(k / 9 % 2),
                                static_cast<std::uint8_t>(k % 9 + 1), 2, pattern(512, static_cast<unsigned>(k)));
        }
        record.sectorCount = 65535;
        records.push_back(record);
    }
    disk.tracks.push_back({0, records});
    const std::uint32_t first = db::trackOffset(disk, 0);
    for (int t = 1; t < 164; ++t) disk.trackTable[t] = first + 16 * static_cast<std::uint32_t>(t);
    const Bytes file = db::build(disk);
    testkit::ScratchDir dir;
    dir.write("img", file);
    const PlainWalk plain(file, 0);

    struct Id {
        std::int32_t c, h, r;
    };
    const std::vector<Id> ids = {{0, 0, 1}, {0, 1, 9}, {10, 1, 2}, {11, 0, 2}, {0, 2, 0}, {0, 2, 200}, {3, 3, 3}};
    for (const auto& order : {tracksInOrder(), tracksDescending(), tracksScattered()}) {
        D88Image image;
        ASSERT_TRUE(image.open((dir / "img").c_str()));
        ASSERT_TRUE(image.selectDisk(0));
        std::vector<Query> queries;
        for (const std::int32_t t : order) {
            for (const Id& id : ids) queries.push_back({Query::sector, t, id.c, id.h, id.r, 2, 512});
        }
        expectSameAsPlainWalk(image, plain, queries);
        // One walk over the run, and a record or two more for each track
        // whose walk reaches past where an earlier one ended.
        EXPECT_LE(image.recordsExamined(), kRecords + 2 * 164);
        // Selecting the disk again keeps the runs: no header is read again.
        const std::uint64_t before = image.recordsExamined();
        ASSERT_TRUE(image.selectDisk(0));
        expectSameAsPlainWalk(image, plain, queries);
        EXPECT_EQ(image.recordsExamined(), before);
    }
}

// More records than the runs may hold: long walks of their own for many
// tracks (dropped and walked again as reads come back to them), and one
// run that grows past the budget as each track's walk reaches further.
TEST(D88Window, RunsPastTheirBudget) {
    struct Shape {
        const char* name;
        Bytes file;
    };
    std::vector<Shape> shapes;
    {
        // Twelve runs of 40,000 records, the tracks taking turns among them.
        db::Disk disk;
        for (int k = 0; k < 12; ++k) {
            std::vector<db::Record> records;
            for (unsigned i = 0; i < 40000; ++i) {
                db::Record record = db::record(static_cast<std::uint8_t>(k), 0, static_cast<std::uint8_t>(i % 251),
                                               2, i % 5000 == 7 ? pattern(512, i + static_cast<unsigned>(k)) : Bytes{});
                record.sectorCount = 65535;
                records.push_back(record);
            }
            disk.tracks.push_back({200 + k, records});  // entered below
        }
        for (int t = 0; t < 164; ++t) {
            const auto k = static_cast<std::size_t>(t % 12);
            disk.trackTable[t] = db::trackOffset(disk, k) + 16 * static_cast<std::uint32_t>(t / 12);
        }
        shapes.push_back({"tracks taking turns among twelve long runs", db::build(disk)});
    }
    {
        // One run of 400,000 records, track t from record 2,000 t on.
        db::Disk disk;
        std::vector<db::Record> records;
        for (unsigned i = 0; i < 400000; ++i) {
            db::Record record = db::record(static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                                           static_cast<std::uint8_t>(i), 2, {});
            record.sectorCount = 65535;
            records.push_back(record);
        }
        disk.tracks.push_back({0, records});
        const std::uint32_t first = db::trackOffset(disk, 0);
        for (int t = 1; t < 164; ++t) disk.trackTable[t] = first + 16 * 2000 * static_cast<std::uint32_t>(t);
        shapes.push_back({"one run that grows past the budget", db::build(disk)});
    }
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        testkit::ScratchDir dir;
        dir.write("img", shape.file);
        const PlainWalk plain(shape.file, 0);
        D88Image image;
        ASSERT_TRUE(image.open((dir / "img").c_str()));
        ASSERT_TRUE(image.selectDisk(0));
        std::vector<Query> queries;
        for (int round = 0; round < 2; ++round) {
            for (const std::int32_t t : tracksInOrder()) {
                // The last record a walk examines, one past it, and IDs met
                // early, late and never.
                const std::int32_t far = (t * 2000 + 65534) % (1 << 24);
                queries.push_back({Query::sector, t, far >> 16, far >> 8 & 0xFF, far & 0xFF, 2, 512});
                const std::int32_t past = far + 1;
                queries.push_back({Query::sector, t, past >> 16, past >> 8 & 0xFF, past & 0xFF, 2, 512});
                queries.push_back({Query::sector, t, t % 12, 0, 7, 2, 512});
                queries.push_back({Query::sector, t, 0, 0, 250, 2, 100});
                queries.push_back({Query::sector, t, 9, 9, 9, 9, 512});
            }
        }
        expectSameAsPlainWalk(image, plain, queries);
    }
}

// Runs of whole files over a game disk, the way d88extract reads them:
// from each logical sector on, for one to thirty sectors, and the whole
// disk.
TEST(D88Window, SectorRunsSameAsThePlainWalk) {
    db::GameDisk game;
    for (std::uint32_t s = 0; s < game.sectorCount(); ++s) game.put(s, pattern(512, s));
    db::Disk disk = game.disk(db::interleaved(9, 4));
    disk.tracks[40].records.pop_back();  // a run that breaks off
    const Bytes file = db::build(disk);
    testkit::ScratchDir dir;
    dir.write("img", file);
    D88Image image;
    ASSERT_TRUE(image.open((dir / "img").c_str()));
    ASSERT_TRUE(image.selectDisk(0));
    image.setSectorRange(1, 9);
    std::vector<Query> queries;
    for (std::int32_t s = 0; s < 1440; s += 7) {
        const std::int32_t t = s / 9;
        queries.push_back({Query::run, t, t / 2, t % 2, s % 9 + 1, 2, (s % 30 + 1) * 512});
    }
    queries.push_back({Query::run, 0, 0, 0, 1, 2, 1440 * 512});
    queries.push_back({Query::run, 0, 0, 0, 9, 2, 5120});
    expectSameAsPlainWalk(image, PlainWalk(file, 0), queries);
}

// Reads on one disk, then another, then back: the window holds positions
// in the file, whichever disk is selected.
TEST(D88Window, DisksSelectedInTurn) {
    std::vector<db::Disk> disks;
    for (unsigned d = 0; d < 3; ++d) {
        db::Disk disk;
        for (int t = 0; t < 8; ++t) {
            disk.tracks.push_back({t, {db::record(0, 0, 1, 2, pattern(5000, d * 100 + t)),
                                       db::record(0, 0, 2, 2, pattern(512, d * 100 + t + 50))}});
        }
        disks.push_back(disk);
    }
    const Bytes file = db::build(disks);
    const auto diskSize = static_cast<std::int64_t>(db::build(disks[0]).size());
    testkit::ScratchDir dir;
    dir.write("img", file);
    D88Image image;
    ASSERT_TRUE(image.open((dir / "img").c_str()));
    for (const std::int32_t d : {0, 2, 1, 0, 2}) {
        SCOPED_TRACE(d);
        ASSERT_TRUE(image.selectDisk(d));
        expectSameAsPlainWalk(image, PlainWalk(file, d * diskSize),
                              everyRecord(file, d * diskSize, {7, 0, 3}, {512, 6000}, {8}));
    }
}

// A window filled from one file never answers for the next file opened,
// nor for one opened again after it changed.
TEST(D88Window, OpenStartsAfresh) {
    auto image = [](unsigned serial) {
        db::Disk disk;
        disk.tracks.push_back({0, {db::record(0, 0, 1, 2, pattern(512, serial)),
                                   db::record(0, 0, 2, 2, pattern(512, serial + 1))}});
        return db::build(disk);
    };
    const Bytes a = image(1), b = image(2);
    testkit::ScratchDir dir;
    dir.write("a", a);
    dir.write("b", b);
    D88Image d88;
    Bytes got(512);
    auto firstSector = [&](const char* path) {
        std::fill(got.begin(), got.end(), kUntouched);
        EXPECT_TRUE(d88.open(path));
        EXPECT_TRUE(d88.selectDisk(0));
        EXPECT_EQ(d88.readSector(0, 0, 0, 1, 2, got.data(), 512), 512);
        return got;
    };
    EXPECT_EQ(testkit::describe(firstSector((dir / "a").c_str())), testkit::describe(pattern(512, 1)));
    EXPECT_EQ(testkit::describe(firstSector((dir / "b").c_str())), testkit::describe(pattern(512, 2)));
    dir.write("a", b);
    EXPECT_EQ(testkit::describe(firstSector((dir / "a").c_str())), testkit::describe(pattern(512, 2)));
    EXPECT_TRUE(d88.open(nullptr));
    EXPECT_EQ(d88.readSector(0, 0, 0, 2, 2, got.data(), 512), 0);
}

}  // namespace
