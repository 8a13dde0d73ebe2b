// The question msxrip may ask before it replaces an earlier run (ask.hpp),
// through a fake that answers as each row says: which folders are asked
// about, and what a yes or a no leads to. msxrip runs in process with its
// programs linked in. On Windows also the console's side (console.hpp): the
// answer a line gives, the question read from a console's input, and the
// condition that a test, a script or a shell never meets.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "ask.hpp"
#include "d88build.hpp"
#include "linked_runner.hpp"
#include "pipeline.hpp"
#include "sha256.hpp"
#include "testkit.hpp"

#ifdef _WIN32
#include <cstdio>

#include "common/windows.hpp"
#include "console.hpp"
#endif

namespace {

namespace fs = std::filesystem;
using Answer = msxrip::Asker::Answer;

class FakeAsker : public msxrip::Asker {
public:
    explicit FakeAsker(Answer answer) : answer_(answer) {}
    Answer replaceEarlierRun(const std::string& folder) override {
        asked.push_back(folder);
        return answer_;
    }
    std::vector<std::string> asked;

private:
    Answer answer_;
};

int runMsxrip(const fs::path& folder, std::vector<std::string> args, msxrip::Asker& asker) {
    testkit::InFolder here(folder);
    args.insert(args.begin(), "msxrip");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    msxrip::LinkedRunner runner;
    msxrip::Observer nobody;
    return msxrip::run(static_cast<int>(args.size()), argv.data(), runner, nobody, asker);
}

// A disk of one text file, which nothing cuts: its run ends with 0.
testkit::Bytes disk(const std::string& text) {
    d88build::GameDisk game;
    game.addFile(1, "NOTES", "TXT", 30, testkit::bytesOf(text));
    return d88build::build({game.disk()});
}

const std::string kNotEmpty = "msxrip: game-msxrip is not empty (--force replaces an earlier msxrip run there)\n";
const std::string kKept = "msxrip: game-msxrip left as it was: nothing run for it\n";

// What the earlier run's folder becomes before the row's run.
void anotherImage(const testkit::ScratchDir& d) { d.write("game.d88", disk("another image's notes\n")); }
void anotherVersion(const testkit::ScratchDir& d) {
    std::string manifest;
    for (auto b : d.read("game-msxrip/manifest.json")) manifest += static_cast<char>(b);
    const std::string was = msxrip::sha256Hex(manifest);
    const std::string version = "\"version\": \"";
    const auto at = manifest.find(version) + version.size();
    manifest.replace(at, manifest.find('"', at) - at, "0.0.1-old");
    std::string sums;
    for (auto b : d.read("game-msxrip/SHA256SUMS")) sums += static_cast<char>(b);
    sums.replace(sums.find(was), was.size(), msxrip::sha256Hex(manifest));
    d.write("game-msxrip/manifest.json", manifest);
    d.write("game-msxrip/SHA256SUMS", sums);
}
void aForeignFile(const testkit::ScratchDir& d) {
    anotherImage(d);
    d.write("game-msxrip/mine.txt", "mine\n");
}
void nothing(const testkit::ScratchDir&) {}

struct Row {
    const char* name;
    bool earlier;                                         // an earlier run of game.d88 first
    std::function<void(const testkit::ScratchDir&)> then;  // done to it after
    std::vector<std::string> args;
    Answer answer;                    // what the fake answers when asked
    std::vector<std::string> asked;   // the folders it is asked about
    int status;
    std::string err;
    bool replaced;  // the folder holds the new run; otherwise it is as it was
};

const std::vector<Row> kRows = {
    {"another image's run, replaced on a yes", true, anotherImage, {"game.d88"}, Answer::yes, {"game-msxrip"}, 0, "",
     true},
    {"another image's run, left on a no", true, anotherImage, {"game.d88"}, Answer::no, {"game-msxrip"}, 2, kKept,
     false},
    {"another version's run, replaced on a yes", true, anotherVersion, {"game.d88"}, Answer::yes, {"game-msxrip"}, 0,
     "", true},
    {"an earlier run that is up to date: nothing asked", true, nothing, {"game.d88"}, Answer::yes, {}, 0, "", false},
    {"a file msxrip didn't write: nothing asked, refused", true, aForeignFile, {"game.d88"}, Answer::yes, {}, 2,
     kNotEmpty, false},
    {"--force given: nothing asked", true, anotherImage, {"--force", "game.d88"}, Answer::no, {}, 0, "", true},
    {"a new folder: nothing asked", false, nothing, {"game.d88"}, Answer::no, {}, 0, "", true},
    {"an asker that never asks: refused as without one", true, anotherImage, {"game.d88"}, Answer::notAsked,
     {"game-msxrip"}, 2, kNotEmpty, false},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Asking : public testing::TestWithParam<Row> {};

TEST_P(Asking, WhatIsAskedAndWhatFollows) {
    const Row& row = GetParam();
    testkit::ScratchDir dir;
    dir.write("game.d88", disk("the first image's notes\n"));
    if (row.earlier) {
        msxrip::NeverAsk never;
        ASSERT_EQ(0, runMsxrip(dir.path(), {"game.d88"}, never));
    }
    row.then(dir);
    const auto before = dir.files();
    FakeAsker asker(row.answer);
    testing::internal::CaptureStderr();
    const int status = runMsxrip(dir.path(), row.args, asker);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(row.status, status);
    EXPECT_EQ(row.err, testkit::normalise(err));
    EXPECT_EQ(row.asked, asker.asked);
    auto after = dir.files();
    if (!row.replaced) {
        EXPECT_EQ(before, after);
        return;
    }
    // The new run's results, as a run into a new folder gives them.
    testkit::ScratchDir fresh;
    fresh.write("game.d88", dir.read("game.d88"));
    msxrip::NeverAsk never;
    ASSERT_EQ(0, runMsxrip(fresh.path(), {"game.d88"}, never));
    EXPECT_EQ(fresh.files(), after);
}

std::string rowName(const testing::TestParamInfo<Row>& row) {
    std::string name;
    for (const char* c = row.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, Asking, testing::ValuesIn(kRows), rowName);

#ifdef _WIN32

TEST(ConsoleAsker, AnswerOfALine) {
    EXPECT_EQ(Answer::yes, msxrip::answerOf("y"));
    EXPECT_EQ(Answer::yes, msxrip::answerOf("Y"));
    EXPECT_EQ(Answer::yes, msxrip::answerOf(" yes\r"));
    EXPECT_EQ(Answer::yes, msxrip::answerOf("YES"));
    EXPECT_EQ(Answer::no, msxrip::answerOf(""));
    EXPECT_EQ(Answer::no, msxrip::answerOf("n"));
    EXPECT_EQ(Answer::no, msxrip::answerOf("yess"));
    EXPECT_EQ(Answer::no, msxrip::answerOf("of course"));
}

// The question on stdout, the answer read up to its line end: the next
// line is left for the next question.
TEST(ConsoleAsker, AsksAndReadsOneLine) {
    std::FILE* input = std::tmpfile();
    ASSERT_NE(nullptr, input);
    std::fputs("y\nno\n", input);
    std::rewind(input);
    msxrip::ConsoleAsker asker(input);
    testing::internal::CaptureStdout();
    const Answer first = asker.replaceEarlierRun("game-msxrip");
    const Answer second = asker.replaceEarlierRun("other-msxrip");
    const Answer third = asker.replaceEarlierRun("last-msxrip");  // the input's end
    const std::string out = testing::internal::GetCapturedStdout();
    std::fclose(input);
    EXPECT_EQ(Answer::yes, first);
    EXPECT_EQ(Answer::no, second);
    EXPECT_EQ(Answer::no, third);
    EXPECT_EQ("\ngame-msxrip holds an earlier msxrip run, of another image or version.\nReplace it? [y/N] "
              "\nother-msxrip holds an earlier msxrip run, of another image or version.\nReplace it? [y/N] "
              "\nlast-msxrip holds an earlier msxrip run, of another image or version.\nReplace it? [y/N] ",
              testkit::normalise(out));
}

// Run by ctest, the test shares its console with ctest (or has none) and
// its input is no console: never alone. A file is no console's input.
TEST(ConsoleAsker, NeverAloneUnderATest) {
    EXPECT_FALSE(msxrip::aloneOnConsole());
    std::FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    EXPECT_FALSE(msxrip::aloneOnConsole(reinterpret_cast<void*>(_get_osfhandle(_fileno(file)))));
    std::fclose(file);
    EXPECT_FALSE(msxrip::aloneOnConsole(INVALID_HANDLE_VALUE));
}

// A console of the process's own, as Explorer gives msxrip.exe, with its
// input: alone on it. Where the host gives no such console (wine without a
// terminal doesn't), the case is skipped.
TEST(ConsoleAsker, AloneOnAConsoleOfItsOwn) {
    FreeConsole();
    if (!AllocConsole()) GTEST_SKIP() << "this host gives no console (error " << GetLastError() << ")";
    const HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD processes[2];
    const DWORD count = GetConsoleProcessList(processes, 2);
    DWORD mode = 0;
    // wine without a terminal gives a console whose input is no console
    // handle (GetConsoleMode fails with ERROR_INVALID_HANDLE).
    if (input == INVALID_HANDLE_VALUE || count != 1 || !GetConsoleMode(input, &mode)) {
        const DWORD error = GetLastError();
        if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        FreeConsole();
        GTEST_SKIP() << "this host's console holds " << count << " processes or has no input (error " << error << ")";
    }
    EXPECT_TRUE(msxrip::aloneOnConsole(input));
    CloseHandle(input);
    FreeConsole();
}

#endif

}  // namespace
