// The directory walk as facts: what listImage hands its visitor for built
// images (each verdict, the checks' order, several disks, names holding
// zero and 0xFF bytes), and d88extract's report and warnings, which must be
// exactly the lines the listing gives when formatted here by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "d88_fixtures.hpp"
#include "d88extract.hpp"
#include "d88listing.hpp"

namespace {

using namespace d88case;
namespace db = d88build;
using d88extract::ListedEntry;
using d88extract::Verdict;

// One listed entry as the test states it; the name as all 13 bytes of the
// listing's array.
struct Listed {
    std::int32_t disk, slot;
    std::string name;
    std::int32_t first, last, track, r, size;
    Verdict verdict;
};

// Takes the whole array by its size, so bytes behind an embedded zero are compared too; a plain
// C-string conversion would stop at that zero and miss them.
std::string nameBytes(const ListedEntry& e) { return std::string(e.name, sizeof e.name); }

// A name of 13 bytes: the text given, then zeros.
std::string padded(const std::string& text) { return text + std::string(13 - text.size(), '\0'); }

// Copies each entry as it is visited. The name is an array inside the entry, so the copies stay
// valid after the walk and the open image are gone.
class Collect final : public d88extract::EntryVisitor {
public:
    void entry(const ListedEntry& listed) override { entries.push_back(listed); }
    std::vector<ListedEntry> entries;
};

// Runs one walk over an image given as bytes. The open is checked with EXPECT because ASSERT needs
// a function returning void; after a failed open the walk still runs.
std::vector<ListedEntry> listingOf(const Bytes& image) {
    testkit::ScratchDir dir;
    dir.write("game.d88", image);
    D88Image d88;
    EXPECT_TRUE(d88.open((dir / "game.d88").c_str()));
    // Static, so the buffer stays off the stack. Calls share it and nothing clears it in between,
    // which is harmless to callers because they get copied entries and no pointer into it.
    static std::uint8_t directory[d88extract::kDirectorySize];
    Collect collect;
    d88extract::listImage(d88, directory, collect);
    return collect.entries;
}

// Gives verdicts as text, so that a failed comparison prints a word and not a number. There is no
// default branch, which lets a compiler warn when a new verdict has no case.
const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::written: return "written";
    case Verdict::sizeZero: return "sizeZero";
    case Verdict::notFound: return "notFound";
    case Verdict::unsafeName: return "unsafeName";
    }
    return "?";
}

void expectListing(const std::vector<ListedEntry>& got, const std::vector<Listed>& want) {
    // Stops this helper on a length mismatch, since the loop below indexes both lists by the same
    // i. The calling test goes on with its next case.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const ListedEntry& g = got[i];
        const Listed& w = want[i];
        EXPECT_EQ(g.disk, w.disk);
        EXPECT_EQ(g.slot, w.slot);
        EXPECT_EQ(nameBytes(g), w.name);
        EXPECT_EQ(g.firstSector, w.first);
        EXPECT_EQ(g.lastSector, w.last);
        EXPECT_EQ(g.track, w.track);
        EXPECT_EQ(g.r, w.r);
        EXPECT_EQ(g.size, w.size);
        EXPECT_STREQ(verdictName(g.verdict), verdictName(w.verdict));
    }
}

db::GameDisk filled(unsigned serial) {
    db::GameDisk game;
    // Starts at 18 because the directory ends at logical sector 17. No sector number reaches 2000,
    // so disks with different serials never share a pattern seed: serial 1 ends at 3439 and serial
    // 2 begins at 4018.
    for (std::uint32_t s = 18; s < game.sectorCount(); ++s) game.put(s, pattern(512, serial * 2000 + s));
    return game;
}

