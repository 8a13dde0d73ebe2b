// Results folders: where each image's go, when two are one, the check
// before a run, and the sweep --force plans from a folder's listing and
// its manifest (one row per way an earlier run's folder can be found).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "folders.hpp"
#include "sha256.hpp"
#include "testkit.hpp"

namespace {

namespace fs = std::filesystem;
using msxrip::FolderEntry;
using msxrip::SweepPlan;
using Type = msxrip::FolderEntry::Type;
using Refusal = msxrip::SweepPlan::Refusal;

// The same shape serves twice in a case: as what the manifest claims of a file and as what the
// disk holds. A mismatch is made by altering one of the two copies.
struct Listed {
    std::string path;
    std::uint64_t size;
    std::string sha256;
};

// A manifest as an earlier run writes it, the keys a sweep reads.
std::string manifestOf(const std::vector<Listed>& outputs) {
    // Paths and digests go in unescaped, so a quote or backslash in a path would break the JSON.
    // An empty list gives "outputs": [], which still counts as a manifest. The version and the
    // image's digest are left out, so the up-to-date test writes its own text.
    std::string text = "{\"format\": \"msxrip manifest 1\", \"outputs\": [";
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        // The separator goes before an entry unless it is the first. The std::string in the middle
        // is needed, as two plain character pointers can't be joined with +.
        text += (k ? ", " : "") + std::string("{\"path\": \"") + outputs[k].path + "\", \"size\": " +
                std::to_string(outputs[k].size) + ", \"sha256\": \"" + outputs[k].sha256 + "\", \"program\": \"x\"}";
    }
    return text + "], \"runs\": []}";
}

// A small run's folder: one extracted file cut into one chunk, an archive
// divided into one section. Byte order: capitals first.
const std::vector<FolderEntry> kRunFolder = {
    {"SHA256SUMS", Type::file},         {"bgmse", Type::folder},       {"bgmse/BGMSE.DB2", Type::file},
    {"bgmse/BGMSE_00.BGM", Type::file}, {"cut", Type::folder},         {"cut/T.BIN", Type::folder},
    {"cut/T.BIN/00.BGM", Type::file},   {"extracted", Type::folder},   {"extracted/BGMSE.DB2", Type::file},
    {"extracted/T.BIN", Type::file},    {"manifest.json", Type::file},
};
// SHA256SUMS and manifest.json have no entry here, yet a sweep must remove both. The order matters
// to the unreadable-file case, which takes entries 0 to 3 and so leaves out extracted/T.BIN.
const std::vector<Listed> kRunOutputs = {
    {"bgmse/BGMSE.DB2", 85, "a1"}, {"bgmse/BGMSE_00.BGM", 10, "a2"}, {"cut/T.BIN/00.BGM", 1008, "a3"},
    {"extracted/BGMSE.DB2", 85, "a1"}, {"extracted/T.BIN", 1536, "a4"},
};

