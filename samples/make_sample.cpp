// make_sample OUT.d88: writes the toolkit's sample disk image. It is
// synthetic: every byte comes from this program, none from a real game.
//
// Two 2DD disks (80 cylinders, 2 sides, 9 sectors of 512 bytes, sectors
// stored interleaved on each track), each with the game's directory at
// logical sectors 8 to 17:
//   disk A: MUSIC.DAT  music and tone chunks for tunerip
//           SEDATA.DAT marker chunks for markrip
//           BGMSE.DB2  a sound archive whose section 14 is run-length
//                      packed, with a run of 65,536 bytes
//           README.TXT, LOADER.BIN  ordinary files
//   disk B: SONGS2.DAT, VOICE.DAT, TITLE.SC5
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archivebuild.hpp"
#include "common/bytes.hpp"
#include "d88write.hpp"
#include "inputs.hpp"

namespace {

using d88write::Bytes;

constexpr std::size_t kBlock = 512;

using inputs::Pattern;

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// One chunk for tunerip: a 16-byte header with the tag and a size field,
// then a body that fills `blocks` blocks.
Bytes tuneChunk(const char* tag, std::size_t blocks, Pattern& p) {
    Bytes c = p.take(blocks * kBlock);
    const std::size_t body = blocks * kBlock - 16;
    for (int i = 0; i < 3; ++i) c[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tag[i]);
    c[3] = 0;
    common::putLe16(c.data() + 4, static_cast<std::uint32_t>(body));
    // The rest of the body must not start a block with a tag by chance:
    // every later block begins with a note byte below 0x40.
    for (std::size_t b = 1; b < blocks; ++b) c[b * kBlock] &= 0x3F;
    return c;
}

// One chunk for markrip: a marker and `blocks` blocks.
Bytes markChunk(std::uint8_t marker, std::size_t blocks, Pattern& p) {
    Bytes c = p.take(blocks * kBlock);
    c[0] = marker;
    c[1] = 0x00;
    for (std::size_t b = 1; b < blocks; ++b) c[b * kBlock + 1] |= 0x01;  // never a marker
    return c;
}

Bytes musicFile(std::uint32_t seed, const std::vector<std::pair<const char*, std::size_t>>& chunks) {
    Pattern p(seed);
    Bytes f;
    for (const auto& [tag, blocks] : chunks) append(f, tuneChunk(tag, blocks, p));
    return f;
}

Bytes markerFile(std::uint32_t seed, const std::vector<std::pair<std::uint8_t, std::size_t>>& chunks) {
    Pattern p(seed);
    Bytes f;
    for (const auto& [marker, blocks] : chunks) append(f, markChunk(marker, blocks, p));
    return f;
}

// A packed stream that decodes to literals, short runs and one run of
// 65,536 zero bytes (count byte 0).
Bytes packedSection() {
    Bytes s = {0x10, 0x20, 0x30, 0x30, 0x05,   // 10 20 30 30 30 30 30
               0x41, 0x00, 0x00, 0x00,         // 41, then 65,536 x 00
               0x42, 0x42, 0x02,               // 42 42
               0x43, 0x44, 0x44, 0xFF,         // 43, then 255 x 44
               0x45, 0x0A, 0x0D, 0x0A, 0x0A, 0x03, 0x7F};
    return s;
}

Bytes archive() {
    Pattern p(0xB6A5E);
    std::vector<Bytes> sections;
    for (int k = 0; k < 16; ++k) {
        if (k == 14) {
            sections.push_back(packedSection());
        } else if (k == 9) {
            sections.push_back({});  // an empty section
        } else {
            sections.push_back(p.take(64 + static_cast<std::size_t>(k) * 97));
        }
    }
    Bytes a = archivebuild::layArchive(sections);
    for (std::size_t k = 0; k < archivebuild::kEntries; ++k) {
        a[5 * k] = static_cast<std::uint8_t>(k);  // entry bytes 0, 3, 4 mean nothing here
        a[5 * k + 3] = 0xA0;
    }
    return a;
}

// One sample disk: its files laid one after another from the first sector
// after the directory, in directory entries 1, 2, ... The disk is stored
// interleaved.
struct SampleFile {
    const char* name;
    const char* extension;
    Bytes contents;
};

bool sampleDisk(const char* diskName, const std::vector<SampleFile>& files, d88write::Disk& disk) {
    d88write::GameDisk g;
    g.name = d88write::bytes(diskName);
    std::uint32_t next = 18;
    int entry = 1;
    for (const auto& f : files) {
        if (!g.addFile(entry++, f.name, f.extension, next, f.contents)) return false;
        next += static_cast<std::uint32_t>((f.contents.size() + kBlock - 1) / kBlock);
    }
    disk = g.disk(d88write::interleaved(9, 2));
    return true;
}

bool diskA(d88write::Disk& disk) {
    const Bytes sound = archive();
    return !sound.empty() &&
           sampleDisk("MSXRIP SAMPLE A",
                      {{"README", "TXT",
                        d88write::bytes("msxrip sample disk A.\r\n"
                                        "Synthetic data made by make_sample; no game ever held it.\r\n")},
                       {"MUSIC", "DAT",
                        musicFile(1, {{"BGM", 3}, {"ONS", 1}, {"bgm", 2}, {"ons", 1}, {"BGM", 4}, {"ONS", 2}, {"bgm", 1}})},
                       {"SEDATA", "DAT", markerFile(2, {{0x0C, 2}, {0xFE, 1}, {0xFE, 3}, {0x0C, 1}, {0x0C, 2}})},
                       {"BGMSE", "DB2", sound},
                       {"LOADER", "BIN", Pattern(3).take(1500)}},
                      disk);
}

bool diskB(d88write::Disk& disk) {
    return sampleDisk("MSXRIP SAMPLE B",
                      {{"SONGS2", "DAT", musicFile(4, {{"bgm", 2}, {"bgm", 1}, {"ons", 3}, {"BGM", 1}})},
                       {"VOICE", "DAT", markerFile(5, {{0xFE, 4}, {0x0C, 1}})},
                       {"TITLE", "SC5", Pattern(6).take(6 * kBlock)}},
                      disk);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUT.d88\n");
        return 2;
    }
    d88write::Disk a;
    d88write::Disk b;
    if (!diskA(a) || !diskB(b)) {
        std::fprintf(stderr, "make_sample: the sample's files do not fit its disks\n");
        return 1;
    }
    const Bytes image = d88write::build({a, b});
    if (!inputs::writeFile(argv[1], image)) {
        std::fprintf(stderr, "make_sample: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
