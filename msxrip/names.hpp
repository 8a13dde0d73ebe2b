// File names as the toolkit's programs see them. The programs open files by
// narrow names: raw bytes on POSIX hosts, the ANSI code page on Windows,
// which each program's manifest makes UTF-8 (cmake/windows/utf8.manifest).
// msxrip holds every name in that same narrow form, so that a name
// d88extract wrote reaches a cutter byte for byte, and turns it into a
// std::filesystem path only to look at the file itself, through hostPath:
// libstdc++ on Windows reads a narrow string one byte to a character (as
// Latin-1) whatever the code page, while it writes a path's narrow form as
// UTF-8, so both ways are converted here, as UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace msxrip {

namespace fs = std::filesystem;

// The path a narrow name stands for, and back (native separators).
fs::path hostPath(const std::string& name);
std::string hostName(const fs::path& path);
// A path inside a results folder, "/" between its parts on every host.
std::string genericName(const fs::path& relative);

// The name of the file d88extract makes of a directory entry whose name is
// `entry` (its bytes), in the narrow form above: the bytes themselves on
// POSIX hosts, their text where names are text (common/diskname.hpp).
std::string extractedName(const std::string& entry);
// The entry's name bytes back from such a file name; nothing for a name
// that d88extract never gives on this host.
std::optional<std::string> entryNameOf(const std::string& extracted);

bool isUtf8(const std::string& bytes);
std::string hexOf(const std::string& bytes);
// The same two digits a byte, after what `out` holds.
void appendHex(std::string& out, const std::string& bytes);
std::optional<std::string> bytesOfHex(const std::string& hex);

// A whole file's bytes, or nothing when it can't be read.
std::optional<std::string> readWhole(const fs::path& path);
// A file's size and SHA-256, read in pieces; nothing when it can't be read.
struct Digest {
    std::uint64_t size = 0;
    std::string sha256;
};
// `head`, when given, gets the file's first bytes too, up to `headSize`
// (as many as the file holds: the digest's size says).
std::optional<Digest> digestOf(const fs::path& path, std::uint8_t* head = nullptr, std::size_t headSize = 0);

}  // namespace msxrip
