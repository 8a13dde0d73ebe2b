// The runner that starts programs as processes (process_runner.hpp): where
// a program is found, beside msxrip's own executable or on PATH. Its stop
// watching is process_stops.cpp's; running a program is process_posix.cpp's
// and process_windows.cpp's.
#include "process_runner.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "names.hpp"
#include "process_parts.hpp"
#include "stop.hpp"

#include "common/windows.hpp"

#ifndef _WIN32
#include <unistd.h>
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

Outcome ProcessRunner::run(const std::string& program, const std::vector<std::string>& args, const fs::path& folder) {
    stop::endIfRequested();
    if (!has(program)) return Outcome{};
    return runProcess(found(program), program, args, folder);
}

}  // namespace msxrip
