// msxrip end to end, one table: each row sets up a scratch folder, runs
// msxrip there, and states the status, the messages and the results
// folders it must leave. Every row runs twice where the host can start
// processes: with msxrip itself and with msxrip_linked (its programs
// linked in), which must give the same. Checked for every row:
// - stdout and stderr exactly; for a results folder, stdout is the
//   headings around what the programs themselves print, run by hand on the
//   same image in a folder of the same layout, and the summary;
// - every file of each results folder byte for byte against those hand
//   runs, manifest.json against the files (paths, sizes, SHA-256, program,
//   source, runs) and SHA256SUMS against them (and `sha256sum -c` where the
//   host has it);
// - nothing outside the results folders written or removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "archivebuild.hpp"
#include "d88build.hpp"
#include "names.hpp"
#include "sha256.hpp"
#include "testkit.hpp"

namespace {

using testkit::Bytes;
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindows = true;
constexpr char kSep[] = "\\";
#else
constexpr bool kWindows = false;
constexpr char kSep[] = "/";
#endif

// What a fixture file holds.
enum class Kind {
    sample,    // the bundled sample image
    game,      // a one-disk D88: a tune file, a marker file, an archive, a text file
    gameRaw,   // the same disk as a raw dump
    halfRaw,   // the first 368,640 bytes of that dump
    cutShort,  // the D88 cut off inside a file's sectors
    oddNames,  // a D88 whose files have odd names (a leading dash, a byte of 0x81)
    newline,   // a D88 with a file whose name holds a line end
    carriageReturn,  // a D88 with a file whose name holds a carriage return
    controls,  // a D88 whose files' names hold ESC [2J, ESC [9A ESC [J and CSI in UTF-8
    failing,   // a D88 whose archive has a section ending below its start
    twice,     // the game disk and a second disk with another NOTES.TXT
    twiceCase, // the game disk and a second disk with a notes.txt
    twiceSkipped,  // the game disk and a second disk whose NOTES.TXT is of size 0 (not written)
    gapShort,  // the game disk and a second one, cut off past the game's files inside the first
    manyDisks, // 66 small game disks, each with a file of its own name
    readAgain, // the game disk, then a disk header whose size steps the chain back to it
    oddEntry,  // the game disk with one more entry that points into the directory
    nothingThere,  // a two-cylinder disk whose one entry lies past its sectors
    claimsFar, // 10,880 bytes: 319 entries of 65,535 sectors, the chain stepping back
    claimsFarWithAFile,  // the same, its first entry one like a game's file (whose sector isn't there)
    blankDump, // 737,280 zero bytes
    text, zip, gzip, sevenZip, lha, rar, empty,
    folder,    // a folder, not a file
    link,      // a symbolic link to a folder "real" beside it
};

struct Lay {
    std::string path;
    Kind kind;
};

// A results folder to check: where, from which image (a setup path, or
// empty for the sample), and what must come out. Built by its setters:
//   Results::in("out").of("game.d88", Kind::game).cut("TUNE.BIN", "tunerip")
//       .divides("BGMSE.DB2").extracts(4).cutsChunks(3).dividesSections(16)
struct Results {
    std::string folder;
    std::string image;      // as given on the command line
    Kind kind = Kind::game;
    std::vector<std::pair<std::string, std::string>> cuts;  // extracted file, cutter, in run order
    std::string archive;    // the extracted file bgmsediv divides, or ""
    int extracted = 0, chunks = 0, sections = 0, warnings = 0;
    std::vector<std::string> nonZero;  // the summary's non-zero lines

    static Results in(std::string folder) {
        Results r;
        r.folder = std::move(folder);
        return r;
    }
    Results& of(std::string name, Kind k) { return image = std::move(name), kind = k, *this; }
    Results& cut(std::string file, std::string cutter) { return cuts.emplace_back(file, cutter), *this; }
    Results& divides(std::string file) { return archive = std::move(file), *this; }
    Results& extracts(int n) { return extracted = n, *this; }
    Results& cutsChunks(int n) { return chunks = n, *this; }
    Results& dividesSections(int n) { return sections = n, *this; }
    Results& warns(int n) { return warnings = n, *this; }
    Results& failing(std::string line) { return nonZero.push_back(std::move(line)), *this; }
};

// One run of msxrip and all it must do. Built by its setters:
//   row("Name").lays("game.d88", Kind::game).runs({"game.d88"}).ends(0).gives(...)
struct Row {
    const char* name = "";
    std::vector<Lay> setup;
    // Earlier msxrip runs (arguments, status), in order, before `later`.
    std::vector<std::pair<std::vector<std::string>, int>> before;
    std::vector<Lay> later;            // set up after the earlier runs
    std::function<void(const testkit::ScratchDir&)> edit;  // then done to what they left
    std::vector<std::string> removed;  // folders (setup paths) the run removes, with all they hold
    bool timesKept = false;            // every file and folder keeps its modification time
    std::vector<std::string> args;
    int status = 0;
    std::vector<Results> results;      // in the order run
    std::string err;                   // exactly; stdout is derived from `results` when given
    std::string out;                   // exactly, before what `results` print
    std::string tail;                  // exactly, after what `results` print
    std::string without;               // a program msxrip must do without (processes only)
    bool posixOnly = false;            // names Windows cannot hold, POSIX's own messages

    Row& lays(std::string path, Kind kind) { return setup.push_back({std::move(path), kind}), *this; }
    Row& afterARun(std::vector<std::string> a, int s = 0) { return before.emplace_back(std::move(a), s), *this; }
    Row& thenEdits(std::function<void(const testkit::ScratchDir&)> e) { return edit = std::move(e), *this; }
    Row& removes(std::string folder) { return removed.push_back(std::move(folder)), *this; }
    Row& keepsTimes() { return timesKept = true, *this; }
    Row& thenLays(std::string path, Kind kind) { return later.push_back({std::move(path), kind}), *this; }
    Row& runs(std::vector<std::string> a) { return args = std::move(a), *this; }
    Row& ends(int s) { return status = s, *this; }
    Row& gives(Results r) { return results.push_back(std::move(r)), *this; }
    Row& says(std::string e) { return err = std::move(e), *this; }
    Row& prints(std::string o) { return out = std::move(o), *this; }
    Row& lacking(std::string program) { return without = std::move(program), *this; }
    Row& onPosixOnly() { return posixOnly = true, *this; }
    Row& closes(std::string t) { return tail = std::move(t), *this; }
};

Row row(const char* name) {
    Row r;
    r.name = name;
    return r;
}

// The game disk's files: entry, name, extension, first sector, contents.
Bytes tuneFile() {
    Bytes t(1536, 0x11);
    t[0] = 'B', t[1] = 'G', t[2] = 'M', t[4] = 0xF0, t[5] = 0x05;
    t[1024] = 0x01;
    return t;
}

Bytes markFile() {
    Bytes m(1024, 0x22);
    m[0] = 0xFE, m[1] = 0x00, m[512] = 0x0C, m[513] = 0x00;
    return m;
}

Bytes goodArchive() {
    std::vector<Bytes> sections;
    for (int k = 0; k < 16; ++k) sections.push_back(Bytes(static_cast<std::size_t>(10 + k), static_cast<std::uint8_t>(k)));
    return archivebuild::layArchive(sections);
}

d88build::GameDisk gameDisk() {
    d88build::GameDisk game;
    game.addFile(1, "TUNE", "BIN", 30, tuneFile());
    game.addFile(2, "MARKS", "DAT", 40, markFile());
    game.addFile(3, "BGMSE", "DB2", 50, goodArchive());
    game.addFile(4, "NOTES", "TXT", 60, testkit::bytesOf("plain text, cut by nobody\n"));
    return game;
}

Bytes fixture(Kind kind) {
    switch (kind) {
    case Kind::sample: return testkit::readFile(SAMPLE_PATH);
    case Kind::game: return d88build::build({gameDisk().disk()});
    case Kind::gameRaw: return gameDisk().raw();
    case Kind::halfRaw: {
        Bytes raw = gameDisk().raw();
        raw.resize(368640);
        return raw;
    }
    case Kind::cutShort: {
        // Cut inside track 5, which holds the tune file's last sectors.
        Bytes image = d88build::build({gameDisk().disk()});
        image.resize(0x2B0 + 3 * 9 * (16 + 512) + 5 * (16 + 512));
        return image;
    }
    case Kind::oddNames: {
        d88build::GameDisk game;
        game.addFile(1, "-SONG", "DAT", 30, tuneFile());
        game.addFile(2, std::string("X\x81Z", 3), "", 40, markFile());
        return d88build::build({game.disk()});
    }
    case Kind::newline:
    case Kind::carriageReturn: {
        d88build::GameDisk game;
        game.addFile(1, kind == Kind::newline ? "A\nB" : "A\rB", "", 30, tuneFile());
        return d88build::build({game.disk()});
    }
    case Kind::controls: {
        d88build::GameDisk game;
        game.addFile(1, "\x1b[2J", "BIN", 30, tuneFile());
        game.addFile(2, "\x1b[9A\x1b[J", "", 40, markFile());
        game.addFile(3, "\xc2\x9b" "2J", "TXT", 50, testkit::bytesOf("notes\n"));
        return d88build::build({game.disk()});
    }
    case Kind::failing: {
        d88build::GameDisk game;
        Bytes archive(85, 0);
        archive[5 * 2 + 1] = 0x10;  // section 2 starts at 0x10, section 3 at 0: it ends below its start
        archive[5 * 3 + 1] = 0x10;
        game.addFile(1, "TUNE", "BIN", 30, tuneFile());
        game.addFile(2, "bgmse", "db2", 40, archive);
        return d88build::build({game.disk()});
    }
    case Kind::twice:
    case Kind::twiceCase: {
        d88build::GameDisk second;
        const bool lower = kind == Kind::twiceCase;
        second.addFile(1, lower ? "notes" : "NOTES", lower ? "txt" : "TXT", 30,
                       testkit::bytesOf("the second disk's notes\n"));
        return d88build::build({gameDisk().disk(), second.disk()});
    }
    case Kind::twiceSkipped: {
        d88build::GameDisk second;
        second.setEntry(1, d88build::directoryEntry("NOTES", "TXT", 40, 39));
        return d88build::build({gameDisk().disk(), second.disk()});
    }
    case Kind::gapShort: {
        d88build::GameDisk second;
        second.addFile(1, "OTHER", "DAT", 30, testkit::bytesOf("on the second disk\n"));
        Bytes image = d88build::build({gameDisk().disk(), second.disk()});
        const std::size_t first = std::size_t(image[0x1C]) | std::size_t(image[0x1D]) << 8 |
                                  std::size_t(image[0x1E]) << 16 | std::size_t(image[0x1F]) << 24;
        image.resize(first - 1000);
        return image;
    }
    case Kind::manyDisks: {
        std::vector<d88build::Disk> disks;
        for (int k = 0; k < 66; ++k) {
            d88build::GameDisk small(2);
            const std::string n = std::to_string(100 + k).substr(1);
            small.addFile(1, "D" + n, "TXT", 18, testkit::bytesOf("disk " + n + "\n"));
            disks.push_back(small.disk());
        }
        return d88build::build(disks);
    }
    case Kind::readAgain: {
        const d88build::Disk game = gameDisk().disk();
        d88build::Disk back;
        back.diskSize = static_cast<std::uint32_t>(-static_cast<std::int64_t>(d88build::build(game).size()));
        return d88build::build({game, back});
    }
    case Kind::oddEntry: {
        d88build::GameDisk game = gameDisk();
        game.setEntry(5, d88build::directoryEntry("JUNK", "BIN", 10, 12));
        return d88build::build({game.disk()});
    }
    case Kind::nothingThere: {
        d88build::GameDisk small(2);
        small.setEntry(1, d88build::directoryEntry("GONE", "DAT", 40, 41));
        return d88build::build({small.disk()});
    }
    case Kind::claimsFar:
    case Kind::claimsFarWithAFile: {
        d88build::GameDisk one(1);
        for (int j = 1; j <= 319; ++j) {
            one.setEntry(j, d88build::directoryEntry("F" + std::to_string(1000 + j), "BIN", 0, 65534));
        }
        if (kind == Kind::claimsFarWithAFile) one.setEntry(1, d88build::directoryEntry("REAL", "BIN", 18, 18));
        const d88build::Disk first = one.disk();
        d88build::Disk back;
        back.diskSize = static_cast<std::uint32_t>(-static_cast<std::int64_t>(d88build::build(first).size()));
        return d88build::build({first, back});
    }
    case Kind::blankDump: return Bytes(737280, 0);
    case Kind::text: return testkit::bytesOf("not a disk image at all\n");
    case Kind::zip: return testkit::bytesOf(std::string("PK\x03\x04\x14\x00\x00\x00", 8) + std::string(40, 'z'));
    case Kind::gzip: return testkit::bytesOf(std::string("\x1f\x8b\x08\x00", 4) + std::string(40, 'g'));
    case Kind::sevenZip: return testkit::bytesOf(std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8) + std::string(40, '7'));
    case Kind::lha: return testkit::bytesOf(std::string("\x24\x9b-lh5-", 7) + std::string(40, 'l'));
    case Kind::rar: return testkit::bytesOf(std::string("Rar!\x1a\x07\x01\x00", 8) + std::string(40, 'r'));
    case Kind::empty: return {};
    case Kind::folder: return {};
    case Kind::link: return {};
    }
    return {};
}

