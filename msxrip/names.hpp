// File names as the toolkit's programs see them. The programs open files by
// narrow names: raw bytes on POSIX hosts, the ANSI code page on Windows.
// msxrip holds every name in that same narrow form, so that a name
// d88extract wrote reaches a cutter byte for byte, and turns it into a
// std::filesystem path only to look at the file itself.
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

bool isUtf8(const std::string& bytes);
std::string hexOf(const std::string& bytes);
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
