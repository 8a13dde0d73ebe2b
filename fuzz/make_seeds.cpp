// Writes seed corpora for every fuzz target: make_seeds DIR writes
// DIR/<target>/<seed> files, small inputs shaped like the real data. The D88
// images come from the same builder as the tests' fixtures.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "archivebuild.hpp"
#include "d88build.hpp"
#include "inputs.hpp"
#include "msxrip_seeds.hpp"
#include "slowimage.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    if (!inputs::writeFile((dir / name).string(), bytes)) throw std::runtime_error("can't write " + (dir / name).string());
}

Bytes block(const std::string& head, std::uint8_t fill) {
    Bytes b(512, fill);
    for (std::size_t i = 0; i < head.size(); ++i) b[i] = static_cast<std::uint8_t>(head[i]);
    return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Cutter seeds: a prefix length byte, the prefix, the data.
Bytes cutterSeed(const std::string& prefix, const Bytes& data) {
    Bytes s{static_cast<std::uint8_t>(prefix.size())};
    s.insert(s.end(), prefix.begin(), prefix.end());
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

void cutterSeeds(const fs::path& dir) {
    const std::string m0c("\x0c\x00", 2), mfe("\xfe\x00", 2);
    put(dir, "tune", cutterSeed("p", join({block("BGM\x01\xa2\x01", 1), block("", 2), block("ons", 3), block("bgm", 4)})));
    put(dir, "tune-partial", cutterSeed("", join({block("ONS", 5), Bytes{'B', 'G', 'M', 0, 9}})));
    put(dir, "mark", cutterSeed("m", join({block(m0c, 6), block("AB", 7), block(mfe, 8)})));
    put(dir, "mark-partial", cutterSeed("x", join({block(mfe, 9), Bytes{0xfe, 0x00, 1}})));
}

// Packed streams: the worked examples of the format, and a few cut short.
void decoderSeeds(const fs::path& dir) {
    const std::vector<Bytes> streams = {
        {0x41, 0x41, 0x05, 0x42}, {0x07, 0x07, 0x02, 0x08}, {0x01, 0x02, 0x02, 0x03, 0x04, 0x05},
        {0x02, 0x02, 0x03, 0x02, 0x02, 0x02, 0x09}, {0x10, 0x20, 0x30}, {0x55},
        {0x00, 0x00, 0xFF, 0x00, 0x00, 0x2D, 0x09}, {0x00, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x01, 0x01},
        {0x0A, 0x0D, 0x0A, 0x0A, 0x03, 0x00}, {0x33, 0x33}, {0x33, 0x33, 0x07},
    };
    int n = 0;
    for (const auto& s : streams) put(dir, "stream" + std::to_string(n++), s);
}

void dividerSeeds(const fs::path& dir) {
    std::vector<Bytes> sections(16);
    for (std::size_t k = 0; k < 16; ++k) sections[k] = Bytes(k * 3, static_cast<std::uint8_t>(k));
    sections[14] = {0x41, 0x41, 0x05, 0x42, 0x00, 0x00, 0x09, 0x43};
    put(dir, "archive", archivebuild::layArchive(sections));
    put(dir, "short", Bytes{0x00, 0x55, 0x00});
    Bytes below = archivebuild::layArchive(sections);
    below[5 * 3 + 1] = 0xFF;  // section 2 ends below its start, section 3 starts past the end
    put(dir, "below", below);
}

// D88 images: small game disks (a directory and a few files), two disks
// back to back, and containers with odd fields.
namespace db = d88build;

db::GameDisk smallGame(std::uint8_t fill) {
    db::GameDisk game(2);
    for (std::uint32_t s = 18; s < game.sectorCount(); ++s) game.put(s, Bytes(512, static_cast<std::uint8_t>(fill + s)));
    game.addFile(1, "MUSIC", "DAT", 18, Bytes(1000, fill));
    game.setEntry(2, db::directoryEntry("TONE", "", 21, 22, ' '));
    game.setEntry(3, db::directoryEntry("PAST", "END", 34, 40));   // runs off the disk
    game.setEntry(4, db::directoryEntry("ZERO", "BIN", 30, 29));   // size 0
    game.setEntry(5, db::directoryEntry("NEG", "BIN", 30, 0));     // size below 0
    game.setEntry(6, db::directoryEntry("..", "", 20, 20, ' '));   // unsafe names
    game.setEntry(7, db::directoryEntry("A/B", "C", 20, 20));
    game.setEntry(8, db::directoryEntry(std::string("Z\0\0", 3), "X", 20, 20));
    game.setEntry(9, db::directoryEntry("@GONE", "BIN", 20, 20));
    game.setEntry(10, db::directoryEntry("ALL", "DAT", 0, 65535));  // the largest a directory states
    return game;
}

// 10,880 bytes whose directory claims 319 files of 65,535 sectors (32 MiB
// each) and whose second disk header steps the chain back to the first
// disk: 64 disks indexed, every other one the first.
Bytes claimsAndLoops() {
    db::GameDisk game(1);
    for (std::uint32_t s = 0; s < game.sectorCount(); ++s) {
        if (s < db::kDirectoryFirstSector || s > db::kDirectoryFirstSector + 9) game.put(s, Bytes(512, 0x33));
    }
    for (int j = 1; j < db::kDirectoryEntries; ++j) {
        char name[9];
        std::snprintf(name, sizeof name, "F%03d", j);
        game.setEntry(j, db::directoryEntry(name, "BIN", 0, 65534));
    }
    const Bytes first = db::build(game.disk());
    db::Disk back;
    back.diskSize = static_cast<std::uint32_t>(-static_cast<std::int64_t>(first.size()));
    return db::build({game.disk(), back});
}

std::vector<std::pair<std::string, Bytes>> d88Images() {
    std::vector<std::pair<std::string, Bytes>> images;
    const db::GameDisk a = smallGame(0x10);
    images.emplace_back("game", db::build(a.disk()));
    images.emplace_back("game-interleaved", db::build(a.disk(db::interleaved(9, 2))));
    db::GameDisk b = smallGame(0x80);
    b.setEntry(1, db::directoryEntry("MUSIC", "DAT", 23, 23));  // the same name on the second disk
    images.emplace_back("two-disks", db::build({db::GameDisk(1).disk(), b.disk()}));
    db::GameDisk self = smallGame(0x20);
    self.setEntry(11, db::directoryEntry("image", "d88", 20, 20));  // the name fuzz_d88extract gives the image
    self.setEntry(12, db::directoryEntry("AFTER", "BIN", 21, 21));
    images.emplace_back("names-itself", db::build(self.disk()));

    db::Disk odd = a.disk();
    odd.tracks[1].records.erase(odd.tracks[1].records.begin() + 3);  // a short directory
    odd.tracks[2].records[0].sectorCount = 0;
    odd.tracks[2].records[1].dataSize = 100;
    odd.tracks[2].records[2].n = 3;
    odd.tracks[3].records[4].sectorCount = 2;
    odd.trackTable[5] = 0xFFFFFFF0;  // negative
    odd.trackTable[6] = 0x7FFFFFFF;  // past the disk size
    images.emplace_back("odd-records", db::build(odd));

    db::Disk sizeZero = db::GameDisk(1).disk();
    sizeZero.diskSize = 0;  // the same header 64 times
    images.emplace_back("disk-size-zero", db::build(sizeZero));

    db::Disk mixed;
    mixed.name = db::bytes("SIXTEEN-BYTES-NA");
    mixed.tracks.push_back({0, {db::record(0, 0, 1, 0, Bytes(128, 1)), db::record(0, 0, 2, 1, Bytes(256, 2)),
                                db::record(0, 0, 3, 3, Bytes(1024, 3)), db::record(0, 0, 4, 2, Bytes(0))}});
    mixed.tracks.push_back({163, {db::record(81, 1, 1, 2, Bytes(512, 4))}});
    images.emplace_back("mixed-sizes", db::build({mixed, mixed}));
    images.emplace_back("short", Bytes(600, 0));

    // Every track table entry leading to one track of many records, in the
    // shape of the benchmark's crafted image, small enough for a fuzzing
    // run's inputs; and its entries 16 bytes apart into the track's first
    // records, so that every track begins at a record of its own.
    images.emplace_back("crafted-slow-small", slowimage::crafted({2, 3, 5, 4, 2000}));
    images.emplace_back("overlapping-tracks-small", slowimage::crafted({2, 3, 5, 4, 2000}, 16));
    images.emplace_back("claims-and-loops", claimsAndLoops());
    return images;
}



// The images for the targets that take an image as it stands, the crafted
// images at full size too (a fuzzing run keeps their first bytes only, a
// run of the seeds with a larger -max_len all of them).
void d88extractSeeds(const fs::path& dir) {
    for (const auto& [name, image] : d88Images()) put(dir, name, image);
    put(dir, "overlapping-tracks", slowimage::crafted(slowimage::kWhole, 16));
}

// D88Image seeds: a control block (sector range, ID listing limit, two
// runs of track, C, H, R, N, length) in front of each image.
void d88imageSeeds(const fs::path& dir) {
    auto le = [](Bytes& b, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    struct Control {
        std::uint32_t first, last, limit;
        std::uint32_t run[2][6];
    };
    const std::vector<Control> controls = {
        {1, 9, 36, {{0, 0, 0, 9, 2, 5120}, {2, 1, 0, 1, 2, 4096}}},
        {1, 16, 16, {{0, 0, 0, 1, 0, 1000}, {163, 81, 1, 1, 2, 0xFFFFFFFF}}},
        {5, 3, 4096, {{2, 1, 0, 7, 2, 700}, {1, 0, 1, 0xFFFF, 0xFFFF, 1 << 17}}},
    };
    // The benchmark's crafted image whole, 1.8 MB: a fuzzing run keeps its
    // first bytes only, a run of the seeds with a larger -max_len all of
    // it. (d88extract's target caps the files it writes, its input too.)
    auto images = d88Images();
    images.emplace_back("crafted-slow", slowimage::crafted(slowimage::kBench));
    images.emplace_back("overlapping-tracks", slowimage::crafted(slowimage::kWhole, 16));
    std::size_t k = 0;
    for (const auto& [name, image] : images) {
        const Control& c = controls[k++ % controls.size()];
        Bytes seed;
        le(seed, c.first, 2);
        le(seed, c.last, 2);
        le(seed, c.limit, 2);
        for (const auto& run : c.run) {
            for (int i = 0; i < 5; ++i) le(seed, run[i], 2);
            le(seed, run[5], 4);
        }
        seed.insert(seed.end(), image.begin(), image.end());
        put(dir, name, seed);
    }
}

// Name rule seeds: the first name's length, the first name, the second
// (also read as text): names that differ in case or a full stop, kana, the
// escaped bytes, an overlong slash.
void namesSeeds(const fs::path& dir) {
    auto seed = [](const std::string& first, const std::string& second) {
        Bytes b{static_cast<std::uint8_t>(first.size())};
        b.insert(b.end(), first.begin(), first.end());
        b.insert(b.end(), second.begin(), second.end());
        return b;
    };
    put(dir, "case", seed("song.bgm", "SONG.BGM"));
    put(dir, "full-stop", seed("SONG.", "SONG"));
    put(dir, "kana", seed("\xB9\xDE\xB0\xD1.BGM", "\xEF\xBD\xB9\xEF\xBE\x9E"));
    put(dir, "escapes", seed("A\\B:C/D\x01\x90\xFF", "\xEF\x9D\x9C\xEF\x9C\xBA"));
    put(dir, "overlong", seed("..", "..\xC0\xAF..\xC0\xAF" "ESC"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 1;
    }
    const fs::path root = argv[1];
    cutterSeeds(root / "fuzz_cutters");
    decoderSeeds(root / "fuzz_decoder");
    dividerSeeds(root / "fuzz_divider");
    d88imageSeeds(root / "fuzz_d88image");
    d88extractSeeds(root / "fuzz_d88extract");
    d88extractSeeds(root / "fuzz_d88listing");
    namesSeeds(root / "fuzz_names");
    msxripseeds::write(root);
    return 0;
}
