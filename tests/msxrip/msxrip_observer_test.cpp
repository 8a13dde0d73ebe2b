// What msxrip::run tells its observer, in process: each step as it begins
// and ends (heading, program, status, output and which of its lines are
// warnings), msxrip's own warnings, and each image's end with the
// summary's counts. The programs are linked in; a runner that starts
// nothing shows a step that never began; a runner that has the image's
// digest at hand gives it for the manifest.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "d88build.hpp"
#include "linked_runner.hpp"
#include "observer.hpp"
#include "pipeline.hpp"
#include "testkit.hpp"

namespace {

namespace fs = std::filesystem;

class Recorder : public msxrip::Observer {
public:
    void stepBegins(const std::string& heading) override { events.push_back("begin " + heading); }
    void stepEnds(const msxrip::StepEnd& step) override {
        events.push_back("end " + step.heading);
        steps.push_back(step);
    }
    void warned(const std::string& line) override { events.push_back(line); }
    void imageEnds(const msxrip::ImageEnd& image) override {
        events.push_back("image " + image.name);
        images.push_back(image);
    }

    std::vector<std::string> events;
    std::vector<msxrip::StepEnd> steps;
    std::vector<msxrip::ImageEnd> images;
};

int runMsxrip(std::vector<std::string> args, msxrip::Runner& runner, msxrip::Observer& observer) {
    args.insert(args.begin(), "msxrip");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return msxrip::run(static_cast<int>(args.size()), argv.data(), runner, observer);
}

// A tune file (a music tag at the start of each 512-byte block: one chunk)
// and an entry whose first sector is off the disk.
testkit::Bytes image() {
    d88build::GameDisk game;
    testkit::Bytes tune(512, 0x11);
    tune[0] = 'B', tune[1] = 'G', tune[2] = 'M';
    game.addFile(1, "TUNE", "BIN", 30, tune);
    game.setEntry(2, d88build::directoryEntry("LOST", "BIN", 2000, 2000));
    return d88build::build({game.disk(), game.disk()});
}

TEST(Observer, StepsWarningsAndTheImagesEnd) {
    testkit::ScratchDir dir;
    dir.write("two.d88", image());
    msxrip::LinkedRunner runner;
    Recorder seen;
    int status = 0;
    {
        testkit::InFolder here(dir.path());
        status = runMsxrip({"two.d88"}, runner, seen);
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(seen.events, (std::vector<std::string>{
                               "begin d88extract two.d88",
                               "end d88extract two.d88",
                               "warning: extracted/TUNE.BIN: the image holds 2 files of this name; only the last one "
                               "written is kept",
                               "begin tunerip TUNE.BIN",
                               "end tunerip TUNE.BIN",
                               "image two.d88",
                           }));
    ASSERT_EQ(seen.steps.size(), 2u);
    const auto& extract = seen.steps[0];
    EXPECT_EQ(extract.program, "d88extract");
    EXPECT_TRUE(extract.started);
    EXPECT_EQ(extract.status, 0);
    // Each disk: its report lines, the lost entry's warning after its own line.
    EXPECT_EQ(extract.output,
              "TUNE.BIN      TRACK:03 SECTOR:04 SIZE:0200\n"
              "LOST.BIN      TRACK:de SECTOR:03 SIZE:0200\n"
              "warning: LOST.BIN not written: first sector not found\n"
              "TUNE.BIN      TRACK:03 SECTOR:04 SIZE:0200\n"
              "LOST.BIN      TRACK:de SECTOR:03 SIZE:0200\n"
              "warning: LOST.BIN not written: first sector not found\n");
    EXPECT_EQ(extract.warningLines, (std::vector<std::size_t>{2, 5}));
    EXPECT_EQ(seen.steps[1].program, "tunerip");
    EXPECT_EQ(seen.steps[1].status, 0);
    EXPECT_TRUE(seen.steps[1].warningLines.empty());
    ASSERT_EQ(seen.images.size(), 1u);
    const auto& end = seen.images[0];
    EXPECT_EQ(end.name, "two.d88");
    EXPECT_EQ(end.folder, "two-msxrip");
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.warnings, 3u);  // two of d88extract's, one of msxrip's
    EXPECT_EQ(end.extracted, 1u);
    EXPECT_EQ(end.chunks, 1u);
    EXPECT_EQ(end.sections, 0u);
}

// Knows every program and starts none.
class Unstartable : public msxrip::Runner {
public:
    bool has(const std::string&) override { return true; }
    msxrip::Outcome run(const std::string&, const std::vector<std::string>&, const fs::path&) override { return {}; }
    fs::path home() const override { return {}; }
};

TEST(Observer, StepThatCouldNotStart) {
    testkit::ScratchDir dir;
    dir.write("one.d88", image());
    Unstartable runner;
    Recorder seen;
    int status = 0;
    {
        testkit::InFolder here(dir.path());
        status = runMsxrip({"one.d88"}, runner, seen);
    }
    EXPECT_EQ(status, 2);
    ASSERT_EQ(seen.steps.size(), 1u);
    EXPECT_EQ(seen.steps[0].heading, "d88extract one.d88");
    EXPECT_FALSE(seen.steps[0].started);
    EXPECT_EQ(seen.steps[0].status, 127);
    EXPECT_EQ(seen.steps[0].output, "");
    ASSERT_EQ(seen.images.size(), 1u);
    EXPECT_EQ(seen.images[0].status, 2);
    EXPECT_EQ(seen.images[0].extracted, 0u);
}

// A run refused before any image says nothing to the observer.
TEST(Observer, RefusedRunTellsNothing) {
    testkit::ScratchDir dir;
    msxrip::LinkedRunner runner;
    Recorder seen;
    {
        testkit::InFolder here(dir.path());
        EXPECT_EQ(runMsxrip({"missing.d88"}, runner, seen), 2);
    }
    EXPECT_TRUE(seen.events.empty());
}

}  // namespace

