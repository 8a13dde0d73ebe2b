#include "process_runner.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "names.hpp"

#include "common/windows.hpp"

#ifndef _WIN32
#include <fcntl.h>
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
#endif

}  // namespace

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

bool ProcessRunner::has(const std::string& program) {
    auto it = found_.find(program);
    if (it == found_.end()) it = found_.emplace(program, locate(program)).first;
    return !it->second.empty();
}

#ifdef _WIN32

Outcome ProcessRunner::run(const std::string& program, const std::vector<std::string>& args, const fs::path& folder) {
    Outcome outcome;
    if (!has(program)) return outcome;
    const fs::path exe = found_[program];
    std::wstring line = quoted(wide(program));
    for (const auto& a : args) line += L" " + quoted(wide(a));
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(L'\0');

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
    const BOOL started = CreateProcessW(exe.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        cwd.c_str(), &startup, &process);
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        CloseHandle(readEnd);
        return outcome;
    }
    char piece[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, piece, sizeof piece, &got, nullptr) && got > 0) outcome.output.append(piece, got);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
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
    if (!has(program)) return outcome;
    const std::string exe = found_[program].native();
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return outcome;
    for (int fd : pipeEnds) fcntl(fd, F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    // msxrip itself ignores SIGPIPE and SIGXFSZ; its programs get their
    // defaults back (and set them as their own shell does).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    // POSIX spawns in the caller's folder: msxrip goes there and back, so
    // every path it holds is absolute or taken from its start folder.
    std::error_code ec;
    const fs::path start = fs::current_path(ec);
    pid_t pid = -1;
    int spawned = -1;
    if (!ec) {
        fs::current_path(folder, ec);
        if (!ec) {
            spawned = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), environ);
            fs::current_path(start, ec);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return outcome;
    }
    char piece[4096];
    for (;;) {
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
