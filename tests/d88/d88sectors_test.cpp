// D88Image's sector operations: track lookup, the record walk, sector runs
// and ID lists, on small images built in the test.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "d88_fixtures.hpp"
#include "d88image.hpp"

namespace {

using namespace d88case;
namespace db = d88build;

// Fills every buffer before a read. Comparing the whole buffer afterwards shows both what was
// delivered and that no byte beyond it was written.
constexpr std::uint8_t kUntouched = 0xEE;

// An image file in a scratch directory, opened, disk 0 selected.
struct Opened {
    explicit Opened(const Bytes& bytes) {
        dir.write("img", bytes);
        EXPECT_TRUE(image.open((dir / "img").c_str()));
        EXPECT_TRUE(image.selectDisk(0));
    }
    // Declared before the image on purpose: members are destroyed in reverse order, so the image
    // goes before the directory that holds its file.
    testkit::ScratchDir dir;
    D88Image image;
};

// The size code stays 2 whatever the length, so a record may hold more or fewer bytes than its N
// promises. The serial picks the pattern and so tells which record was read.
db::Record rec(std::uint8_t c, std::uint8_t h, std::uint8_t r, unsigned serial, std::size_t length = 512) {
    return db::record(c, h, r, 2, pattern(length, serial));
}

// Each record carries its own sector count, and the walk tests below need records of one track
// that disagree about it.
db::Record withCount(db::Record record, std::uint16_t count) {
    record.sectorCount = count;
    return record;
}

// A disk of one track at index 0 holding the given records.
db::Disk oneTrack(std::vector<db::Record> records) {
    db::Disk disk;
    disk.tracks.push_back({0, std::move(records)});
    return disk;
}

TEST(D88Sectors, TrackLookup) {
    struct Case {
        const char* name;
        // Edits the disk description before it is built. A track table entry or disk size set here
        // replaces the value the layout would give.
        std::function<void(db::Disk&)> change;
        std::int32_t track;
        bool found;
    };
    // Track index 0 and 1 each hold one sector R1; track index 1 lies
    // second in the file.
    const std::vector<Case> cases = {
        {"track 1 as laid out", [](db::Disk&) {}, 1, true},
        {"track index 164", [](db::Disk&) {}, 164, false},
        {"track index -1", [](db::Disk&) {}, -1, false},
        {"track index INT32_MAX", [](db::Disk&) {}, INT32_MAX, false},
        {"entry 0: no such track", [](db::Disk& d) { d.trackTable[1] = 0; }, 1, false},
        {"entry -1: no such track", [](db::Disk& d) { d.trackTable[1] = 0xFFFFFFFFu; }, 1, false},
        {"entry -2^31: no such track", [](db::Disk& d) { d.trackTable[1] = 0x80000000u; }, 1, false},
        {"entry past the disk size", [](db::Disk& d) { d.diskSize = db::trackOffset(d, 1) - 1; }, 1, false},
        {"entry equal to the disk size passes", [](db::Disk& d) { d.diskSize = db::trackOffset(d, 1); }, 1, true},
        {"entry past the end of the file", [](db::Disk& d) {
             // The disk size is raised along with the entry: 0x10000 lies below 0x20000, so the
             // disk size check passes and only the end of the file can rule the track out.
             d.trackTable[1] = 0x10000;
             d.diskSize = 0x20000;
         }, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::Disk disk;
        disk.tracks.push_back({0, {rec(0, 0, 1, 1)}});
        // Differs from track 0 in both H and pattern, so a lookup that landed on the wrong track
        // would find no match or the wrong bytes.
        disk.tracks.push_back({1, {rec(0, 1, 1, 2)}});
        c.change(disk);
        Opened o(db::build(disk));
        Bytes buffer(512, kUntouched);
        EXPECT_EQ(o.image.readSector(c.track, 0, 1, 1, 2, buffer.data(), 512), c.found ? 512 : 0);
        // On a miss the buffer must be as it was, so a failed lookup may not write anything before
        // it returns 0.
        EXPECT_EQ(testkit::describe(buffer), testkit::describe(c.found ? pattern(512, 2) : Bytes(512, kUntouched)));
        // Has room for two IDs while the track holds one, so a result of 4 shows that the list
        // ended with the track and not at the limit.
        Bytes ids(8, kUntouched);
        EXPECT_EQ(o.image.readSectorIds(c.track, ids.data(), 8), c.found ? 4 : 0);
        // Track 0 is untouched by every change.
        EXPECT_EQ(o.image.readSector(0, 0, 0, 1, 2, buffer.data(), 512), 512);
    }
}

// A negative entry would lead back into the disk before this one, where a
// record lies: it is no track all the same.
TEST(D88Sectors, NegativeTrackEntryLeadsNowhere) {
    const db::Disk first = oneTrack({rec(0, 0, 1, 1)});
    // The second disk starts where the first one ends, so the first disk's length is the distance
    // a negative entry has to reach back.
    const auto firstSize = static_cast<std::int64_t>(db::build(first).size());
    db::Disk second = oneTrack({rec(0, 0, 1, 2)});
    // Track entries count from the start of their own disk. If the first disk is a 688-byte
    // header, a 16-byte record header and 512 data bytes, it takes 1216 bytes and the entry is 688
    // - 1216 = -528, stored as 0xFFFFFDF0.
    second.trackTable[1] = static_cast<std::uint32_t>(db::trackOffset(first, 0) - firstSize);
    testkit::ScratchDir dir;
    dir.write("img", db::build({first, second}));
    D88Image image;
    ASSERT_TRUE(image.open((dir / "img").c_str()));
    ASSERT_TRUE(image.selectDisk(1));
    Bytes buffer(512, kUntouched);
    // Asks for the very ID of the first disk's record. Had the entry been followed, the read would
    // return 512 and leave pattern 1 in the buffer.
    EXPECT_EQ(image.readSector(1, 0, 0, 1, 2, buffer.data(), 512), 0);
    EXPECT_EQ(image.readSectorIds(1, buffer.data(), 4), 0);
    EXPECT_EQ(testkit::describe(buffer), testkit::describe(Bytes(512, kUntouched)));
    // The selected disk's own track still works, and pattern 2 proves that the bytes come from the
    // second disk, as both records have the same ID.
    EXPECT_EQ(image.readSector(0, 0, 0, 1, 2, buffer.data(), 512), 512);
    EXPECT_EQ(testkit::describe(buffer), testkit::describe(pattern(512, 2)));
}

// The count is the one asked of the file; delivered() tells what came,
// less where the file ends inside the data (`cut` bytes short of it).
TEST(D88Sectors, ReadSectorLength) {
    struct Case {
        const char* name;
        std::size_t dataSize;
        std::int32_t length;
        // The smaller of the length asked and the record's data size, and 0 for a negative length.
        // It does not shrink when the file ends early.
        std::int32_t result;
        std::size_t cut = 0;
        std::int32_t delivered = -1;  // -1: the result
    };
    // With 100 bytes cut from 512, the file still holds 412. Asking for 512 returns 512 but
    // delivers 412; asking for 300 stays inside what is left, so both numbers are 300.
    const std::vector<Case> cases = {
        {"length below the data size reads its beginning", 512, 100, 100},
        {"length equal to the data size", 512, 512, 512},
        {"length above the data size reads the data size", 512, 1000, 512},
        {"a short sector gives its own size", 100, 512, 100},
        {"data size 0", 0, 512, 0},
        {"length 0", 512, 0, 0},
        {"negative length", 512, -5, 0},
        {"the file ends inside the data", 512, 512, 512, 100, 412},
        {"the file ends inside the data, past the length asked", 512, 300, 300, 100, 300},
        {"the file ends right after the record header", 512, 512, 512, 512, 0},
        {"the file ends inside data longer than the window", 40000, 40000, 40000, 1000, 39000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = pattern(c.dataSize, 7);
        Bytes file = db::build(oneTrack({db::record(0, 0, 1, 2, data)}));
        // The only track's only record lies last in the file, so cutting the end takes bytes from
        // its data. A cut of 512 leaves just the record header.
        file.resize(file.size() - c.cut);
        Opened o(file);
        Bytes buffer(40960, kUntouched);
        EXPECT_EQ(o.image.readSector(0, 0, 0, 1, 2, buffer.data(), c.length), c.result);
        // Zero is a real expectation, for a file that ends right after the record header, so only
        // a negative value can mean "same as the result".
        const std::int32_t delivered = c.delivered < 0 ? c.result : c.delivered;
        EXPECT_EQ(o.image.delivered(), delivered);
        Bytes want(buffer.size(), kUntouched);
        // Copies by the delivered count and not by the result, so the part the file could not
        // supply must still hold the fill byte; it is not zeroed.
        std::copy_n(data.begin(), delivered, want.begin());
        EXPECT_EQ(testkit::describe(buffer), testkit::describe(want));
    }
}

TEST(D88Sectors, ReadSectorWalk) {
    struct Case {
        const char* name;
        Bytes image;
        // Wider than the one-byte fields on disk, so that -1, 257 and 258 can be asked for. Cut to
        // a byte they would match 0xFF, 1 and 2, which the walk must not allow.
        std::int32_t c, h, r, n;
        std::int32_t result;
    };
    // Sector R5 of another track laid right after the track walked: a walk
    // that ran past its track would find it.
    auto thenR5 = [](std::vector<db::Record> records) {
        db::Disk disk = oneTrack(std::move(records));
        // Carries C 0 and H 0 although it stands at track index 1, so its ID is exactly the one
        // most cases look for; only the track's end keeps it out of reach.
        disk.tracks.push_back({1, {rec(0, 0, 5, 9)}});
        return db::build(disk);
    };
    // A track that lies last in the file, cut `cut` bytes short.
    auto cutShort = [](std::vector<db::Record> records, std::size_t cut) {
        Bytes b = db::build(oneTrack(std::move(records)));
        b.resize(b.size() - cut);
        return b;
    };
    db::Record runsPastTheEnd = rec(0, 0, 1, 1, 10);
    // The record claims 65535 bytes but has 10. Its successor would begin far behind the end of
    // the file, and the walk has to end there with no match.
    runsPastTheEnd.dataSize = 0xFFFF;

    // After a record that doesn't match, the walk goes on only while that record's own count is
    // above the number examined. Counts 3 then 1 end it at the second record, as 1 is below 2.
    // Count 0 ends it even before the match test. The count of 9 in the cut files leaves the end
    // of the file as the only stop.
    const std::vector<Case> cases = {
        {"found after other records", thenR5({rec(0, 0, 1, 1), rec(0, 0, 2, 2), rec(0, 0, 5, 5)}), 0, 0, 5, 2, 512},
        {"the data size decides where the next record begins",
         thenR5({db::record(0, 0, 1, 2, pattern(100, 1)), rec(0, 0, 5, 5)}), 0, 0, 5, 2, 512},
        {"a sector the track lacks", thenR5({rec(0, 0, 1, 1), rec(0, 0, 2, 2), rec(0, 0, 3, 3)}), 0, 0, 5, 2, 0},
        {"the match test comes before the count test",
         thenR5({withCount(rec(0, 0, 1, 1), 2), withCount(rec(0, 0, 5, 5), 2)}), 0, 0, 5, 2, 512},
        {"a count equal to the records examined ends the walk",
         thenR5({withCount(rec(0, 0, 1, 1), 2), withCount(rec(0, 0, 2, 2), 2), withCount(rec(0, 0, 5, 5), 2)}), 0,
         0, 5, 2, 0},
        {"a count below the records examined ends the walk",
         thenR5({withCount(rec(0, 0, 1, 1), 3), withCount(rec(0, 0, 2, 2), 1), withCount(rec(0, 0, 5, 5), 3)}), 0,
         0, 5, 2, 0},
        {"a matching record with sector count 0", thenR5({withCount(rec(0, 0, 5, 5), 0)}), 0, 0, 5, 2, 0},
        {"sector count 0 before the match", thenR5({withCount(rec(0, 0, 1, 1), 0), rec(0, 0, 5, 5)}), 0, 0, 5, 2, 0},
        {"the file ends after the last record header",
         cutShort({withCount(rec(0, 0, 1, 1), 9), withCount(rec(0, 0, 2, 2), 9)}, 0), 0, 0, 5, 2, 0},
        {"a record header cut short by the end of the file",
         cutShort({withCount(rec(0, 0, 1, 1), 9), withCount(rec(0, 0, 2, 2), 9), rec(0, 0, 5, 5, 0)}, 6), 0, 0, 5,
         2, 0},
        {"a data size that runs past the end of the file", cutShort({withCount(runsPastTheEnd, 9)}, 0), 0, 0, 5, 2,
         0},
        {"C -1 does not match a record C of 0xFF", thenR5({rec(0xFF, 0, 1, 1)}), -1, 0, 1, 2, 0},
        {"R 257 does not match a record R of 1", thenR5({rec(0, 0, 1, 1)}), 0, 0, 257, 2, 0},
        {"N 258 does not match a record N of 2", thenR5({rec(0, 0, 1, 1)}), 0, 0, 1, 258, 0},
        {"H and N are compared too", thenR5({rec(0, 1, 5, 1), db::record(0, 0, 5, 3, pattern(512, 2))}), 0, 0, 5,
         2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.image);
        Bytes buffer(512, kUntouched);
        EXPECT_EQ(o.image.readSector(0, c.c, c.h, c.r, c.n, buffer.data(), 512), c.result);
        // Every sector that should be found was built with serial 5, so this tells it from the
        // neighbours and from the next track's R5, which has serial 9.
        if (c.result == 512) {
            EXPECT_EQ(testkit::describe(buffer), testkit::describe(pattern(512, 5)));
        }
    }
}

// Logical sector L of the game disk holds pattern(512, 100 + L).
db::GameDisk patternedGame(int cylinders) {
    db::GameDisk game(cylinders);
    // Neighbouring sectors get different patterns, so a run that repeats, skips or swaps a sector
    // is seen in the bytes and not only in the count.
    for (std::uint32_t s = 0; s < game.sectorCount(); ++s) game.put(s, pattern(512, 100 + s));
    return game;
}

TEST(D88Sectors, ReadSectorsRuns) {
    const db::GameDisk game = patternedGame(2);
    // The records stand in the file in another order than their numbers, so a run has to look each
    // R up by its ID and cannot just read on.
    const Bytes interleaved = db::build(game.disk(db::interleaved(9, 2)));
    db::Disk holed = game.disk();
    // The sector numbers of the remaining records are unchanged, so a run from R1 delivers R1 and
    // R2 and then finds no R3: 1024 bytes.
    holed.tracks[0].records.erase(holed.tracks[0].records.begin() + 2);  // R3 of track 0
    db::Disk shortR3 = game.disk();
    // R3 keeps its ID and size code but holds 100 bytes. The run ends there with a result of 1024,
    // while delivered() says 1124, since the partial bytes did reach the buffer.
    shortR3.tracks[0].records[2].data.resize(100);
    // Track index 3, the disk's last, laid last: the file ends 100 bytes
    // into the data of its last record (R9).
    Bytes cutR9 = db::build(game.disk());
    cutR9.resize(cutR9.size() - 412);

    struct Case {
        const char* name;
        Bytes image;
        // When false, setSectorRange is not called and the image keeps its initial range. A run
        // from R9 then looks for R10 on the same side, finds none and ends after 512 bytes.
        bool rangeOneToNine;
        std::int32_t track, c, h, r, n, length;
        std::int32_t result;
        Bytes want;  // the buffer's first bytes afterwards; the rest untouched
        std::int32_t delivered = -1;  // delivered() afterwards; -1: want's size
    };
    // The result and the delivered bytes part in both directions. A short record gives 1024
    // against 1124, as it isn't counted. A file that ends inside R9 gives 1536 against 2 * 512 +
    // 100 = 1124, as R9 counts in full. With length 600 the last portion is 88 bytes, within the
    // 100 left, so both are 600.
    const std::vector<Case> cases = {
        {"the directory: R9 of side 0, then R1 to R9 of side 1", interleaved, true, 0, 0, 0, 9, 2, 5120, 5120,
         game.sectors(8, 10)},
        {"R9 of side 1 goes on at the next cylinder's side 0", interleaved, true, 1, 0, 1, 9, 2, 1024, 1024,
         game.sectors(17, 2)},
        {"whole disk from the first sector", interleaved, true, 0, 0, 0, 1, 2, 36 * 512, 36 * 512,
         game.sectors(0, 36)},
        {"the run stops past the last track of the disk", interleaved, true, 3, 1, 1, 8, 2, 2048, 1024,
         game.sectors(34, 2)},
        {"with the range 1 to 16 the side is left after R16 only", interleaved, false, 0, 0, 0, 9, 2, 1024, 512,
         game.sectors(8, 1)},
        {"a short last portion reads the beginning of its sector", interleaved, true, 0, 0, 0, 1, 2, 1000, 1000,
         slice(game.sectors(0, 2), 0, 1000)},
        {"length 0", interleaved, true, 0, 0, 0, 1, 2, 0, 0, {}},
        {"negative length", interleaved, true, 0, 0, 0, 1, 2, -512, 0, {}},
        {"a missing sector after two whole sectors", db::build(holed), true, 0, 0, 0, 1, 2, 2560, 1024,
         game.sectors(0, 2)},
        {"a short sector is not counted, but its bytes are there", db::build(shortR3), true, 0, 0, 0, 1, 2, 2560,
         1024, concat({game.sectors(0, 2), slice(game.sectors(2, 1), 0, 100)})},
        {"first sector missing", interleaved, true, 0, 0, 0, 10, 2, 512, 0, {}},
        {"the file ends inside the last sector's data", cutR9, true, 3, 1, 1, 7, 2, 1536, 1536,
         concat({game.sectors(33, 2), slice(game.sectors(35, 1), 0, 100)})},
        {"the file ends there, the run goes on past the disk", cutR9, true, 3, 1, 1, 8, 2, 1536, 1024,
         concat({game.sectors(34, 1), slice(game.sectors(35, 1), 0, 100)})},
        {"a short last portion inside what the file still holds", cutR9, true, 3, 1, 1, 8, 2, 600, 600,
         concat({game.sectors(34, 1), slice(game.sectors(35, 1), 0, 88)})},
        {"N -1 reads nothing", interleaved, true, 0, 0, 0, 1, -1, 512, 0, {}},
        {"N 256 reads nothing", interleaved, true, 0, 0, 0, 1, 256, 512, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.image);
        // Has to come before the read, as the range decides after which R the run changes sides
        // and with which R it starts there.
        if (c.rangeOneToNine) o.image.setSectorRange(1, 9);
        // Four sectors larger than the longest run, 36 * 512, so bytes written past the end of the
        // disk's data would show.
        Bytes buffer(40 * 512, kUntouched);
        EXPECT_EQ(o.image.readSectors(c.track, c.c, c.h, c.r, c.n, buffer.data(), c.length), c.result);
        // Covers all portions of the run together, not just the last sector read, so it is
        // compared with the full size of the wanted bytes.
        EXPECT_EQ(o.image.delivered(), c.delivered < 0 ? static_cast<std::int32_t>(c.want.size()) : c.delivered);
        Bytes want(buffer.size(), kUntouched);
        std::copy(c.want.begin(), c.want.end(), want.begin());
        EXPECT_EQ(testkit::describe(buffer), testkit::describe(want));
    }
}

// Leaving a side is tested by equality: a run from R10 with the range 1 to
// 9 stays on its side until a sector is missing.
TEST(D88Sectors, ReadSectorsAboveTheLastSectorNumber) {
    std::vector<db::Record> side0;
    for (std::uint8_t r = 1; r <= 12; ++r) side0.push_back(rec(0, 0, r, r));
    db::Disk disk = oneTrack(side0);
    // Side 1 is there to be entered: if the run left side 0 on any R above 9, it would go on with
    // these two sectors and return more than three.
    disk.tracks.push_back({1, {rec(0, 1, 1, 21), rec(0, 1, 2, 22)}});
    Opened o(db::build(disk));
    o.image.setSectorRange(1, 9);
    Bytes buffer(5 * 512, kUntouched);
    // R10, R11 and R12 are read and R13 is missing, which ends the run at 1536 of the 2560 bytes
    // asked for.
    EXPECT_EQ(o.image.readSectors(0, 0, 0, 10, 2, buffer.data(), 5 * 512), 3 * 512);
    EXPECT_EQ(testkit::describe(slice(buffer, 0, 1536)),
              testkit::describe(concat({pattern(512, 10), pattern(512, 11), pattern(512, 12)})));
}

// Size codes past 23 make a sector longer than any length: the portion is
// the whole length, with no overflow on the way.
TEST(D88Sectors, ReadSectorsLargeSizeCodes) {
    // A sector has 128 << N bytes. N 23 gives 2^30, which fits a signed 32-bit number, and N 24
    // gives 2^31, which does not. Codes 63 and 255 also go past the width of a 64-bit shift
    // result.
    for (const std::uint8_t n : {std::uint8_t{24}, std::uint8_t{30}, std::uint8_t{63}, std::uint8_t{255}}) {
        SCOPED_TRACE(int(n));
        Opened o(db::build(oneTrack({db::record(0, 0, 1, n, pattern(100, 4))})));
        Bytes buffer(200, kUntouched);
        EXPECT_EQ(o.image.readSectors(0, 0, 0, 1, n, buffer.data(), 60), 60);
        EXPECT_EQ(o.image.readSectors(0, 0, 0, 1, n, buffer.data(), 100), 100);
        // The portion is all 200 bytes, but the record supplies 100. A short sector is not
        // counted, so the result is 0 even though its bytes are in the buffer.
        EXPECT_EQ(o.image.readSectors(0, 0, 0, 1, n, buffer.data(), 200), 0);  // one sector of 100 bytes
        EXPECT_EQ(testkit::describe(slice(buffer, 0, 100)), testkit::describe(pattern(100, 4)));
    }
    // Size code 0: 128-byte sectors stepping through R.
    Opened o(db::build(oneTrack({db::record(0, 0, 1, 0, pattern(128, 1)), db::record(0, 0, 2, 0, pattern(128, 2))})));
    Bytes buffer(256, kUntouched);
    EXPECT_EQ(o.image.readSectors(0, 0, 0, 1, 0, buffer.data(), 256), 256);
    EXPECT_EQ(testkit::describe(buffer), testkit::describe(concat({pattern(128, 1), pattern(128, 2)})));
}

TEST(D88Sectors, ReadSectorIds) {
    std::vector<db::Record> nine;
    // Laid down in interleaved order, because the list must give the IDs as they stand in the file
    // and not sorted by R.
    for (int r : db::interleaved(9, 2)) nine.push_back(rec(3, 1, static_cast<std::uint8_t>(r), 0));
    // Builds the expected list: four bytes for each record, in the order C, H, R, N.
    auto ids = [](const std::vector<db::Record>& records, std::size_t count) {
        Bytes b;
        for (std::size_t i = 0; i < count; ++i) b.insert(b.end(), {records[i].c, records[i].h, records[i].r, records[i].n});
        return b;
    };
    std::vector<db::Record> countZero = nine;
    for (auto& r : countZero) r.sectorCount = 0;
    std::vector<db::Record> countTwo = nine;
    for (auto& r : countTwo) r.sectorCount = 2;
    // Three records that each claim nine, so the count never ends the list and the walk runs on
    // into what follows them.
    std::vector<db::Record> claimsNine(nine.begin(), nine.begin() + 3);
    for (auto& r : claimsNine) r.sectorCount = 9;
    Bytes cut = db::build(oneTrack(claimsNine));
    // The four ID bytes are complete, yet the record must not be listed, because its header is
    // not. Added after the build, these bytes really are the end of the file.
    cut.insert(cut.end(), {3, 1, 7, 2, 9, 0});  // a header cut short

    struct Case {
        const char* name;
        Bytes image;
        // Counted in bytes, not entries: 16 allows four IDs, and 6 allows one, as a second would
        // need 8.
        std::int32_t limit;
        Bytes want;
    };
    // A second track after the first: a listing that ran past its track
    // would list its record too.
    auto withNext = [](std::vector<db::Record> records) {
        db::Disk disk = oneTrack(std::move(records));
        // Its ID appears nowhere on the first track, so it would stand out in a list that went too
        // far.
        disk.tracks.push_back({1, {rec(9, 9, 9, 9)}});
        return db::build(disk);
    };
    // With count 0 in every record nothing marks the end of the track, so the case that runs to
    // the end of the file uses an image without a second track. Unlike the sector walk, the list
    // does not stop at a count of 0.
    const std::vector<Case> cases = {
        {"limit 36 on nine records", withNext(nine), 36, ids(nine, 9)},
        {"a larger limit: the count ends the list", withNext(nine), 400, ids(nine, 9)},
        {"limit 16 lists the first four", withNext(nine), 16, ids(nine, 4)},
        {"the count of the record read ends the list", withNext(countTwo), 36, ids(nine, 2)},
        {"count 0 everywhere: only the limit ends the list", withNext(countZero), 20, ids(nine, 5)},
        {"count 0 everywhere: or the end of the file", db::build(oneTrack(countZero)), 400, ids(nine, 9)},
        {"a header cut short is not listed", cut, 36, ids(nine, 3)},
        {"limit 6 writes whole entries only", withNext(nine), 6, ids(nine, 1)},
        {"limit 0", withNext(nine), 0, {}},
        {"negative limit", withNext(nine), -4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.image);
        // As large as the highest limit used, 400, so even a list that ignored the count and
        // filled its limit would stay inside the buffer and be reported as a mismatch.
        Bytes buffer(400, kUntouched);
        // The result is the number of bytes written, four for each ID, and it is 0 for a limit of
        // zero or below.
        EXPECT_EQ(o.image.readSectorIds(0, buffer.data(), c.limit), static_cast<std::int32_t>(c.want.size()));
        Bytes want(buffer.size(), kUntouched);
        std::copy(c.want.begin(), c.want.end(), want.begin());
        EXPECT_EQ(testkit::describe(buffer), testkit::describe(want));
    }
}

}  // namespace