// The page's map: each disk's entries and which of its logical sectors are
// there, told to an observer that asks for it.
class MapRecorder : public Recorder {
public:
    bool wantsListing() const override { return true; }
    void imageListed(const msxrip::ImageListing& listing) override { listings.push_back(listing); }
    std::vector<msxrip::ImageListing> listings;
};

TEST(Observer, TheListingOfEachDisk) {
    testkit::ScratchDir dir;
    d88build::GameDisk game;
    testkit::Bytes tune(512, 0x11);
    tune[0] = 'B', tune[1] = 'G', tune[2] = 'M';
    game.addFile(1, "TUNE", "BIN", 30, tune);
    game.setEntry(2, d88build::directoryEntry("LOST", "BIN", 2000, 2000));
    // The second disk's tracks lack R 9: its directory's first sector with
    // them, so it lists nothing.
    dir.write("map.d88", d88build::build({game.disk(), game.disk({1, 2, 3, 4, 5, 6, 7, 8})}));
    msxrip::LinkedRunner runner;
    MapRecorder asks;
    {
        testkit::InFolder here(dir.path());
        runMsxrip({"map.d88"}, runner, asks);
    }
    ASSERT_EQ(asks.listings.size(), 1u);
    const auto& disks = asks.listings[0].disks;
    ASSERT_EQ(disks.size(), 2u);
    ASSERT_EQ(disks[0].entries.size(), 2u);
    EXPECT_EQ(disks[0].entries[0].name, "TUNE.BIN");
    EXPECT_EQ(disks[0].entries[0].slot, 1);
    EXPECT_EQ(disks[0].entries[0].firstSector, 30);
    EXPECT_EQ(disks[0].entries[0].lastSector, 30);
    EXPECT_EQ(disks[0].entries[0].verdict, d88extract::Verdict::written);
    EXPECT_EQ(disks[0].entries[1].name, "LOST.BIN");
    EXPECT_EQ(disks[0].entries[1].firstSector, 2000);
    EXPECT_EQ(disks[0].entries[1].verdict, d88extract::Verdict::notFound);
    EXPECT_TRUE(disks[1].entries.empty());
    for (const auto& disk : disks) ASSERT_GE(disk.present.size(), 1440u);
    std::size_t missing0 = 0, wrong1 = 0;
    for (std::size_t k = 0; k < 1440; ++k) {
        missing0 += !disks[0].present[k];
        wrong1 += disks[1].present[k] != (k % 9 != 8);
    }
    EXPECT_EQ(missing0, 0u);
    EXPECT_EQ(wrong1, 0u);
}

// A host that has a file's SHA-256 at hand (the page hashes the image with
// the browser's own) gives it through its runner; msxrip takes it for the
// image in the manifest instead of hashing the image itself, and for no
// other path.
class KnowsADigest : public msxrip::LinkedRunner {
public:
    explicit KnowsADigest(fs::path known) : known_(std::move(known)) {}
    std::optional<std::string> knownSha256(const fs::path& path) override {
        asked.push_back(path);
        if (fs::absolute(path).lexically_normal() != known_) return std::nullopt;
        return std::string(64, 'a');
    }
    std::vector<fs::path> asked;

private:
    fs::path known_;
};

struct KnownDigestCase {
    std::string name;
    std::string known;  // the file the runner has a digest of, in the scratch folder
    bool taken;         // whether the manifest holds it
};

class KnownDigest : public ::testing::TestWithParam<KnownDigestCase> {};

TEST_P(KnownDigest, TakenForTheImageAlone) {
    const KnownDigestCase& c = GetParam();
    testkit::ScratchDir dir;
    dir.write("two.d88", image());
    KnowsADigest runner(fs::absolute(fs::path(dir.path()) / c.known).lexically_normal());
    Recorder seen;
    int status = 0;
    {
        testkit::InFolder here(dir.path());
        status = runMsxrip({"two.d88"}, runner, seen);
    }
    EXPECT_EQ(status, 1);
    const testkit::Bytes manifest = dir.read("two-msxrip/manifest.json");
    const std::string text(manifest.begin(), manifest.end());
    EXPECT_EQ(text.find("\"" + std::string(64, 'a') + "\"") != std::string::npos, c.taken) << text;
    // Asked once, for the image as given.
    EXPECT_EQ(runner.asked, (std::vector<fs::path>{"two.d88"}));
}

INSTANTIATE_TEST_SUITE_P(Runner, KnownDigest,
                         ::testing::Values(KnownDigestCase{"the_images_digest_goes_into_the_manifest", "two.d88", true},
                                           KnownDigestCase{"a_digest_of_another_file_is_not_taken", "other.d88", false}),
                         [](const auto& row) { return row.param.name; });
