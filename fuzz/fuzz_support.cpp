#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzzkit {

void quietStdout() {
    static const bool done = [] {
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        return true;
    }();
    (void)done;
}

namespace {

struct Reading {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

ssize_t readBytes(void* cookie, char* to, std::size_t count) {
    auto& r = *static_cast<Reading*>(cookie);
    const std::size_t left = r.at < r.size ? r.size - r.at : 0;
    const std::size_t n = count < left ? count : left;
    if (n > 0) std::memcpy(to, r.data + r.at, n);
    r.at += n;
    return static_cast<ssize_t>(n);
}

int seekBytes(void* cookie, off64_t* offset, int whence) {
    auto& r = *static_cast<Reading*>(cookie);
    off64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<off64_t>(r.at);
    if (whence == SEEK_END) base = static_cast<off64_t>(r.size);
    const off64_t to = base + *offset;
    if (to < 0) return -1;
    r.at = static_cast<std::size_t>(to);
    *offset = to;
    return 0;
}

int closeReading(void* cookie) {
    delete static_cast<Reading*>(cookie);
    return 0;
}

// Gives the stream a buffer of storage kept for the whole process, so that
// no run allocates one (a fresh allocation is fresh pages under
// AddressSanitizer's quarantine). The buffers are taken in turn: at most
// two streams are open at once (one being replaced by the next).
// Unbuffered would cost more: glibc then reads a cookie stream a byte at a
// time.
void keptBuffer(std::FILE* f) {
    static char buffers[2][BUFSIZ];
    static int next = 0;
    std::setvbuf(f, buffers[next], _IOFBF, BUFSIZ);
    next ^= 1;
}

}  // namespace

std::FILE* readStream(const std::uint8_t* data, std::size_t size) {
    auto* state = new Reading{data, size};
    const cookie_io_functions_t io{readBytes, nullptr, seekBytes, closeReading};
    std::FILE* f = fopencookie(state, "rb", io);
    if (!f) std::abort();
    keptBuffer(f);
    return f;
}

std::FILE* memoryStream(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (f) keptBuffer(f);
    return f;
}

namespace {

ssize_t discardBytes(void*, const char*, std::size_t count) { return static_cast<ssize_t>(count); }

}  // namespace

std::FILE* discardStream() {
    static std::FILE* const sink = [] {
        const cookie_io_functions_t io{nullptr, discardBytes, nullptr, nullptr};
        std::FILE* f = fopencookie(nullptr, "w", io);
        if (!f) std::abort();
        static char buffer[1 << 16];
        std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
        return f;
    }();
    return sink;
}

std::string plainComponent(const std::uint8_t* bytes, std::size_t count, std::size_t max) {
    std::string out;
    for (std::size_t i = 0; i < count && out.size() < max; ++i) {
        const char c = static_cast<char>(bytes[i]);
        out += (c == '/' || c == '\\' || c == '\0' || c == ':') ? '_' : c;
    }
    return out;
}

}  // namespace fuzzkit
