#include "names.hpp"
#include "textbytes.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "sha256.hpp"

#include "common/diskname.hpp"

#include "common/windows.hpp"

#ifndef _WIN32
#define MSXRIP_READ_BY_DESCRIPTOR 1
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace msxrip {

#ifdef _WIN32
// UTF-8 both ways, explicitly: the programs' narrow names are UTF-8 (their
// manifest), and libstdc++ would take a narrow string as Latin-1.
fs::path hostPath(const std::string& name) {
    if (name.empty()) return fs::path();
    const int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
    return fs::path(wide);
}

namespace {
std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), name.data(), n, nullptr, nullptr);
    return name;
}
}  // namespace

std::string hostName(const fs::path& path) { return narrow(path.native()); }
std::string genericName(const fs::path& relative) { return narrow(relative.generic_wstring()); }
#else
fs::path hostPath(const std::string& name) { return fs::path(name); }
std::string hostName(const fs::path& path) { return path.native(); }
std::string genericName(const fs::path& relative) { return relative.generic_string(); }
#endif

std::string extractedName(const std::string& entry) {
    if (!common::kNamesAreText) return entry;
    std::string text(entry.size() * common::kTextBytesPerNameByte + 1, '\0');
    text.resize(common::textOfName(entry.data(), entry.size(), &text[0], text.size()));
    return text;
}

std::optional<std::string> entryNameOf(const std::string& extracted) {
    if (!common::kNamesAreText) return extracted;
    std::string entry(extracted.size(), '\0');
    const std::size_t n = common::nameOfText(extracted.data(), extracted.size(), &entry[0], entry.size());
    if (n == common::kNoName) return std::nullopt;
    entry.resize(n);
    return entry;
}

bool isUtf8(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const Utf8Lead lead = utf8Lead(p[i]);
        if (lead.more == 0 || utf8Fitting(p + i, n - i, lead) != lead.more) return false;
        i += 1 + lead.more;
    }
    return true;
}

// Every byte to two digits, with no test of any byte's value: out of the
// fuzzer's count (MSXRIP_UNCOUNTED), which it would tell nothing.
MSXRIP_UNCOUNTED void appendHex(std::string& out, const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        out[at + 2 * k] = digits[b >> 4];
        out[at + 2 * k + 1] = digits[b & 15];
    }
}

std::string hexOf(const std::string& bytes) {
    std::string out;
    out.reserve(2 * bytes.size());
    appendHex(out, bytes);
    return out;
}

namespace {

// The value of each digit appendHex writes, -1 for any other byte.
struct HexDigits {
    signed char value[256] = {};
    constexpr HexDigits() {
        for (int c = 0; c < 256; ++c) value[c] = -1;
        for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<signed char>(d);
        for (int d = 0; d < 6; ++d) value['a' + d] = static_cast<signed char>(10 + d);
    }
};
constexpr HexDigits kHexDigits;

}  // namespace

std::optional<std::string> bytesOfHex(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = kHexDigits.value[static_cast<unsigned char>(hex[2 * i])];
        const int lo = kHexDigits.value[static_cast<unsigned char>(hex[2 * i + 1])];
        if ((hi | lo) < 0) return std::nullopt;
        out[i] = static_cast<char>(static_cast<unsigned char>(hi << 4 | lo));
    }
    return out;
}

std::optional<std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

namespace {

// A file read for its digest, piece by piece into the caller's buffer:
// on a POSIX host through its descriptor, so that the threads hashing
// thousands of small files at once don't queue on the C library's lock
// of its list of open streams (every fopen and fclose takes it), and
// without touching the file's access time (a write to its inode each,
// which msxrip's own reading need not cause), where the host lets the
// file's owner ask for that; elsewhere through the C library, unbuffered.
class PieceReader {
public:
    explicit PieceReader(const fs::path& path) {
#ifdef MSXRIP_READ_BY_DESCRIPTOR
        constexpr int kFlags = O_RDONLY | O_CLOEXEC;
#ifdef O_NOATIME
        fd_ = ::open(path.c_str(), kFlags | O_NOATIME);
        // Refused where msxrip doesn't own the file: read it as anyone does.
        if (fd_ < 0 && errno == EPERM) fd_ = ::open(path.c_str(), kFlags);
#else
        fd_ = ::open(path.c_str(), kFlags);
#endif
#else
#ifdef _WIN32
        in_ = _wfopen(path.c_str(), L"rb");
#else
        in_ = std::fopen(path.c_str(), "rb");
#endif
        // Straight into the caller's buffer: no buffer of the stream's own.
        if (in_) std::setvbuf(in_, nullptr, _IONBF, 0);
#endif
    }
    ~PieceReader() {
#ifdef MSXRIP_READ_BY_DESCRIPTOR
        if (fd_ >= 0) ::close(fd_);
#else
        if (in_) std::fclose(in_);
#endif
    }
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    bool opened() const {
#ifdef MSXRIP_READ_BY_DESCRIPTOR
        return fd_ >= 0;
#else
        return in_ != nullptr;
#endif
    }

    // Up to `size` bytes; fewer only at the end of the file, or on a
    // fault, which failed() tells.
    std::size_t read(std::uint8_t* into, std::size_t size) {
#ifdef MSXRIP_READ_BY_DESCRIPTOR
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd_, into + got, size - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                failed_ = true;
                break;
            }
        }
        return got;
#else
        const std::size_t got = std::fread(into, 1, size, in_);
        failed_ = failed_ || std::ferror(in_) != 0;
        return got;
#endif
    }
    bool failed() const { return failed_; }

private:
#ifdef MSXRIP_READ_BY_DESCRIPTOR
    int fd_ = -1;
#else
    std::FILE* in_ = nullptr;
#endif
    bool failed_ = false;
};

}  // namespace

std::optional<Digest> digestOf(const fs::path& path, std::uint8_t* head, std::size_t headSize) {
    // One buffer a thread: an image's run hashes thousands of small files.
    PieceReader in(path);
    if (!in.opened()) return std::nullopt;
    thread_local std::vector<std::uint8_t> piece(1 << 16);
    Sha256 hash;
    Digest d;
    for (std::size_t got; (got = in.read(piece.data(), piece.size())) > 0;) {
        if (head && d.size < headSize) {
            const std::size_t n = std::min<std::size_t>(got, headSize - static_cast<std::size_t>(d.size));
            std::copy(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n), head + d.size);
        }
        hash.update(piece.data(), got);
        d.size += got;
        if (got < piece.size()) break;  // the end, or a fault failed() tells
    }
    if (in.failed()) return std::nullopt;
    d.sha256 = hash.hex();
    return d;
}

}  // namespace msxrip
