// A stop's record and cleanup (stop.hpp), each row in a process of its own
// that the stop ends: which cleanup runs, how often, and how the process
// ends. A cleanup appends its mark to a file the test then reads, so that a
// cleanup that ran twice, or one that should not have run, shows. Each row
// ends with stop::endIfRequested() and then exit(7), which only a row
// without a stop reaches.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "stop.hpp"
#include "testkit.hpp"

namespace {

namespace stop = msxrip::stop;

#ifdef _WIN32
constexpr int kHangup = SIGTERM;  // Windows has no SIGHUP
#else
constexpr int kHangup = SIGHUP;
#endif

// How a process ended by the stop of `signal` ends: killed by it on POSIX
// hosts, with STATUS_CONTROL_C_EXIT on Windows.
std::function<bool(int)> endedBy(int signal) {
#ifdef _WIN32
    static_cast<void>(signal);
    return testing::ExitedWithCode(static_cast<int>(0xC000013Au));
#else
    return testing::KilledBySignal(signal);
#endif
}

// The folder the marks go to: made by the test's own process, and handed
// to the processes that GoogleTest starts afresh for each row on hosts
// without fork (Windows) through the environment.
std::string marksFolder() {
    static const std::string folder = [] {
        constexpr char kVariable[] = "MSXRIP_STOP_TEST_MARKS";
        if (const char* given = std::getenv(kVariable)) return std::string(given);
        static testkit::ScratchDir scratch;
#ifdef _WIN32
        _putenv_s(kVariable, scratch.path().c_str());
#else
        setenv(kVariable, scratch.path().c_str(), 1);
#endif
        return scratch.path();
    }();
    return folder;
}

void appendMark(const std::string& file, const char* mark) {
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (!f) std::abort();
    std::fputs(mark, f);
    std::fclose(f);
}

struct Row {
    const char* name;
    // Sets cleanups, records signals and asks to end, given the file the
    // marks go to.
    std::function<void(const std::string&)> act;
    int endsBy;        // the signal the process ends by; 0: it goes on, to exit(7)
    std::string marks;  // the file's bytes afterwards ("" when never made)
};

TEST(Stop, RecordAndCleanup) {
    const std::vector<Row> rows = {
        {"the cleanup set runs once, then the process ends by the signal",
         [](const std::string& f) {
             stop::setCleanup([f] { appendMark(f, "A"); });
             stop::record(SIGTERM);
             stop::endIfRequested();
         },
         SIGTERM, "A"},
        {"the first signal recorded counts",
         [](const std::string& f) {
             stop::setCleanup([f] { appendMark(f, "A"); });
             stop::record(SIGINT);
             stop::record(kHangup);
             stop::endIfRequested();
         },
         SIGINT, "A"},
        {"setting a cleanup replaces the one before",
         [](const std::string& f) {
             stop::setCleanup([f] { appendMark(f, "A"); });
             stop::setCleanup([f] { appendMark(f, "B"); });
             stop::record(kHangup);
             stop::endIfRequested();
         },
         kHangup, "B"},
        {"a cleared cleanup runs nothing",
         [](const std::string& f) {
             stop::setCleanup([f] { appendMark(f, "A"); });
             stop::setCleanup({});
             stop::record(SIGTERM);
             stop::endIfRequested();
         },
         SIGTERM, ""},
        {"a stop with no cleanup ever set ends all the same",
         [](const std::string&) {
             stop::record(SIGINT);
             stop::endIfRequested();
         },
         SIGINT, ""},
        {"a CleanupWhile's cleanup, while it lives, in place of the one before",
         [](const std::string& f) {
             stop::setCleanup([f] { appendMark(f, "A"); });
             stop::CleanupWhile writing([f] { appendMark(f, "B"); });
             stop::record(SIGTERM);
             stop::endIfRequested();
         },
         SIGTERM, "B"},
        {"a CleanupWhile gone puts the one before back",
         [](const std::string& f) {
             stop::setCleanup([f] { appendMark(f, "A"); });
             { stop::CleanupWhile writing([f] { appendMark(f, "B"); }); }
             stop::record(SIGTERM);
             stop::endIfRequested();
         },
         SIGTERM, "A"},
        {"CleanupWhiles nest",
         [](const std::string& f) {
             stop::CleanupWhile outer([f] { appendMark(f, "A"); });
             { stop::CleanupWhile inner([f] { appendMark(f, "B"); }); }
             stop::CleanupWhile kept([f] { appendMark(f, "C"); });
             stop::record(SIGINT);
             stop::endIfRequested();
         },
         SIGINT, "C"},
        {"without a stop recorded it returns and runs no cleanup",
         [](const std::string& f) {
             stop::setCleanup([f] { appendMark(f, "A"); });
             stop::endIfRequested();
         },
         0, ""},
    };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        SCOPED_TRACE(row.name);
        const std::string name = "marks-" + std::to_string(k);
        const std::string marks = marksFolder() + "/" + name;
        std::remove(marks.c_str());
        // In a process of its own: the record stays for the process's life.
        const auto statement = [&] {
            row.act(marks);
            std::exit(7);
        };
        if (row.endsBy != 0) {
            EXPECT_EXIT(statement(), endedBy(row.endsBy), "");
        } else {
            EXPECT_EXIT(statement(), testing::ExitedWithCode(7), "");
        }
        if (row.marks.empty()) {
            EXPECT_FALSE(std::filesystem::exists(marks));
        } else {
            EXPECT_EQ(testkit::bytesOf(row.marks), testkit::readFile(marks));
        }
    }
}

// Nothing recorded in this process: the record reads 0, and asking to end
// on it returns.
TEST(Stop, NothingRecorded) {
    EXPECT_EQ(0, stop::requested());
    stop::endIfRequested();
    EXPECT_EQ(0, stop::requested());
}

}  // namespace