const std::string kSummaryOk = "every program ended with status 0";
const std::string kUsage = "usage: msxrip [-o OUT] [--force] [IMAGE...]\n";

// Folder names in UTF-8, as a user types them: ゲーム, and été.
const std::string kGame = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";
const std::string kJeux = "Jeux \xC3\xA9t\xC3\xA9";

// The file d88extract makes of "X\x81Z": the bytes where names are bytes,
// X♥Z where they are text.
const std::string kOddFile = kWindows ? "X\xE2\x99\xA5Z" : std::string("X\x81Z", 3);

// The game disk's results, wherever they go.
Results gameResults(const std::string& folder, const std::string& image, Kind kind = Kind::game) {
    return Results::in(folder)
        .of(image, kind)
        .cut("MARKS.DAT", "markrip")
        .cut("TUNE.BIN", "tunerip")
        .divides("BGMSE.DB2")
        .extracts(4)
        .cutsChunks(3)
        .dividesSections(16);
}

std::string notEmpty(const std::string& folder) {
    return "msxrip: " + folder + " is not empty (--force replaces an earlier msxrip run there)\n";
}

std::string upToDate(const std::string& folder, const std::string& image) {
    return folder + " is up to date with " + image + ": nothing changed\n";
}

std::string leftover(const std::string& partial) {
    return "msxrip: removed " + partial + ", left by an msxrip run that ended before its results were whole\n";
}

// Makes an earlier run's folder one of another version: its manifest says
// so, and its SHA256SUMS has the manifest's new digest, so that every file
// still verifies.
std::function<void(const testkit::ScratchDir&)> asAnotherVersion(const std::string& folder) {
    return [folder](const testkit::ScratchDir& d) {
        const Bytes manifest = d.read(folder + "/manifest.json");
        std::string text(manifest.begin(), manifest.end());
        const std::string version = "\"version\": \"";
        const auto at = text.find(version);
        ASSERT_NE(at, std::string::npos);
        text.replace(at + version.size(), text.find('"', at + version.size()) - at - version.size(), "0.0.1-old");
        const Bytes sums = d.read(folder + "/SHA256SUMS");
        std::string lines(sums.begin(), sums.end());
        const std::string was = msxrip::sha256Hex(std::string(manifest.begin(), manifest.end()));
        const auto line = lines.find(was + "  manifest.json\n");
        ASSERT_NE(line, std::string::npos);
        lines.replace(line, was.size(), msxrip::sha256Hex(text));
        d.write(folder + "/manifest.json", text);
        d.write(folder + "/SHA256SUMS", lines);
    };
}

std::string refusedInput(const std::string& text) { return "msxrip: " + text + "\n"; }

std::string usageError(const std::string& text) { return "msxrip: " + text + "\n" + kUsage; }

std::string sameName(const std::string& path, int holds) {
    return "msxrip: warning: " + path + ": the image holds " + std::to_string(holds) +
           " files of this name; only the last one written is kept\n";
}

std::string in(const std::string& folder, const std::string& name) { return folder + kSep + name; }

// The closing summary of a batch or a folder.
std::string collection(int inputs, int done, int warned, const std::vector<std::string>& refused,
                       const std::string& passedOver = "", int upToDate = 0) {
    std::string names;
    for (const auto& r : refused) names += (names.empty() ? " (" : ", ") + r;
    return "\n== summary of " + (inputs == 1 ? std::string("1 image") : "all " + std::to_string(inputs) + " images") +
           "\nimages done: " + std::to_string(done) + "\nwarned: " + std::to_string(warned) +
           "\nup to date: " + std::to_string(upToDate) + "\nrefused: " + std::to_string(refused.size()) + (names.empty() ? "" : names + ")") + "\n" +
           (passedOver.empty() ? "" : "passed over: " + passedOver + "\n");
}

std::string notADisk(const std::string& name) {
    return "msxrip: " + name + " is not a disk image: nothing in it reads as a disk of a D88 image or a raw 2DD dump\n";
}