// Every verdict on one disk, and the order of the checks: the size before
// the sector, the sector before the name.
Bytes everyVerdict() {
    db::GameDisk game = filled(1);
    game.setEntry(0, db::directoryEntry("ZERO", "BIN", 20, 20));  // entry 0 is never listed
    // Writes back the data the sectors already hold, so only the directory entry is new. First
    // sector 38 is track 38 / 9 = 4, R 38 % 9 + 1 = 3, and the size is (39 - 38 + 1) * 512 = 1024.
    game.addFile(1, "MUSIC", "DAT", 38, game.sectors(38, 2));
    // The last sector is one below the first, which gives exactly size 0: (39 - 40 + 1) * 512. The
    // next entry gives a negative size, -39 * 512.
    game.setEntry(2, db::directoryEntry("EMPTY", "BIN", 40, 39));
    game.setEntry(3, db::directoryEntry("BACK", "BIN", 50, 10));
    game.setEntry(4, db::directoryEntry("FAR", "BIN", 1500, 1500));      // track 166: past the table
    game.setEntry(5, db::directoryEntry("GONE", "BIN", 100, 101));       // track 11, left out below
    game.setEntry(6, db::directoryEntry("SHORT", "BIN", 120, 120));      // track 13 R 4 holds 511 bytes
    // A space as the last argument yields a name without a dot, so this one comes out as exactly
    // two dots. Sector 30 exists on the disk, which leaves the name as the only reason to refuse
    // it.
    game.setEntry(7, db::directoryEntry("..", "", 30, 30, ' '));
    game.setEntry(8, db::directoryEntry("A/B", "", 30, 30, ' '));
    game.setEntry(9, db::directoryEntry("..", "", 100, 100, ' '));       // unsafe and not found: not found
    game.setEntry(10, db::directoryEntry("A/B", "", 100, 90, ' '));      // all three: size first
    // This entry and the next are missing from the expected list: a name beginning with '@' or
    // with a zero byte is passed over without any verdict, though sector 20 is there.
    game.setEntry(11, db::directoryEntry("@GONE", "BIN", 20, 20));
    game.setEntry(12, db::directoryEntry(std::string("\0X", 2), "BIN", 20, 20));
    // Slot 319 lies far behind the last slot used before it, so the walk has to pass a long
    // stretch of unused entries and not end at the first one.
    game.addFile(319, "LAST", "BIN", 1439, game.sectors(1439, 1));
    // Entries and sectors have to be set before this step, since the tracks edited below belong to
    // a separate disk value made from the game disk.
    db::Disk disk = game.disk();
    // Track 11 goes; track 13 then stands at position 12, its R 4 fourth.
    disk.tracks.erase(disk.tracks.begin() + 11);
    // Only the record's data shrinks; the directory entry still asks for a sector of 512 bytes.
    // One byte too few is enough for the verdict notFound.
    disk.tracks[12].records[3].data.resize(511);
    return db::build(disk);
}

