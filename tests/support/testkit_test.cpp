// The test kit itself, on every host: what a program is started with
// reaches it unchanged, what it leaves comes back, and the case runner
// fails on every difference.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit.hpp"

namespace {

namespace fs = std::filesystem;

TEST(TestkitRun, ArgumentsReachTheProgramUnchanged) {
    // Blanks, quotes and backslashes in every position that the Windows
    // command line quoting treats apart; glob and percent signs that a
    // shell or C runtime might expand.
    const std::vector<std::string> args = {
        "", "a b", "x\"y", "\"", "c\\", "d\\\\\"e", "end\\\\", "\\\\server\\share", "tab\there",
        "blank at the end\\", "two at the end \\\\", "\\\" \\\\\"", "*", "?", "100%", "-",
    };
    testkit::ScratchDir dir;
    std::vector<std::string> all = {"0"};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = testkit::run(TESTKIT_PROBE_PATH, all, {dir.path()});
    std::string want;
    for (const auto& a : args) want += "[" + a + "]\n";
    EXPECT_EQ(testkit::normalise(r.out), want);
    EXPECT_EQ(r.status, 0);
}

TEST(TestkitRun, StatusStreamsAndWorkingDirectory) {
    struct Case {
        const char* status;
        int shellSees;
    };
    const std::vector<Case> cases = {{"0", 0}, {"2", 2}, {"-1", 255}, {"-2", 254}, {"-3", 253}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        testkit::ScratchDir dir;
        const auto r = testkit::run(TESTKIT_PROBE_PATH, {c.status, "one"}, {dir.path()});
        EXPECT_EQ(r.status, c.shellSees);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(testkit::normalise(r.out), "[one]\n");
        // argv[0] is the program's path as given.
        EXPECT_EQ(testkit::normalise(r.err), std::string(TESTKIT_PROBE_PATH) + "\n");
        const std::map<std::string, testkit::Bytes> want = {{"probe.txt", testkit::bytesOf("probe")}};
        EXPECT_EQ(dir.files(), want);
    }
}

// Status 127, as a POSIX shell reports it; an emulator reports a missing
// program in its own way.
TEST(TestkitRun, ProgramThatCannotBeStarted) {
    if (!testkit::emulator().empty()) GTEST_SKIP() << "the emulator reports a missing program itself";
    testkit::ScratchDir dir;
    EXPECT_EQ(testkit::run(dir / "no-such-program", {}, {dir.path()}).status, 127);
}

// The case runner: the program runs in run/, names reach beside it with
// "../", and the whole scratch directory is compared.
TEST(TestkitCase, RunsInRunAndComparesTheWholeDirectory) {
    const testkit::Case probe = {"the probe's own file beside the image",
                                 TESTKIT_PROBE_PATH,
                                 {"3", "../image", "x y"},
                                 {{"../image", testkit::Bytes{0x00, 0xFF, 0x0D, 0x0A}}},
                                 "[../image]\n[x y]\n",
                                 std::string(TESTKIT_PROBE_PATH) + "\n",
                                 3,
                                 {{"probe.txt", testkit::bytesOf("probe")}},
                                 {"empty/dir"}};
    testkit::runCase(probe);

    // Each difference fails the case.
    testkit::Case extraFile = probe;
    extraFile.made.clear();
    EXPECT_NONFATAL_FAILURE(testkit::runCase(extraFile), "probe.txt");
    testkit::Case missingFile = probe;
    missingFile.made["../elsewhere"] = {};
    EXPECT_NONFATAL_FAILURE(testkit::runCase(missingFile), "elsewhere");
    testkit::Case wrongBytes = probe;
    wrongBytes.made["probe.txt"] = testkit::bytesOf("probf");
    EXPECT_NONFATAL_FAILURE(testkit::runCase(wrongBytes), "probe.txt");
    testkit::Case wrongStatus = probe;
    wrongStatus.status = 0;
    EXPECT_NONFATAL_FAILURE(testkit::runCase(wrongStatus), "status");
}

}  // namespace
