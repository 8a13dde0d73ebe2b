// A stop's record and cleanup (stop.hpp), each row in a process of its own
// that the stop ends: which cleanup runs, how often, and how the process
// ends. A cleanup appends its mark to a file the test then reads, so that a
// cleanup that ran twice, or one that should not have run, shows. Each row
// ends with stop::endIfRequested() and then exit(7), which only a row
// without a stop reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "stop.hpp"
#include "stop_fixture.hpp"
#include "testkit.hpp"

#ifdef _WIN32
#include "common/windows.hpp"
#include <tlhelp32.h>
#endif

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

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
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
        {"every worker thread's cleanup runs too, once each worker has stopped",
         [](const std::string& f) {
             for (int k = 0; k < 2; ++k) {
                 stop::startWorker([f] {
                     stop::CleanupWhile writing([f] { appendMark(f, "B"); });
                     while (stop::requested() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     stop::endIfRequested();
                     appendMark(f, "never");
                 }).detach();
             }
             stop::record(SIGTERM);
             stop::endIfRequested();
         },
         SIGTERM, "BB"},
        {"the main thread waits for a worker still at its own work",
         [](const std::string& f) {
             stop::setCleanup([f] { appendMark(f, "A"); });
             stop::startWorker([f] {
                 while (stop::requested() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                 appendMark(f, "W");
                 stop::endIfRequested();
             }).detach();
             stop::record(SIGINT);
             stop::endIfRequested();
         },
         SIGINT, "WA"},
        {"a worker gone takes its cleanup with it",
         [](const std::string& f) {
             stop::startWorker([f] { stop::setCleanup([f] { appendMark(f, "B"); }); }).join();
             stop::setCleanup([f] { appendMark(f, "A"); });
             stop::record(SIGTERM);
             stop::endIfRequested();
         },
         SIGTERM, "A"},
        {"without a stop recorded it returns and runs no cleanup",
         [](const std::string& f) {
             stop::setCleanup([f] { appendMark(f, "A"); });
             stop::endIfRequested();
         },
         0, ""},
    };
    return table;
}

// One row to a test: GoogleTest starts each death test's process afresh
// where there is no fork, and runs the test's code up to it again there.
class StopRows : public testing::TestWithParam<std::size_t> {};

TEST_P(StopRows, RecordAndCleanup) {
    const Row& row = rows()[GetParam()];
    SCOPED_TRACE(row.name);
    const std::string marks = marksFolder() + "/marks-" + std::to_string(GetParam());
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

std::string rowName(const testing::TestParamInfo<std::size_t>& info) {
    std::string name;
    for (const char* c = rows()[info.param].name; *c != '\0'; ++c) {
        const bool word = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        name += word ? *c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Stop, StopRows, testing::Range<std::size_t>(0, rows().size()), rowName);

// Nothing recorded in this process: the record reads 0, and asking to end
// on it returns.
TEST(Stop, NothingRecorded) {
    EXPECT_EQ(0, stop::requested());
    stop::endIfRequested();
    EXPECT_EQ(0, stop::requested());
}

#ifdef _WIN32

// msxrip.exe on the slow image, started by CreateProcess in a folder of
// the scratch folder; `flags` as CreateProcess takes them.
struct Windows {
    PROCESS_INFORMATION process{};

    bool start(const std::string& folder, DWORD flags) {
        std::string line = "msxrip --no-size-check slow.d88";
        SECURITY_ATTRIBUTES inherit{};
        inherit.nLength = sizeof inherit;
        inherit.bInheritHandle = TRUE;
        const HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
        const bool started = CreateProcessA(MSXRIP_PATH, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                            folder.c_str(), &startup, &process) != 0;
        if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
        return started;
    }
    ~Windows() {
        if (process.hProcess) {
            TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
    }
    bool running() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; }

    // The processes msxrip has started, opened so that they can be waited
    // for.
    std::vector<HANDLE> children() const {
        std::vector<HANDLE> found;
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return found;
        PROCESSENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
            if (entry.th32ParentProcessID != process.dwProcessId) continue;
            if (const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID)) found.push_back(h);
        }
        CloseHandle(snapshot);
        return found;
    }
};

// Whether every one of the processes ends within `limit`.
bool allEnd(const std::vector<HANDLE>& processes, DWORD limit) {
    bool ended = true;
    for (HANDLE h : processes) {
        ended = WaitForSingleObject(h, limit) == WAIT_OBJECT_0 && ended;
        CloseHandle(h);
    }
    return ended;
}