const std::vector<Row>& rows() {
    static const std::vector<Row> all = {
        row("Sample").gives(Results::in("sample-msxrip")
                                .of("", Kind::sample)
                                .cut("MUSIC.DAT", "tunerip")
                                .cut("SEDATA.DAT", "markrip")
                                .cut("SONGS2.DAT", "tunerip")
                                .cut("VOICE.DAT", "markrip")
                                .divides("BGMSE.DB2")
                                .extracts(8)
                                .cutsChunks(18)
                                .dividesSections(16)),
        row("D88WithOutputFolder").lays("game.d88", Kind::game).runs({"-o", "out", "game.d88"})
            .gives(gameResults("out", "game.d88")),
        row("OutputFolderJoinedToTheOption").lays("game.d88", Kind::game).runs({"-oout", "game.d88"})
            .gives(gameResults("out", "game.d88")),
        row("OutputFolderAsLongOptionsNextWord").lays("game.d88", Kind::game).runs({"game.d88", "--output", "out"})
            .gives(gameResults("out", "game.d88")),
        row("LastOutputFolderWins").lays("game.d88", Kind::game).runs({"-o", "first", "game.d88", "--output=last"})
            .gives(gameResults("last", "game.d88")),
        row("RawDump").lays("game.dsk", Kind::gameRaw).runs({"game.dsk"})
            .gives(gameResults("game-msxrip", "game.dsk", Kind::gameRaw)),
        row("TwoImagesBesideThemselves").lays("a.d88", Kind::game).lays("sub/b.dsk", Kind::gameRaw)
            .runs({"a.d88", "sub/b.dsk"})
            .gives(gameResults("a-msxrip", "a.d88"))
            .gives(gameResults(in("sub", "b-msxrip"), "sub/b.dsk", Kind::gameRaw))
            .closes(collection(2, 2, 0, {})),
        row("TwoImagesUnderOutputFolder").lays("a.d88", Kind::game).lays("b.d88", Kind::game)
            .runs({"b.d88", "--output=all", "a.d88"})
            .gives(gameResults(in("all", "b"), "b.d88"))
            .gives(gameResults(in("all", "a"), "a.d88"))
            .closes(collection(2, 2, 0, {})),
        row("TwoImagesOneFolderRefused").lays("x.d88", Kind::game).lays("x.dsk", Kind::gameRaw)
            .runs({"x.d88", "x.dsk"}).ends(2)
            .says("msxrip: x.d88 and x.dsk would share the results folder x-msxrip\n"),
        row("TwoImagesOneNameUnderOutputRefused").lays("a/x.d88", Kind::game).lays("b/x.d88", Kind::game)
            .runs({"-o", "o", "a/x.d88", "b/x.d88"}).ends(2)
            .says("msxrip: a/x.d88 and b/x.d88 would share the results folder " + in("o", "x") + "\n"),
        row("DefaultFolderBesideTheImage").lays("games/Disk1.d88", Kind::game).runs({"games/Disk1.d88"})
            .gives(gameResults(in("games", "Disk1-msxrip"), "games/Disk1.d88")),
        row("NonEmptyFolderRefused").lays("game.d88", Kind::game).lays("game-msxrip/keep.txt", Kind::text)
            .runs({"game.d88"}).ends(2).says(notEmpty("game-msxrip")),
        // A second run of the same image: nothing to do, nothing touched.
        row("UpToDateReRunTouchesNothing").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .runs({"game.d88"}).prints(upToDate("game-msxrip", "game.d88")).keepsTimes(),
        row("UpToDateRawReRun").lays("game.dsk", Kind::gameRaw).afterARun({"game.dsk"})
            .runs({"game.dsk"}).prints(upToDate("game-msxrip", "game.dsk")).keepsTimes(),
        row("UpToDateReRunOfASet").lays("a.d88", Kind::game).lays("b.d88", Kind::twice)
            .afterARun({"-o", "all", "a.d88", "b.d88"}, 1).runs({"-o", "all", "a.d88", "b.d88"})
            .prints(upToDate(in("all", "a"), "a.d88") + upToDate(in("all", "b"), "b.d88"))
            .closes(collection(2, 0, 0, {}, "", 2)).keepsTimes(),
        // Only the folders that need it run again.
        row("ReRunOfASetWithANewImage").lays("a.d88", Kind::game).afterARun({"a.d88"}).thenLays("b.d88", Kind::game)
            .runs({"a.d88", "b.d88"}).prints(upToDate("a-msxrip", "a.d88")).gives(gameResults("b-msxrip", "b.d88"))
            .closes(collection(2, 1, 0, {}, "", 1)),
        row("ChangedImageRefusedWithoutForce").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .thenLays("game.d88", Kind::twice).runs({"game.d88"}).ends(2).says(notEmpty("game-msxrip")),
        row("ChangedImageReplacedWithForce").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .thenLays("game.d88", Kind::twice).runs({"--force", "game.d88"}).ends(1)
            .gives(gameResults("game-msxrip", "game.d88", Kind::twice).warns(1)).says(sameName("extracted/NOTES.TXT", 2)),
        row("FolderWithAnExtraFileRefusedWithoutForce").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .thenLays("game-msxrip/extracted/extra.txt", Kind::text).runs({"game.d88"}).ends(2)
            .says(notEmpty("game-msxrip")),
        row("FolderWithAChangedFileRefusedWithoutForce").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .thenLays("game-msxrip/cut/TUNE.BIN/00.BGM", Kind::text).runs({"game.d88"}).ends(2)
            .says(notEmpty("game-msxrip")),
        row("FolderWithAMissingFileRefusedWithoutForce").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .thenEdits([](const testkit::ScratchDir& d) { ASSERT_TRUE(fs::remove(d / "game-msxrip/bgmse/BGMSE_00.BGM")); })
            .runs({"game.d88"}).ends(2).says(notEmpty("game-msxrip")),
        row("FolderWithChangedSumsRefusedWithoutForce").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .thenEdits([](const testkit::ScratchDir& d) {
                const Bytes sums = d.read("game-msxrip/SHA256SUMS");
                d.write("game-msxrip/SHA256SUMS", Bytes(sums.begin(), sums.end() - 1));
            })
            .runs({"game.d88"}).ends(2).says(notEmpty("game-msxrip")),
        row("AnotherVersionsFolderRefusedWithoutForce").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .thenEdits(asAnotherVersion("game-msxrip")).runs({"game.d88"}).ends(2).says(notEmpty("game-msxrip")),
        row("AnotherVersionsFolderReplacedWithForce").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .thenEdits(asAnotherVersion("game-msxrip")).runs({"game.d88", "--force"})
            .gives(gameResults("game-msxrip", "game.d88")),
        // What a run that ended before its results were whole left beside
        // them: removed, and said so.
        row("LeftoverOfAnUnfinishedRunRemoved").lays("game.d88", Kind::game)
            .lays(".game-msxrip.msxrip-partial/extracted/TUNE.BIN", Kind::text).runs({"game.d88"})
            .gives(gameResults("game-msxrip", "game.d88")).removes(".game-msxrip.msxrip-partial")
            .says(leftover(".game-msxrip.msxrip-partial")),
        row("LeftoverBesideAnEarlierRunRemovedWithForce").lays("game.d88", Kind::game).afterARun({"-o", "out", "game.d88"})
            .thenLays(".out.msxrip-partial/manifest.json", Kind::text).runs({"--force", "-o", "out", "game.d88"})
            .gives(gameResults("out", "game.d88")).removes(".out.msxrip-partial").says(leftover(".out.msxrip-partial")),
        row("LeftoverThatIsAFileRefused").lays("game.d88", Kind::game).lays(".game-msxrip.msxrip-partial", Kind::text)
            .runs({"game.d88"}).ends(2)
            .says("msxrip: .game-msxrip.msxrip-partial is in the way, and is not a folder msxrip left: move it away\n"),
        // Results inside an earlier run's folder: a later --force there
        // would find files it never wrote.
        row("OutputInsideAResultsFolderRefused").lays("s.d88", Kind::game).afterARun({"s.d88"})
            .runs({"-o", "s-msxrip/extracted/new", "s.d88"}).ends(2)
            .says("msxrip: the results folder s-msxrip/extracted/new would lie inside the results folder s-msxrip: "
                  "give a folder outside it\n"),
        row("OutputInsideAResultsFolderRefusedAtAnyDepth").lays("s.d88", Kind::game).afterARun({"-o", "r", "s.d88"})
            .runs({"-o", "r/cut/TUNE.BIN/x/y", "s.d88"}).ends(2)
            .says("msxrip: the results folder r/cut/TUNE.BIN/x/y would lie inside the results folder r: "
                  "give a folder outside it\n"),
        row("ForceAfterARefusedOutputInsideTheResults").lays("s.d88", Kind::game).afterARun({"s.d88"})
            .afterARun({"-o", "s-msxrip/extracted/new", "s.d88"}, 2).runs({"--force", "s.d88"})
            .gives(gameResults("s-msxrip", "s.d88")),
        row("OutputBesideAResultsFolder").lays("s.d88", Kind::game).lays("s-msxrip.txt", Kind::text)
            .afterARun({"s.d88"}).runs({"-o", "s-msxrip-2", "s.d88"}).gives(gameResults("s-msxrip-2", "s.d88")),
        row("ForceReplacesAnEarlierRun").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .runs({"game.d88", "--force"}).gives(gameResults("game-msxrip", "game.d88")),
        row("ForceReplacesAnEarlierRawRun").lays("game.dsk", Kind::gameRaw).afterARun({"game.dsk"})
            .runs({"--force", "game.dsk"}).gives(gameResults("game-msxrip", "game.dsk", Kind::gameRaw)),
        row("ForceRefusedWithAForeignFile").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .thenLays("game-msxrip/cut/TUNE.BIN/mine.txt", Kind::text).runs({"--force", "game.d88"}).ends(2)
            .says("msxrip: game-msxrip/cut/TUNE.BIN/mine.txt is not from an earlier msxrip run: nothing removed\n"),
        row("ForceRefusedWithAChangedOutput").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .thenLays("game-msxrip/extracted/NOTES.TXT", Kind::text).runs({"--force", "game.d88"}).ends(2)
            .says("msxrip: game-msxrip/extracted/NOTES.TXT has changed since msxrip wrote it: nothing removed\n"),
        row("ForceRefusedWithADamagedManifest").lays("game.d88", Kind::game).afterARun({"game.d88"})
            .thenLays("game-msxrip/manifest.json", Kind::text).runs({"--force", "game.d88"}).ends(2)
            .says("msxrip: game-msxrip/manifest.json is not an msxrip manifest: nothing removed\n"),
        row("ForceRefusedWithoutAManifest").lays("game.d88", Kind::game).lays("out/extracted/A", Kind::text)
            .runs({"--force", "-o", "out", "game.d88"}).ends(2)
            .says("msxrip: out/extracted is not from an earlier msxrip run: nothing removed\n"),
        row("ForceRefusedForAnImageInTheFolder").lays("game.dsk", Kind::gameRaw).afterARun({"-o", "R", "game.dsk"})
            .runs({"--force", "-o", "R", "R/image.d88"}).ends(2)
            .says("msxrip: R/image.d88 lies inside the results folder R\n"),
        row("ForceRefusedForAFileInTheFolderThatIsNoDisk").lays("game.d88", Kind::game).afterARun({"-o", "R", "game.d88"})
            .runs({"--force", "-o", "R", "R/bgmse/BGMSE_00.BGM"}).ends(2).says(notADisk("R/bgmse/BGMSE_00.BGM")),
        row("LinkedFolderRefused").lays("game.d88", Kind::game).lays("L", Kind::link).runs({"-o", "L", "game.d88"})
            .ends(2).says("msxrip: L is a symbolic link: give the folder it leads to, or a new one\n").onPosixOnly(),
        row("OutputThatIsAFileRefused").lays("game.d88", Kind::game).lays("out", Kind::text)
            .runs({"-o", "out", "game.d88"}).ends(2).says("msxrip: out is not a folder\n"),
        row("FoldersOfOneNameInTwoCasesRefused").lays("x/Game.d88", Kind::game).lays("y/game.d88", Kind::game)
            .runs({"-o", "o", "x/Game.d88", "y/game.d88"}).ends(2)
            .says("msxrip: x/Game.d88 and y/game.d88 would share the results folder " + in("o", "game") + "\n"),
        row("OutputFolderWithTrailingSeparator").lays("game.d88", Kind::game).runs({"-o", "Q/", "game.d88"})
            .gives(gameResults("Q", "game.d88")),
        row("ZipArchive").lays("g.zip", Kind::zip).runs({"g.zip"}).ends(2)
            .says(refusedInput("g.zip is a zip archive: unpack it first")),
        row("GzipArchive").lays("g.d88.gz", Kind::gzip).runs({"g.d88.gz"}).ends(2)
            .says(refusedInput("g.d88.gz is a gzip archive: unpack it first")),
        row("SevenZipArchive").lays("g.7z", Kind::sevenZip).runs({"g.7z"}).ends(2)
            .says(refusedInput("g.7z is a 7z archive: unpack it first")),
        row("LhaArchive").lays("g.lzh", Kind::lha).runs({"g.lzh"}).ends(2)
            .says(refusedInput("g.lzh is an LHA archive: unpack it first")),
        row("RarArchive").lays("g.rar", Kind::rar).runs({"g.rar"}).ends(2)
            .says(refusedInput("g.rar is a RAR archive: unpack it first")),
        row("EmptyFile").lays("e.d88", Kind::empty).runs({"e.d88"}).ends(2).says(refusedInput("e.d88 is empty")),
        // A folder stands for the images below it: none here.
        row("FolderWithoutImages").lays("disk.d88", Kind::folder).runs({"disk.d88"}).ends(2)
            .says(refusedInput("disk.d88 holds no disk image")).prints(collection(1, 0, 0, {"disk.d88"})),
        row("FolderOfImagesBelowIt").lays("games/Disk1.D88", Kind::game).lays("games/sub/Disk2.DSK", Kind::gameRaw)
            .lays("games/readme.txt", Kind::text).lays("games/sub/deeper/pack.ZIP", Kind::zip)
            .lays("games/sub/deeper/Disk3.d88", Kind::twice).runs({"games"}).ends(1)
            .gives(gameResults(in("games", "Disk1-msxrip"), in("games", "Disk1.D88")))
            .gives(gameResults(in(in("games", "sub"), "Disk2-msxrip"), in(in("games", "sub"), "Disk2.DSK"), Kind::gameRaw))
            .gives(gameResults(in(in(in("games", "sub"), "deeper"), "Disk3-msxrip"),
                               in(in(in("games", "sub"), "deeper"), "Disk3.d88"), Kind::twice).warns(1))
            .says(sameName("extracted/NOTES.TXT", 2))
            .closes(collection(3, 3, 1, {}, "2 other files, 0 results folders")),
        row("FolderWithASeparatorAndAFileThatIsNoGameDisk").lays("games/a.d88", Kind::game)
            .lays("games/blank.dsk", Kind::blankDump).runs({"games/"}).ends(2)
            .gives(gameResults(in("games", "a-msxrip"), "games/a.d88"))
            .says("msxrip: games/blank.dsk is not a game disk: no entry it lists is like a file of these games "
                  "(a blank or MSX-DOS disk, or other data)\n")
            .closes(collection(2, 1, 0, {"games/blank.dsk"})),
        // A glob that names the results folders too, after a first run.
        row("ResultsFolderAmongTheImagesPassedOver").lays("g/a.d88", Kind::game).afterARun({"g/a.d88"})
            .thenLays("g/b.d88", Kind::game).runs({"g/a-msxrip", "g/b.d88"})
            .gives(gameResults(in("g", "b-msxrip"), "g/b.d88"))
            .closes(collection(1, 1, 0, {}, "0 other files, 1 results folders")),
        // Every image that can run runs, the one whose folder holds its
        // run (from before) is up to date, and the results folder is passed
        // over.
        row("FolderAfterAnEarlierRun").lays("g/a.d88", Kind::game).afterARun({"g/a.d88"})
            .thenLays("g/sub/b.d88", Kind::game).runs({"g"})
            .prints(upToDate(in("g", "a-msxrip"), in("g", "a.d88")))
            .gives(gameResults(in(in("g", "sub"), "b-msxrip"), in(in("g", "sub"), "b.d88")))
            .closes(collection(2, 1, 0, {}, "0 other files, 1 results folders", 1)),
        // What a run writes beside a results folder as it goes, or left
        // cut short (its temporary folder, its lock file), is no image:
        // passed over uncounted, below a folder or named.
        row("FolderWithARunsTemporaryFolderAndLock").lays("g/.x-msxrip.msxrip-partial/x.d88", Kind::game)
            .lays("g/.x-msxrip.msxrip-lock", Kind::text).lays("g/b.d88", Kind::game).runs({"g"})
            .gives(gameResults(in("g", "b-msxrip"), in("g", "b.d88")))
            .closes(collection(1, 1, 0, {})),
        row("RunsTemporaryFolderAndLockNamed").lays(".x-msxrip.msxrip-partial/x.d88", Kind::game)
            .lays(".x-msxrip.msxrip-lock", Kind::text).lays("b.d88", Kind::game)
            .runs({".x-msxrip.msxrip-partial", ".x-msxrip.msxrip-lock", "b.d88"})
            .gives(gameResults("b-msxrip", "b.d88"))
            .closes(collection(1, 1, 0, {})),
        row("MissingImage").runs({"nothing.d88"}).ends(2).says(refusedInput("nothing.d88: no such file")),
        row("EveryRefusedImageNamed").lays("g.zip", Kind::zip).lays("e.d88", Kind::empty)
            .runs({"g.zip", "nothing.d88", "e.d88"}).ends(2)
            .says(refusedInput("g.zip is a zip archive: unpack it first") + refusedInput("nothing.d88: no such file") +
                  refusedInput("e.d88 is empty"))
            .prints(collection(3, 0, 0, {"g.zip", "nothing.d88", "e.d88"})),
        row("EmptyImageName").runs({""}).ends(2).says(usageError("an image name can't be empty")),
        // A name too long for the host to look at is not a missing file.
        row("UnreadableImageName").runs({std::string(300, 'n') + ".d88"}).ends(2)
            .says(refusedInput("can't read " + std::string(300, 'n') + ".d88")).onPosixOnly(),
        row("SingleSidedDump").lays("half.dsk", Kind::halfRaw).runs({"half.dsk"}).ends(2)
            .says(refusedInput(
                "half.dsk is a raw dump of 368640 bytes: only double-sided 2DD dumps of 737280 bytes are supported")),
        // The refused ones are named first and in the closing summary;
        // every other image runs.
        row("ZipInABatchOfImages").lays("a.d88", Kind::game).lays("g.zip", Kind::zip).lays("b.dsk", Kind::gameRaw)
            .lays("notes.txt", Kind::text).runs({"a.d88", "g.zip", "b.dsk", "notes.txt"}).ends(2)
            .gives(gameResults("a-msxrip", "a.d88"))
            .gives(gameResults("b-msxrip", "b.dsk", Kind::gameRaw))
            .says(refusedInput("g.zip is a zip archive: unpack it first") + notADisk("notes.txt"))
            .closes(collection(4, 2, 0, {"g.zip", "notes.txt"})),
        row("SharedFolderInABatchStopsAll").lays("x.d88", Kind::game).lays("x.dsk", Kind::gameRaw)
            .lays("g.zip", Kind::zip).runs({"x.d88", "g.zip", "x.dsk"}).ends(2)
            .says(refusedInput("g.zip is a zip archive: unpack it first") +
                  "msxrip: x.d88 and x.dsk would share the results folder x-msxrip\n"),
        row("TextFileIsNotADisk").lays("notes.txt", Kind::text).runs({"notes.txt"}).ends(2).says(notADisk("notes.txt")),
        // Entries that are like a game's files, whose sectors aren't there.
        row("NothingFoundOnAGameDisk").lays("gone.d88", Kind::nothingThere).runs({"gone.d88"}).ends(1)
            .gives(Results::in("gone-msxrip").of("gone.d88", Kind::nothingThere).warns(1))
            .says("msxrip: nothing found in gone.d88: not a D88 image or raw dump of a supported game disk\n"),
        row("DisksPastTheIndex").lays("many.d88", Kind::manyDisks).runs({"many.d88"}).ends(1)
            .gives(Results::in("many-msxrip").of("many.d88", Kind::manyDisks).extracts(64).warns(1))
            .says("msxrip: warning: many.d88 holds 66 disks: only the first 64 are read\n"),
        row("DiskChainSteppingBack").lays("again.d88", Kind::readAgain).runs({"again.d88"}).ends(1)
            .gives(gameResults("again-msxrip", "again.d88", Kind::readAgain).warns(5))
            .says("msxrip: warning: again.d88: 62 of its disks start where an earlier one starts (the first, disk 3, "
                  "where disk 1 starts): each is read again\n" +
                  sameName("extracted/BGMSE.DB2", 32) + sameName("extracted/MARKS.DAT", 32) +
                  sameName("extracted/NOTES.TXT", 32) + sameName("extracted/TUNE.BIN", 32)),
        // Every entry of it lies past the disk: no game's directory.
        row("ClaimsFarPastTheImage").lays("far.d88", Kind::claimsFar).runs({"far.d88"}).ends(2)
            .says("msxrip: far.d88 is not a game disk: no entry it lists is like a file of these games "
                  "(a blank or MSX-DOS disk, or other data)\n"),
        row("ClaimsFarPastTheImageWithAGameFile").lays("far.d88", Kind::claimsFarWithAFile).runs({"far.d88"}).ends(2)
            .says("msxrip: far.d88 claims 341444689920 bytes of files, far more than an image of its size holds "
                  "(at most 67282944): nothing written (--no-size-check takes it)\n"),
        row("EntryUnlikeAGameFileWarned").lays("odd.d88", Kind::oddEntry).runs({"odd.d88"}).ends(1)
            .gives(gameResults("odd-msxrip", "odd.d88", Kind::oddEntry).extracts(5).warns(1))
            .says("msxrip: warning: odd.d88: disk 1, entry 5 (JUNK.BIN): its first sector, 10, lies before sector 18, "
                  "where files begin: not like a file of these games, written all the same\n"),
        row("CutShortImage").lays("short.d88", Kind::cutShort).runs({"short.d88"}).ends(1)
            .gives(Results::in("short-msxrip").of("short.d88", Kind::cutShort).cut("TUNE.BIN", "tunerip")
                       .extracts(1).cutsChunks(1).warns(5))
            .says("msxrip: warning: short.d88 is cut short: its disk 1 ends past the end of the file\n"),
        // Every file whole, but the disk chain ends past the end of the file.
        row("ImageCutShortBetweenDisks").lays("gap.d88", Kind::gapShort).runs({"gap.d88"}).ends(1)
            .gives(gameResults("gap-msxrip", "gap.d88", Kind::gapShort).warns(1))
            .says("msxrip: warning: gap.d88 is cut short: its disk 1 ends past the end of the file\n"),
        row("OneNameOnTwoDisks").lays("two.d88", Kind::twice).runs({"two.d88"}).ends(1)
            .gives(gameResults("two-msxrip", "two.d88", Kind::twice).warns(1))
            .says(sameName("extracted/NOTES.TXT", 2)),
        // Names that differ in letter case alone: two files, or one where
        // the host ignores case, which d88extract's own warning tells.
        row("OneNameInTwoCasesOnTwoDisks").lays("two.d88", Kind::twiceCase).runs({"two.d88"}).ends(kWindows ? 1 : 0)
            .gives(gameResults("two-msxrip", "two.d88", Kind::twiceCase)
                       .extracts(kWindows ? 4 : 5)
                       .warns(kWindows ? 1 : 0)),
        // A file d88extract says it does not write is not one lost.
        row("NameOnTwoDisksOnceNotWritten").lays("skip.d88", Kind::twiceSkipped).runs({"skip.d88"}).ends(1)
            .gives(gameResults("skip-msxrip", "skip.d88", Kind::twiceSkipped).warns(1)),
        row("MissingProgram").lays("game.d88", Kind::game).runs({"game.d88"}).ends(2)
            .says("msxrip: bgmsediv not found\n").lacking("bgmsediv"),
        row("FailingProgram").lays("fail.d88", Kind::failing).runs({"fail.d88"}).ends(1)
            .gives(Results::in("fail-msxrip").of("fail.d88", Kind::failing).cut("TUNE.BIN", "tunerip")
                       .divides("bgmse.db2").extracts(2).cutsChunks(1).dividesSections(16)
                       .failing("bgmsediv (bgmse.db2) (status 1)")),
        row("OddNames").lays("odd image.d88", Kind::oddNames).runs({"odd image.d88", "-o", "out dir"})
            .gives(Results::in("out dir").of("odd image.d88", Kind::oddNames).cut("-SONG.DAT", "tunerip")
                       .cut(kOddFile, "markrip").extracts(2).cutsChunks(3)),
        // The earlier run's manifest read back against files named by text
        // where names are text.
        row("ForceReplacesAnEarlierRunWithOddNames").lays("odd.d88", Kind::oddNames).afterARun({"odd.d88"})
            .runs({"--force", "odd.d88"})
            .gives(Results::in("odd-msxrip").of("odd.d88", Kind::oddNames).cut("-SONG.DAT", "tunerip")
                       .cut(kOddFile, "markrip").extracts(2).cutsChunks(3)),
        row("LeadingDashImage").lays("-lead.d88", Kind::game).runs({"--", "-lead.d88"})
            .gives(gameResults("-lead-msxrip", "-lead.d88")),
        row("LoneDashIsAnImage").runs({"-"}).ends(2).says(refusedInput("-: no such file")),
        // A byte that is no UTF-8: no name on Windows, whose names are text.
        row("NonAsciiImageName").lays("Disk\xe9.d88", Kind::game).runs({"Disk\xe9.d88"})
            .gives(gameResults("Disk\xe9-msxrip", "Disk\xe9.d88")).onPosixOnly(),
        row("JapaneseFolder").lays(kGame + "/game.d88", Kind::game).runs({kGame + "/game.d88"})
            .gives(gameResults(kGame + kSep + "game-msxrip", kGame + "/game.d88")),
        row("JapaneseFolderAndOutput").lays(kGame + "/game.d88", Kind::game)
            .runs({"-o", kGame + "/out", kGame + "/game.d88"})
            .gives(gameResults(kGame + "/out", kGame + "/game.d88")),
        row("JapaneseFolderRawDump").lays(kGame + "/game.dsk", Kind::gameRaw).runs({kGame + "/game.dsk"})
            .gives(gameResults(kGame + kSep + "game-msxrip", kGame + "/game.dsk", Kind::gameRaw)),
        row("AccentedFolder").lays(kJeux + "/game.d88", Kind::game).runs({kJeux + "/game.d88"})
            .gives(gameResults(kJeux + kSep + "game-msxrip", kJeux + "/game.d88")),
        row("LineEndInNames").lays("new\nline.d88", Kind::newline).runs({"new\nline.d88"})
            .gives(Results::in("new\nline-msxrip").of("new\nline.d88", Kind::newline).cut("A\nB", "tunerip")
                       .extracts(1).cutsChunks(1))
            .onPosixOnly(),
        row("CarriageReturnInNames").lays("cr.d88", Kind::carriageReturn).runs({"cr.d88"})
            .gives(Results::in("cr-msxrip").of("cr.d88", Kind::carriageReturn).cut("A\rB", "tunerip")
                       .extracts(1).cutsChunks(1))
            .onPosixOnly(),
        // Names that would drive the terminal are shown escaped, in the
        // headings, the programs' lines passed on, the summary and the
        // messages; the files keep their names.
        row("ControlBytesInNamesShownEscaped").lays("\x1b[9A\x1b[J.d88", Kind::controls)
            .runs({"\x1b[9A\x1b[J.d88"})
            .gives(Results::in("\x1b[9A\x1b[J-msxrip").of("\x1b[9A\x1b[J.d88", Kind::controls)
                       .cut("\x1b[2J.BIN", "tunerip").cut("\x1b[9A\x1b[J", "markrip").extracts(3).cutsChunks(3))
            .onPosixOnly(),
        row("ControlBytesInAWarning").lays("s\x1b[2J\r.d88", Kind::cutShort).runs({"s\x1b[2J\r.d88"}).ends(1)
            .gives(Results::in("s\x1b[2J\r-msxrip").of("s\x1b[2J\r.d88", Kind::cutShort).cut("TUNE.BIN", "tunerip")
                       .extracts(1).cutsChunks(1).warns(5))
            .says("msxrip: warning: s\\x1b[2J\\x0d.d88 is cut short: its disk 1 ends past the end of the file\n")
            .onPosixOnly(),
        row("ControlBytesInARefusal").lays("z\x1b[2J.zip", Kind::zip).runs({"z\x1b[2J.zip"}).ends(2)
            .says(refusedInput("z\\x1b[2J.zip is a zip archive: unpack it first")).onPosixOnly(),
        row("OutputFolderCannotBeMade").lays("game.d88", Kind::game).lays("file", Kind::text)
            .runs({"-o", "file/out", "game.d88"}).ends(2).says("msxrip: can't make file/out: Not a directory\n")
            .onPosixOnly(),
        row("Version").runs({"--version"}).prints(std::string(MSXRIP_CREDIT) + "\n"),
        row("UnknownOption").lays("game.d88", Kind::game).runs({"game.d88", "--frob"}).ends(2)
            .says(usageError("unrecognized option '--frob'")),
        row("AbbreviatedOptionRefused").lays("game.d88", Kind::game).runs({"--forc", "game.d88"}).ends(2)
            .says(usageError("unrecognized option '--forc'")),
        row("UnknownLetter").runs({"-hx"}).ends(2).says(usageError("invalid option -- 'x'")),
        row("OutputWithoutFolder").lays("game.d88", Kind::game).runs({"game.d88", "-o"}).ends(2)
            .says(usageError("option requires an argument -- 'o'")),
        row("LongOutputWithoutFolder").runs({"--output"}).ends(2)
            .says(usageError("option '--output' requires an argument")),
        row("EmptyOutputFolder").lays("game.d88", Kind::game).runs({"-o", "", "game.d88"}).ends(2)
            .says(usageError("-o needs a folder name, not an empty one")),
        row("JobsNotACount").lays("game.d88", Kind::game).runs({"-j", "0", "game.d88"}).ends(2)
            .says(usageError("-j needs a count of images from 1 to 1024, not '0'")),
        row("ForceTakesNoValue").runs({"--force=yes"}).ends(2)
            .says(usageError("option '--force' doesn't allow an argument")),
    };
    return all;
}

