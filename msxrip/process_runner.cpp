#include "process_runner.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "names.hpp"
#include "stop.hpp"

#include "common/windows.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace msxrip {

namespace {

#ifdef _WIN32
constexpr char kExeSuffix[] = ".exe";
constexpr char kPathSeparator = ';';
#else
constexpr char kExeSuffix[] = "";
constexpr char kPathSeparator = ':';
#endif

bool runnable(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(p, ec))) return false;
#ifdef _WIN32
    return true;
#else
    return access(p.c_str(), X_OK) == 0;
#endif
}

std::vector<fs::path> pathFolders() {
    std::vector<fs::path> folders;
#ifdef _WIN32
    const wchar_t* path = _wgetenv(L"PATH");
    const std::wstring text = path ? path : L"";
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto end = std::min(text.find(L';', at), text.size());
        folders.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
#else
    const char* path = std::getenv("PATH");
    const std::string text = path ? path : "";
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto end = std::min(text.find(kPathSeparator, at), text.size());
        // An empty entry is the current folder, as the shell takes it.
        const std::string entry = text.substr(at, end - at);
        folders.emplace_back(entry.empty() ? "." : entry);
        at = end + 1;
    }
#endif
    return folders;
}

#ifdef _WIN32
std::wstring wide(const std::string& narrow) { return hostPath(narrow).native(); }

// One argument quoted so that CommandLineToArgvW (and the C runtime, which
// splits the same way) gives it back unchanged: backslashes are literal
// except in front of a double quote, where they are doubled and the quote
// escaped.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, L'\\');
    q += L'"';
    return q;
}

// The one job every program msxrip starts runs in. Killing what it holds
// once its last handle closes, it takes the programs with msxrip however
// msxrip ends, killed from the task manager included; a stop ends it at
// once. Null where the host gives none: the programs then run outside it.
HANDLE programsJob() {
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (!made) return HANDLE{nullptr};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            return HANDLE{nullptr};
        }
        return made;
    }();
    return job;
}

// The exit code the job's programs get when a stop ends them.
constexpr UINT kStoppedCode = 0xC000013Au;  // STATUS_CONTROL_C_EXIT
// A closed window, a logoff or a shutdown ends msxrip as soon as the
// handler returns; Windows grants five seconds before it ends it anyway.
// This long msxrip's own thread has to notice the stop and clean up.
constexpr DWORD kCloseGrace = 5000;

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI onConsoleControl(DWORD event) {
    const bool keyboard = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    stop::record(keyboard ? SIGINT : SIGTERM);
    if (const HANDLE job = programsJob()) TerminateJobObject(job, kStoppedCode);
    if (!keyboard) Sleep(kCloseGrace);
    return TRUE;
}

#else

// The stop's self-pipe: the handler writes a byte into it, and the wait for
// a program, which polls its reading end beside the program's output, wakes
// at once, whenever in the wait the signal came. Never drained: once
// readable it stays so until msxrip ends. Both ends -1 when it could not be
// made: the signal then still interrupts the poll.
int stopPipe[2] = {-1, -1};

void onStop(int signal) {
    const int saved = errno;
    stop::record(signal);
    if (stopPipe[1] >= 0) {
        const char byte = 0;
        const ssize_t wrote = write(stopPipe[1], &byte, 1);
        static_cast<void>(wrote);  // a full pipe is readable already
    }
    errno = saved;
}

// Ends the program that runs as `pid` and waits for it, so that no process
// of msxrip's is left, then ends msxrip on the stop.
void stopProgram(pid_t pid, int output) {
    kill(pid, SIGKILL);
    close(output);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    stop::endIfRequested();
}
#endif

// Held from the making of a program's pipe until the program has its end
// of it and msxrip has closed that end: a program started meanwhile on
// another thread would otherwise inherit it, and the pipe would not end
// until that other program did.
std::mutex spawnLock;

}  // namespace

#ifdef _WIN32

void watchStops() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

#else