// Sorting again puts the added entry where a listing would have it, as the order decides which
// fault is named. Sorting whole paths matches a depth-first walk only while no sibling sorts
// between a folder and its contents: cut.txt would land before cut/T.BIN, as "." comes before "/".
std::vector<FolderEntry> with(std::vector<FolderEntry> listing, const FolderEntry& extra) {
    listing.push_back(extra);
    std::sort(listing.begin(), listing.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
    return listing;
}

// What lies below a retyped folder stays in the listing. With bgmse turned into a link,
// bgmse/BGMSE.DB2 still follows it, and the expected refusal names bgmse because it comes first. A
// path that matches nothing gives the listing back unaltered.
std::vector<FolderEntry> retyped(std::vector<FolderEntry> listing, const std::string& path, Type type) {
    for (auto& e : listing) {
        if (e.path == path) e.type = type;
    }
    return listing;
}

// Paths must be unique in the list: the digest is moved into the first match, so a second one
// would get a moved-from string.
std::vector<Listed> changed(std::vector<Listed> outputs, const std::string& path, std::uint64_t size, std::string sha) {
    for (auto& o : outputs) {
        // The comma keeps both assignments under the if; a semicolon in its place would set the
        // digest of every output.
        if (o.path == path) o.size = size, o.sha256 = std::move(sha);
    }
    return outputs;
}

// Rows that expect a refusal stop after the path, which leaves files and folders empty. The test
// compares them all the same, so a refused plan must name nothing to remove.
struct Case {
    const char* name;
    std::vector<FolderEntry> listing;
    // Without text, the listing decides the refusal: if manifest.json is there as a file, it could
    // not be read and is named as notAManifest; if it is absent or a folder, the first entry is
    // foreign.
    std::optional<std::string> manifest;  // the text read, when there is one
    // A file that is in the listing but absent here is one that could not be read.
    std::vector<Listed> onDisk;           // the files' digests as read
    Refusal refusal;
    std::string path;                     // the entry refused
    // Both are compared in order: files as the listing has them, folders with the inner ones
    // before those that hold them.
    std::vector<std::string> files, folders;  // the plan, when not refused
};

// The manifest's five outputs plus SHA256SUMS and manifest.json, which belong to a run without
// being listed in it.
const std::vector<std::string> kRunFiles = {"SHA256SUMS", "bgmse/BGMSE.DB2", "bgmse/BGMSE_00.BGM", "cut/T.BIN/00.BGM",
                                            "extracted/BGMSE.DB2", "extracted/T.BIN", "manifest.json"};
// cut/T.BIN comes before cut because a folder has to be empty before it can be removed, so this is
// not the listing's order.
const std::vector<std::string> kRunFolders = {"bgmse", "cut/T.BIN", "cut", "extracted"};

const std::vector<Case>& cases() {
    // A folder under cut/ belongs to the run when the manifest lists an extracted file of that
    // name: cut/T.BIN goes with extracted/T.BIN, while cut/Z.BIN has no such file and is foreign.
    // In the row with two faults, bgmse/BGMSE_00.BGM has 11 bytes against the 10 listed and sorts
    // before the unlisted cut/T.BIN/0.txt, so the refusal is changed, not foreign.
    static const std::vector<Case> all = {
        {"EarlierRunWhole", kRunFolder, manifestOf(kRunOutputs), kRunOutputs, Refusal::none, "", kRunFiles, kRunFolders},
        {"ListedFileGoneIsNoHindrance",
         [] {
             auto l = kRunFolder;
             // The path must be in kRunFolder, as erasing the end iterator is undefined. cut/T.BIN
             // is left empty in the listing and is still expected among the folders to remove.
             l.erase(std::find_if(l.begin(), l.end(), [](const FolderEntry& e) { return e.path == "cut/T.BIN/00.BGM"; }));
             return l;
         }(),
         manifestOf(kRunOutputs), kRunOutputs, Refusal::none, "",
         {"SHA256SUMS", "bgmse/BGMSE.DB2", "bgmse/BGMSE_00.BGM", "extracted/BGMSE.DB2", "extracted/T.BIN", "manifest.json"},
         kRunFolders},
        // A cutter that cut nothing leaves cut/FILE/ empty: msxrip made it.
        {"EmptyCutFolderOfAnExtractedFile",
         {{"cut", Type::folder}, {"cut/X", Type::folder}, {"extracted", Type::folder}, {"extracted/X", Type::file},
          {"manifest.json", Type::file}},
         manifestOf({{"extracted/X", 3, "b1"}}), {{"extracted/X", 3, "b1"}}, Refusal::none, "",
         {"extracted/X", "manifest.json"}, {"cut/X", "cut", "extracted"}},
        {"ManifestAloneWithoutSums", {{"manifest.json", Type::file}}, manifestOf({}), {}, Refusal::none, "",
         {"manifest.json"}, {}},
        {"UnlistedFileAtTheTop", with(kRunFolder, {"keep.txt", Type::file}), manifestOf(kRunOutputs), kRunOutputs,
         Refusal::foreign, "keep.txt"},
        {"UnlistedFileInAFolderOfTheRun", with(kRunFolder, {"cut/T.BIN/mine.txt", Type::file}), manifestOf(kRunOutputs),
         kRunOutputs, Refusal::foreign, "cut/T.BIN/mine.txt"},
        {"UnlistedFolder", with(kRunFolder, {"notes", Type::folder}), manifestOf(kRunOutputs), kRunOutputs,
         Refusal::foreign, "notes"},
        {"CutFolderOfNoExtractedFile", with(kRunFolder, {"cut/Z.BIN", Type::folder}), manifestOf(kRunOutputs),
         kRunOutputs, Refusal::foreign, "cut/Z.BIN"},
        {"LinkWhereAFolderOfTheRunWas", retyped(kRunFolder, "bgmse", Type::other), manifestOf(kRunOutputs), kRunOutputs,
         Refusal::foreign, "bgmse"},
        {"LinkWhereAListedFileWas", retyped(kRunFolder, "extracted/T.BIN", Type::other), manifestOf(kRunOutputs),
         kRunOutputs, Refusal::foreign, "extracted/T.BIN"},
        {"FolderWhereAListedFileWas", retyped(kRunFolder, "extracted/T.BIN", Type::folder), manifestOf(kRunOutputs),
         kRunOutputs, Refusal::foreign, "extracted/T.BIN"},
        {"ListedFileOfAnotherSize", kRunFolder, manifestOf(kRunOutputs), changed(kRunOutputs, "extracted/T.BIN", 1537, "a4"),
         Refusal::changed, "extracted/T.BIN"},
        {"ListedFileOfAnotherSha256", kRunFolder, manifestOf(kRunOutputs),
         changed(kRunOutputs, "cut/T.BIN/00.BGM", 1008, "ff"), Refusal::changed, "cut/T.BIN/00.BGM"},
        {"ListedFileUnreadable", kRunFolder, manifestOf(kRunOutputs),
         {kRunOutputs[0], kRunOutputs[1], kRunOutputs[2], kRunOutputs[3]}, Refusal::changed, "extracted/T.BIN"},
        // The walk's order decides which of two faults is named.
        {"FirstFaultInByteOrderNamed", with(kRunFolder, {"cut/T.BIN/0.txt", Type::file}), manifestOf(kRunOutputs),
         changed(kRunOutputs, "bgmse/BGMSE_00.BGM", 11, "a2"), Refusal::changed, "bgmse/BGMSE_00.BGM"},
        {"NoManifest", {{"extracted", Type::folder}, {"extracted/A", Type::file}}, std::nullopt, {}, Refusal::foreign,
         "extracted"},
        {"ManifestIsAFolder", {{"extracted", Type::folder}, {"manifest.json", Type::folder}}, std::nullopt, {},
         Refusal::foreign, "extracted"},
        {"ManifestDamaged", kRunFolder, std::string("{\"format\": \"msxrip manifest 1\", \"outputs\": ["), kRunOutputs,
         Refusal::notAManifest, "manifest.json"},
        {"ManifestOfAnotherFormat", kRunFolder, std::string("{\"format\": \"other\", \"outputs\": []}"), kRunOutputs,
         Refusal::notAManifest, "manifest.json"},
        {"ManifestUnreadable", kRunFolder, std::nullopt, kRunOutputs, Refusal::notAManifest, "manifest.json"},
    };
    return all;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would print the raw bytes of the row.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Sweep : public testing::TestWithParam<Case> {};

// Planning works on values alone: the listing, the manifest's text and a function that gives a
// file's digest. No row needs a folder on disk.
TEST_P(Sweep, Plan) {
    const Case& c = GetParam();
    std::map<std::string, msxrip::Digest> disk;
    for (const auto& f : c.onDisk) disk[f.path] = {f.size, f.sha256};
    std::vector<std::string> asked;
    const SweepPlan plan = msxrip::planSweep(c.listing, c.manifest, [&](const std::string& path) {
        // Keeps a record of the files whose digests the plan wanted, for the check at the end.
        asked.push_back(path);
        const auto d = disk.find(path);
        // No digest stands for a file that can't be read. The optional is spelled out because both
        // branches of the conditional need a common type.
        return d == disk.end() ? std::nullopt : std::optional<msxrip::Digest>(d->second);
    });
    // Cast to int so that a failed comparison prints plain numbers; the other tests do the same
    // with their verdicts and states.
    EXPECT_EQ(static_cast<int>(plan.refusal), static_cast<int>(c.refusal));
    EXPECT_EQ(plan.path, c.path);
    EXPECT_EQ(plan.files, c.files);
    EXPECT_EQ(plan.folders, c.folders);
    // The manifest and the sums are written after the listing: never hashed.
    for (const auto& path : asked) {
        EXPECT_NE(path, "manifest.json");
        EXPECT_NE(path, "SHA256SUMS");
    }
}

// GoogleTest takes the row's name as part of the test's name, as in Table/Sweep.Plan/NoManifest.
// Names must therefore be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Sweep, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(FoldersListing, DepthFirstInByteOrderLinksNotFollowed) {
    testkit::ScratchDir dir;
    fs::create_directories(dir / "top/b/empty");
    dir.write("top/b/z", "1");
    dir.write("top/C", "2");
    dir.write("top/a", "3");
    // C comes before a because capitals have the lower byte values, 0x43 against 0x61. A folder
    // comes before its contents, and b/empty has an entry of its own though nothing lies in it.
    std::vector<FolderEntry> want = {{"C", Type::file},       {"a", Type::file},   {"b", Type::folder},
                                     {"b/empty", Type::folder}, {"b/z", Type::file}};
#ifndef _WIN32
    // The target is relative to the link's own folder, so d leads to top/b. If the listing
    // followed it, d/empty and d/z would turn up as well.
    fs::create_directory_symlink("b", dir / "top/d");
    want.push_back({"d", Type::other});
#endif
    const auto got = msxrip::listFolder(dir / "top");
    // An assertion that stops the test, since the loop below indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].path, want[k].path);
        EXPECT_EQ(static_cast<int>(got[k].type), static_cast<int>(want[k].type)) << want[k].path;
    }
}