enum class Mode { processes, linked };

struct Param {
    std::size_t row;
    Mode mode;
};

void PrintTo(const Param& p, std::ostream* os) { *os << rows()[p.row].name; }

std::string paramName(const testing::TestParamInfo<Param>& info) {
    return std::string(rows()[info.param.row].name) + (info.param.mode == Mode::linked ? "_Linked" : "_Processes");
}

// What msxrip prints, as msxrip(1) says it shows it: every control byte
// but tab and line end (CR LF is one) as \x and two hex digits, DEL and
// the C1 controls of UTF-8 (C2 80 to C2 9F) likewise.
std::string asShown(const std::string& text) {
    std::string shown;
    char hex[16];
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        const auto next = k + 1 < text.size() ? static_cast<unsigned char>(text[k + 1]) : 0u;
        const bool kept = c == '\t' || c == '\n' || (c == '\r' && next == '\n');
        if ((c < 0x20 && !kept) || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(hex, sizeof hex, "\\x%02x\\x%02x", c, next);
            shown += hex;
            ++k;
        } else {
            shown += text[k];
        }
    }
    return shown;
}

std::string fileName(const std::string& path) {
    const auto slash = path.find_last_of(kWindows ? "/\\" : "/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The summary's last line, as msxrip(1) words it, without "result: ".
std::string inWords(const Results& r) {
    const bool failed = r.extracted == 0 || r.warnings != 0 || !r.nonZero.empty();
    const std::string status = failed ? " (status 1)" : " (status 0)";
    if (r.extracted == 0) return "nothing found" + status;
    std::vector<std::string> parts;
    const std::size_t failing = r.nonZero.size();
    if (failing != 0) parts.push_back(std::to_string(failing) + (failing == 1 ? " program failing" : " programs failing"));
    if (r.warnings != 0) parts.push_back(std::to_string(r.warnings) + (r.warnings == 1 ? " warning" : " warnings"));
    if (parts.empty()) return "done" + status;
    return "done with " + parts[0] + (parts.size() > 1 ? " and " + parts[1] : "") + status;
}

// The programs run by hand, in a folder laid out as a results folder: the
// expected files (paths inside it), the expected stdout for the image, and
// who made each file from what, as seen by which program's run it
// appeared after.
struct Expected {
    std::map<std::string, Bytes> files;
    std::string out;
    std::vector<std::string> programs;  // in the order run
    std::map<std::string, std::pair<std::string, std::string>> madeBy;  // path: program, source
};

Expected byHand(const testkit::ScratchDir& here, const Results& r) {
    testkit::ScratchDir ref;
    const std::string image = r.image.empty() ? std::string(SAMPLE_PATH) : here / r.image;
    const std::string given = r.image.empty() ? "sample.d88" : r.image;
    const bool raw = r.kind == Kind::gameRaw;
    Expected e;
    // Every file that appeared since the last look, made by `program` from `source`.
    auto madeNow = [&](const std::string& program, const std::string& source) {
        for (const auto& [path, bytes] : ref.files()) {
            if (!e.madeBy.count(path)) e.madeBy[path] = {program, source};
        }
    };
    auto program = [&](const std::string& heading, const char* path, const std::string& name,
                       const std::vector<std::string>& args, const std::string& cwd, const std::string& source) {
        testkit::Options o;
        o.cwd = cwd;
        o.stderrIntoStdout = true;
        const auto got = testkit::run(path, args, o);
        e.out += asShown("\n== " + heading + "\n" + testkit::normalise(got.out));
        e.programs.push_back(name);
        madeNow(name, source);
    };
    const std::string name = r.image.empty() ? "sample.d88" : fileName(r.image);
    std::string d88 = image;
    if (raw) {
        program("dsk2d88 " + name, DSK2D88_PATH, "dsk2d88", {image, "image.d88"}, ref.path(), given);
        d88 = "../image.d88";
    }
    fs::create_directory(ref / "extracted");
    program("d88extract " + (raw ? std::string("image.d88") : name), D88EXTRACT_PATH, "d88extract", {d88},
            ref / "extracted", raw ? "image.d88" : given);
    for (const auto& [file, cutter] : r.cuts) {
        fs::create_directories(msxrip::hostPath(ref / ("cut/" + file)));
        program(cutter + " " + file, cutter == "tunerip" ? TUNERIP_PATH : MARKRIP_PATH, cutter,
                {"extracted/" + file, "cut/" + file + "/"}, ref.path(), "extracted/" + file);
    }
    if (!r.archive.empty()) {
        fs::create_directory(ref / "bgmse");
        testkit::writeFile(ref / "bgmse/BGMSE.DB2", testkit::readFile(ref / ("extracted/" + r.archive)));
        madeNow("msxrip", "extracted/" + r.archive);
        program("bgmsediv (" + r.archive + ")", BGMSEDIV_PATH, "bgmsediv", {}, ref / "bgmse", "bgmse/BGMSE.DB2");
    }
    e.files = ref.files();
    const std::string shown = r.folder;
    e.out += asShown("\n== summary of " + given + "\n" +
             "files extracted: " + std::to_string(r.extracted) + " (in " + shown + "/extracted)\n" +
             "chunks cut: " + std::to_string(r.chunks) + " (in " + shown + "/cut)\n" +
             "sections divided: " + std::to_string(r.sections) + " (in " + shown + "/bgmse)\n" +
             "warnings: " + std::to_string(r.warnings) + "\n");
    if (r.nonZero.empty()) e.out += kSummaryOk + "\n";
    for (const auto& n : r.nonZero) e.out += "non-zero: " + n + "\n";
    e.out += "result: " + inWords(r) + "\n";
    return e;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string sha(const Bytes& b) { return msxrip::sha256Hex(text(b)); }

// The manifest names an extracted file by its entry's bytes on every host:
// a path of the folder as the manifest records it, and back.
std::string swapped(std::string path, const std::string& from, const std::string& to) {
    for (auto at = path.find(from); at != std::string::npos; at = path.find(from, at + to.size())) {
        path.replace(at, from.size(), to);
    }
    return path;
}
std::string recordedOf(const std::string& hostPath) { return swapped(hostPath, kOddFile, std::string("X\x81Z", 3)); }
std::string hostOf(const std::string& recorded) { return swapped(recorded, std::string("X\x81Z", 3), kOddFile); }

// The manifest against the folder's files, the hand runs and the row.
void checkManifest(const std::map<std::string, Bytes>& files, const Results& r, const testkit::ScratchDir& here,
                   const Expected& e) {
    using nlohmann::json;
    const auto m = files.find("manifest.json");
    ASSERT_NE(m, files.end());
    const json root = json::parse(text(m->second));
    EXPECT_EQ(root["format"], "msxrip manifest 1");
    EXPECT_EQ(root["version"], std::string(MSXRIP_CREDIT).substr(7));
    const Bytes image = testkit::readFile(r.image.empty() ? std::string(SAMPLE_PATH) : here / r.image);
    const std::string imageName = r.image.empty() ? "sample.d88" : r.image;
    EXPECT_EQ(root["image"]["size"], image.size());
    EXPECT_EQ(root["image"]["sha256"], sha(image));
    EXPECT_EQ(root["image"]["kind"], r.kind == Kind::gameRaw ? "raw" : "d88");
    const bool utf8 = msxrip::isUtf8(imageName);
    EXPECT_EQ(utf8 ? root["image"]["name"].get<std::string>() : msxrip::bytesOfHex(root["image"]["name_hex"]).value(),
              imageName);

    std::vector<std::string> listed, want;
    for (const auto& o : root["outputs"]) {
        const std::string path = o.contains("path_hex") ? msxrip::bytesOfHex(o["path_hex"]).value()
                                                        : o["path"].get<std::string>();
        EXPECT_EQ(o.contains("path_hex"), !msxrip::isUtf8(path)) << path;
        listed.push_back(path);
        const auto f = files.find(hostOf(path));
        if (f == files.end()) {
            ADD_FAILURE() << "manifest lists " << path << ", which is not there";
            continue;
        }
        EXPECT_EQ(o["size"], f->second.size()) << path;
        EXPECT_EQ(o["sha256"], sha(f->second)) << path;
        const auto by = e.madeBy.find(hostOf(path));
        ASSERT_NE(by, e.madeBy.end()) << path << " came out of no hand run";
        EXPECT_EQ(o["program"], by->second.first) << path;
        const std::string gotSource = o.contains("source_hex") ? msxrip::bytesOfHex(o["source_hex"]).value()
                                                               : o["source"].get<std::string>();
        EXPECT_EQ(gotSource, recordedOf(by->second.second)) << path;
    }
    for (const auto& f : files) {
        if (f.first != "manifest.json" && f.first != "SHA256SUMS") want.push_back(recordedOf(f.first));
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want);  // every output, sorted by path as recorded

    std::vector<std::string> programs;
    int failed = 0;
    std::size_t warnings = 0;
    for (const auto& run : root["runs"]) {
        programs.push_back(run["program"]);
        failed += run["status"] != 0;
        warnings += run["warnings"].size();
    }
    EXPECT_EQ(programs, e.programs);
    EXPECT_EQ(failed, static_cast<int>(r.nonZero.size()));
    EXPECT_EQ(warnings, static_cast<std::size_t>(r.warnings));
}

// SHA256SUMS read back as sha256sum -c reads it: a line that begins with a
// backslash has its name's \\, \n and \r decoded. Every file but itself,
// once, in byte order of the names, with its digest.
void checkSums(const std::map<std::string, Bytes>& files) {
    const auto s = files.find("SHA256SUMS");
    ASSERT_NE(s, files.end());
    const std::string sums = text(s->second);
    std::vector<std::pair<std::string, std::string>> read;  // name, digest
    for (std::size_t at = 0; at < sums.size();) {
        const std::size_t end = sums.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a line without its end";
        std::string line = sums.substr(at, end - at);
        at = end + 1;
        const bool escaped = !line.empty() && line[0] == '\\';
        if (escaped) line.erase(0, 1);
        ASSERT_GT(line.size(), 66u) << line;
        ASSERT_EQ(line.substr(64, 2), "  ") << line;
        std::string name;
        const std::string coded = line.substr(66);
        for (std::size_t k = 0; k < coded.size(); ++k) {
            if (!escaped || coded[k] != '\\') {
                name += coded[k];
                continue;
            }
            ASSERT_LT(k + 1, coded.size()) << line;
            const char c = coded[++k];
            ASSERT_TRUE(c == '\\' || c == 'n' || c == 'r') << line;
            name += c == '\\' ? '\\' : c == 'n' ? '\n' : '\r';
        }
        read.emplace_back(name, line.substr(0, 64));
    }
    std::vector<std::pair<std::string, std::string>> want;
    for (const auto& [path, bytes] : files) {
        if (path != "SHA256SUMS") want.emplace_back(path, sha(bytes));
    }
    EXPECT_EQ(read, want);
}

// The modification time of every file and folder below the scratch
// folder (not of the scratch folder itself), by path as files() gives it.
std::map<std::string, fs::file_time_type> timesOf(const testkit::ScratchDir& dir) {
    std::map<std::string, fs::file_time_type> times;
    const fs::path top = msxrip::hostPath(dir.path());
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        std::string path = msxrip::genericName(it->path().lexically_relative(top));
        times[path] = fs::symlink_status(it->path()).type() == fs::file_type::symlink ? fs::file_time_type()
                                                                                       : it->last_write_time();
    }
    return times;
}

class Msxrip : public testing::TestWithParam<Param> {};

TEST_P(Msxrip, Row) {
    const Row& row = rows()[GetParam().row];
    const bool linked = GetParam().mode == Mode::linked;
    if (linked && !row.without.empty()) GTEST_SKIP() << "needs programs that can be missing";
    if (kWindows && row.posixOnly) GTEST_SKIP() << "POSIX only";

    testkit::ScratchDir dir;
    auto lay = [&](const std::vector<Lay>& setup) {
        for (const auto& s : setup) {
            const fs::path p = msxrip::hostPath(dir / s.path);
            fs::create_directories(p.parent_path());
            if (s.kind == Kind::folder) {
                fs::create_directories(p);
            } else if (s.kind == Kind::link) {
                fs::create_directories(p.parent_path() / "real");
                fs::create_directory_symlink("real", p);
            } else {
                dir.write(s.path, fixture(s.kind));
            }
        }
    };
    lay(row.setup);
    std::string program = linked ? MSXRIP_LINKED_PATH : MSXRIP_PATH;
    if (!row.without.empty()) {
        // A folder of msxrip and its programs, one of them left out.
        fs::create_directory(dir / "bin");
        const std::string suffix = kWindows ? ".exe" : "";
        for (const char* p : {MSXRIP_PATH, TUNERIP_PATH, MARKRIP_PATH, D88EXTRACT_PATH, BGMSEDIV_PATH, DSK2D88_PATH}) {
            const std::string name = fs::path(p).filename().string();
            if (name != row.without + suffix) fs::copy_file(p, dir / ("bin/" + name));
        }
        program = dir / ("bin/msxrip" + suffix);
    }
    testkit::Options options;
    options.cwd = dir.path();
    for (const auto& [args, status] : row.before) {
        const auto earlier = testkit::run(program, args, options);
        ASSERT_EQ(earlier.status, status) << earlier.out << earlier.err;
    }
    lay(row.later);
    if (row.edit) row.edit(dir);
    const auto before = dir.files();
    const auto timesBefore = timesOf(dir);

    const auto r = testkit::run(program, row.args, options);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(testkit::normalise(r.err), row.err);
    std::string out = row.out;
    std::vector<Expected> expected;
    for (const auto& results : row.results) {
        expected.push_back(byHand(dir, results));
        out += expected.back().out;
    }
    out += row.tail;
    EXPECT_EQ(testkit::normalise(r.out), out);

    // Every file: in a results folder as by hand, elsewhere as before.
    const auto after = dir.files();
    std::map<std::string, Bytes> outside;
    std::vector<std::map<std::string, Bytes>> inside(row.results.size());
    for (const auto& [path, bytes] : after) {
        bool placed = false;
        for (std::size_t k = 0; k < row.results.size(); ++k) {
            std::string folder = row.results[k].folder + "/";
            std::replace(folder.begin(), folder.end(), '\\', '/');
            if (path.rfind(folder, 0) == 0) {
                inside[k][path.substr(folder.size())] = bytes;
                placed = true;
            }
        }
        if (!placed) outside[path] = bytes;
    }
    std::map<std::string, Bytes> untouched;
    for (const auto& [path, bytes] : before) {
        bool inResults = false;
        for (const auto& gone : row.removed) inResults = inResults || path.rfind(gone + "/", 0) == 0;
        for (const auto& results : row.results) {
            std::string folder = results.folder + "/";
            std::replace(folder.begin(), folder.end(), '\\', '/');
            inResults = inResults || path.rfind(folder, 0) == 0;
        }
        if (!inResults) untouched[path] = bytes;
    }
    std::vector<std::string> outsideNames, untouchedNames;
    for (const auto& f : outside) outsideNames.push_back(f.first);
    for (const auto& f : untouched) untouchedNames.push_back(f.first);
    EXPECT_EQ(outsideNames, untouchedNames) << "files outside the results folders";
    const auto timesAfter = timesOf(dir);
    for (const auto& [path, bytes] : untouched) {
        const auto f = outside.find(path);
        if (f != outside.end()) {
            EXPECT_EQ(testkit::describe(f->second), testkit::describe(bytes)) << path;
            EXPECT_TRUE(timesAfter.at(path) == timesBefore.at(path)) << path << " written again";
        }
    }
    for (const auto& gone : row.removed) EXPECT_FALSE(fs::exists(msxrip::hostPath(dir / gone))) << gone;
    if (row.timesKept) {
        EXPECT_EQ(timesAfter.size(), timesBefore.size());
        for (const auto& [path, time] : timesBefore) {
            const auto now = timesAfter.find(path);
            EXPECT_TRUE(now != timesAfter.end() && now->second == time) << path << " touched";
        }
    }

    for (std::size_t k = 0; k < row.results.size(); ++k) {
        SCOPED_TRACE(row.results[k].folder);
        auto& files = inside[k];
        std::vector<std::string> got, want;
        for (const auto& f : files) {
            if (f.first != "manifest.json" && f.first != "SHA256SUMS") got.push_back(f.first);
        }
        for (const auto& f : expected[k].files) want.push_back(f.first);
        EXPECT_EQ(got, want);
        for (const auto& [path, bytes] : expected[k].files) {
            const auto f = files.find(path);
            if (f != files.end()) {
                EXPECT_EQ(testkit::describe(f->second), testkit::describe(bytes)) << path;
            }
        }
        checkManifest(files, row.results[k], dir, expected[k]);
        checkSums(files);
#ifndef _WIN32
        testkit::Options check;
        check.cwd = dir / row.results[k].folder;
        check.hostProgram = true;
        const auto sums = testkit::run("sha256sum", {"-c", "--quiet", "SHA256SUMS"}, check);
        EXPECT_EQ(sums.status, 0) << sums.out << sums.err;
        // Byte for byte what sha256sum itself writes for the same files.
        std::vector<std::string> names = {"--"};
        for (const auto& f : files) {
            if (f.first != "SHA256SUMS") names.push_back(f.first);
        }
        const auto own = testkit::run("sha256sum", names, check);
        EXPECT_EQ(own.status, 0) << own.err;
        EXPECT_EQ(own.out, text(files.at("SHA256SUMS")));
#endif
    }
}

std::vector<Param> params() {
    std::vector<Param> all;
    for (std::size_t i = 0; i < rows().size(); ++i) {
#ifdef MSXRIP_PROCESSES
        all.push_back({i, Mode::processes});
#endif
        all.push_back({i, Mode::linked});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Table, Msxrip, testing::ValuesIn(params()), paramName);

// Two runs on one results folder started at once, round after round, on a
// new folder and with --force over an earlier run: one writes it, the
// other is told that another run is writing it, or that it now holds
// another run, and ends with 2; the folder is whole, one run's files, and
// nothing of either run's (a temporary folder, a lock) is left beside it.
TEST(MsxripTwoRuns, OneWritesTheOtherIsTold) {
#ifdef MSXRIP_PROCESSES
    const std::string program = MSXRIP_PATH;
#else
    const std::string program = MSXRIP_LINKED_PATH;
#endif
    const std::string writing = "msxrip: another msxrip run is writing game-msxrip: try again once it has ended\n";
    const std::string written =
        "msxrip: game-msxrip now holds another msxrip run, written since msxrip looked at it: nothing written there\n";
    testkit::ScratchDir reference;
    reference.write("game.d88", fixture(Kind::game));
    ASSERT_EQ(0, testkit::run(program, {"game.d88"}, {reference.path()}).status);
    const auto whole = reference.files();
    for (int round = 0; round < 10; ++round) {
        const bool force = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (force ? ", --force over an earlier run" : ", a new folder"));
        testkit::ScratchDir dir;
        dir.write("game.d88", fixture(Kind::game));
        if (force) {
            ASSERT_EQ(0, testkit::run(program, {"game.d88"}, {dir.path()}).status);
        }
        const std::vector<std::string> args = force ? std::vector<std::string>{"--force", "game.d88"}
                                                    : std::vector<std::string>{"game.d88"};
        testkit::RunResult results[2];
        std::atomic<int> ready{0};
        auto start = [&](int k) {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            results[k] = testkit::run(program, args, {dir.path()});
        };
        std::thread first(start, 0), second(start, 1);
        first.join();
        second.join();
        const int winner = results[0].status == 0 ? 0 : 1;
        const auto& won = results[winner];
        const auto& lost = results[1 - winner];
        EXPECT_EQ(0, won.status) << won.err;
        EXPECT_EQ("", won.err);
        EXPECT_EQ(2, lost.status) << lost.err;
        EXPECT_TRUE(testkit::normalise(lost.err) == writing || testkit::normalise(lost.err) == written) << lost.err;
        EXPECT_EQ("", lost.out);
        // One run's files, and they verify.
        EXPECT_EQ(whole, dir.files());
        std::map<std::string, Bytes> files;
        for (const auto& [path, bytes] : dir.files()) {
            if (path.rfind("game-msxrip/", 0) == 0) files[path.substr(12)] = bytes;
        }
        checkSums(files);
#ifndef _WIN32
        testkit::Options check;
        check.cwd = dir / "game-msxrip";
        check.hostProgram = true;
        const auto sums = testkit::run("sha256sum", {"-c", "--quiet", "SHA256SUMS"}, check);
        EXPECT_EQ(0, sums.status) << sums.out << sums.err;
#endif
        std::vector<std::string> beside;
        for (const auto& e : fs::directory_iterator(dir.path())) beside.push_back(msxrip::hostName(e.path().filename()));
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ((std::vector<std::string>{"game-msxrip", "game.d88"}), beside);
    }
}

// What is no game disk gets a verdict before anything is written: status
// 2, one line naming the file and what it is, nothing on stdout and no
// results folder. Dumps both as they are and wrapped by dsk2d88.
Bytes noise(std::size_t size, std::uint32_t seed) {
    Bytes b(size);
    for (auto& x : b) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        x = static_cast<std::uint8_t>(seed >> 24);
    }
    return b;
}

const char kSavedLog[] =
    "\n== d88extract Disk1.d88\n"
    "MUSIC.DAT     TRACK:02 SECTOR:01 SIZE:6000\n"
    "SEDATA.DAT    TRACK:05 SECTOR:04 SIZE:1400\n"
    "\n== tunerip MUSIC.DAT\n"
    "cut/MUSIC.DAT/00.BGM ofs:0x0000 size:0x05f0\n"
    "\n== summary of Disk1.d88\n"
    "files extracted: 2 (in Disk1-msxrip/extracted)\n"
    "warnings: 0\n"
    "every program ended with status 0\n";

// An MSX-DOS disk as mkfs.fat and mcopy make one: 720 KiB, FAT12, a few
// files. Nothing when the tools are not there.
std::optional<Bytes> dosDisk(const testkit::ScratchDir& dir) {
#ifdef _WIN32
    (void)dir;
    return std::nullopt;
#else
    testkit::Options o;
    o.cwd = dir.path();
    o.hostProgram = true;
    if (testkit::run("mkfs.fat", {"-C", "dos.img", "720"}, o).status != 0) return std::nullopt;
    dir.write("readme.txt", testkit::bytesOf("hello from MSX-DOS\r\n"));
    dir.write("game.bin", noise(5000, 7));
    std::string numbers;
    for (int k = 1; k <= 2000; ++k) numbers += std::to_string(k) + "\n";
    dir.write("numbers", testkit::bytesOf(numbers));
    for (const auto& [file, as] : {std::pair<std::string, std::string>{"readme.txt", "::README.TXT"},
                                   {"game.bin", "::GAME.BIN"}, {"numbers", "::026"}}) {
        if (testkit::run("mcopy", {"-i", "dos.img", file, as}, o).status != 0) return std::nullopt;
    }
    Bytes image = dir.read("dos.img");
    for (const char* made : {"dos.img", "readme.txt", "game.bin", "numbers"}) fs::remove(dir / made);
    return image;
#endif
}

struct NotAGame {
    const char* name;
    std::string file;
    std::function<std::optional<Bytes>(const testkit::ScratchDir&)> bytes;
    bool wrap;  // through dsk2d88 first, into the file named
    std::string err;
};

std::string noGameDirectory(const std::string& name) {
    return "msxrip: " + name + " is not a game disk: no entry it lists is like a file of these games "
           "(a blank or MSX-DOS disk, or other data)\n";
}

std::vector<NotAGame> notAGame() {
    auto fixed = [](Bytes b) { return [b](const testkit::ScratchDir&) { return std::optional<Bytes>(b); }; };
    const Bytes random = noise(737280, 2026);
    return {
        {"Text", "notes.txt", fixed(testkit::bytesOf("not a disk image at all\n")), false, notADisk("notes.txt")},
        {"SavedLog", "run.log", fixed(testkit::bytesOf(kSavedLog)), false, notADisk("run.log")},
        {"ShorterThanADiskHeader", "short.d88", fixed(Bytes(600, 0)), false, notADisk("short.d88")},
        {"RandomBytesOfADumpsSize", "noise.dsk", fixed(random), false, noGameDirectory("noise.dsk")},
        {"RandomBytesOfADumpsSizeAsD88", "noise.d88", fixed(random), true, noGameDirectory("noise.d88")},
        {"RandomBytesOfAnotherSize", "noise.bin", fixed(noise(100000, 99)), false, notADisk("noise.bin")},
        {"RandomSectorsOfAnotherSize", "noise.img", fixed(noise(368640 + 512 * 3 + 100, 5)), false,
         notADisk("noise.img")},
        {"BlankDisk", "blank.dsk", fixed(Bytes(737280, 0)), false, noGameDirectory("blank.dsk")},
        {"BlankDiskAsD88", "blank.d88", fixed(Bytes(737280, 0)), true, noGameDirectory("blank.d88")},
        {"FormattedDisk", "e5.dsk", fixed(Bytes(737280, 0xE5)), false, noGameDirectory("e5.dsk")},
        {"MsxDosDisk", "dos.dsk", dosDisk, false, noGameDirectory("dos.dsk")},
        {"MsxDosDiskAsD88", "dos.d88", dosDisk, true, noGameDirectory("dos.d88")},
    };
}

TEST(MsxripNotAGameDisk, RefusedBeforeAnythingIsWritten) {
    for (const auto& c : notAGame()) {
        SCOPED_TRACE(c.name);
        testkit::ScratchDir dir;
        const auto bytes = c.bytes(dir);
        if (!bytes) {
            std::printf("%s: skipped: mkfs.fat or mcopy is not here\n", c.name);
            continue;
        }
        if (c.wrap) {
            dir.write("dump.raw", *bytes);
            const auto w = testkit::run(DSK2D88_PATH, {"dump.raw", c.file}, {dir.path()});
            ASSERT_EQ(w.status, 0) << w.err;
            fs::remove(dir / "dump.raw");
        } else {
            dir.write(c.file, *bytes);
        }
        const auto before = dir.files();
        std::vector<std::string> programs = {MSXRIP_LINKED_PATH};
#ifdef MSXRIP_PROCESSES
        programs.push_back(MSXRIP_PATH);
#endif
        for (const auto& program : programs) {
            const auto r = testkit::run(program, {c.file}, {dir.path()});
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(testkit::normalise(r.err), c.err);
            EXPECT_EQ(dir.files(), before) << "something written";
        }
    }
}

// --help: the usage and the help on stdout, status 0, in either spelling,
// and nothing written.
TEST(MsxripHelp, UsageAndHelpOnStdout) {
    const std::string help =
        "usage: msxrip [-o OUT] [--force] [IMAGE...]\n"
        "Takes MSX game disk images apart with the toolkit's programs: D88 images,\n"
        "or raw double-sided 2DD dumps of 737,280 bytes. Without IMAGE, the bundled\n"
        "sample. Each image's results go into a new folder beside it, named after it\n"
        "with \"-msxrip\" (games/Disk1.d88: games/Disk1-msxrip/). A folder named as\n"
        "IMAGE stands for every disk image below it.\n"
        "\n"
        "  -o OUT       the results folder (several images: OUT/NAME/ for each)\n"
        "  -j N         run N images at once (by default as many as there are\n"
        "               processors), each image's report whole and in order\n"
        "  --force      replace what an earlier msxrip run left in the results folder\n"
        "  --no-size-check  take images whose files claim far more than they hold\n"
        "  -h, --help   show this help and end\n"
        "  --version    show the version and end\n"
        "\n"
        "Exit status: 0 when every program ended with 0, none warned and every image\n"
        "gave files; 1 when a program failed or warned, or an image gave nothing; 2\n"
        "for wrong arguments, an input that is no game disk image, a refused folder,\n"
        "a missing program, an image that can't be read, or a result that can't be\n"
        "written.\n";
    for (const char* spelling : {"-h", "--help", "-hh"}) {
        SCOPED_TRACE(spelling);
        testkit::ScratchDir dir;
        const auto r = testkit::run(MSXRIP_LINKED_PATH, {spelling}, {dir.path()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testkit::normalise(r.out), help);
        EXPECT_TRUE(dir.files().empty());
    }
}

// Run from inside a folder named in Japanese, with the image's name alone,
// and from elsewhere with its absolute path: the same files as from a
// folder with an ASCII name, byte for byte, the report as well; the
// manifest differs only in the image's name, as given.
TEST(MsxripNames, JapaneseFolderGivesWhatAnAsciiFolderGives) {
    std::vector<std::string> programs{MSXRIP_LINKED_PATH};
#ifdef MSXRIP_PROCESSES
    programs.push_back(MSXRIP_PATH);
#endif
    for (const auto& program : programs) {
        SCOPED_TRACE(program);
        testkit::ScratchDir dir;
        for (const std::string& folder : {std::string("plain"), kGame, kGame + "/" + kGame}) {
            fs::create_directories(msxrip::hostPath(dir / folder));
            dir.write(folder + "/game.d88", fixture(Kind::game));
        }
        auto runIn = [&](const std::string& folder, const std::string& image) {
            testkit::Options options;
            options.cwd = dir / folder;
            return testkit::run(program, {image}, options);
        };
        auto filesOf = [&](const std::string& folder) {
            std::map<std::string, Bytes> files;
            const std::string prefix = folder + "/";
            for (const auto& [path, bytes] : dir.files()) {
                if (path.rfind(prefix, 0) == 0) files[path.substr(prefix.size())] = bytes;
            }
            return files;
        };
        const auto plain = runIn("plain", "game.d88");
        ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
        const auto want = filesOf("plain/game-msxrip");
        ASSERT_EQ(want.size(), 4u + 3u + 17u + 2u);  // extracted, cut, bgmse with its copy, manifest and sums

        const auto inside = runIn(kGame, "game.d88");
        EXPECT_EQ(inside.status, 0);
        EXPECT_EQ(inside.err, "");
        EXPECT_EQ(testkit::normalise(inside.out), testkit::normalise(plain.out));
        const auto got = filesOf(kGame + "/game-msxrip");
        EXPECT_EQ(got.size(), want.size());
        for (const auto& [path, bytes] : want) {
            const auto f = got.find(path);
            ASSERT_NE(f, got.end()) << path;
            EXPECT_EQ(testkit::describe(f->second), testkit::describe(bytes)) << path;
        }

        const std::string absolute = dir / (kGame + "/" + kGame + "/game.d88");
        const auto far = runIn("plain", absolute);
        EXPECT_EQ(far.status, 0);
        EXPECT_EQ(far.err, "");
        const auto gotFar = filesOf(kGame + "/" + kGame + "/game-msxrip");
        EXPECT_EQ(gotFar.size(), want.size());
        for (const auto& [path, bytes] : want) {
            const auto f = gotFar.find(path);
            ASSERT_NE(f, gotFar.end()) << path;
            if (path == "manifest.json" || path == "SHA256SUMS") continue;
            EXPECT_EQ(testkit::describe(f->second), testkit::describe(bytes)) << path;
        }
        const auto m = gotFar.find("manifest.json");
        ASSERT_NE(m, gotFar.end());
        const auto root = nlohmann::json::parse(text(m->second));
        EXPECT_EQ(root["image"]["name"], absolute);
        EXPECT_FALSE(root["image"].contains("name_hex"));
    }
}

// Several images at once (-j) print, write and end exactly as one at a
// time: the same stdout, stderr, a log of both in one file, status, and
// every byte of every file, for a batch that warns, fails and finds
// nothing in places, beside the images and under one -o folder; and so
// does the same run again over those folders, where the images whose
// folders are up to date say so, each in its place.
TEST(MsxripJobs, SameAsOneAtATime) {
    std::vector<Lay> batch = {{"a.d88", Kind::game},      {"b.dsk", Kind::gameRaw}, {"c.d88", Kind::cutShort},
                              {"d.d88", Kind::failing},   {"e.d88", Kind::twice},   {"f.d88", Kind::oddNames},
                              {"g.txt", Kind::text},      {"h.d88", Kind::game},    {"i.d88", Kind::nothingThere}};
    if (!kWindows) batch[7] = {"h\x1b[2J.d88", Kind::controls};
    std::vector<std::string> names;
    for (const auto& l : batch) names.push_back(l.path);
    struct Run {
        testkit::RunResult result, log, again;
        std::map<std::string, Bytes> files, filesAgain;
    };
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-o", "all"}}) {
#ifdef MSXRIP_PROCESSES
        const std::vector<const char*> programs{MSXRIP_PATH, MSXRIP_LINKED_PATH};
#else
        // msxrip_linked alone where msxrip can't start its programs: it
        // runs one image at a time whatever -j says, and must give the same.
        const std::vector<const char*> programs{MSXRIP_LINKED_PATH};
#endif
        for (const char* program : programs) {
            SCOPED_TRACE(std::string(program) + (extra.empty() ? "" : " -o all"));
            std::map<std::string, Run> runs;
            for (const char* jobs : {"1", "4", "16"}) {
                testkit::ScratchDir dir, logDir;
                for (const auto& l : batch) {
                    dir.write(l.path, fixture(l.kind));
                    logDir.write(l.path, fixture(l.kind));
                }
                std::vector<std::string> args{"-j", jobs};
                args.insert(args.end(), extra.begin(), extra.end());
                args.insert(args.end(), names.begin(), names.end());
                Run& run = runs[jobs];
                run.result = testkit::run(program, args, {dir.path()});
                testkit::Options both;
                both.cwd = logDir.path();
                both.stderrIntoStdout = true;
                run.log = testkit::run(program, args, both);
                run.files = dir.files();
                EXPECT_EQ(run.files.size(), logDir.files().size());
                run.again = testkit::run(program, args, {dir.path()});
                run.filesAgain = dir.files();
            }
            const Run& one = runs.at("1");
            // g.txt is refused; bgmsediv fails in d.d88, c.d88 warns, i.d88 gives nothing.
            EXPECT_EQ(one.result.status, 2);
            EXPECT_EQ(testkit::normalise(one.result.err).rfind(notADisk("g.txt"), 0), 0u) << one.result.err;
            EXPECT_NE(one.result.out.find("== summary of i.d88"), std::string::npos);
            // The closing summary comes after every image's report, with -j
            // as without: the comparisons below hold it for -j 4 and 16.
            auto endsWith = [](const std::string& text, const std::string& tail) {
                return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
            };
            const std::string closing = collection(9, 8, 4, {"g.txt"});
            EXPECT_TRUE(endsWith(testkit::normalise(one.result.out), closing)) << one.result.out;
            EXPECT_EQ(one.again.status, 2);
            const std::string closingAgain = collection(9, 0, 0, {"g.txt"}, "", 8);
            EXPECT_TRUE(endsWith(testkit::normalise(one.again.out), closingAgain)) << one.again.out;
            const std::string aFolder = extra.empty() ? "a-msxrip" : in("all", "a");
            EXPECT_EQ(testkit::normalise(one.again.out).rfind(upToDate(aFolder, "a.d88"), 0), 0u) << one.again.out;
            for (const char* jobs : {"4", "16"}) {
                SCOPED_TRACE(std::string("-j ") + jobs);
                const Run& many = runs.at(jobs);
                EXPECT_EQ(many.result.status, one.result.status);
                EXPECT_EQ(many.result.out, one.result.out);
                EXPECT_EQ(many.result.err, one.result.err);
                EXPECT_EQ(many.log.out, one.log.out);
                EXPECT_EQ(many.again.status, one.again.status);
                EXPECT_EQ(many.again.out, one.again.out);
                EXPECT_EQ(many.again.err, one.again.err);
                EXPECT_EQ(many.filesAgain.size(), one.filesAgain.size());
                for (const auto& [path, bytes] : one.filesAgain) {
                    const auto f = many.filesAgain.find(path);
                    ASSERT_NE(f, many.filesAgain.end()) << path;
                    EXPECT_EQ(testkit::describe(f->second), testkit::describe(bytes)) << path;
                }
                std::vector<std::string> manyNames, oneNames;
                for (const auto& f : many.files) manyNames.push_back(f.first);
                for (const auto& f : one.files) oneNames.push_back(f.first);
                ASSERT_EQ(manyNames, oneNames);
                for (const auto& [path, bytes] : one.files) {
                    EXPECT_EQ(testkit::describe(many.files.at(path)), testkit::describe(bytes)) << path;
                }
            }
        }
    }
}

// Inputs are looked at many at once, but what is said of them comes in
// the order they were given and found: refusals of named files, of files
// below folders and of folders with no image, the same with -j 1 as with
// -j 8, and so does the look at the folders of the run again.
TEST(MsxripJobs, InputsToldInTheirOrder) {
    const std::vector<Lay> lays = {{"n.txt", Kind::text},         {"box/a.d88", Kind::game},
                                   {"box/b.txt", Kind::text},     {"box/c.d88", Kind::claimsFar},
                                   {"box/d.d88", Kind::blankDump}, {"box/e.d88", Kind::claimsFarWithAFile},
                                   {"box/f.d88", Kind::game},     {"none/g.txt", Kind::text},
                                   {"h.d88", Kind::claimsFar}};
    const std::vector<std::string> inputs = {"n.txt", "box", "none", "h.d88"};
#ifdef MSXRIP_PROCESSES
    // msxrip_linked looks at one input at a time whatever -j says.
    const char* const program = MSXRIP_PATH;
#else
    const char* const program = MSXRIP_LINKED_PATH;
#endif
    std::map<std::string, testkit::RunResult> first, again;
    for (const char* jobs : {"1", "8"}) {
        testkit::ScratchDir dir;
        std::filesystem::create_directories(std::filesystem::path(dir.path()) / "box");
        std::filesystem::create_directories(std::filesystem::path(dir.path()) / "none");
        for (const auto& l : lays) dir.write(l.path, fixture(l.kind));
        std::vector<std::string> args{"-j", jobs};
        args.insert(args.end(), inputs.begin(), inputs.end());
        first[jobs] = testkit::run(program, args, {dir.path()});
        again[jobs] = testkit::run(program, args, {dir.path()});
    }
    const testkit::RunResult& one = first.at("1");
    EXPECT_EQ(one.status, 2);
    // Each refusal where its input stands: n.txt, then box's c.d88, d.d88
    // and e.d88, then the folder with no image, then h.d88.
    const std::string err = testkit::normalise(one.err);
    std::size_t at = 0;
    for (const char* name : {"n.txt", "c.d88", "d.d88", "e.d88", "none", "h.d88"}) {
        const std::size_t found = err.find(name, at);
        ASSERT_NE(found, std::string::npos) << name << " in order in:\n" << err;
        at = found;
    }
    for (const auto* runs : {&first, &again}) {
        const testkit::RunResult& a = runs->at("1");
        const testkit::RunResult& b = runs->at("8");
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.err, a.err);
    }
    EXPECT_NE(testkit::normalise(again.at("1").out).find("up to date: 2"), std::string::npos) << again.at("1").out;
}

#ifndef _WIN32
// A report that cannot be written is a failure too, said on stderr.
TEST(MsxripReport, UnwritableStdout) {
    testkit::ScratchDir dir;
    dir.write("game.d88", fixture(Kind::game));
    testkit::Options options;
    options.cwd = dir.path();
    options.stdoutFull = true;
    const auto r = testkit::run(MSXRIP_LINKED_PATH, {"game.d88"}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "msxrip: can't write the report to standard output\n");
    EXPECT_TRUE(dir.exists("game-msxrip/manifest.json"));
}
#endif

}  // namespace