void watchStops() {
    if (pipe(stopPipe) == 0) {
        for (int fd : stopPipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
        // A handler must never block on it.
        fcntl(stopPipe[1], F_SETFL, fcntl(stopPipe[1], F_GETFL) | O_NONBLOCK);
    } else {
        stopPipe[0] = stopPipe[1] = -1;
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was {};
        if (sigaction(signal, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
        struct sigaction stopping {};
        stopping.sa_handler = onStop;
        sigemptyset(&stopping.sa_mask);
        // msxrip's own reads and writes go on as if no signal had come;
        // poll, which is never restarted, returns and looks.
        stopping.sa_flags = SA_RESTART;
        sigaction(signal, &stopping, nullptr);
    }
}

#endif

ProcessRunner::ProcessRunner(const char* argv0) {
#ifdef _WIN32
    static_cast<void>(argv0);
    std::wstring self(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    self.resize(n);
    home_ = fs::path(self).parent_path();
#else
    // POSIX gives no portable way to ask for one's own executable: its
    // argv[0] as the shell found it, a path or a name looked up on PATH.
    std::error_code ec;
    const std::string self = argv0 ? argv0 : "";
    if (self.find('/') != std::string::npos) {
        home_ = fs::absolute(fs::path(self), ec).parent_path();
    } else if (!self.empty()) {
        for (const auto& folder : pathFolders()) {
            if (runnable(folder / self)) {
                home_ = fs::absolute(folder, ec);
                break;
            }
        }
    }
#endif
}

fs::path ProcessRunner::locate(const std::string& program) const {
    const fs::path file = hostPath(program + kExeSuffix);
    if (!home_.empty() && runnable(home_ / file)) return home_ / file;
    std::error_code ec;
    for (const auto& folder : pathFolders()) {
        if (runnable(folder / file)) return fs::absolute(folder / file, ec);
    }
    return fs::path();
}

fs::path ProcessRunner::found(const std::string& program) {
    std::lock_guard<std::mutex> held(foundLock_);
    auto it = found_.find(program);
    if (it == found_.end()) it = found_.emplace(program, locate(program)).first;
    return it->second;
}

bool ProcessRunner::has(const std::string& program) { return !found(program).empty(); }

bool ProcessRunner::concurrent() const {
#if defined(_WIN32) || defined(MSXRIP_SPAWN_CHDIR)
    return true;
#else
    return false;
#endif
}

#ifdef _WIN32

Outcome ProcessRunner::run(const std::string& program, const std::vector<std::string>& args, const fs::path& folder) {
    Outcome outcome;
    stop::endIfRequested();
    if (!has(program)) return outcome;
    const fs::path exe = found(program);
    std::wstring line = quoted(wide(program));
    for (const auto& a : args) line += L" " + quoted(wide(a));
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(L'\0');

    std::unique_lock<std::mutex> spawning(spawnLock);
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return outcome;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const std::wstring cwd = fs::absolute(folder).native();
    // Held until it is in the job, so that it can do nothing outside it.
    const BOOL started = CreateProcessW(exe.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, cwd.c_str(), &startup, &process);
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    spawning.unlock();
    if (!started) {
        CloseHandle(readEnd);
        return outcome;
    }
    if (const HANDLE job = programsJob()) AssignProcessToJobObject(job, process.hProcess);
    // A stop that ended the job before this program was in it ends the
    // program here; one after finds it in the job.
    if (stop::requested() != 0) TerminateProcess(process.hProcess, kStoppedCode);
    ResumeThread(process.hThread);
    char piece[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, piece, sizeof piece, &got, nullptr) && got > 0) outcome.output.append(piece, got);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Ended by a stop: what it printed is no report.
    stop::endIfRequested();
    // A Windows console program writes each line end as CR LF; msxrip's own
    // stdout makes them so again, so they are taken as the bare LF here,
    // which is also how the rules read warning lines on every host.
    std::string text;
    for (std::size_t i = 0; i < outcome.output.size(); ++i) {
        if (outcome.output[i] == '\r' && i + 1 < outcome.output.size() && outcome.output[i + 1] == '\n') continue;
        text += outcome.output[i];
    }
    outcome.output = text;
    outcome.started = true;
    // The low byte, as a POSIX shell would see it: return -2 gives 254.
    outcome.status = static_cast<int>(code & 0xFF);
    return outcome;
}

#else

Outcome ProcessRunner::run(const std::string& program, const std::vector<std::string>& args, const fs::path& folder) {
    Outcome outcome;
    stop::endIfRequested();
    if (!has(program)) return outcome;
    const std::string exe = found(program).native();
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    std::unique_lock<std::mutex> spawning(spawnLock);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return outcome;
    for (int fd : pipeEnds) fcntl(fd, F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    // msxrip itself ignores SIGPIPE and SIGXFSZ; its programs get their
    // defaults back (and set them as their own shell does). Its stop
    // handlers are reset by the exec; the program stays in msxrip's process
    // group, so that the terminal's Ctrl-C and Ctrl-Z reach both.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int spawned = -1;
#ifdef MSXRIP_SPAWN_CHDIR
    // The program starts in its folder, and msxrip's own stays as it is.
    if (posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0) {
        spawned = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), environ);
    }
#else
    // POSIX spawns in the caller's folder: msxrip goes there and back, so
    // every path it holds is absolute or taken from its start folder.
    std::error_code ec;
    const fs::path start = fs::current_path(ec);
    if (!ec) {
        fs::current_path(folder, ec);
        if (!ec) {
            spawned = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), environ);
            fs::current_path(start, ec);
        }
    }
#endif
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    spawning.unlock();
    if (spawned != 0) {
        close(pipeEnds[0]);
        return outcome;
    }
    // The program's output, and a stop, whichever comes first. Should poll
    // itself fail, the output is read to its end regardless, as a program
    // blocked on a full pipe would otherwise never end.
    pollfd waits[2] = {{pipeEnds[0], POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
    const nfds_t watched = stopPipe[0] >= 0 ? 2 : 1;
    bool polling = true;
    char piece[4096];
    for (;;) {
        if (stop::requested() != 0) stopProgram(pid, pipeEnds[0]);
        if (polling && poll(waits, watched, -1) < 0) {
            if (errno != EINTR) polling = false;
            continue;
        }
        if (polling && waits[0].revents == 0) continue;
        const ssize_t got = read(pipeEnds[0], piece, sizeof piece);
        if (got > 0) {
            outcome.output.append(piece, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) return outcome;
    }
    // Ended by a stop after its output: what it printed is no report.
    stop::endIfRequested();
    outcome.started = true;
    if (WIFEXITED(wstatus)) {
        outcome.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        outcome.status = 128 + WTERMSIG(wstatus);
    }
    // The shell's 127 for a program that could not be executed at all.
    if (outcome.status == 127 && outcome.output.empty()) outcome.started = false;
    return outcome;
}

#endif

}  // namespace msxrip
