// Which file a path names, to tell when two names are one file: the same
// device and inode, or on Windows the same volume serial number and file
// index. A hard link or a symlink to a file is that file.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include "common/windows.hpp"
#else
#include <sys/stat.h>
#endif

namespace common {

struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileId& other) const { return volume == other.volume && file == other.file; }
};

// Finds the file that `path` names; false when there is none (or it cannot
// be asked about).
inline bool fileIdOf(const char* path, FileId& id) {
#if defined(_WIN32)
    // Asking needs no access to the file's contents, and a file that is open
    // elsewhere may be asked about too.
    const HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!known) return false;
    id.volume = info.dwVolumeSerialNumber;
    id.file = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return true;
#else
    struct stat st {};
    if (stat(path, &st) != 0) return false;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.file = static_cast<std::uint64_t>(st.st_ino);
    return true;
#endif
}

}  // namespace common