// A run whose image no earlier run can match: no folder is up to date for it.
const msxrip::ThisRun kNoImage{"no such image", "0"};

// The steps share one scratch folder and build on each other: run is refused without force, then
// swept, then filled with a file that no manifest accounts for.
TEST(FoldersCheck, EachVerdict) {
    using V = msxrip::FolderCheck::Verdict;
    testkit::ScratchDir dir;
    EXPECT_EQ(static_cast<int>(msxrip::checkFolder(dir / "new", false, kNoImage).verdict), static_cast<int>(V::fresh));
    fs::create_directory(dir / "empty");
    EXPECT_EQ(static_cast<int>(msxrip::checkFolder(dir / "empty", false, kNoImage).verdict), static_cast<int>(V::fresh));
    dir.write("file", "x");
    // Force is on here and makes no difference: a plain file at the path is not something to
    // sweep.
    EXPECT_EQ(static_cast<int>(msxrip::checkFolder(dir / "file", true, kNoImage).verdict), static_cast<int>(V::notAFolder));
    fs::create_directories(dir / "run/extracted");
    // These three bytes are hashed for real, so the manifest has to carry the true SHA-256 of
    // "abc". A short made-up digest like those in the table would count as a changed file and
    // refuse the sweep.
    dir.write("run/extracted/A", "abc");
    dir.write("run/manifest.json",
              manifestOf({{"extracted/A", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}));
    EXPECT_EQ(static_cast<int>(msxrip::checkFolder(dir / "run", false, kNoImage).verdict), static_cast<int>(V::notEmpty));
    const auto forced = msxrip::checkFolder(dir / "run", true, kNoImage);
    ASSERT_EQ(static_cast<int>(forced.verdict), static_cast<int>(V::sweep));
    EXPECT_EQ(forced.plan.files, (std::vector<std::string>{"extracted/A", "manifest.json"}));
    // An empty result means success. The sweep takes the contents away and leaves the path fit for
    // a new run, which stillFresh confirms.
    EXPECT_FALSE(msxrip::sweep(dir / "run", forced.plan));
    EXPECT_TRUE(msxrip::stillFresh(dir / "run"));
    EXPECT_FALSE(msxrip::stillFresh(dir / "file"));
    // With the manifest swept away, nothing vouches for this file, so even force is refused.
    dir.write("run/other", "y");
    EXPECT_EQ(static_cast<int>(msxrip::checkFolder(dir / "run", true, kNoImage).verdict), static_cast<int>(V::refusedSweep));
#ifndef _WIN32
    // The link leads to an empty folder, which by itself would be fresh; the link is reported
    // before its target counts.
    fs::create_directory_symlink("empty", dir / "link");
    EXPECT_EQ(static_cast<int>(msxrip::checkFolder(dir / "link", true, kNoImage).verdict), static_cast<int>(V::link));
#endif
}

// A sweep that fails says how far it got.
TEST(FoldersSweep, FailureCountsWhatWentBefore) {
    testkit::ScratchDir dir;
    fs::create_directory(dir / "run");
    dir.write("run/a", "1");
    SweepPlan plan;
    // Made by hand, as checkFolder would not plan for files that aren't there. The sweep removes
    // a, stops at gone and does not reach later, hence 1 removed of 3 listed.
    plan.files = {"a", "gone", "later"};
    const auto failure = msxrip::sweep(dir / "run", plan);
    ASSERT_TRUE(failure);
    EXPECT_EQ(fs::path(failure->path), fs::path(dir / "run") / "gone");
    EXPECT_EQ(failure->removed, 1u);
    EXPECT_EQ(failure->listed, 3u);
    EXPECT_FALSE(dir.exists("run/a"));
}

TEST(FoldersPlace, WhereEachImagesResultsGo) {
    const auto im = msxrip::namedImage("games/Disk1.d88");
    // With no folder given, the results go beside the image under its name without the extension.
    // The last argument set to true drops the image's own folder, games.
    EXPECT_EQ(msxrip::resultsFolder(im, std::nullopt, 1, false), fs::path("games") / "Disk1-msxrip");
    EXPECT_EQ(msxrip::resultsFolder(im, std::string("out"), 1, false), fs::path("out"));
    // One image takes the given folder itself. With two, each image needs a folder of its own
    // inside it, here without the -msxrip ending.
    EXPECT_EQ(msxrip::resultsFolder(im, std::string("out"), 2, false), fs::path("out") / "Disk1");
    EXPECT_EQ(msxrip::resultsFolder(im, std::nullopt, 1, true), fs::path("Disk1-msxrip"));
}

TEST(FoldersIdentity, WithinAndLetterCase) {
    EXPECT_TRUE(msxrip::within("/a/b/c", "/a/b"));
    EXPECT_TRUE(msxrip::within("/a/b", "/a/b"));
    EXPECT_TRUE(msxrip::within("/a/b/c", "/a/b/"));
    // Whole names are compared: /a/bc begins with the text /a/b but is a different folder.
    EXPECT_FALSE(msxrip::within("/a/bc", "/a/b"));
    EXPECT_FALSE(msxrip::within("/a", "/a/b"));
    testkit::ScratchDir dir;
    // Letter case is ignored, so two spellings that a case-insensitive disk would treat as one
    // folder share a key. None of these folders exists, so the key can't depend on finding them.
    EXPECT_EQ(msxrip::folderKey(dir / "X/Game"), msxrip::folderKey(dir / "x/game"));
    EXPECT_EQ(msxrip::folderKey(dir / "x/./y/../game"), msxrip::folderKey(dir / "x/game"));
    EXPECT_NE(msxrip::folderKey(dir / "x/game"), msxrip::folderKey(dir / "x/games"));
}

// ---- Writing a folder whole, one run at a time --------------------------

// A file laid out with the folders it lies in.
void put(const testkit::ScratchDir& dir, const std::string& path, const std::string& text) {
    // Folders that already exist are no error, so a test can call this again to overwrite a file.
    fs::create_directories(fs::path(dir / path).parent_path());
    dir.write(path, text);
}

TEST(FoldersPartial, NamesBesideTheFolder) {
    testkit::ScratchDir dir;
    const fs::path top = fs::absolute(fs::path(dir.path()));
    // The temporary folder lies in the same parent as the results, which keeps the final rename
    // within one file system in the usual case.
    EXPECT_EQ(msxrip::partialFolder(dir / "games/Disk1-msxrip"), top / "games" / ".Disk1-msxrip.msxrip-partial");
    EXPECT_EQ(msxrip::lockFile(dir / "games/Disk1-msxrip"), top / "games" / ".Disk1-msxrip.msxrip-lock");
    // A trailing separator, "." and ".." stand for the folder they name.
    EXPECT_EQ(msxrip::partialFolder(dir / "out/"), top / ".out.msxrip-partial");
    EXPECT_EQ(msxrip::partialFolder(dir / "out/x/.."), top / ".out.msxrip-partial");
    EXPECT_EQ(msxrip::partialName("game-msxrip"), ".game-msxrip.msxrip-partial");
    EXPECT_EQ(msxrip::partialName("out dir"), ".out dir.msxrip-partial");
    // Compared as paths, so that the kind of separator makes no difference.
    EXPECT_EQ(fs::path(msxrip::partialName("sub/b-msxrip")), fs::path("sub") / ".b-msxrip.msxrip-partial");
    EXPECT_TRUE(msxrip::isPartialName(".game-msxrip.msxrip-partial"));
    EXPECT_TRUE(msxrip::isPartialName(".x.msxrip-partial"));
    EXPECT_FALSE(msxrip::isPartialName("..msxrip-partial"));  // the name of no folder
    EXPECT_FALSE(msxrip::isPartialName("game-msxrip.msxrip-partial"));
    EXPECT_FALSE(msxrip::isPartialName(".game-msxrip"));
    EXPECT_FALSE(msxrip::isPartialName(".game-msxrip.msxrip-lock"));
}

// One holder at a time, even within one process; let go of, the lock and
// its file are gone, and the next run takes it.
TEST(FoldersLock, OneHolderAtATime) {
    using State = msxrip::FolderLock::State;
    testkit::ScratchDir dir;
    const fs::path folder = dir / "deep/er/game-msxrip";
    {
        // Only looked at: nothing made, not even the folders it lies in.
        const auto looking = msxrip::FolderLock::look(folder);
        // For a look, held means that nobody else has the folder.
        EXPECT_EQ(static_cast<int>(looking.state()), static_cast<int>(State::held));
        EXPECT_FALSE(fs::exists(dir / "deep"));
    }
    {
        // Has to be a named variable: the lock lasts as long as the object, here to the end of the
        // block.
        const auto first = msxrip::FolderLock::take(folder);
        ASSERT_EQ(static_cast<int>(first.state()), static_cast<int>(State::held));
        EXPECT_TRUE(fs::exists(msxrip::lockFile(folder)));
        EXPECT_FALSE(fs::exists(folder));
        // The refused attempt is destroyed at the end of this line and must leave the holder's
        // lock file alone; the look that follows still finds it busy. A lock that belongs to the
        // process as a whole, like those of fcntl, would let this second take succeed.
        EXPECT_EQ(static_cast<int>(msxrip::FolderLock::take(folder).state()), static_cast<int>(State::busy));
        EXPECT_EQ(static_cast<int>(msxrip::FolderLock::look(folder).state()), static_cast<int>(State::busy));
        // Another folder beside it has a lock of its own.
        EXPECT_EQ(static_cast<int>(msxrip::FolderLock::take(dir / "deep/er/other").state()),
                  static_cast<int>(State::held));
    }
    EXPECT_FALSE(fs::exists(msxrip::lockFile(folder)));
    // The temporary lets go at the end of the statement, so the lock file is already gone on the
    // next line.
    EXPECT_EQ(static_cast<int>(msxrip::FolderLock::take(folder).state()), static_cast<int>(State::held));
    EXPECT_FALSE(fs::exists(msxrip::lockFile(folder)));
#ifndef _WIN32
    // A lock file that outlived its run (kill -9) holds nobody off, and
    // goes once taken and let go of.
    put(dir, "deep/er/.game-msxrip.msxrip-lock", "");
    EXPECT_EQ(static_cast<int>(msxrip::FolderLock::look(folder).state()), static_cast<int>(State::held));
    EXPECT_FALSE(fs::exists(msxrip::lockFile(folder)));
#endif
    // Where the folders it lies in can't be made: the reason.
    put(dir, "file", "x");
    // file is a plain file, so no folder can be made inside it.
    const auto failed = msxrip::FolderLock::take(dir / "file/out");
    EXPECT_EQ(static_cast<int>(failed.state()), static_cast<int>(State::failed));
    EXPECT_FALSE(failed.why().empty());
}

TEST(FoldersLeftover, RemovedOnlyWhenAFolder) {
    testkit::ScratchDir dir;
    std::string why;
    EXPECT_EQ(static_cast<int>(msxrip::clearLeftover(dir / "none", why)), static_cast<int>(msxrip::Leftover::none));
    // The leftover holds a folder and a file, so removing it has to go all the way down.
    put(dir, "left/extracted/A", "half");
    EXPECT_EQ(static_cast<int>(msxrip::clearLeftover(dir / "left", why)), static_cast<int>(msxrip::Leftover::removed));
    EXPECT_FALSE(fs::exists(dir / "left"));
    put(dir, "file", "mine");
    EXPECT_EQ(static_cast<int>(msxrip::clearLeftover(dir / "file", why)), static_cast<int>(msxrip::Leftover::inTheWay));
    EXPECT_TRUE(dir.exists("file"));
#ifndef _WIN32
    // A link is not followed: what it leads to stays.
    fs::create_directories(dir / "real/keep");
    fs::create_directory_symlink("real", dir / "link");
    EXPECT_EQ(static_cast<int>(msxrip::clearLeftover(dir / "link", why)), static_cast<int>(msxrip::Leftover::inTheWay));
    EXPECT_TRUE(fs::exists(dir / "real/keep"));
#endif
}

// The rename into place: over nothing, over an empty folder, over an
// earlier run once swept; a folder that isn't empty after the sweep stops
// it with the new results still beside.
TEST(FoldersPlace, IntoPlaceWhole) {
    using V = msxrip::FolderCheck::Verdict;
    testkit::ScratchDir dir;
    // The manifest's text is just a marker that tells which results ended up in place. A
    // successful place moves the temporary folder away, so each step lays out a new one.
    auto partialWith = [&](const std::string& name) {
        put(dir, ".r.msxrip-partial/manifest.json", name);
        return fs::path(dir / ".r.msxrip-partial");
    };
    // Made by default, its plan is empty: place is told that there is nothing to sweep first.
    msxrip::FolderCheck fresh;
    EXPECT_FALSE(msxrip::place(partialWith("first"), dir / "r", fresh));
    EXPECT_EQ(testkit::bytesOf("first"), dir.read("r/manifest.json"));
    EXPECT_FALSE(fs::exists(dir / ".r.msxrip-partial"));

    fs::remove_all(dir / "r");
    fs::create_directory(dir / "r");
    EXPECT_FALSE(msxrip::place(partialWith("second"), dir / "r", fresh));
    EXPECT_EQ(testkit::bytesOf("second"), dir.read("r/manifest.json"));

    put(dir, "r/extracted/A", "abc");
    // Overwrites the marker "second" with a proper manifest, without which force would be refused.
    put(dir, "r/manifest.json",
              manifestOf({{"extracted/A", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}));
    const auto forced = msxrip::checkFolder(dir / "r", true, kNoImage);
    ASSERT_EQ(static_cast<int>(forced.verdict), static_cast<int>(V::sweep));
    EXPECT_FALSE(msxrip::place(partialWith("third"), dir / "r", forced));
    // Compares the files of the whole scratch folder, so the old extracted/A and the temporary
    // folder's copy must both be gone.
    EXPECT_EQ(testkit::Files({{"r/manifest.json", testkit::bytesOf("third")}}), dir.files());

    put(dir, "r/mine.txt", "mine");  // not in the plan: the folder stays
    // The check passed in says there is nothing to sweep while r holds two files, as when
    // something turns up after the check. The rename must fail and not mix old and new.
    const auto failure = msxrip::place(partialWith("fourth"), dir / "r", fresh);
    ASSERT_TRUE(failure);
    // Tells a failed rename from a failed sweep.
    EXPECT_FALSE(failure->sweep);
    EXPECT_FALSE(failure->why.empty());
    EXPECT_TRUE(dir.exists("r/mine.txt"));
    EXPECT_EQ(testkit::bytesOf("fourth"), dir.read(".r.msxrip-partial/manifest.json"));
}

TEST(FoldersEnclosing, ResultsAtAnyLevelAbove) {
    testkit::ScratchDir dir;
    // The results come back with links resolved, and the scratch folder may itself be reached
    // through one, so the expected path is resolved too.
    const fs::path top = fs::weakly_canonical(fs::absolute(fs::path(dir.path())));
    put(dir, "s-msxrip/manifest.json", manifestOf({}));
    fs::create_directories(dir / "s-msxrip/extracted");
    EXPECT_EQ(msxrip::enclosingResults(dir / "s-msxrip/extracted/new"), top / "s-msxrip");
    EXPECT_EQ(msxrip::enclosingResults(dir / "s-msxrip/extracted/a/b/c"), top / "s-msxrip");
    // x/.. comes down to extracted itself, which still lies inside s-msxrip.
    EXPECT_EQ(msxrip::enclosingResults(dir / "s-msxrip/extracted/x/.."), top / "s-msxrip");
    // The folder itself holding a run is not one inside another's.
    EXPECT_FALSE(msxrip::enclosingResults(dir / "s-msxrip"));
    EXPECT_FALSE(msxrip::enclosingResults(dir / "beside"));
    // A manifest that isn't msxrip's makes no results folder.
    put(dir, "notes/manifest.json", "{\"name\": \"mine\"}");
    EXPECT_FALSE(msxrip::enclosingResults(dir / "notes/new"));
    // Nor may results go inside a temporary folder.
    EXPECT_EQ(msxrip::enclosingResults(dir / ".g-msxrip.msxrip-partial/extracted/new"),
              top / ".g-msxrip.msxrip-partial");
}

// Up to date: this image, this version, every listed file there and as
// written, SHA256SUMS exactly as msxrip writes it, nothing else.
TEST(FoldersCheck, UpToDate) {
    using V = msxrip::FolderCheck::Verdict;
    testkit::ScratchDir dir;
    put(dir, "game.d88", "the image");
    const msxrip::ThisRun self{dir / "game.d88", "1.2.3"};
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string manifest = "{\"format\": \"msxrip manifest 1\", \"version\": \"1.2.3\", \"image\": {\"sha256\": \"" +
                                 msxrip::sha256Hex("the image") + "\"}, \"outputs\": [{\"path\": \"extracted/A\", "
                                 "\"size\": 3, \"sha256\": \"" + abc + "\"}], \"runs\": []}";
    // Lays the folder out anew before each kind of damage. Removing it first matters, as run/extra
    // would otherwise stay and spoil the later checks.
    auto lay = [&] {
        fs::remove_all(dir / "run");
        put(dir, "run/extracted/A", "abc");
        put(dir, "run/manifest.json", manifest);
        // One line per file: digest, two spaces, path. The manifest has a line too, with a digest
        // computed from its exact text, while SHA256SUMS does not list itself.
        put(dir, "run/SHA256SUMS", abc + "  extracted/A\n" + msxrip::sha256Hex(manifest) + "  manifest.json\n");
    };
    auto verdict = [&](const msxrip::ThisRun& run) {
        return static_cast<int>(msxrip::checkFolder(dir / "run", false, run).verdict);
    };
    lay();
    EXPECT_EQ(verdict(self), static_cast<int>(V::upToDate));
    // Force wins over up to date: the folder is swept though nothing in it has changed.
    EXPECT_EQ(static_cast<int>(msxrip::checkFolder(dir / "run", true, self).verdict), static_cast<int>(V::sweep));
    EXPECT_EQ(verdict({dir / "game.d88", "1.2.4"}), static_cast<int>(V::notEmpty));
    put(dir, "other.d88", "another image");
    EXPECT_EQ(verdict({dir / "other.d88", "1.2.3"}), static_cast<int>(V::notEmpty));
    // The verdict is notEmpty here and also with the extra file below; replaceable tells an
    // earlier run's intact folder from one that holds something foreign.
    EXPECT_TRUE(msxrip::checkFolder(dir / "run", false, {dir / "other.d88", "1.2.3"}).replaceable);
    put(dir, "run/extra", "");
    EXPECT_EQ(verdict(self), static_cast<int>(V::notEmpty));
    EXPECT_FALSE(msxrip::checkFolder(dir / "run", false, self).replaceable);
    lay();
    // As long as the original, so the size still matches and the digest alone gives it away.
    put(dir, "run/extracted/A", "abd");
    EXPECT_EQ(verdict(self), static_cast<int>(V::notEmpty));
    lay();
    // A missing file does not stop a sweep, but it does keep the folder from being up to date.
    fs::remove(dir / "run/extracted/A");
    EXPECT_EQ(verdict(self), static_cast<int>(V::notEmpty));
    lay();
    put(dir, "run/SHA256SUMS", abc + "  extracted/A\n");
    EXPECT_EQ(verdict(self), static_cast<int>(V::notEmpty));
    lay();
    fs::remove(dir / "run/SHA256SUMS");
    EXPECT_EQ(verdict(self), static_cast<int>(V::notEmpty));
}

// Two looks at one folder agree while it stays the same folder: one put
// in its place, however alike, is told apart.
TEST(FoldersCheck, SameStateTellsAReplacedFolder) {
    testkit::ScratchDir dir;
    const auto none = msxrip::checkFolder(dir / "r", false, kNoImage);
    EXPECT_TRUE(msxrip::sameState(none, msxrip::checkFolder(dir / "r", false, kNoImage)));
    put(dir, "r/x", "1");
    const auto first = msxrip::checkFolder(dir / "r", false, kNoImage);
    EXPECT_FALSE(msxrip::sameState(none, first));
    EXPECT_TRUE(msxrip::sameState(first, msxrip::checkFolder(dir / "r", false, kNoImage)));
    // Laid out while r still exists, so that the file system can't give the new folder the old
    // one's identity. Name and contents match r/x, which leaves identity as the difference to
    // find.
    put(dir, "s/x", "1");
    fs::remove_all(dir / "r");
    fs::rename(dir / "s", dir / "r");
    EXPECT_FALSE(msxrip::sameState(first, msxrip::checkFolder(dir / "r", false, kNoImage)));
}

}  // namespace
