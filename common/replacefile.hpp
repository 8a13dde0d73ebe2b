// An output that stands under its name only once it is whole: written to a
// new file of a unique name in the same folder, closed, and renamed over the
// name, so that a failed write (a full disk, a file-size limit) leaves a file
// that was there before as it was, and leaves no half-written file behind.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/shell.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>

#include "common/windows.hpp"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace common {

namespace replacing {

// A name for the new file beside `target`: its folder, then a name of its
// own that no other run picks at the same moment. Short, so that a long
// target name still leaves room for it.
inline std::string besideName(const std::string& target, unsigned attempt) {
#if defined(_WIN32)
    const auto slash = target.find_last_of("/\\");
    const auto pid = static_cast<std::uint64_t>(_getpid());
#else
    const auto slash = target.find_last_of('/');
    const auto pid = static_cast<std::uint64_t>(getpid());
#endif
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    char unique[40];
    std::snprintf(unique, sizeof unique, ".msxrip-%010llx%04x.tmp",
                  static_cast<unsigned long long>((ticks ^ pid << 40) & 0xFFFFFFFFFFULL), attempt & 0xFFFF);
    return (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + unique;
}

// Creates the file only where no file of that name is; false as well when
// one is there (`taken`).
inline File createNew(const std::string& name, bool& taken) {
#if defined(_WIN32)
    const int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) return File();
    File file(_fdopen(fd, "wb"));
    if (!file) _close(fd);
#else
    const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) return File();
    File file(fdopen(fd, "wb"));
    if (!file) close(fd);
#endif
    return file;
}

// Puts the file `from` in the place of `to`, whether or not `to` is there.
inline bool renameOver(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace replacing

// Writes `count` bytes as the file `path`, made whole beside it first; true
// when `path` holds them. A symbolic link to a regular file stays: the file
// it leads to is replaced (and keeps its permission bits), as a write
// through the link would have changed it. What is not a regular file (a
// device such as /dev/null, a FIFO, a link that leads nowhere) is written in
// place as before: nothing could be renamed over it.
inline bool replaceFile(const char* path, const std::uint8_t* bytes, std::size_t count) {
    const PathKind kind = pathKind(path);
    if (kind == PathKind::directory) return false;
    std::string target = path;
#if !defined(_WIN32)
    struct stat link {};
    const bool isLink = lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
    if (kind == PathKind::other || (kind == PathKind::absent && isLink)) return writeFile(path, bytes, count);
    struct stat existing {};
    const bool replacing = kind == PathKind::regularFile && stat(path, &existing) == 0;
    if (replacing && isLink) {
        char* real = realpath(path, nullptr);
        if (!real) return false;
        target = real;
        std::free(real);
    }
#else
    if (kind == PathKind::other) return writeFile(path, bytes, count);
#endif
    std::string temp;
    File out;
    for (unsigned attempt = 0; !out && attempt < 64; ++attempt) {
        temp = replacing::besideName(target, attempt);
        bool taken = false;
        out = replacing::createNew(temp, taken);
        if (!out && !taken) return false;
    }
    if (!out) return false;
    std::setvbuf(out.get(), nullptr, _IONBF, 0);
    bool whole = count == 0 || std::fwrite(bytes, 1, count, out.get()) == count;
#if !defined(_WIN32)
    // Where the file system keeps no permission bits, the new file has its own.
    if (replacing) {
        const int kept = fchmod(fileno(out.get()), existing.st_mode & 07777);
        static_cast<void>(kept);
    }
#endif
    if (!closeWhole(out)) whole = false;
    if (!whole || !replacing::renameOver(temp, target)) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace common