// Where the stopped run writes: the temporary folder beside the results
// folder, renamed into place only once the run is whole.
constexpr char kPartial[] = "run/.slow-msxrip.msxrip-partial";

// Waits until d88extract has written its first file, while msxrip runs.
bool writing(const testkit::ScratchDir& dir, const Windows& run) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until && run.running()) {
        if (dir.exists(std::string(kPartial) + "/extracted/BIG.DAT")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The slow image laid out in run/ of a fresh scratch folder.
void laySlowImage(const testkit::ScratchDir& dir) {
    std::filesystem::create_directory(dir / "run");
    dir.write("run/slow.d88", stopfixture::slowImage());
}

// Nothing under the results folder's name after a stop; the next plain run
// on the same image runs to its end, nothing removed by hand, and says
// what it removed itself (`leftover`: the temporary folder a run killed
// outright left), leaving nothing of either run beside the folder.
void expectNextRunWhole(const testkit::ScratchDir& dir, const std::string& leftover) {
    EXPECT_FALSE(dir.exists("run/slow-msxrip"));
    EXPECT_EQ(!leftover.empty(), std::filesystem::exists(dir / kPartial));
    const auto next = testkit::run(MSXRIP_PATH, {"--no-size-check", "slow.d88"}, {dir / "run"});
    EXPECT_EQ(1, next.status);
    EXPECT_EQ(leftover + stopfixture::kWarning, testkit::normalise(next.err));
    EXPECT_EQ(stopfixture::bigFile(), dir.read("run/slow-msxrip/extracted/BIG.DAT"));
    EXPECT_TRUE(dir.exists("run/slow-msxrip/SHA256SUMS"));
    std::vector<std::string> beside;
    for (const auto& e : std::filesystem::directory_iterator(dir / "run")) beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ((std::vector<std::string>{"slow-msxrip", "slow.d88"}), beside);
}

constexpr char kLeftover[] =
    "msxrip: removed .slow-msxrip.msxrip-partial, left by an msxrip run that ended before its results were whole\n";

// However msxrip ends, killed from outside included, so that no handler of
// its own runs, the programs it runs end with it: they are in its job,
// which kills them when msxrip's handle to it closes.
TEST(StopWindows, ProgramsEndWithMsxripKilled) {
    testkit::ScratchDir dir;
    laySlowImage(dir);
    {
        Windows run;
        ASSERT_TRUE(run.start(dir / "run", 0));
        ASSERT_TRUE(writing(dir, run)) << "msxrip ended, or d88extract wrote nothing, before it could be stopped";
        const std::vector<HANDLE> programs = run.children();
        ASSERT_FALSE(programs.empty());
        ASSERT_TRUE(TerminateProcess(run.process.hProcess, 9));
        // Left running, d88extract would end too, and sooner than this,
        // but only after its last disk.
        EXPECT_TRUE(allEnd(programs, 30000)) << "a program outlived msxrip";
        EXPECT_NE(stopfixture::bigFile(), dir.read(std::string(kPartial) + "/extracted/BIG.DAT"))
            << "d88extract ran to its end";
    }
    expectNextRunWhole(dir, kLeftover);
}

// Ctrl-Break, like Ctrl-C, ends the job and msxrip as a console program
// ended by Ctrl-C ends. The event goes to the processes of a console that
// the test shares with msxrip; a host whose consoles cannot pass it on
// (wine without a terminal) skips the case.
TEST(StopWindows, ControlBreak) {
    testkit::ScratchDir dir;
    laySlowImage(dir);
    if (!GetConsoleWindow()) AllocConsole();
    {
        Windows run;
        ASSERT_TRUE(run.start(dir / "run", CREATE_NEW_PROCESS_GROUP));
        ASSERT_TRUE(writing(dir, run)) << "msxrip ended, or d88extract wrote nothing, before it could be stopped";
        const std::vector<HANDLE> programs = run.children();
        ASSERT_FALSE(programs.empty());
        if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, run.process.dwProcessId)) {
            for (HANDLE h : programs) CloseHandle(h);
            GTEST_SKIP() << "this host's console passes on no Ctrl-Break (error " << GetLastError() << ")";
        }
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(run.process.hProcess, 30000));
        DWORD code = 0;
        GetExitCodeProcess(run.process.hProcess, &code);
        EXPECT_EQ(0xC000013Au, code);
        EXPECT_TRUE(allEnd(programs, 30000)) << "a program outlived msxrip";
    }
    // The stop's cleanup removed the temporary folder.
    expectNextRunWhole(dir, "");
}

#endif

}  // namespace
