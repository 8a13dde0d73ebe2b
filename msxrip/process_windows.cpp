// A program run as a process on Windows (process_runner.hpp):
// CreateProcessW with its command line quoted as the C runtime splits it,
// started inside the one job that a stop ends, its output read from one
// pipe with CR LF taken as LF, and its status as a POSIX shell would see it.
#include "process_runner.hpp"

#include <mutex>

#include "names.hpp"
#include "process_parts.hpp"
#include "stop.hpp"

#include "common/windows.hpp"

namespace msxrip {

namespace {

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

}  // namespace

Outcome runProcess(const fs::path& exe, const std::string& program, const std::vector<std::string>& args,
                   const fs::path& folder) {
    Outcome outcome;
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

}  // namespace msxrip
