// web_test_images DIR: writes the browser test's inputs into DIR.
//
//   builder.d88  one game disk (sectors stored in the order 1, 4, 7, ...)
//                with a tagged music file, a marked file whose last block
//                starts a new chunk, a sound archive named in lower case, a
//                plain file, and a file of which one sector is missing
//                (d88extract warns: msxrip ends with status 1)
//   raw.dsk      the same disk's sectors in order, complete: a raw
//                737,280-byte dump, which msxrip wraps with dsk2d88 first
//   half.dsk     368,640 zero bytes: a whole number of sectors, but not a
//                double-sided 2DD dump
//   names.d88    one game disk of files whose names the page's file system
//                and a zip must take with care: overlong UTF-8 forms of
//                "/" ("..\xc0\xaf..\xc0\xafESC", "..\xc0\xafTOP"), two
//                names that a lenient decoder reads as one ("SONG.A" and
//                "SONG.\xc1\x81"), UTF-8 ("\xc3\x89T\xc3\x89.DAT"), bytes that
//                are not UTF-8 (the MSX character set's kana
//                "\xb1\xb2\xb3.DAT"), backslashes ("..\..\..\AB"), a
//                device name of Windows ("CON.TXT") and a trailing full
//                stop ("SONG."); every file's bytes its own
//   map.d88      two game disks for the sector map: on the first,
//                FIRST.BIN (sectors 20 to 23) and SECOND.BIN (22 to 25)
//                share two sectors, HOLED.BIN (30 to 33) lacks sector 31 and
//                GONE.BIN (40 to 41) its first sector, 40; on the second,
//                OTHER.BIN (20 to 21), whole
//   archive.zip  the first bytes of a zip archive
//   notes.txt    a line of text
//   empty.d88    no bytes
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archivebuild.hpp"
#include "d88build.hpp"