// The expected numbers follow from the first and last logical sector with nine sectors to a track:
// track = first / 9, R = first % 9 + 1, size = (last - first + 1) * 512.
TEST(D88Listing, EntriesAndVerdicts) {
    struct Case {
        const char* name;
        Bytes image;
        std::vector<Listed> want;
    };
    db::GameDisk a = filled(2);
    // The 600 bytes need two sectors, 20 and 21, so the listed size is 1024. The directory knows
    // whole sectors only, and the 100 bytes of THREE.DAT are likewise listed as 512.
    a.addFile(1, "ONE", "BIN", 20, pattern(600, 1));
    a.addFile(2, "TWO", "", 30, pattern(512, 2));
    db::GameDisk b = filled(3);
    b.name = db::bytes("DISK B");
    b.addFile(1, "THREE", "DAT", 40, pattern(100, 3));
    b.setEntry(2, db::directoryEntry("TWO", "", 31, 30, ' '));
    db::GameDisk odd = filled(4);
    // The length is given explicitly because a string made from the bare literal would end at the
    // zero byte.
    odd.setEntry(1, db::directoryEntry(std::string("A\0B", 3), "BIN", 20, 20));
    odd.setEntry(2, db::directoryEntry("NAME", std::string("\0X", 2), 20, 20));
    odd.setEntry(3, db::directoryEntry(std::string(8, '\xFF'), std::string(3, '\xFF'), 20, 21, 0xFF));
    // The largest sector number a 16-bit field can hold: 65535 / 9 = 7281 and 65535 % 9 + 1 = 7.
    // No such track exists, hence notFound.
    odd.setEntry(4, db::directoryEntry("FF", "", 0xFFFF, 0xFFFF, ' '));
    // Is expected as written although 65536 sectors are far more than the disk has: the verdict
    // looks at the first sector only. The size, 33554432, still fits 32 bits.
    odd.setEntry(5, db::directoryEntry("WHOLE", "", 0, 0xFFFF, ' '));
    odd.setEntry(6, db::directoryEntry("BACKALL", "", 0xFFFF, 0, ' '));
    // A zero byte as the last argument keeps the dot even with an empty extension, so the name is
    // "BLANK."; only a space drops it.
    odd.setEntry(7, db::directoryEntry("BLANK", "", 20, 20, 0x00));
    db::Disk noTracks;
    // The image file ends inside the last sector's data: its record is there,
    // so the file is written (the rest zero).
    db::GameDisk tail = filled(5);
    tail.addFile(1, "TAIL", "", 1439, tail.sectors(1439, 1));
    const Bytes tailImage = db::build(tail.disk());
    // Slots missing from a list are part of the expectation, since the lengths are compared as
    // well. The 687 bytes of the last case are one short of a disk header: 32 bytes and a table of
    // 164 four-byte track entries make 688.
    const std::vector<Case> cases = {
        {"every verdict, the checks in d88extract's order", everyVerdict(),
         {{0, 1, padded("MUSIC.DAT"), 38, 39, 4, 3, 1024, Verdict::written},
          {0, 2, padded("EMPTY.BIN"), 40, 39, 4, 5, 0, Verdict::sizeZero},
          {0, 3, padded("BACK.BIN"), 50, 10, 5, 6, -39 * 512, Verdict::sizeZero},
          {0, 4, padded("FAR.BIN"), 1500, 1500, 166, 7, 512, Verdict::notFound},
          {0, 5, padded("GONE.BIN"), 100, 101, 11, 2, 1024, Verdict::notFound},
          {0, 6, padded("SHORT.BIN"), 120, 120, 13, 4, 512, Verdict::notFound},
          {0, 7, padded(".."), 30, 30, 3, 4, 512, Verdict::unsafeName},
          {0, 8, padded("A/B"), 30, 30, 3, 4, 512, Verdict::unsafeName},
          {0, 9, padded(".."), 100, 100, 11, 2, 512, Verdict::notFound},
          {0, 10, padded("A/B"), 100, 90, 11, 2, -9 * 512, Verdict::sizeZero},
          {0, 319, padded("LAST.BIN"), 1439, 1439, 159, 9, 512, Verdict::written}}},
        {"two disks, each entry with its disk's index", db::build({a.disk(), b.disk(db::interleaved(9, 2))}),
         {{0, 1, padded("ONE.BIN"), 20, 21, 2, 3, 1024, Verdict::written},
          {0, 2, padded("TWO"), 30, 30, 3, 4, 512, Verdict::written},
          {1, 1, padded("THREE.DAT"), 40, 40, 4, 5, 512, Verdict::written},
          {1, 2, padded("TWO"), 31, 30, 3, 5, 0, Verdict::sizeZero}}},
        {"zero and 0xFF bytes in names and fields", db::build(odd.disk()),
         {{0, 1, std::string("A\0B.BIN\0\0\0\0\0\0", 13), 20, 20, 2, 3, 512, Verdict::written},
          {0, 2, std::string("NAME.\0X\0\0\0\0\0\0", 13), 20, 20, 2, 3, 512, Verdict::written},
          {0, 3, std::string(8, '\xFF') + "." + std::string(3, '\xFF') + '\0', 20, 21, 2, 3, 1024,
           Verdict::written},
          {0, 4, padded("FF"), 65535, 65535, 7281, 7, 512, Verdict::notFound},
          {0, 5, padded("WHOLE"), 0, 65535, 0, 1, 65536 * 512, Verdict::written},
          {0, 6, padded("BACKALL"), 65535, 0, 7281, 7, -65534 * 512, Verdict::sizeZero},
          {0, 7, padded("BLANK."), 20, 20, 2, 3, 512, Verdict::written}}},
        {"a disk cut short inside a listed sector's data", head(tailImage, tailImage.size() - 100),
         {{0, 1, padded("TAIL"), 1439, 1439, 159, 9, 512, Verdict::written}}},
        {"a disk with no tracks lists nothing", db::build(noTracks), {}},
        {"a file too short for a disk header lists nothing", Bytes(687, 0x41), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectListing(listingOf(c.image), c.want);
    }
}

// The report line and warning as a reader of d88extract(1) would write them
// for a listed entry.
std::string reportLine(const ListedEntry& e) {
    char line[80];
    // The casts print a negative size as its 32-bit two's complement: -39 * 512 appears as
    // ffffb200, so the width of 4 is a minimum. The name ends at its first zero byte here, unlike
    // in nameBytes.
    std::snprintf(line, sizeof line, "%-12s  TRACK:%02x SECTOR:%02x SIZE:%04x\n", e.name,
                  static_cast<unsigned>(e.track), static_cast<unsigned>(e.r), static_cast<unsigned>(e.size));
    return line;
}

// A written entry adds nothing to the expected warnings, so the error text holds one line for each
// refused entry, in listing order.
std::string warningLine(const ListedEntry& e) {
    switch (e.verdict) {
    case Verdict::written: return "";
    case Verdict::sizeZero: return std::string("warning: ") + e.name + " not written: size 0 or below\n";
    case Verdict::notFound: return std::string("warning: ") + e.name + " not written: first sector not found\n";
    case Verdict::unsafeName: return std::string("warning: ") + e.name + " not written: unsafe name\n";
    }
    return "?";
}

TEST(D88Listing, D88ExtractReportsWhatItLists) {
    db::GameDisk second = filled(6);
    second.addFile(1, "ONE", "BIN", 20, pattern(1024, 7));  // the name again, on the second disk
    second.setEntry(2, db::directoryEntry("NONE", "", 500, 499, ' '));
    // Sector 9000 would be on track 1000, which no disk has, while the size of 512 passes the
    // first check. This puts a notFound warning on the second disk too.
    second.setEntry(3, db::directoryEntry("LOST", "", 9000, 9000, ' '));
    db::GameDisk first = filled(7);
    first.addFile(1, "ONE", "BIN", 30, pattern(512, 8));
    const std::vector<Bytes> images = {
        everyVerdict(),
        db::build({first.disk(), second.disk(db::interleaved(9, 2))}),
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        // The expectation comes from listImage itself, so this test proves only that the two
        // agree; whether the listing is right is settled by EntriesAndVerdicts.
        const std::vector<ListedEntry> listed = listingOf(images[i]);
        std::string out;
        std::string err;
        std::vector<std::string> written;
        for (const ListedEntry& e : listed) {
            out += reportLine(e);
            err += warningLine(e);
            if (e.verdict == Verdict::written) written.push_back(e.name);
        }

        testkit::ScratchDir dir;
        dir.write("game.d88", images[i]);
        // The output files are looked for in the scratch directory, so the program has to run with
        // it as the current directory. The old path is kept for the way back.
        const auto here = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const d88extract::Outcome outcome = d88extract::extractImage("game.d88");
        std::fflush(stdout);
        const std::string gotOut = testing::internal::GetCapturedStdout();
        const std::string gotErr = testing::internal::GetCapturedStderr();
        // Goes back before the checks and before the scratch directory is destroyed, so later
        // tests don't start in a directory that is gone.
        std::filesystem::current_path(here);

        EXPECT_EQ(outcome, d88extract::Outcome::done);
        EXPECT_EQ(gotOut, out);
        EXPECT_EQ(gotErr, err);
        for (const std::string& name : written) EXPECT_TRUE(dir.exists(name)) << name;
        // Nothing but the image and the written files.
        std::size_t others = 0;
        // A refused entry must leave no file behind, whatever its verdict. ONE.BIN is in the list
        // twice for the second image, which does no harm to a search by name.
        for (const auto& f : dir.files()) {
            if (f.first != "game.d88" && std::find(written.begin(), written.end(), f.first) == written.end()) {
                ++others;
            }
        }
        EXPECT_EQ(others, 0u);
    }
}

}  // namespace
