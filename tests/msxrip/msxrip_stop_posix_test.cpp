// msxrip under the two ways a POSIX host ends a program from outside: a
// file-size limit (SIGXFSZ, at its default as `ulimit -f` leaves it) and a
// stop (SIGINT, SIGTERM, SIGHUP). Past the limit a write fails and is
// reported, status 2, instead of the signal ending msxrip halfway through
// its manifest; a stop ends the program msxrip is running, leaves no
// process behind, and ends msxrip by that signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "d88build.hpp"
#include "stop_fixture.hpp"
#include "testkit.hpp"

namespace {

using testkit::Bytes;
namespace fs = std::filesystem;

// Whether `program` (the path of msxrip or msxrip_linked) can run here.
bool runs(const std::string& program) {
#ifdef MSXRIP_PROCESSES
    static_cast<void>(program);
    return true;
#else
    return program == MSXRIP_LINKED_PATH;
#endif
}

// ---- The file-size limit ----------------------------------------------

// Forty files of one sector each: every file msxrip's programs write, and
// its report on stdout, stay well below the limit, while the manifest,
// which lists each file with its size, SHA-256, program and source, passes
// it.
Bytes manyFiles() {
    d88build::GameDisk game;
    for (int j = 1; j <= 40; ++j) {
        const auto sector = static_cast<std::uint32_t>(18 + j);
        game.addFile(j, "F" + std::to_string(j), "BIN", sector, testkit::pattern(512, static_cast<unsigned>(j)));
    }
    return d88build::build(game.disk());
}

constexpr long long kLimit = 4096;

TEST(MsxripPosix, FileSizeLimit) {
    for (const std::string program : {MSXRIP_PATH, MSXRIP_LINKED_PATH}) {
        if (!runs(program)) continue;
        SCOPED_TRACE(program);
        // The same run without a limit: what every file but the manifest,
        // and the report, must be under one.
        testkit::ScratchDir free;
        free.write("game.d88", manyFiles());
        const auto whole = testkit::run(program, {"game.d88"}, {free.path()});
        ASSERT_EQ(0, whole.status) << whole.err;
        const auto wholeFiles = free.files();
        ASSERT_GT(wholeFiles.at("game-msxrip/manifest.json").size(), static_cast<std::size_t>(kLimit));
        ASSERT_LT(whole.out.size(), static_cast<std::size_t>(kLimit));

        testkit::ScratchDir dir;
        dir.write("game.d88", manyFiles());
        testkit::RunOptions limited;
        limited.cwd = dir.path();
        limited.fileSizeLimit = kLimit;
        limited.ignoreSigxfsz = false;  // as a shell's ulimit -f leaves it
        const auto r = testkit::run(program, {"game.d88"}, limited);
        EXPECT_EQ(0, r.signal);
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("msxrip: can't write game-msxrip/manifest.json\n", r.err);
        // The report as without the limit, up to the summary, which a run
        // whose records could not be written does not print.
        const auto summary = whole.out.find("\n== summary of game.d88\n");
        ASSERT_NE(std::string::npos, summary);
        EXPECT_EQ(whole.out.substr(0, summary), r.out);
        // Results that are not whole are not kept: the image alone is left,
        // no results folder, no temporary one, no lock.
        testkit::expectFiles(dir, {{"game.d88", manyFiles()}});
        EXPECT_FALSE(fs::exists(dir / "game-msxrip"));
        EXPECT_FALSE(fs::exists(dir / ".game-msxrip.msxrip-partial"));
        // The next run, without the limit, has nothing in its way.
        const auto next = testkit::run(program, {"game.d88"}, {dir.path()});
        EXPECT_EQ(0, next.status) << next.err;
        EXPECT_EQ(whole.out, next.out);
        EXPECT_EQ(wholeFiles, dir.files());
    }
}

// ---- Stopping msxrip ---------------------------------------------------

// msxrip started in a process group of its own, whose number is its pid:
// every program it starts is in the group too, so that any process of the
// run still alive shows in it.
class Started {
public:
    Started(const std::string& folder, const std::vector<std::string>& args, int ignored) {
        std::vector<std::string> words{MSXRIP_PATH};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const std::string out = folder + "/../stdout", err = folder + "/../stderr";
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here to the exec.
            setpgid(0, 0);
            const int in = open("/dev/null", O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0 || chdir(folder.c_str()) != 0) _exit(120);
            dup2(in, 0), dup2(o, 1), dup2(e, 2);
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(s, s == ignored ? SIG_IGN : SIG_DFL);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Both sides set the group, so that it is there whichever runs first.
        if (pid_ > 0) setpgid(pid_, pid_);
    }
    ~Started() {
        if (pid_ > 0 && !reaped_) {
            kill(-pid_, SIGKILL);
            int ignore = 0;
            waitpid(pid_, &ignore, 0);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t pid() const { return pid_; }

    // Waits up to `limit` for msxrip to end: true, with its wait status,
    // once it has; false while it still runs.
    bool ended(std::chrono::seconds limit, int& wstatus) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            const pid_t done = waitpid(pid_, &wstatus, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Whether any process of the group is still alive.
    bool groupAlive() const { return kill(-pid_, 0) == 0 || errno != ESRCH; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Waits up to `limit` for the file to be there, while msxrip runs.
bool appears(const std::string& path, Started& run, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(path)) return true;
        if (waitpid(run.pid(), nullptr, WNOHANG) != 0) return false;  // ended first (and reaped)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What a whole run on the slow image leaves: the results folder, and
// beside it nothing of the run's (no temporary folder, no lock).
void expectWholeRun(const testkit::ScratchDir& dir, int status, const std::string& err) {
    EXPECT_EQ(1, status);
    EXPECT_EQ(stopfixture::kWarning, err);
    EXPECT_EQ(stopfixture::bigFile(), dir.read("run/slow-msxrip/extracted/BIG.DAT"));
    EXPECT_TRUE(dir.exists("run/slow-msxrip/manifest.json"));
    EXPECT_TRUE(dir.exists("run/slow-msxrip/SHA256SUMS"));
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir / "run")) beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ((std::vector<std::string>{"slow-msxrip", "slow.d88"}), beside);
}

constexpr char kPartial[] = "run/.slow-msxrip.msxrip-partial";

struct StopRow {
    const char* name;
    int signal;
    bool ignoredAtStart;  // as nohup leaves SIGHUP, or a shell a background job's SIGINT
    bool wholeGroup;      // sent to msxrip and its program at once (kill -9 of them all): no handler runs
};

TEST(MsxripPosix, Stop) {
#ifndef MSXRIP_PROCESSES
    GTEST_SKIP() << "msxrip cannot start its programs on this host";
#endif
    if (!testkit::emulator().empty()) GTEST_SKIP() << "signals would reach the emulator";
    const std::vector<StopRow> rows = {
        {"SIGTERM ends the program and msxrip, killed by it", SIGTERM, false, false},
        {"SIGINT ends the program and msxrip, killed by it", SIGINT, false, false},
        {"SIGHUP ends the program and msxrip, killed by it", SIGHUP, false, false},
        {"a SIGHUP ignored when msxrip started stays ignored: the run goes on to its end", SIGHUP, true, false},
        {"SIGKILL leaves the temporary folder, which the next run removes", SIGKILL, false, true},
    };
    const Bytes image = stopfixture::slowImage();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testkit::ScratchDir dir;
        fs::create_directory(dir / "run");
        dir.write("run/slow.d88", image);
        int wstatus = 0;
        {
            Started run(dir / "run", {"--no-size-check", "slow.d88"}, row.ignoredAtStart ? row.signal : 0);
            ASSERT_GT(run.pid(), 0);
            // d88extract is writing once its first file is there, in the
            // temporary folder beside the results folder.
            ASSERT_TRUE(appears(dir / (std::string(kPartial) + "/extracted/BIG.DAT"), run, std::chrono::seconds(60)))
                << "msxrip ended, or d88extract wrote nothing, before it could be stopped";
            EXPECT_FALSE(dir.exists("run/slow-msxrip")) << "something under the final name before the run was whole";
            ASSERT_EQ(0, kill(row.wholeGroup ? -run.pid() : run.pid(), row.signal));
            ASSERT_TRUE(run.ended(std::chrono::seconds(row.ignoredAtStart ? 300 : 30), wstatus))
                << "msxrip did not end after the signal";
            // msxrip waited for its program: nothing of the run is left.
            // Killed with msxrip, the program is reaped by whoever takes it
            // on once msxrip is gone: a moment later.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(row.wholeGroup ? 30 : 0);
            while (run.groupAlive() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_FALSE(run.groupAlive());
        }
        const std::string out = textOf(dir.read("stdout"));
        const std::string err = textOf(dir.read("stderr"));
        if (row.ignoredAtStart) {
            ASSERT_TRUE(WIFEXITED(wstatus));
            expectWholeRun(dir, WEXITSTATUS(wstatus), err);
            continue;
        }
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << "ended with status " << WEXITSTATUS(wstatus) << ": " << err;
        EXPECT_EQ(row.signal, WTERMSIG(wstatus));
        // The report stops at the heading of the program that was stopped;
        // nothing is said on stderr.
        EXPECT_EQ("\n== d88extract slow.d88\n", out);
        EXPECT_EQ("", err);
        // Nothing under the final name; the temporary folder removed by the
        // stop's cleanup, or, killed outright, left with d88extract's
        // unfinished work in it.
        EXPECT_FALSE(dir.exists("run/slow-msxrip"));
        std::string leftover;
        if (row.wholeGroup) {
            ASSERT_TRUE(dir.exists(std::string(kPartial) + "/extracted/BIG.DAT"));
            EXPECT_NE(stopfixture::bigFile(), dir.read(std::string(kPartial) + "/extracted/BIG.DAT"))
                << "d88extract ran to its end";
            leftover = "msxrip: removed .slow-msxrip.msxrip-partial, left by an msxrip run that ended before its "
                       "results were whole\n";
        } else {
            EXPECT_FALSE(fs::exists(dir / kPartial));
        }

        // The next plain run on the same image runs to its end, with
        // nothing removed by hand (and says what it removed itself).
        const auto next = testkit::run(MSXRIP_PATH, {"--no-size-check", "slow.d88"}, {dir / "run"});
        EXPECT_EQ(0, next.signal);
        EXPECT_EQ(leftover, next.err.substr(0, leftover.size()));
        expectWholeRun(dir, next.status, next.err.substr(leftover.size()));
    }
}

// With -j, a stop ends every image running at once: every program killed
// and waited for, msxrip killed by the signal, nothing printed of the
// images that were held behind the first, and every image's temporary
// folder removed by its own thread's cleanup.
TEST(MsxripPosix, StopSeveralAtOnce) {
#ifndef MSXRIP_PROCESSES
    GTEST_SKIP() << "msxrip cannot start its programs on this host";
#endif
    if (!testkit::emulator().empty()) GTEST_SKIP() << "signals would reach the emulator";
    const Bytes image = stopfixture::slowImage();
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        testkit::ScratchDir dir;
        fs::create_directory(dir / "run");
        for (const char* name : {"a.d88", "b.d88", "c.d88"}) dir.write(std::string("run/") + name, image);
        int wstatus = 0;
        {
            Started run(dir / "run", {"--no-size-check", "-j", "3", "a.d88", "b.d88", "c.d88"}, 0);
            ASSERT_GT(run.pid(), 0);
            // All three d88extracts are writing.
            for (const char* folder : {"a", "b", "c"}) {
                ASSERT_TRUE(appears(dir / ("run/." + std::string(folder) + "-msxrip.msxrip-partial/extracted/BIG.DAT"),
                                    run, std::chrono::seconds(60)))
                    << folder << ": msxrip ended, or d88extract wrote nothing, before it could be stopped";
            }
            ASSERT_EQ(0, kill(run.pid(), signal));
            ASSERT_TRUE(run.ended(std::chrono::seconds(30), wstatus)) << "msxrip did not end after the signal";
            EXPECT_FALSE(run.groupAlive());
        }
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << "ended with status " << WEXITSTATUS(wstatus);
        EXPECT_EQ(signal, WTERMSIG(wstatus));
        EXPECT_EQ("\n== d88extract a.d88\n", textOf(dir.read("stdout")));
        EXPECT_EQ("", textOf(dir.read("stderr")));
        for (const char* folder : {"a", "b", "c"}) {
            EXPECT_FALSE(fs::exists(dir / ("run/" + std::string(folder) + "-msxrip"))) << folder;
            EXPECT_FALSE(fs::exists(dir / ("run/." + std::string(folder) + "-msxrip.msxrip-partial"))) << folder;
        }
    }
}

}  // namespace
