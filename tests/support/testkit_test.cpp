// The end-to-end driver itself, on every host: what a program is started
// with reaches it unchanged, and what it leaves comes back; runs are
// recorded for the cross-host comparison.
#include <gtest/gtest.h>

#include <cstdlib>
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

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        set(value);
    }
    ~ScopedEnv() { set(had_ ? old_ : std::string()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::string& value) {
#ifdef _WIN32
        _putenv_s(name_, value.c_str());
#else
        setenv(name_, value.c_str(), 1);
#endif
    }
    const char* name_;
    std::string old_;
    bool had_ = false;
};

std::vector<fs::path> recorded(const testkit::ScratchDir& into) {
    std::vector<fs::path> runs;
    for (const auto& e : fs::directory_iterator(into.path())) runs.push_back(e.path());
    return runs;
}

TEST(TestkitRecord, RunsThatEveryHostCanRepeat) {
    testkit::ScratchDir into;
    const ScopedEnv env("MSXRIP_RECORD_RUNS", into.path());
    testkit::ScratchDir dir;
    fs::create_directories(dir / "out");
    dir.write("image", testkit::Bytes{0x00, 0xFF, 0x0D, 0x0A});
    testkit::RunOptions options{dir / "out"};
    testkit::run(TESTKIT_PROBE_PATH, {"0", dir / "image", "../image", "plain", ""}, options);

    const auto runs = recorded(into);
    ASSERT_EQ(runs.size(), 1u);
    const fs::path run = runs[0];
    EXPECT_EQ(testkit::readFile((run / "program").string()), testkit::bytesOf("testkit_probe"));
    EXPECT_EQ(testkit::readFile((run / "cwd").string()), testkit::bytesOf("out"));
    // Paths into the scratch directory are made relative to the run's
    // working directory; each argument ends with a zero byte.
    const std::string args("0\0../image\0../image\0plain\0\0", 27);
    EXPECT_EQ(testkit::readFile((run / "args").string()), testkit::bytesOf(args));
    // The directory as it was before the run: the program's own file is not there.
    EXPECT_EQ(testkit::readFile((run / "files" / "image").string()), (testkit::Bytes{0x00, 0xFF, 0x0D, 0x0A}));
    EXPECT_TRUE(fs::is_directory(run / "files" / "out"));
    EXPECT_FALSE(fs::exists(run / "files" / "out" / "probe.txt"));
}

TEST(TestkitRecord, RunsLeftOut) {
    testkit::ScratchDir into;
    const ScopedEnv env("MSXRIP_RECORD_RUNS", into.path());
    testkit::ScratchDir dir;
    testkit::ScratchDir other;
    testkit::RunOptions hostSpecific{dir.path()};
    hostSpecific.hostSpecific = true;
    testkit::RunOptions redirected{dir.path()};
    redirected.stdoutPath = other / "stdout";
    testkit::run(TESTKIT_PROBE_PATH, {"0"}, hostSpecific);
    testkit::run(TESTKIT_PROBE_PATH, {"0"}, redirected);
    testkit::run(TESTKIT_PROBE_PATH, {"0", other / "elsewhere"}, {dir.path()});
    EXPECT_TRUE(recorded(into).empty());
}

}  // namespace