namespace {

using d88build::Bytes;

constexpr std::size_t kBlock = 512;

// Bytes that follow from `seed`, the same on every host.
Bytes filler(std::size_t count, std::uint32_t seed) {
    Bytes out(count);
    for (auto& byte : out) {
        seed = seed * 22695477u + 1u;
        byte = static_cast<std::uint8_t>((seed >> 16) & 0x3F);  // never a tag's or marker's first byte
    }
    return out;
}

void stamp(Bytes& at, std::size_t offset, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) at[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// A music chunk of two blocks, a tone chunk of one, a music chunk of three.
Bytes tunes() {
    Bytes out = filler(6 * kBlock, 7);
    stamp(out, 0, "BGM");
    out[4] = 0xF0;
    out[5] = 0x03;
    stamp(out, 2 * kBlock, "ONS");
    out[2 * kBlock + 4] = 0x10;
    stamp(out, 3 * kBlock, "bgm");
    return out;
}

// Marked chunks of one block, two blocks and a half block at the end.
Bytes effects() {
    Bytes out = filler(3 * kBlock + kBlock / 2, 11);
    out[0] = 0xFE;
    out[1] = 0x00;
    out[kBlock] = 0x0C;
    out[kBlock + 1] = 0x00;
    out[3 * kBlock] = 0xFE;
    out[3 * kBlock + 1] = 0x00;
    return out;
}

Bytes archive() {
    std::vector<Bytes> sections;
    for (std::uint32_t k = 0; k < 16; ++k) sections.push_back(filler(20 + 13 * k, 100 + k));
    // Section 14 is run-length packed: three literals, then a run.
    sections[14] = {0x01, 0x02, 0x03, 0x03, 0x20};
    return archivebuild::layArchive(sections);
}

d88build::GameDisk game() {
    d88build::GameDisk g;
    g.name = d88build::bytes("PAGE TEST");
    g.addFile(1, "TUNES", "DAT", 20, tunes());
    g.addFile(2, "EFFECTS", "DAT", 30, effects());
    g.addFile(3, "bgmse", "db2", 40, archive());
    g.addFile(4, "CREDITS", "TXT", 50, d88build::bytes("made by the image builder for the page's tests\r\n"));
    g.addFile(5, "GAPPY", "BIN", 60, filler(4 * kBlock, 3));
    return g;
}

// One entry, its name's bytes given whole: name field (up to 8), separator
// (' ' or '.'), extension field (up to 3).
struct NamedFile {
    std::string name;
    char separator;
    std::string extension;
};

d88build::GameDisk names() {
    const std::vector<NamedFile> files = {
        {"..\xc0\xaf..\xc0\xaf", ' ', "ESC"},
        {"..\xc0\xafTOP", ' ', ""},
        {"SONG", '.', "A"},
        {"SONG", '.', "\xc1\x81"},
        {"\xc3\x89T\xc3\x89", '.', "DAT"},
        {"\xb1\xb2\xb3", '.', "DAT"},
        {"..\\..\\..", ' ', "\\AB"},
        {"CON", '.', "TXT"},
        {"SONG", '.', ""},
    };
    d88build::GameDisk g;
    g.name = d88build::bytes("NAME TEST");
    std::uint32_t first = 20;
    int slot = 1;
    for (const auto& f : files) {
        const Bytes contents = filler(kBlock, 500 + static_cast<std::uint32_t>(slot));
        g.setEntry(slot, d88build::directoryEntry(f.name, f.extension, static_cast<std::uint16_t>(first),
                                                  static_cast<std::uint16_t>(first), static_cast<std::uint8_t>(f.separator)));
        g.put(first, contents);
        ++first;
        ++slot;
    }
    return g;
}

// Takes logical sector `sector` off the disk.
void dropSector(d88build::Disk& disk, int sector) {
    const int index = sector / d88write::kGameSectorsPerTrack;
    const int r = sector % d88write::kGameSectorsPerTrack + 1;
    for (auto& track : disk.tracks) {
        if (track.index != index) continue;
        for (auto it = track.records.begin(); it != track.records.end(); ++it) {
            if (it->r == r) {
                track.records.erase(it);
                return;
            }
        }
    }
}

std::vector<d88build::Disk> mapDisks() {
    d88build::GameDisk first;
    first.name = d88build::bytes("MAP TEST 1");
    first.addFile(1, "FIRST", "BIN", 20, filler(4 * kBlock, 41));
    first.addFile(2, "SECOND", "BIN", 22, filler(4 * kBlock, 42));
    first.addFile(3, "HOLED", "BIN", 30, filler(4 * kBlock, 43));
    first.addFile(4, "GONE", "BIN", 40, filler(2 * kBlock, 44));
    d88build::Disk one = first.disk();
    dropSector(one, 31);
    dropSector(one, 40);
    d88build::GameDisk second;
    second.name = d88build::bytes("MAP TEST 2");
    second.addFile(1, "OTHER", "BIN", 20, filler(2 * kBlock, 45));
    return {one, second.disk()};
}

bool write(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool whole = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && whole;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: web_test_images DIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const d88build::GameDisk g = game();

    d88build::Disk disk = g.disk({1, 4, 7, 2, 5, 8, 3, 6, 9});
    // GAPPY.BIN's third sector (logical 62) goes missing from its track.
    constexpr int kGapSector = 62;
    dropSector(disk, kGapSector);

    const Bytes zip = {'P', 'K', 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00};
    const bool ok = write(dir + "builder.d88", d88build::build(disk)) && write(dir + "raw.dsk", g.raw()) &&
                    write(dir + "names.d88", d88build::build(names().disk())) &&
                    write(dir + "map.d88", d88build::build(mapDisks())) &&
                    write(dir + "half.dsk", Bytes(368640, 0)) && write(dir + "archive.zip", zip) &&
                    write(dir + "notes.txt", d88build::bytes("a shopping list, not a disk\n")) &&
                    write(dir + "empty.d88", {});
    if (!ok) {
        std::fprintf(stderr, "web_test_images: can't write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
