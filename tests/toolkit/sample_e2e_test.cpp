// msxrip on the bundled sample, byte for byte, on every host: the report,
// every output file, the manifest and the sums. Each program's behaviour is
// its own suite's and msxrip's rules are its table's; what this adds is the
// toolkit as a user first runs it, the same on every host.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "testkit.hpp"

namespace {

// msxrip itself where a program can start another; under qemu-user, which
// cannot, msxrip with its programs linked in.
#ifdef MSXRIP_PROCESSES
const char* const kMsxrip = MSXRIP_PATH;
#else
const char* const kMsxrip = MSXRIP_LINKED_PATH;
#endif

// What is left of the credit after its first seven characters has to match the text of the
// manifest's version field, because fingerprints searches for it there. A credit shorter than
// seven characters would make substr throw std::out_of_range while the program is still
// initialising, before a test runs.
const std::string kVersion = std::string(MSXRIP_CREDIT).substr(7);

// Every file below the directory, each as testkit::describe gives it; in
// the manifest the version reads VERSION, and the sums leave out the
// manifest's line, so that a new version changes no fingerprint.
std::map<std::string, std::string> fingerprints(const testkit::ScratchDir& dir) {
    // Keyed by name and kept sorted, so the order in which the directory yields its files has no
    // effect on the comparison.
    std::map<std::string, std::string> all;
    for (const auto& [name, bytes] : dir.files()) {
        // Built from an iterator range rather than a C string, so binary outputs keep their zero
        // bytes and their full length.
        std::string text(bytes.begin(), bytes.end());
        if (name == "sample-msxrip/manifest.json") {
            // The key and both quotes are part of the search, so the same characters elsewhere in
            // the manifest don't match. The spacing counts too: exactly one blank after the colon.
            const std::string field = "\"version\": \"" + kVersion + "\"";
            const auto at = text.find(field);
            // Where the field isn't found the text stays as it is, and the fingerprint then
            // differs from the table's. The manifest's size in the table is taken after this
            // replacement, so a longer or shorter version number doesn't alter it.
            if (at != std::string::npos) text.replace(at, field.size(), "\"version\": \"VERSION\"");
        } else if (name == "sample-msxrip/SHA256SUMS") {
            // The manifest holds the version, so its own digest changes with each one. The two
            // blanks in front tie the match to the whole name: a path that merely ends in
            // manifest.json has a slash there instead.
            const auto at = text.find("  manifest.json\n");
            // The match starts after the 64 hex digits, so the erase steps back over them. It
            // takes 64 + 16 = 80 characters: the digest, two blanks, the 13 of the name and the
            // newline. At least 64 characters must come before the match, or the unsigned
            // subtraction wraps.
            if (at != std::string::npos) text.erase(at - 64, 64 + 16);
        }
        all[name] = testkit::describe(testkit::bytesOf(text));
    }
    return all;
}

TEST(Pipeline, SampleOnThisHost) {
    // Checked first, so that a changed sample shows up as the cause of the mismatches below.
    // 1522016 is twice 761008, which is 0x2B0 + 1440 * (16 + 512), the size of one 2DD image; the
    // listing below likewise goes back to track 02 at SONGS2.DAT.
    EXPECT_EQ(testkit::describe(testkit::readFile(SAMPLE_PATH)), "1522016 bytes, fnv1a fc3737e2");
    testkit::ScratchDir dir;
    // With no arguments msxrip takes the bundled sample by itself. The scratch directory is where
    // its results land, so the names in the table start at sample-msxrip/.
    const auto r = testkit::run(kMsxrip, {}, {dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The numbers can be checked against each other. A tunerip size is 16 less than the distance
    // to the next chunk: 0x0000 + 0x05f0 + 0x10 = 0x0600. A markrip size is the whole distance.
    // bgmsediv gives offsets in hex but sizes in decimal: 0x0136 - 0x0095 = 161. The 18 chunks are
    // 7 + 5 + 4 + 2, and the 16 sections include the empty section 9.
    EXPECT_EQ(testkit::normalise(r.out),
    "\n"
    "== d88extract sample.d88\n"
    "README.TXT    TRACK:02 SECTOR:01 SIZE:0200\n"
    "MUSIC.DAT     TRACK:02 SECTOR:02 SIZE:1c00\n"
    "SEDATA.DAT    TRACK:03 SECTOR:07 SIZE:1200\n"
    "BGMSE.DB2     TRACK:04 SECTOR:07 SIZE:2a00\n"
    "LOADER.BIN    TRACK:07 SECTOR:01 SIZE:0600\n"
    "SONGS2.DAT    TRACK:02 SECTOR:01 SIZE:0e00\n"
    "VOICE.DAT     TRACK:02 SECTOR:08 SIZE:0a00\n"
    "TITLE.SC5     TRACK:03 SECTOR:04 SIZE:0c00\n"
    "\n"
    "== tunerip MUSIC.DAT\n"
    "Quillhold (MSX) music data cut tool (Oct 16 2010) " MSXRIP_CREDIT "\n"
    "cut/MUSIC.DAT/00.BGM ofs:0x0000 size:0x05f0\n"
    "cut/MUSIC.DAT/00.TON ofs:0x0600 size:0x01f0\n"
    "cut/MUSIC.DAT/01.BGM ofs:0x0800 size:0x03f0\n"
    "cut/MUSIC.DAT/01.TON ofs:0x0c00 size:0x01f0\n"
    "cut/MUSIC.DAT/02.BGM ofs:0x0e00 size:0x07f0\n"
    "cut/MUSIC.DAT/02.TON ofs:0x1600 size:0x03f0\n"
    "cut/MUSIC.DAT/03.BGM ofs:0x1a00 size:0x01f0\n"
    "\n"
    "== markrip SEDATA.DAT\n"
    "Varnholt (MSX) data cut tool (Jun 11 2010) " MSXRIP_CREDIT "\n"
    "cut/SEDATA.DAT/00.BGM ofs:0x0000 size:0x0400 no:00\n"
    "cut/SEDATA.DAT/01.BGM ofs:0x0400 size:0x0200 no:01\n"
    "cut/SEDATA.DAT/02.BGM ofs:0x0600 size:0x0600 no:02\n"
    "cut/SEDATA.DAT/03.BGM ofs:0x0c00 size:0x0200 no:03\n"
    "cut/SEDATA.DAT/04.BGM ofs:0x0e00 size:0x0400 no:04\n"
    "\n"
    "== tunerip SONGS2.DAT\n"
    "Quillhold (MSX) music data cut tool (Oct 16 2010) " MSXRIP_CREDIT "\n"
    "cut/SONGS2.DAT/00.BGM ofs:0x0000 size:0x03f0\n"
    "cut/SONGS2.DAT/01.BGM ofs:0x0400 size:0x01f0\n"
    "cut/SONGS2.DAT/00.TON ofs:0x0600 size:0x05f0\n"
    "cut/SONGS2.DAT/02.BGM ofs:0x0c00 size:0x01f0\n"
    "\n"
    "== markrip VOICE.DAT\n"
    "Varnholt (MSX) data cut tool (Jun 11 2010) " MSXRIP_CREDIT "\n"
    "cut/VOICE.DAT/00.BGM ofs:0x0000 size:0x0800 no:00\n"
    "cut/VOICE.DAT/01.BGM ofs:0x0800 size:0x0200 no:01\n"
    "\n"
    "== bgmsediv (BGMSE.DB2)\n"
    "VARNHOLT MORVANE2 BGMSE.DAT Divider 060123 " MSXRIP_CREDIT "\n"
    "\n"
    "BGMSE_00.BGM 0055-0095 (64)\n"
    "BGMSE_01.BGM 0095-0136 (161)\n"
    "BGMSE_02.BGM 0136-0238 (258)\n"
    "BGMSE_03.BGM 0238-039B (355)\n"
    "BGMSE_04.BGM 039B-055F (452)\n"
    "BGMSE_05.BGM 055F-0784 (549)\n"
    "BGMSE_06.BGM 0784-0A0A (646)\n"
    "BGMSE_07.BGM 0A0A-0CF1 (743)\n"
    "BGMSE_08.BGM 0CF1-1039 (840)\n"
    "BGMSE_09.BGM 1039-1039 (0)\n"
    "BGMSE_10.BGM 1039-1443 (1034)\n"
    "BGMSE_11.BGM 1443-18AE (1131)\n"
    "BGMSE_12.BGM 18AE-1D7A (1228)\n"
    "BGMSE_13.BGM 1D7A-22A7 (1325)\n"
    "BGMSE_14.BIN 22A7-22BE (23)\n"
    "BGMSE_14.BIN Decode (23 -> 65809)\n"
    "BGMSE_15.BGM 22BE-28AD (1519)\n"
    "complete.\n"
    "\n"
    "== summary of sample.d88\n"
    "files extracted: 8 (in sample-msxrip/extracted)\n"
    "chunks cut: 18 (in sample-msxrip/cut)\n"
    "sections divided: 16 (in sample-msxrip/bgmse)\n"
    "warnings: 0\n"
    "every program ended with status 0\n"
    "result: done (status 0)\n");
    // Short contents stand as their bytes, longer ones as length and hash, the hash without
    // leading zeros (22fe866). Lengths follow the report: 0x05f0 is 1520, and section 14 has its
    // decoded 65809 bytes, not the 23 stored. SHA256SUMS at 3709 bytes is 43 lines, one for each
    // file here but itself and the manifest: 43 * 67 plus 828 characters of names.
    const std::map<std::string, std::string> want = {
    {"sample-msxrip/bgmse/BGMSE.DB2", "10752 bytes, fnv1a bdcd77b8"},
    {"sample-msxrip/bgmse/BGMSE_00.BGM", "[f9 03 19 1f 6b 27 d8 64 f6 4c 2a 87 94 42 47 95 3c 63 fd 00 fe 7f 26 73 e3 8b ed 55 82 08 c0 1f 62 35 13 5e 13 f4 db 87 0b 7d c5 7e 41 c4 3a e5 8b ab 14 25 b8 e8 1d 3d 6d b4 4c 4d c0 39 be e1]"},
    {"sample-msxrip/bgmse/BGMSE_01.BGM", "161 bytes, fnv1a a44c2685"},
    {"sample-msxrip/bgmse/BGMSE_02.BGM", "258 bytes, fnv1a 59359e4e"},
    {"sample-msxrip/bgmse/BGMSE_03.BGM", "355 bytes, fnv1a 4d6caa79"},
    {"sample-msxrip/bgmse/BGMSE_04.BGM", "452 bytes, fnv1a 92299510"},
    {"sample-msxrip/bgmse/BGMSE_05.BGM", "549 bytes, fnv1a 93e5550e"},
    {"sample-msxrip/bgmse/BGMSE_06.BGM", "646 bytes, fnv1a 45997be4"},
    {"sample-msxrip/bgmse/BGMSE_07.BGM", "743 bytes, fnv1a 2025cdcc"},
    {"sample-msxrip/bgmse/BGMSE_08.BGM", "840 bytes, fnv1a 83961f44"},
    {"sample-msxrip/bgmse/BGMSE_09.BGM", "[]"},
    {"sample-msxrip/bgmse/BGMSE_10.BGM", "1034 bytes, fnv1a 53b0049b"},
    {"sample-msxrip/bgmse/BGMSE_11.BGM", "1131 bytes, fnv1a 2335e0c1"},
    {"sample-msxrip/bgmse/BGMSE_12.BGM", "1228 bytes, fnv1a c2357e98"},
    {"sample-msxrip/bgmse/BGMSE_13.BGM", "1325 bytes, fnv1a 8157ec32"},
    {"sample-msxrip/bgmse/BGMSE_14.BIN", "65809 bytes, fnv1a 112b20ee"},
    {"sample-msxrip/bgmse/BGMSE_15.BGM", "1519 bytes, fnv1a 8d23ee20"},
    {"sample-msxrip/cut/MUSIC.DAT/00.BGM", "1520 bytes, fnv1a 8be02d2c"},
    {"sample-msxrip/cut/MUSIC.DAT/00.TON", "496 bytes, fnv1a 22fe866"},
    {"sample-msxrip/cut/MUSIC.DAT/01.BGM", "1008 bytes, fnv1a e853f3f7"},
    {"sample-msxrip/cut/MUSIC.DAT/01.TON", "496 bytes, fnv1a ade7dc24"},
    {"sample-msxrip/cut/MUSIC.DAT/02.BGM", "2032 bytes, fnv1a 2c73cf41"},
    {"sample-msxrip/cut/MUSIC.DAT/02.TON", "1008 bytes, fnv1a bc66698e"},
    {"sample-msxrip/cut/MUSIC.DAT/03.BGM", "496 bytes, fnv1a 4e5c58ae"},
    {"sample-msxrip/cut/SEDATA.DAT/00.BGM", "1024 bytes, fnv1a 90ffa8e0"},
    {"sample-msxrip/cut/SEDATA.DAT/01.BGM", "512 bytes, fnv1a 1778b35f"},
    {"sample-msxrip/cut/SEDATA.DAT/02.BGM", "1536 bytes, fnv1a 7bf1e0fd"},
    {"sample-msxrip/cut/SEDATA.DAT/03.BGM", "512 bytes, fnv1a 798dfdde"},
    {"sample-msxrip/cut/SEDATA.DAT/04.BGM", "1024 bytes, fnv1a 82254f09"},
    {"sample-msxrip/cut/SONGS2.DAT/00.BGM", "1008 bytes, fnv1a 1306e8ea"},
    {"sample-msxrip/cut/SONGS2.DAT/00.TON", "1520 bytes, fnv1a 506dc9e5"},
    {"sample-msxrip/cut/SONGS2.DAT/01.BGM", "496 bytes, fnv1a f16dc3a1"},
    {"sample-msxrip/cut/SONGS2.DAT/02.BGM", "496 bytes, fnv1a e8c14679"},
    {"sample-msxrip/cut/VOICE.DAT/00.BGM", "2048 bytes, fnv1a 53879b1f"},
    {"sample-msxrip/cut/VOICE.DAT/01.BGM", "512 bytes, fnv1a 58242201"},
    {"sample-msxrip/extracted/BGMSE.DB2", "10752 bytes, fnv1a bdcd77b8"},
    {"sample-msxrip/extracted/LOADER.BIN", "1536 bytes, fnv1a 9473cdd1"},
    {"sample-msxrip/extracted/MUSIC.DAT", "7168 bytes, fnv1a f64d6716"},
    {"sample-msxrip/extracted/README.TXT", "512 bytes, fnv1a ffe9bfb4"},
    {"sample-msxrip/extracted/SEDATA.DAT", "4608 bytes, fnv1a 4120af89"},
    {"sample-msxrip/extracted/SONGS2.DAT", "3584 bytes, fnv1a eab90182"},
    {"sample-msxrip/extracted/TITLE.SC5", "3072 bytes, fnv1a 7a40b0e7"},
    {"sample-msxrip/extracted/VOICE.DAT", "2560 bytes, fnv1a 78f46043"},
    {"sample-msxrip/SHA256SUMS", "3709 bytes, fnv1a c9fb6ea5"},
    {"sample-msxrip/manifest.json", "10644 bytes, fnv1a 7f318315"},
    };
    // Whole maps are compared, so a missing file or an unexpected extra one fails as a changed one
    // does. A deliberate change to an output file needs its line here and the sums' fingerprint
    // updated together.
    EXPECT_EQ(fingerprints(dir), want);
}

}  // namespace
