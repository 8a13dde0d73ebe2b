// The msxrip pipeline script on the sample and on images built here: its
// headings, its summary, its status, and where the outputs land; on the
// sample, every byte of it, the same on every host.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <utility>

#include "d88build.hpp"
#include "testkit.hpp"

namespace {

using testkit::Bytes;
namespace fs = std::filesystem;

// The tools the pipeline starts: the built tree itself on a host that runs
// its programs directly; under an emulator, a copy of the script beside
// wrappers that put the emulator in front of each program, laid out as
// once installed, the sample included.
class Tools {
public:
    Tools() {
        const std::vector<std::string> words = testkit::emulator();
        if (words.empty()) {
            script_ = MSXRIP_SCRIPT;
            return;
        }
        std::string front;
        for (const auto& w : words) front += "'" + w + "' ";
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "share/msxrip");
        fs::copy_file(MSXRIP_SCRIPT, dir_ / "bin/msxrip");
        fs::copy_file(SAMPLE_PATH, dir_ / "share/msxrip/sample.d88");
        const std::vector<std::pair<const char*, const char*>> programs = {
            {"tunerip", TUNERIP_PATH}, {"markrip", MARKRIP_PATH},  {"d88extract", D88EXTRACT_PATH},
            {"bgmsediv", BGMSEDIV_PATH}, {"dsk2d88", DSK2D88_PATH}};
        for (const auto& [name, path] : programs) {
            const std::string wrapper = dir_ / ("bin/" + std::string(name));
            dir_.write("bin/" + std::string(name), "#!/bin/sh\nexec " + front + "'" + path + "' \"$@\"\n");
            fs::permissions(wrapper, fs::perms::owner_all);
        }
        script_ = dir_ / "bin/msxrip";
    }
    const std::string& script() const { return script_; }

private:
    testkit::ScratchDir dir_;
    std::string script_;
};

