// d88extract runs as a program on generated game images: stdout, stderr,
// exit status and every byte of every file it leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#if defined(_WIN32)
#include "common/windows.hpp"
#endif

#include "common/diskname.hpp"
#include "d88_fixtures.hpp"

namespace {

using namespace d88case;
namespace db = d88build;
namespace fs = std::filesystem;

// "ファイルをオープンできません" and a newline, in Shift_JIS.
const std::string kCannotOpen = [] {
    const unsigned char bytes[] = {0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8B, 0x82, 0xF0,
                                   0x83, 0x49, 0x81, 0x5B, 0x83, 0x76, 0x83, 0x93, 0x82, 0xC5,
                                   0x82, 0xAB, 0x82, 0xDC, 0x82, 0xB9, 0x82, 0xF1, 0x0A};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}();

// A game disk whose every sector outside the directory holds a pattern of
// its own (logical sector L: pattern(512, serial * 2000 + L)).
db::GameDisk patterned(unsigned serial, int cylinders = db::kGameCylinders) {
    db::GameDisk game(cylinders);
    for (std::uint32_t s = 0; s < game.sectorCount(); ++s) {
        if (s < db::kDirectoryFirstSector || s > db::kDirectoryFirstSector + 9) game.put(s, pattern(512, serial * 2000 + s));
    }
    return game;
}

// The image every case reads, as run/game.d88.
Files imageFile(const Bytes& image) { return {{"game.d88", image}}; }

// The generated two-disk game image of the main case.
struct TwoDisks {
    db::GameDisk a = patterned(1);
    db::GameDisk b = patterned(2);
    Bytes image;
    TwoDisks() {
        a.setEntry(0, db::directoryEntry("ZERO", "BIN", 20, 20));  // entry 0 is never read
        a.addFile(1, "MUSIC", "DAT", 38, a.sectors(38, 8));
        a.setEntry(2, db::directoryEntry("@GONE", "BIN", 20, 20));
        Bytes unlisted = db::directoryEntry("XGONE", "BIN", 20, 20);
        unlisted[0] = 0x00;
        a.setEntry(3, unlisted);
        a.addFile(5, "LOADER", "", 18, a.sectors(18, 1));
        a.addFile(40, "SECOND", "DIR", 300, a.sectors(300, 2));  // listed from the directory's second sector
        a.addFile(319, "LAST", "BIN", 1430, a.sectors(1430, 10));  // runs to the disk's last sector
        b.name = db::bytes("DISK B");
        b.addFile(1, "SOUND", "DAT", 100, b.sectors(100, 3));
        image = db::build({a.disk(), b.disk(db::interleaved(9, 2))});
    }
};

TEST(D88ExtractEndToEnd, CommandLineAndImageFile) {
    const TwoDisks g;
    db::Disk noTracks;
    runCases({
        {"two disks, listed and extracted in order", D88EXTRACT_PATH, {"game.d88"}, imageFile(g.image),
         "MUSIC.DAT     TRACK:04 SECTOR:03 SIZE:1000\n"
         "LOADER        TRACK:02 SECTOR:01 SIZE:0200\n"
         "SECOND.DIR    TRACK:21 SECTOR:04 SIZE:0400\n"
         "LAST.BIN      TRACK:9e SECTOR:09 SIZE:1400\n"
         "SOUND.DAT     TRACK:0b SECTOR:02 SIZE:0600\n",
         "", 0,
         {{"MUSIC.DAT", g.a.sectors(38, 8)},
          {"LOADER", g.a.sectors(18, 1)},
          {"SECOND.DIR", g.a.sectors(300, 2)},
          {"LAST.BIN", g.a.sectors(1430, 10)},
          {"SOUND.DAT", g.b.sectors(100, 3)}}},
        {"an image file that does not exist", D88EXTRACT_PATH, {"missing.d88"}, imageFile(g.image), "", kCannotOpen, 1, {}},
        {"a directory as the image file", D88EXTRACT_PATH, {"adir"}, imageFile(g.image), "", kCannotOpen, 1, {}, {"adir"}},
        {"an empty image file", D88EXTRACT_PATH, {"game.d88"}, imageFile({}), "", "", 0, {}},
        {"shorter than one disk header", D88EXTRACT_PATH, {"game.d88"}, imageFile(Bytes(687, 0x41)), "", "", 0, {}},
        {"a disk with no tracks", D88EXTRACT_PATH, {"game.d88"}, imageFile(db::build(noTracks)), "", "", 0, {}},
    });
}

// The usage line names the program as it was started. Under an emulator
// the name it sees may be spelt another way, so there only its frame is
// compared.
TEST(D88ExtractEndToEnd, UsageLine) {
    const TwoDisks g;
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"game.d88", "game.d88"}}) {
        SCOPED_TRACE(args.size());
        testkit::ScratchDir dir;
        dir.write("game.d88", g.image);
        const testkit::RunResult r = testkit::run(D88EXTRACT_PATH, args, {dir.path()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string err = testkit::normalise(r.err);
        if (testkit::emulator().empty()) {
            EXPECT_EQ(err, std::string("Usage: ") + D88EXTRACT_PATH + " [d88file]\n");
        } else {
            EXPECT_EQ(err.rfind("Usage: ", 0), 0u) << err;
            EXPECT_NE(err.find("d88extract"), std::string::npos) << err;
            EXPECT_EQ(err.size() > 11 ? err.substr(err.size() - 11) : err, " [d88file]\n");
        }
        expectFiles(dir, {{"game.d88", g.image}});
    }
}

// One directory entry at index 1 of a patterned disk.
Bytes oneEntry(const Bytes& entry, int cylinders = db::kGameCylinders) {
    db::GameDisk game = patterned(3, cylinders);
    game.setEntry(1, entry);
    return db::build(game.disk());
}

TEST(D88ExtractEndToEnd, NameAssembly) {
    struct NameCase {
        const char* name;
        Bytes entry;  // file at logical sector 20
        std::string file;
        std::string textName = "";  // the file's name where names are text, when not `file`
    };
    auto entry = [](const std::string& name, const std::string& ext, std::uint8_t separator) {
        return db::directoryEntry(name, ext, 20, 20, separator);
    };
    const std::vector<NameCase> cases = {
        {"two letters, separator blank, extension blank", entry("AB", "", ' '), "AB"},
        {"separator blank: no full stop", entry("AB", "BIN", ' '), "ABBIN"},
#if !defined(_WIN32)  // Windows drops a trailing full stop: TrailingFullStopOnWindows
        {"extension blank: the name ends in a full stop", entry("AB", "", '.'), "AB."},
#endif
        {"a full stop as separator", entry("AB", "BIN", '.'), "AB.BIN"},
        {"any other separator byte gives a full stop", entry("AB", "BIN", 'X'), "AB.BIN"},
        {"a zero separator byte gives a full stop", entry("AB", "BIN", 0x00), "AB.BIN"},
        {"a blank inside the name ends it", entry("AB CDEF", "BIN", '.'), "AB.BIN"},
        {"a blank inside the extension ends it", entry("AB", "B N", '.'), "AB.B"},
        {"zero padding ends the whole name", entry(std::string("AB\0\0\0\0\0\0", 8), "BIN", '.'), "AB"},
        {"a zero byte in the extension", entry("AB", std::string("B\0N", 3), '.'), "AB.B"},
        {"eight and three characters", entry("ABCDEFGH", "BIN", '.'), "ABCDEFGH.BIN"},
        // Where names are text, ♦ (83), the escape U+F7FF (FF) and ♥ (81).
        {"bytes stand as they are", entry("mus\x83\x74\xFF", "d\x81t", '.'), "mus\x83\x74\xFF.d\x81t",
         "mus\xE2\x99\xA6t\xEF\x9F\xBF.d\xE2\x99\xA5t"},
        // ｹﾞｰﾑ: the katakana of JIS X 0201, half-width.
        {"katakana", entry("\xB9\xDE\xB0\xD1", "BGM", '.'), "\xB9\xDE\xB0\xD1.BGM",
         "\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91.BGM"},
        {"a blank first byte is listed", entry(" AB", "BIN", '.'), ".BIN"},
        // The colon's and the backslash's escapes, U+F73A and U+F75C, where
        // names are text: neither is a separator, a drive or a stream there.
        {"a colon after a digit is no drive", entry("1:X", "", ' '), "1:X", "1\xEF\x9C\xBAX"},
        {"a colon later on is no drive", entry("AB:C", "", ' '), "AB:C", "AB\xEF\x9C\xBA" "C"},
        {"a backslash is an ordinary byte", entry("A\\B", "", ' '), "A\\B", "A\xEF\x9D\x9C" "B"},
        {"a question mark and a bar", entry("A?B|", "", ' '), "A?B|", "A\xEF\x9C\xBF" "B\xEF\x9D\xBC"},
        {"a control byte", entry("A\x01", "", ' '), "A\x01", "A\xEF\x9C\x81"},
#if !defined(_WIN32)
        {"three full stops are a name", entry(".", ".", '.'), "..."},
#endif
    };
    for (const auto& c : cases) {
        std::string padded = c.file;
        padded.resize(12, ' ');
        const std::string stored = common::kNamesAreText && !c.textName.empty() ? c.textName : c.file;
        runCase({c.name, D88EXTRACT_PATH, {"game.d88"}, imageFile(oneEntry(c.entry)),
                 padded + "  TRACK:02 SECTOR:03 SIZE:0200\n", "", 0, {{stored, patterned(3).sectors(20, 1)}}});
    }
}

#if defined(_WIN32)
// Windows drops a trailing full stop from a file name: the report line
// shows the name as assembled, the file is stored without it.
TEST(D88ExtractEndToEnd, TrailingFullStopOnWindows) {
    runCase({"extension blank: the name ends in a full stop", D88EXTRACT_PATH, {"game.d88"},
             imageFile(oneEntry(db::directoryEntry("AB", "", 20, 20, '.'))), "AB.           TRACK:02 SECTOR:03 SIZE:0200\n",
             "", 0, {{"AB", patterned(3).sectors(20, 1)}}});
}
#endif

// Runs of zeros are not written, but every file reads back byte for byte
// as the sectors give it: files of zeros only, with data at the start, the
// end, on both sides of a gap, one byte inside a block of zeros, a run that
// breaks off, sizes that are not whole blocks of the file.
TEST(D88ExtractEndToEnd, FilesWithRunsOfZeros) {
    db::GameDisk game = zeroRunsDisk();  // ZEROS, ONEGAP, ATEND; CUTSHORT's data
    Bytes oneByte(512, 0);
    oneByte[300] = 0x5A;
    game.put(125, oneByte);                // ONEBYTE: 120 to 139
    Bytes lastByte(512, 0);
    lastByte[511] = 0x01;
    game.put(159, lastByte);               // LASTBYTE: 150 to 159
    game.setEntry(4, db::directoryEntry("ONEBYTE", "", 120, 139, ' '));
    game.setEntry(5, db::directoryEntry("LASTBYTE", "", 150, 159, ' '));
    game.setEntry(6, db::directoryEntry("CUTSHORT", "", 1430, 1469, ' '));
    game.setEntry(7, db::directoryEntry("THREE", "", 300, 302, ' '));
    game.setEntry(8, db::directoryEntry("ONE", "", 300, 300, ' '));
    Bytes oneByteFile(20 * 512, 0);
    oneByteFile[5 * 512 + 300] = 0x5A;
    Bytes lastByteFile(10 * 512, 0);
    lastByteFile.back() = 0x01;
    runCase({"runs of zeros read back as zeros", D88EXTRACT_PATH, {"game.d88"}, imageFile(db::build(game.disk())),
             "ZEROS         TRACK:16 SECTOR:03 SIZE:2800\n"
             "ONEGAP        TRACK:04 SECTOR:05 SIZE:4800\n"
             "ATEND         TRACK:0a SECTOR:03 SIZE:2000\n"
             "ONEBYTE       TRACK:0d SECTOR:04 SIZE:2800\n"
             "LASTBYTE      TRACK:10 SECTOR:07 SIZE:1400\n"
             "CUTSHORT      TRACK:9e SECTOR:09 SIZE:5000\n"
             "THREE         TRACK:21 SECTOR:04 SIZE:0600\n"
             "ONE           TRACK:21 SECTOR:04 SIZE:0200\n",
             "warning: CUTSHORT: only 5120 of 20480 bytes found, the rest is zero\n", 0,
             {{"ZEROS", zeros(20 * 512)},
              {"ONEGAP", concat({pattern(8 * 512, 1), zeros(20 * 512), pattern(8 * 512, 2)})},
              {"ATEND", concat({zeros(15 * 512), pattern(512, 3)})},
              {"ONEBYTE", oneByteFile},
              {"LASTBYTE", lastByteFile},
              {"CUTSHORT", concat({pattern(10 * 512, 4), zeros(30 * 512)})},
              {"THREE", zeros(3 * 512)},
              {"ONE", zeros(512)}}});
}

TEST(D88ExtractEndToEnd, UnlistedEntries) {
    Bytes zero = db::directoryEntry("AB", "BIN", 20, 20);
    zero[0] = 0x00;
    db::GameDisk entryZeroOnly = patterned(3);
    entryZeroOnly.setEntry(0, db::directoryEntry("AB", "BIN", 20, 20));
    runCases({
        {"first byte 0x00", D88EXTRACT_PATH, {"game.d88"}, imageFile(oneEntry(zero)), "", "", 0, {}},
        {"first byte '@'", D88EXTRACT_PATH, {"game.d88"}, imageFile(oneEntry(db::directoryEntry("@B", "BIN", 20, 20))), "",
         "", 0, {}},
        {"entry 0 is never listed", D88EXTRACT_PATH, {"game.d88"}, imageFile(db::build(entryZeroOnly.disk())), "", "", 0,
         {}},
    });
}

TEST(D88ExtractEndToEnd, UnsafeNames) {
    struct NameCase {
        const char* name;
        Bytes entry;
        std::string shown;  // the name as assembled
    };
    auto entry = [](const std::string& name, const std::string& ext, std::uint8_t separator) {
        return db::directoryEntry(name, ext, 20, 20, separator);
    };
    const std::vector<NameCase> cases = {
        {"an empty name", entry("", "", ' '), ""},
        {"\".\"", entry(".", "", ' '), "."},
        {"\".\" from the separator alone", entry("", "", '.'), "."},
        {"\"..\"", entry("..", "", ' '), ".."},
        {"a directory separator", entry("A/B", "", ' '), "A/B"},
        {"a way up and out", entry("..", "/X", ' '), "../X"},
        {"a drive prefix", entry("C:X", "", ' '), "C:X"},
        {"a lower-case drive alone", entry("c:", "", ' '), "c:"},
        {"a drive prefix from name and extension", entry("Z", ":AB", ' '), "Z:AB"},
#if defined(_WIN32)
        {"only full stops: Windows would drop them all", entry(".", ".", '.'), "..."},
        {"the NUL device", entry("NUL", "", ' '), "NUL"},
        {"a serial port with an extension", entry("com1", "BGM", '.'), "com1.BGM"},
        {"the console with a full stop", entry("CON", "", '.'), "CON."},
#endif
    };
    for (const auto& c : cases) {
        std::string padded = c.shown;
        padded.resize(12, ' ');
        runCase({c.name, D88EXTRACT_PATH, {"game.d88"}, imageFile(oneEntry(c.entry)),
                 padded + "  TRACK:02 SECTOR:03 SIZE:0200\n", "warning: " + c.shown + " not written: unsafe name\n", 0,
                 {}});
    }
    // The sector is looked for first.
    runCase({"an unsafe name whose first sector is missing", D88EXTRACT_PATH, {"game.d88"},
             imageFile(oneEntry(db::directoryEntry("A/B", "", 1440, 1440, ' '))), "A/B           TRACK:a0 SECTOR:01 SIZE:0200\n",
             "warning: A/B not written: first sector not found\n", 0, {}});
}

// An entry that names the image file itself, run in the image's folder,
// would cut the image short under the walk that still reads it. It is
// refused with a warning, like the other refusals (status 0), whether it
// names the image or a hard link to it; the files after it come whole from
// the image as it was.
TEST(D88ExtractEndToEnd, OutputsThatAreTheImage) {
    db::GameDisk game = patterned(4);
    game.setEntry(1, db::directoryEntry("A", "BIN", 20, 20));
    game.setEntry(2, db::directoryEntry("GAME", "D88", 21, 22));
    game.setEntry(3, db::directoryEntry("LINK", "BIN", 23, 23));
    game.setEntry(4, db::directoryEntry("Z", "BIN", 1400, 1439));  // from the image's far end
    const Bytes image = db::build(game.disk());
    const std::string report =
        "A.BIN         TRACK:02 SECTOR:03 SIZE:0200\n"
        "GAME.D88      TRACK:02 SECTOR:04 SIZE:0400\n"
        "LINK.BIN      TRACK:02 SECTOR:06 SIZE:0200\n"
        "Z.BIN         TRACK:9b SECTOR:06 SIZE:5000\n";
    Conditions hardLink;
    hardLink.hardLinks = {{"LINK.BIN", "GAME.D88"}};

    runCases({
        {"an entry with the image's own name", D88EXTRACT_PATH, {"GAME.D88"}, {{"GAME.D88", image}}, report,
         "warning: GAME.D88 not written: it is the image file\n", 0,
         {{"A.BIN", game.sectors(20, 1)}, {"LINK.BIN", game.sectors(23, 1)}, {"Z.BIN", game.sectors(1400, 40)}}},
        {"an entry naming a hard link to the image", D88EXTRACT_PATH, {"GAME.D88"}, {{"GAME.D88", image}}, report,
         "warning: GAME.D88 not written: it is the image file\n"
         "warning: LINK.BIN not written: it is the image file\n",
         0, {{"A.BIN", game.sectors(20, 1)}, {"LINK.BIN", image}, {"Z.BIN", game.sectors(1400, 40)}}, {}, hardLink},
        {"the image opened from another folder: a file of its name here is written", D88EXTRACT_PATH,
         {"../GAME.D88"}, {{"../GAME.D88", image}, {"GAME.D88", {}}}, report, "", 0,
         {{"A.BIN", game.sectors(20, 1)}, {"GAME.D88", game.sectors(21, 2)}, {"LINK.BIN", game.sectors(23, 1)},
          {"Z.BIN", game.sectors(1400, 40)}}},
    });
}

// An image in a folder named in Japanese (ゲーム, in UTF-8), given by a
// relative and by an absolute path: read as any other.
TEST(D88ExtractEndToEnd, ImageInAJapaneseFolder) {
    const std::string folder = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";
    db::GameDisk game = patterned(8);
    game.setEntry(1, db::directoryEntry("A", "BIN", 20, 20));
    const Bytes image = db::build(game.disk());
    const std::string report = "A.BIN         TRACK:02 SECTOR:03 SIZE:0200\n";
    runCase({"a relative path", D88EXTRACT_PATH, {"../" + folder + "/game.d88"}, {{"../" + folder + "/game.d88", image}},
             report, "", 0, {{"A.BIN", game.sectors(20, 1)}}});

    testkit::ScratchDir dir;
    fs::create_directories(fs::u8path(dir / (folder + "/run")));
    dir.write(folder + "/game.d88", image);
    testkit::RunOptions options;
    options.cwd = dir / (folder + "/run");
    const auto r = testkit::run(D88EXTRACT_PATH, {dir / (folder + "/game.d88")}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testkit::normalise(r.out), report);
    EXPECT_EQ(r.err, "");
    expectFiles(dir, {{folder + "/game.d88", image}, {folder + "/run/A.BIN", game.sectors(20, 1)}});
}

// The name Windows gives a file as its short alias, found by making one:
// each file system makes its own (wine hashes the long name, NTFS counts
// "~1" on). Where there are none, the name itself.
std::string shortAliasOf(const std::string& name) {
#if defined(_WIN32)
    testkit::ScratchDir probe;
    probe.write(name, Bytes{});
    const std::string path = probe / name;
    char alias[MAX_PATH] = {};
    const DWORD n = GetShortPathNameA(path.c_str(), alias, MAX_PATH);
    const std::string full(alias, n < MAX_PATH ? n : 0);
    const auto slash = full.find_last_of("\\/");
    return slash == std::string::npos ? full : full.substr(slash + 1);
#else
    static_cast<void>(name);
    return "AB_CD~1.BIN";  // what NTFS would give the first such name
#endif
}

// Two entries whose names differ but which the host takes for one file: the
// later one is written over the earlier one, which is never silent. Found
// by the file's identity, whatever made the names one (a trailing full stop
// and letter case on Windows, a short alias, a hard link on every host),
// not by comparing names. On Linux every file comes out as before; entries
// of one name are one file on every host, and the later one replaces the
// earlier one without a word (FilesAndTheirBytes).
TEST(D88ExtractEndToEnd, NamesTheHostTakesForOneFile) {
    struct MergeCase {
        const char* name;
        std::string first, second;  // the entries' names: first at sector 20, second at 21
        bool oneFile;               // on this host
        std::string firstFile = "";   // the first one's file where names are text, when not `first`
        std::string secondFile = "";  // the second one's likewise
    };
    const std::string alias = shortAliasOf("AB+CD.BIN");
#if defined(_WIN32)
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    const std::vector<MergeCase> cases = {
        {"a trailing full stop", "SONG.", "SONG", windows},
        {"a trailing full stop, the other way round", "SONG", "SONG.", windows},
        {"ASCII letter case", "song.bgm", "SONG.BGM", windows},
        {"a long name and its short alias", "AB+CD.BIN", alias, windows && alias != "AB+CD.BIN"},
        // Code page 1252 read these bytes as ÉTÉ.DAT and éTÉ.DAT, which
        // Windows takes for one name; they are ﾉTﾉ.DAT and のTﾉ.DAT.
        {"bytes that were one letter in two cases", "\xC9T\xC9.DAT", "\xE9T\xC9.DAT", false,
         "\xEF\xBE\x89T\xEF\xBE\x89.DAT", "\xE3\x81\xAET\xEF\xBE\x89.DAT"},
        // The bytes of ÉTÉ.DAT and éTÉ.DAT in UTF-8: where names are text,
        // each byte is a character of its own (ﾃぅTﾃぅ.DAT, ﾃｩTﾃぅ.DAT).
        {"UTF-8 letters in two cases", "\xC3\x89T\xC3\x89.DAT", "\xC3\xA9T\xC3\x89.DAT", false,
         "\xEF\xBE\x83\xE3\x81\x85T\xEF\xBE\x83\xE3\x81\x85.DAT",
         "\xEF\xBE\x83\xEF\xBD\xA9T\xEF\xBE\x83\xE3\x81\x85.DAT"},
        {"katakana and hiragana of one sound", "\xB1", "\x91", false, "\xEF\xBD\xB1", "\xE3\x81\x82"},
    };
    for (const auto& c : cases) {
        // "NAME.EXT" into its fields; a name with no full stop has a blank
        // separator.
        auto entryOf = [](const std::string& name, std::uint16_t sector) {
            const auto dot = name.find('.');
            if (dot == std::string::npos) return db::directoryEntry(name, "", sector, sector, ' ');
            return db::directoryEntry(name.substr(0, dot), name.substr(dot + 1), sector, sector, '.');
        };
        db::GameDisk game = patterned(6);
        game.setEntry(1, entryOf(c.first, 20));
        game.setEntry(2, entryOf(c.second, 21));
        auto padded = [](std::string name) {
            name.resize(12, ' ');
            return name;
        };
        const std::string report = padded(c.first) + "  TRACK:02 SECTOR:03 SIZE:0200\n" + padded(c.second) +
                                   "  TRACK:02 SECTOR:04 SIZE:0200\n";
        auto stored = [](const std::string& name, const std::string& text) {
            std::string file = common::kNamesAreText && !text.empty() ? text : name;
            // Windows keeps a name without its trailing full stop.
            if (windows && file.size() > 1 && file.back() == '.') file.pop_back();
            return file;
        };
        const std::string firstFile = stored(c.first, c.firstFile), secondFile = stored(c.second, c.secondFile);
        Files made;
        std::string err;
        if (c.oneFile) {
            made[firstFile] = game.sectors(21, 1);
            err = "warning: " + c.second + " written over " + c.first + ": this host takes both names for one file\n";
        } else {
            made[firstFile] = game.sectors(20, 1);
            made[secondFile] = game.sectors(21, 1);
        }
        runCase({c.name, D88EXTRACT_PATH, {"game.d88"}, imageFile(db::build(game.disk())), report, err, 0, made});
    }

    // Two names of one file on every host: a hard link made first. The
    // first entry's write goes into the file both names share.
    db::GameDisk game = patterned(6);
    game.setEntry(1, db::directoryEntry("ONE", "BIN", 20, 20));
    game.setEntry(2, db::directoryEntry("TWO", "BIN", 21, 21));
    game.setEntry(3, db::directoryEntry("ONE", "BIN", 22, 22));
    Conditions hardLink;
    hardLink.hardLinks = {{"TWO.BIN", "ONE.BIN"}};
    runCase({"a hard link made first", D88EXTRACT_PATH, {"game.d88"},
             {{"game.d88", db::build(game.disk())}, {"ONE.BIN", {}}},
             "ONE.BIN       TRACK:02 SECTOR:03 SIZE:0200\n"
             "TWO.BIN       TRACK:02 SECTOR:04 SIZE:0200\n"
             "ONE.BIN       TRACK:02 SECTOR:05 SIZE:0200\n",
             "warning: TWO.BIN written over ONE.BIN: this host takes both names for one file\n"
             "warning: ONE.BIN written over TWO.BIN: this host takes both names for one file\n",
             0, {{"ONE.BIN", game.sectors(22, 1)}, {"TWO.BIN", game.sectors(22, 1)}}, {}, hardLink});
}

TEST(D88ExtractEndToEnd, LogicalSectorMapping) {
    struct MapCase {
        const char* name;
        std::uint16_t first, last;
        std::string line;  // the report line after the name column
        std::string err;
        bool made;
    };
    const std::vector<MapCase> cases = {
        {"sector 8: side 0 R9", 8, 8, "TRACK:00 SECTOR:09 SIZE:0200", "", true},
        {"sector 9: side 1 R1", 9, 9, "TRACK:01 SECTOR:01 SIZE:0200", "", true},
        {"sector 17: side 1 R9", 17, 17, "TRACK:01 SECTOR:09 SIZE:0200", "", true},
        {"sector 18: cylinder 1 side 0 R1", 18, 18, "TRACK:02 SECTOR:01 SIZE:0200", "", true},
        {"sector 38 to 45", 38, 45, "TRACK:04 SECTOR:03 SIZE:1000", "", true},
        {"across side and cylinder", 16, 19, "TRACK:01 SECTOR:08 SIZE:0800", "", true},
        {"last one below first: size 0", 30, 29, "TRACK:03 SECTOR:04 SIZE:0000",
         "warning: F.BIN not written: size 0 or below\n", false},
        {"last 0, first 4: a negative size", 4, 0, "TRACK:00 SECTOR:05 SIZE:fffffa00",
         "warning: F.BIN not written: size 0 or below\n", false},
        {"a track the disk does not hold", 1440, 1440, "TRACK:a0 SECTOR:01 SIZE:0200",
         "warning: F.BIN not written: first sector not found\n", false},
        {"track index 164", 1476, 1476, "TRACK:a4 SECTOR:01 SIZE:0200",
         "warning: F.BIN not written: first sector not found\n", false},
        {"the highest logical sector", 65535, 65535, "TRACK:1c71 SECTOR:07 SIZE:0200",
         "warning: F.BIN not written: first sector not found\n", false},
    };
    for (const auto& c : cases) {
        db::GameDisk game = patterned(3);
        game.setEntry(1, db::directoryEntry("F", "BIN", c.first, c.last));
        Files made;
        if (c.made) made["F.BIN"] = game.sectors(c.first, c.last - c.first + 1u);
        runCase({c.name, D88EXTRACT_PATH, {"game.d88"}, imageFile(db::build(game.disk())), "F.BIN         " + c.line + "\n",
                 c.err, 0, made});
    }
}

// Which bytes each file holds. The transfer buffer holds the largest file a
// directory can state. Bytes that no sector supplied are zero, never an
// earlier file's; the bytes of a short sector stay. Each disk's directory is
// read into a cleared buffer: a disk whose directory reads short lists
// nothing left from the disk before it.
TEST(D88ExtractEndToEnd, FilesAndTheirBytes) {
    db::GameDisk dupA = patterned(1);
    db::GameDisk dupB = patterned(2);
    dupA.setEntry(1, db::directoryEntry("DUP", "BIN", 20, 21));
    dupA.setEntry(2, db::directoryEntry("DUP", "BIN", 30, 30));
    dupA.setEntry(3, db::directoryEntry("OLD", "BIN", 40, 40));
    dupB.setEntry(7, db::directoryEntry("DUP", "BIN", 50, 50));

    db::GameDisk large = patterned(4, db::kGameMaxCylinders);
    large.setEntry(1, db::directoryEntry("BIG", "DAT", 18, 1475));
    large.setEntry(2, db::directoryEntry("ALL", "DAT", 0, 65535));

    db::GameDisk broken = patterned(5);
    broken.setEntry(1, db::directoryEntry("LONG", "DAT", 40, 49));
    broken.setEntry(2, db::directoryEntry("CUT", "DAT", 60, 67));
    broken.setEntry(3, db::directoryEntry("SHORT", "DAT", 80, 83));
    db::Disk brokenDisk = broken.disk();
    brokenDisk.tracks[7].records.erase(brokenDisk.tracks[7].records.begin());  // logical sector 63
    brokenDisk.tracks[9].records[1].data.resize(100);                          // logical sector 82

    // The bytes a short sector put past a run's end are no later file's.
    db::GameDisk next = patterned(7);
    next.setEntry(1, db::directoryEntry("SHORT", "DAT", 40, 43));
    next.setEntry(2, db::directoryEntry("GAP", "DAT", 50, 52));
    db::Disk nextDisk = next.disk();
    nextDisk.tracks[4].records[6].data.resize(100);                            // logical sector 42
    nextDisk.tracks[5].records.erase(nextDisk.tracks[5].records.begin() + 6);  // logical sector 51

    db::GameDisk dirA = patterned(1);
    db::GameDisk dirB = patterned(2);
    dirA.setEntry(1, db::directoryEntry("A1", "BIN", 20, 20));
    dirA.setEntry(40, db::directoryEntry("A40", "BIN", 21, 21));  // in the directory's second sector
    dirB.setEntry(1, db::directoryEntry("B1", "BIN", 22, 22));
    db::Disk dirBDisk = dirB.disk();
    dirBDisk.tracks.erase(dirBDisk.tracks.begin() + 1);  // track index 1: the directory from its second sector on

    // One run listed again and again: every file gets the run's bytes and
    // its warning, a file between them its own, and another disk's entry
    // for the same sectors that disk's bytes.
    db::GameDisk againA = patterned(8);
    againA.setEntry(1, db::directoryEntry("ONE", "BIN", 40, 43));
    againA.setEntry(2, db::directoryEntry("TWO", "BIN", 40, 43));
    againA.setEntry(3, db::directoryEntry("MID", "BIN", 20, 20));
    againA.setEntry(4, db::directoryEntry("THREE", "BIN", 40, 43));
    db::Disk againADisk = againA.disk();
    againADisk.tracks[4].records[6].data.resize(100);  // logical sector 42
    db::GameDisk againB = patterned(9);
    againB.setEntry(1, db::directoryEntry("FOUR", "BIN", 40, 43));
    const Bytes againShort = concat({againA.sectors(40, 2), head(againA.sectors(42, 1), 100), zeros(924)});

    // A file larger than any before it between two listings of one run:
    // the files' storage grows for it, and the second listing gets the
    // run's bytes and its warning all the same.
    db::GameDisk grown = patterned(10);
    grown.setEntry(1, db::directoryEntry("ONE", "BIN", 40, 43));
    grown.setEntry(2, db::directoryEntry("BIG", "DAT", 50, 249));
    grown.setEntry(3, db::directoryEntry("TWO", "BIN", 40, 43));
    db::Disk grownDisk = grown.disk();
    grownDisk.tracks[4].records[6].data.resize(100);  // logical sector 42
    const Bytes grownShort = concat({grown.sectors(40, 2), head(grown.sectors(42, 1), 100), zeros(924)});

    runCases({
        {"one run listed again, on its disk and on another", D88EXTRACT_PATH, {"game.d88"},
         imageFile(db::build({againADisk, againB.disk()})),
         "ONE.BIN       TRACK:04 SECTOR:05 SIZE:0800\n"
         "TWO.BIN       TRACK:04 SECTOR:05 SIZE:0800\n"
         "MID.BIN       TRACK:02 SECTOR:03 SIZE:0200\n"
         "THREE.BIN     TRACK:04 SECTOR:05 SIZE:0800\n"
         "FOUR.BIN      TRACK:04 SECTOR:05 SIZE:0800\n",
         "warning: ONE.BIN: only 1124 of 2048 bytes found, the rest is zero\n"
         "warning: TWO.BIN: only 1124 of 2048 bytes found, the rest is zero\n"
         "warning: THREE.BIN: only 1124 of 2048 bytes found, the rest is zero\n",
         0,
         {{"ONE.BIN", againShort}, {"TWO.BIN", againShort}, {"MID.BIN", againA.sectors(20, 1)},
          {"THREE.BIN", againShort}, {"FOUR.BIN", againB.sectors(40, 4)}}},
        {"a larger file between two listings of one run", D88EXTRACT_PATH, {"game.d88"},
         imageFile(db::build(grownDisk)),
         "ONE.BIN       TRACK:04 SECTOR:05 SIZE:0800\n"
         "BIG.DAT       TRACK:05 SECTOR:06 SIZE:19000\n"
         "TWO.BIN       TRACK:04 SECTOR:05 SIZE:0800\n",
         "warning: ONE.BIN: only 1124 of 2048 bytes found, the rest is zero\n"
         "warning: TWO.BIN: only 1124 of 2048 bytes found, the rest is zero\n",
         0, {{"ONE.BIN", grownShort}, {"BIG.DAT", grown.sectors(50, 200)}, {"TWO.BIN", grownShort}}},
        {"the later entry's file replaces the earlier and an existing one", D88EXTRACT_PATH, {"game.d88"},
         {{"game.d88", db::build({dupA.disk(), dupB.disk()})}, {"OLD.BIN", pattern(5000, 9)}},
         "DUP.BIN       TRACK:02 SECTOR:03 SIZE:0400\n"
         "DUP.BIN       TRACK:03 SECTOR:04 SIZE:0200\n"
         "OLD.BIN       TRACK:04 SECTOR:05 SIZE:0200\n"
         "DUP.BIN       TRACK:05 SECTOR:06 SIZE:0200\n",
         "", 0, {{"DUP.BIN", dupB.sectors(50, 1)}, {"OLD.BIN", dupA.sectors(40, 1)}}},
        {"746,496 bytes whole, and 33,554,432 bytes stated", D88EXTRACT_PATH, {"game.d88"},
         imageFile(db::build(large.disk())),
         "BIG.DAT       TRACK:02 SECTOR:01 SIZE:b6400\n"
         "ALL.DAT       TRACK:00 SECTOR:01 SIZE:2000000\n",
         "warning: ALL.DAT: only 755712 of 33554432 bytes found, the rest is zero\n", 0,
         {{"BIG.DAT", large.sectors(18, 1458)},
          {"ALL.DAT", concat({large.sectors(0, 1476), zeros((65536 - 1476) * 512)})}}},
        {"the missing part is zero", D88EXTRACT_PATH, {"game.d88"}, imageFile(db::build(brokenDisk)),
         "LONG.DAT      TRACK:04 SECTOR:05 SIZE:1400\n"
         "CUT.DAT       TRACK:06 SECTOR:07 SIZE:1000\n"
         "SHORT.DAT     TRACK:08 SECTOR:09 SIZE:0800\n",
         "warning: CUT.DAT: only 1536 of 4096 bytes found, the rest is zero\n"
         "warning: SHORT.DAT: only 1124 of 2048 bytes found, the rest is zero\n",
         0,
         {{"LONG.DAT", broken.sectors(40, 10)},
          {"CUT.DAT", concat({broken.sectors(60, 3), zeros(2560)})},
          {"SHORT.DAT", concat({broken.sectors(80, 2), head(broken.sectors(82, 1), 100), zeros(924)})}}},
        {"a short sector, then a run that breaks off sooner", D88EXTRACT_PATH, {"game.d88"},
         imageFile(db::build(nextDisk)),
         "SHORT.DAT     TRACK:04 SECTOR:05 SIZE:0800\n"
         "GAP.DAT       TRACK:05 SECTOR:06 SIZE:0600\n",
         "warning: SHORT.DAT: only 1124 of 2048 bytes found, the rest is zero\n"
         "warning: GAP.DAT: only 512 of 1536 bytes found, the rest is zero\n",
         0,
         {{"SHORT.DAT", concat({next.sectors(40, 2), head(next.sectors(42, 1), 100), zeros(924)})},
          {"GAP.DAT", concat({next.sectors(50, 1), zeros(1024)})}}},
        {"the second disk lists its first directory sector only", D88EXTRACT_PATH, {"game.d88"},
         imageFile(db::build({dirA.disk(), dirBDisk})),
         "A1.BIN        TRACK:02 SECTOR:03 SIZE:0200\n"
         "A40.BIN       TRACK:02 SECTOR:04 SIZE:0200\n"
         "B1.BIN        TRACK:02 SECTOR:05 SIZE:0200\n",
         "", 0, {{"A1.BIN", dirA.sectors(20, 1)}, {"A40.BIN", dirA.sectors(21, 1)}, {"B1.BIN", dirB.sectors(22, 1)}}},
    });
}

// The image file ends inside the disk's last sector (logical sector 1439,
// laid last): the sectors count whole, but the warning counts only the
// bytes that came from the file, and the rest of the file is zero.
TEST(D88ExtractEndToEnd, ImageFileEndsInsideASector) {
    db::GameDisk game = patterned(8);
    game.setEntry(1, db::directoryEntry("END", "DAT", 1436, 1439));
    game.setEntry(2, db::directoryEntry("LAST", "DAT", 1439, 1439));
    game.setEntry(3, db::directoryEntry("PAST", "DAT", 1438, 1441));  // runs past the disk's last track
    const Bytes whole = db::build(game.disk());
    const Bytes last = game.sectors(1439, 1);
    auto cut = [&](std::size_t bytes) { return imageFile(head(whole, whole.size() - bytes)); };
    const std::string out =
        "END.DAT       TRACK:9f SECTOR:06 SIZE:0800\n"
        "LAST.DAT      TRACK:9f SECTOR:09 SIZE:0200\n"
        "PAST.DAT      TRACK:9f SECTOR:08 SIZE:0800\n";
    runCases({
        {"inside the last sector's data", D88EXTRACT_PATH, {"game.d88"}, cut(100), out,
         "warning: END.DAT: only 1948 of 2048 bytes found, the rest is zero\n"
         "warning: LAST.DAT: only 412 of 512 bytes found, the rest is zero\n"
         "warning: PAST.DAT: only 924 of 2048 bytes found, the rest is zero\n",
         0,
         {{"END.DAT", concat({game.sectors(1436, 3), head(last, 412), zeros(100)})},
          {"LAST.DAT", concat({head(last, 412), zeros(100)})},
          {"PAST.DAT", concat({game.sectors(1438, 1), head(last, 412), zeros(1124)})}}},
        {"right after the last sector's record header", D88EXTRACT_PATH, {"game.d88"}, cut(512), out,
         "warning: END.DAT: only 1536 of 2048 bytes found, the rest is zero\n"
         "warning: LAST.DAT: only 0 of 512 bytes found, the rest is zero\n"
         "warning: PAST.DAT: only 512 of 2048 bytes found, the rest is zero\n",
         0,
         {{"END.DAT", concat({game.sectors(1436, 3), zeros(512)})},
          {"LAST.DAT", zeros(512)},
          {"PAST.DAT", concat({game.sectors(1438, 1), zeros(1536)})}}},
        {"inside the last sector's record header: no such sector", D88EXTRACT_PATH, {"game.d88"}, cut(520), out,
         "warning: END.DAT: only 1536 of 2048 bytes found, the rest is zero\n"
         "warning: LAST.DAT not written: first sector not found\n"
         "warning: PAST.DAT: only 512 of 2048 bytes found, the rest is zero\n",
         0,
         {{"END.DAT", concat({game.sectors(1436, 3), zeros(512)})},
          {"PAST.DAT", concat({game.sectors(1438, 1), zeros(1536)})}}},
    });
}

TEST(D88ExtractEndToEnd, OutputsThatCannotBeWritten) {
    db::GameDisk game = patterned(6);
    game.setEntry(1, db::directoryEntry("A", "BIN", 20, 20));
    game.setEntry(2, db::directoryEntry("B", "BIN", 21, 22));
    game.setEntry(3, db::directoryEntry("C", "BIN", 1438, 1441));  // runs past the disk's end
    game.setEntry(4, db::directoryEntry("D", "BIN", 23, 23));
    const Bytes image = db::build(game.disk());
    const std::string out =
        "A.BIN         TRACK:02 SECTOR:03 SIZE:0200\n"
        "B.BIN         TRACK:02 SECTOR:04 SIZE:0400\n"
        "C.BIN         TRACK:9f SECTOR:08 SIZE:0800\n"
        "D.BIN         TRACK:02 SECTOR:06 SIZE:0200\n";
    runCases({
        {"a directory where an output goes", D88EXTRACT_PATH, {"game.d88"}, imageFile(image), out,
         "error: can't write B.BIN\nwarning: C.BIN: only 1024 of 2048 bytes found, the rest is zero\n", 2,
         {{"A.BIN", game.sectors(20, 1)}, {"C.BIN", concat({game.sectors(1438, 2), zeros(1024)})},
          {"D.BIN", game.sectors(23, 1)}},
         {"B.BIN"}},
        {"the error replaces the warning of a short file", D88EXTRACT_PATH, {"game.d88"}, imageFile(image), out,
         "error: can't write C.BIN\n", 2,
         {{"A.BIN", game.sectors(20, 1)}, {"B.BIN", game.sectors(21, 2)}, {"D.BIN", game.sectors(23, 1)}},
         {"C.BIN"}},
    });
}

// An independent reading of the builder's images: MAME's floptool turns a
// D88 image into the raw sectors of an MSX disk, in logical sector order.
TEST(D88Builder, FloptoolReadsTheSameSectors) {
    if (std::system("floptool version >/dev/null 2>&1") != 0) GTEST_SKIP() << "floptool is not installed";
    db::GameDisk game = patterned(7);
    game.addFile(1, "MUSIC", "DAT", 38, game.sectors(38, 8));
    game.setEntry(2, db::directoryEntry("WHOLE", "DSK", 0, 1439));
    {
        testkit::ScratchDir dir;
        dir.write("game.d88", db::build(game.disk(db::interleaved(9, 2))));
        // floptool is a program of this host, not of the one d88extract
        // was built for: it runs without the emulator.
        const std::string convert = "floptool flopconvert d88 msx \"" + (dir / "game.d88") + "\" \"" +
                                    (dir / "raw.dsk") + "\" >/dev/null 2>&1";
        ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
        const Bytes raw = dir.read("raw.dsk");
        EXPECT_EQ(testkit::describe(raw), testkit::describe(game.raw()));
        // d88extract reads the whole disk as floptool does.
        EXPECT_EQ(testkit::run(D88EXTRACT_PATH, {"game.d88"}, {dir.path()}).status, 0);
        EXPECT_EQ(testkit::describe(dir.read("WHOLE.DSK")), testkit::describe(raw));
    }
}

}  // namespace
