// Writing a results folder whole, one run at a time (folders.hpp): the
// temporary folder and the lock beside it, the lock itself on each host,
// the leftover of a run that ended before its results were whole, and the
// rename that puts the results in place.
#include "folders.hpp"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <chrono>
#include <thread>

#include "common/windows.hpp"
#else
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sys/file.h>
#endif
#endif

namespace msxrip {

namespace {

constexpr char kPartialSuffix[] = ".msxrip-partial";
constexpr char kLockSuffix[] = ".msxrip-lock";

// "." + the folder's name + `suffix`, beside it.
fs::path besideWith(const fs::path& folder, const char* suffix) {
    const fs::path a = namedFolder(folder);
    fs::path::string_type name = fs::path(".").native();
    name += a.filename().native();
    name += fs::path(suffix).native();
    return a.parent_path() / fs::path(name);
}

}  // namespace

fs::path partialFolder(const fs::path& folder) { return besideWith(folder, kPartialSuffix); }
fs::path lockFile(const fs::path& folder) { return besideWith(folder, kLockSuffix); }

std::string partialName(const std::string& folderName) {
    const fs::path shown = hostPath(folderName);
    const fs::path leaf = shown.filename();
    if (leaf.empty() || leaf == "." || leaf == "..") return hostName(partialFolder(shown));
    return hostName(shown.parent_path() / hostPath("." + hostName(leaf) + kPartialSuffix));
}

namespace {

// ".NAME" and the suffix, NAME not empty.
bool besideName(const std::string& name, const char* suffix) {
    const std::size_t n = std::char_traits<char>::length(suffix);
    return name.size() > n + 1 && name[0] == '.' && name.compare(name.size() - n, n, suffix) == 0;
}

}  // namespace

bool isPartialName(const std::string& name) { return besideName(name, kPartialSuffix); }
bool isLockName(const std::string& name) { return besideName(name, kLockSuffix); }

FolderLock FolderLock::take(const fs::path& folder) { return take(folder, true); }
FolderLock FolderLock::look(const fs::path& folder) { return take(folder, false); }

FolderLock FolderLock::take(const fs::path& folder, bool make) {
    FolderLock lock;
    lock.path_ = lockFile(folder);
    std::error_code ec;
    if (make) {
        fs::create_directories(lock.path_.parent_path(), ec);
        if (ec) {
            lock.why_ = ec.message();
            return lock;
        }
    } else if (!fs::exists(fs::symlink_status(lock.path_, ec))) {
        lock.state_ = State::held;  // no run is writing there
        return lock;
    }
#if defined(__EMSCRIPTEN__)
    // The page runs one run at a time, in a file system of its own.
    lock.state_ = State::held;
#elif defined(_WIN32)
    // Opened for this handle alone, and deleted when it closes: however
    // msxrip ends, the file goes with it.
    for (int attempt = 0;; ++attempt) {
        const HANDLE h = CreateFileW(lock.path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                     make ? OPEN_ALWAYS : OPEN_EXISTING,
                                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            lock.handle_ = h;
            lock.state_ = State::held;
            return lock;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            lock.state_ = State::busy;
            return lock;
        }
        if (!make && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
            lock.state_ = State::held;  // gone meanwhile
            return lock;
        }
        // A lock file let go of a moment ago is refused until it is gone;
        // a folder that can't be written in stays so, and no run can write
        // a results folder there either.
        if (error == ERROR_ACCESS_DENIED && attempt < 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
            lock.state_ = State::held;
            return lock;
        }
        lock.why_ = std::error_code(static_cast<int>(error), std::system_category()).message();
        return lock;
    }
#else
    // Locked with flock, which the host lets go of when msxrip ends; the
    // file is removed as the lock is let go, so a run that opened it
    // before then finds, once it holds the lock, that the name now stands
    // for another file or none, and opens it again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(lock.path_.c_str(), O_RDWR | O_CLOEXEC | (make ? O_CREAT : 0), 0644);
        if (fd < 0) {
            const int error = errno;
            if (!make && error == ENOENT) {
                lock.state_ = State::held;  // gone meanwhile
                return lock;
            }
            // No run can write a results folder where this one can't write.
            if (error == EACCES || error == EROFS || error == EPERM) {
                lock.state_ = State::held;
            } else {
                lock.why_ = std::generic_category().message(error);
            }
            return lock;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                lock.state_ = State::busy;
            } else {
                lock.why_ = std::generic_category().message(error);
            }
            return lock;
        }
        struct stat opened {}, current {};
        if (::fstat(fd, &opened) == 0 && ::stat(lock.path_.c_str(), &current) == 0 && opened.st_dev == current.st_dev &&
            opened.st_ino == current.st_ino) {
            lock.fd_ = fd;
            lock.state_ = State::held;
            return lock;
        }
        ::close(fd);
    }
    lock.state_ = State::busy;
#endif
    return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_), why_(std::move(other.why_)), path_(std::move(other.path_)) {
#ifdef _WIN32
    handle_ = other.handle_;
    other.handle_ = nullptr;
#else
    fd_ = other.fd_;
    other.fd_ = -1;
#endif
}

FolderLock::~FolderLock() {
#ifdef _WIN32
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
#else
    if (fd_ >= 0) {
        // Removed while still held: no run can take a lock on it after this.
        ::unlink(path_.c_str());
        ::close(fd_);
    }
#endif
}

Leftover clearLeftover(const fs::path& partial, std::string& why) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(partial, ec);
    if (!fs::exists(st)) return Leftover::none;
    if (!fs::is_directory(st)) return Leftover::inTheWay;
    fs::remove_all(partial, ec);
    if (ec) {
        why = ec.message();
        return Leftover::stuck;
    }
    return Leftover::removed;
}

std::optional<PlaceFailure> place(const fs::path& partial, const fs::path& folder, const FolderCheck& check) {
    if (check.verdict == FolderCheck::Verdict::sweep) {
        if (auto failure = sweep(folder, check.plan)) return PlaceFailure{std::move(failure), ""};
    }
    std::error_code ec;
    // msxrip's current folder may be the one that makes way (-o .): it is
    // the new one's once it is in place.
    const fs::path here = fs::current_path(ec);
    const bool inside = !ec && within(folderKey(here), folderKey(folder));
    if (fs::exists(fs::symlink_status(folder, ec))) {
        fs::remove(folder, ec);  // empty now
        if (ec) return PlaceFailure{std::nullopt, ec.message()};
    }
    fs::rename(partial, folder, ec);
    if (ec) return PlaceFailure{std::nullopt, ec.message()};
    if (inside) fs::current_path(here, ec);
    return std::nullopt;
}

}  // namespace msxrip