testkit::RunResult pipeline(const testkit::ScratchDir& dir, const std::vector<std::string>& args) {
    static const Tools tools;
    std::vector<std::string> all{tools.script()};
    all.insert(all.end(), args.begin(), args.end());
    testkit::RunOptions options{dir.path()};
    options.hostProgram = true;
    return testkit::run("/bin/bash", all, options);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string tail(const std::string& text, std::size_t lines) {
    std::size_t at = text.size();
    for (std::size_t n = 0; n <= lines && at > 0; ++n) at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

// Every file below the directory, each as testkit::describe gives it.
std::map<std::string, std::string> fingerprints(const testkit::ScratchDir& dir) {
    std::map<std::string, std::string> all;
    for (const auto& [name, bytes] : dir.files()) all[name] = testkit::describe(bytes);
    return all;
}

// The whole pipeline on the bundled sample gives these very bytes on every
// host: the report, and every file under out/ (length and checksum). The
// sample itself, written by each host's own sample maker, is the same
// image everywhere. Each program's behaviour is its own suite's; what this
// adds is the toolkit as a user runs it, the same on every host.
TEST(Pipeline, SampleOnThisHost) {
    EXPECT_EQ(testkit::describe(testkit::readFile(SAMPLE_PATH)), "1522016 bytes, fnv1a fc3737e2");
    testkit::ScratchDir dir;
    const auto r = pipeline(dir, {"-o", "out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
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
    "out/cut/MUSIC.DAT/00.BGM ofs:0x0000 size:0x05f0\n"
    "out/cut/MUSIC.DAT/00.TON ofs:0x0600 size:0x01f0\n"
    "out/cut/MUSIC.DAT/01.BGM ofs:0x0800 size:0x03f0\n"
    "out/cut/MUSIC.DAT/01.TON ofs:0x0c00 size:0x01f0\n"
    "out/cut/MUSIC.DAT/02.BGM ofs:0x0e00 size:0x07f0\n"
    "out/cut/MUSIC.DAT/02.TON ofs:0x1600 size:0x03f0\n"
    "out/cut/MUSIC.DAT/03.BGM ofs:0x1a00 size:0x01f0\n"
    "\n"
    "== markrip SEDATA.DAT\n"
    "Varnholt (MSX) data cut tool (Jun 11 2010) " MSXRIP_CREDIT "\n"
    "out/cut/SEDATA.DAT/00.BGM ofs:0x0000 size:0x0400 no:00\n"
    "out/cut/SEDATA.DAT/01.BGM ofs:0x0400 size:0x0200 no:01\n"
    "out/cut/SEDATA.DAT/02.BGM ofs:0x0600 size:0x0600 no:02\n"
    "out/cut/SEDATA.DAT/03.BGM ofs:0x0c00 size:0x0200 no:03\n"
    "out/cut/SEDATA.DAT/04.BGM ofs:0x0e00 size:0x0400 no:04\n"
    "\n"
    "== tunerip SONGS2.DAT\n"
    "Quillhold (MSX) music data cut tool (Oct 16 2010) " MSXRIP_CREDIT "\n"
    "out/cut/SONGS2.DAT/00.BGM ofs:0x0000 size:0x03f0\n"
    "out/cut/SONGS2.DAT/01.BGM ofs:0x0400 size:0x01f0\n"
    "out/cut/SONGS2.DAT/00.TON ofs:0x0600 size:0x05f0\n"
    "out/cut/SONGS2.DAT/02.BGM ofs:0x0c00 size:0x01f0\n"
    "\n"
    "== markrip VOICE.DAT\n"
    "Varnholt (MSX) data cut tool (Jun 11 2010) " MSXRIP_CREDIT "\n"
    "out/cut/VOICE.DAT/00.BGM ofs:0x0000 size:0x0800 no:00\n"
    "out/cut/VOICE.DAT/01.BGM ofs:0x0800 size:0x0200 no:01\n"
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
    "== summary\n"
    "files extracted: 8 (in out/extracted)\n"
    "chunks cut: 18 (in out/cut)\n"
    "sections divided: 16 (in out/bgmse)\n"
    "every tool ended with status 0\n");
    const std::map<std::string, std::string> want = {
    {"out/bgmse/BGMSE.DB2", "10752 bytes, fnv1a bdcd77b8"},
    {"out/bgmse/BGMSE_00.BGM", "[f9 03 19 1f 6b 27 d8 64 f6 4c 2a 87 94 42 47 95 3c 63 fd 00 fe 7f 26 73 e3 8b ed 55 82 08 c0 1f 62 35 13 5e 13 f4 db 87 0b 7d c5 7e 41 c4 3a e5 8b ab 14 25 b8 e8 1d 3d 6d b4 4c 4d c0 39 be e1]"},
    {"out/bgmse/BGMSE_01.BGM", "161 bytes, fnv1a a44c2685"},
    {"out/bgmse/BGMSE_02.BGM", "258 bytes, fnv1a 59359e4e"},
    {"out/bgmse/BGMSE_03.BGM", "355 bytes, fnv1a 4d6caa79"},
    {"out/bgmse/BGMSE_04.BGM", "452 bytes, fnv1a 92299510"},
    {"out/bgmse/BGMSE_05.BGM", "549 bytes, fnv1a 93e5550e"},
    {"out/bgmse/BGMSE_06.BGM", "646 bytes, fnv1a 45997be4"},
    {"out/bgmse/BGMSE_07.BGM", "743 bytes, fnv1a 2025cdcc"},
    {"out/bgmse/BGMSE_08.BGM", "840 bytes, fnv1a 83961f44"},
    {"out/bgmse/BGMSE_09.BGM", "[]"},
    {"out/bgmse/BGMSE_10.BGM", "1034 bytes, fnv1a 53b0049b"},
    {"out/bgmse/BGMSE_11.BGM", "1131 bytes, fnv1a 2335e0c1"},
    {"out/bgmse/BGMSE_12.BGM", "1228 bytes, fnv1a c2357e98"},
    {"out/bgmse/BGMSE_13.BGM", "1325 bytes, fnv1a 8157ec32"},
    {"out/bgmse/BGMSE_14.BIN", "65809 bytes, fnv1a 112b20ee"},
    {"out/bgmse/BGMSE_15.BGM", "1519 bytes, fnv1a 8d23ee20"},
    {"out/cut/MUSIC.DAT/00.BGM", "1520 bytes, fnv1a 8be02d2c"},
    {"out/cut/MUSIC.DAT/00.TON", "496 bytes, fnv1a 22fe866"},
    {"out/cut/MUSIC.DAT/01.BGM", "1008 bytes, fnv1a e853f3f7"},
    {"out/cut/MUSIC.DAT/01.TON", "496 bytes, fnv1a ade7dc24"},
    {"out/cut/MUSIC.DAT/02.BGM", "2032 bytes, fnv1a 2c73cf41"},
    {"out/cut/MUSIC.DAT/02.TON", "1008 bytes, fnv1a bc66698e"},
    {"out/cut/MUSIC.DAT/03.BGM", "496 bytes, fnv1a 4e5c58ae"},
    {"out/cut/SEDATA.DAT/00.BGM", "1024 bytes, fnv1a 90ffa8e0"},
    {"out/cut/SEDATA.DAT/01.BGM", "512 bytes, fnv1a 1778b35f"},
    {"out/cut/SEDATA.DAT/02.BGM", "1536 bytes, fnv1a 7bf1e0fd"},
    {"out/cut/SEDATA.DAT/03.BGM", "512 bytes, fnv1a 798dfdde"},
    {"out/cut/SEDATA.DAT/04.BGM", "1024 bytes, fnv1a 82254f09"},
    {"out/cut/SONGS2.DAT/00.BGM", "1008 bytes, fnv1a 1306e8ea"},
    {"out/cut/SONGS2.DAT/00.TON", "1520 bytes, fnv1a 506dc9e5"},
    {"out/cut/SONGS2.DAT/01.BGM", "496 bytes, fnv1a f16dc3a1"},
    {"out/cut/SONGS2.DAT/02.BGM", "496 bytes, fnv1a e8c14679"},
    {"out/cut/VOICE.DAT/00.BGM", "2048 bytes, fnv1a 53879b1f"},
    {"out/cut/VOICE.DAT/01.BGM", "512 bytes, fnv1a 58242201"},
    {"out/extracted/BGMSE.DB2", "10752 bytes, fnv1a bdcd77b8"},
    {"out/extracted/LOADER.BIN", "1536 bytes, fnv1a 9473cdd1"},
    {"out/extracted/MUSIC.DAT", "7168 bytes, fnv1a f64d6716"},
    {"out/extracted/README.TXT", "512 bytes, fnv1a ffe9bfb4"},
    {"out/extracted/SEDATA.DAT", "4608 bytes, fnv1a 4120af89"},
    {"out/extracted/SONGS2.DAT", "3584 bytes, fnv1a eab90182"},
    {"out/extracted/TITLE.SC5", "3072 bytes, fnv1a 7a40b0e7"},
    {"out/extracted/VOICE.DAT", "2560 bytes, fnv1a 78f46043"},
    };
    EXPECT_EQ(fingerprints(dir), want);
}

// Odd names, a lower-case archive whose section ends below its start (so
// bgmsediv ends with status 1), and an output folder with blanks and a tab.
TEST(Pipeline, OddNamesAndAFailingTool) {
    d88build::GameDisk game;
    Bytes tune(1024, 0x11);
    tune[0] = 'o', tune[1] = 'n', tune[2] = 's';
    Bytes mark(512, 0x22);
    mark[0] = 0xFE, mark[1] = 0x00;
    Bytes archive(85, 0);
    archive[5 * 3 + 1] = 0x10;  // section 3 ends below its start (section 2 starts at 0x10, 3 at 0)
    archive[5 * 2 + 1] = 0x10;
    game.addFile(1, "-SONG", "DAT", 18, tune);
    game.addFile(2, std::string("X\x01Z", 3), "", 20, mark);
    game.addFile(3, "bgmse", "db2", 21, archive);
    testkit::ScratchDir dir;
    dir.write("odd image.d88", d88build::build(game.disk()));

    const std::string out = "out dir\twith tab";
    const auto r = pipeline(dir, {"-o", out, "odd image.d88"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "\n== tunerip -SONG.DAT\n"));
    EXPECT_TRUE(has(r.out, std::string("\n== markrip X\x01Z\n")));
    EXPECT_TRUE(has(r.out, "\n== bgmsediv (bgmse.db2)\n"));
    EXPECT_EQ(tail(r.out, 5),
              "== summary\n"
              "files extracted: 3 (in " + out + "/extracted)\n"
              "chunks cut: 2 (in " + out + "/cut)\n"
              "sections divided: 16 (in " + out + "/bgmse)\n"
              "non-zero: bgmsediv (bgmse.db2) (status 1)\n");
    EXPECT_EQ(testkit::describe(dir.read(out + "/cut/-SONG.DAT/00.TON")), testkit::describe(Bytes(1024 - 16, 0x11)));
    EXPECT_EQ(testkit::describe(dir.read(out + std::string("/cut/X\x01Z/00.BGM"))), testkit::describe(mark));
}

// An input of exactly 737,280 bytes is a raw dump: wrapped, then extracted.
TEST(Pipeline, RawDump) {
    d88build::GameDisk game;
    Bytes tune(512, 0x33);
    tune[0] = 'B', tune[1] = 'G', tune[2] = 'M';
    game.addFile(1, "TUNE", "BIN", 30, tune);
    testkit::ScratchDir dir;
    dir.write("game.dsk", game.raw());
    const auto r = pipeline(dir, {"-o", "o", "game.dsk"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "\n== dsk2d88 game.dsk\n"));
    EXPECT_TRUE(has(r.out, "TUNE.BIN      TRACK:03 SECTOR:04 SIZE:0200\n"));
    EXPECT_TRUE(has(r.out, "files extracted: 1 (in o/extracted)\nchunks cut: 1 (in o/cut)\n"));
    EXPECT_TRUE(fs::exists(dir / "o/image.d88"));
}

TEST(Pipeline, MissingImage) {
    testkit::ScratchDir dir;
    const auto r = pipeline(dir, {"-o", "out", "nothing.d88"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "msxrip: nothing.d88: no such file\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
