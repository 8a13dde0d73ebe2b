// The in-memory output of the D88 fuzz targets: d88extract's files kept as
// names, sizes and the bytes handed over, with the checks every piece must
// pass. Like the file-size limit a run on disk had, a file past
// kFileSizeLimit fails to write (the write that crosses it gets the bytes up
// to it), so the failure path and its retry stay fuzzed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d88extract.hpp"

namespace fuzzd88 {

// The name the output takes for the image file, as d88extract's own check
// of a file's identity would.
constexpr char kImage[] = "image.d88";
constexpr std::int64_t kFileSizeLimit = 256 << 10;  // 512 sectors; longer outputs fail mid-file
constexpr std::int64_t kSector = 512;
constexpr std::int64_t kBlock = 4096;

// The process's standard error as it was at start: a target may point
// stderr elsewhere while the program runs, and a failed check must still
// say what failed.
inline std::FILE* const realStderr = stderr;

inline void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(realStderr, "check failed: %s\n", what);
    std::fflush(realStderr);
    std::abort();
}

// Eight bytes at a time, up to the first word that is not zero: a block
// handed over ends the test at its first such word, where a comparison of
// the whole block through memcmp has its range checked whole by the
// sanitizer first. `count` is a multiple of 8.
inline bool allZero(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t k = 0; k < count; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + k, sizeof word);
        if (word != 0) return false;
    }
    return true;
}

// What is wrong with a name the output is asked to make, or null when
// nothing is: it must be a plain name of the current folder as this host
// (POSIX) takes it, read here apart from d88extract's own test: 1 to 12
// bytes (a directory's longest), not "." or "..", no "/", no drive prefix
// (an ASCII letter and a colon); and it must not be the image's own name.
// One pass over the bytes, in the harness's code, which is not traced.
inline const char* nameFault(const char* name) {
    constexpr const char* kNotPlain = "only plain names of 12 at most";
    constexpr std::size_t kImageLength = sizeof kImage - 1;
    std::size_t length = 0;
    bool image = true;  // every byte so far is the image name's
    for (; name[length] != '\0'; ++length) {
        if (length == 12 || name[length] == '/') return kNotPlain;
        if (length >= kImageLength || name[length] != kImage[length]) image = false;
    }
    if (length == 0) return kNotPlain;
    if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))) return kNotPlain;
    const char first = name[0];
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    if (letter && name[1] == ':') return kNotPlain;
    if (image && length == kImageLength) return "the image is never replaced";
    return nullptr;
}

// Whether `name` is kImage, compared byte by byte up to the first that
// differs (strcmp's interceptor would hand both names to the fuzzer).
inline bool isImageName(const char* name) {
    for (std::size_t k = 0; k < sizeof kImage; ++k) {
        if (name[k] != kImage[k]) return false;
    }
    return true;
}

class MemoryOutput final : public d88extract::Output {
public:
    bool isImage(const char* name) override { return isImageName(name); }

    bool create(const char* name) override {
        check(!open_, "a file is made only after the one before ended");
        const char* const fault = nameFault(name);
        check(fault == nullptr, fault);
        open_ = true;
        failed_ = false;
        end_ = 0;
        return true;
    }

    bool writeAt(std::int64_t offset, const std::uint8_t* bytes, std::size_t count) override {
        check(open_, "pieces only for a file made");
        check(count > 0, "no empty piece");
        const auto n = static_cast<std::int64_t>(count);
        if (!failed_) {
            check(offset >= end_, "pieces at growing offsets");
            // A whole block of zeros is passed over, except by the retry
            // that follows a failed piece.
            for (std::int64_t b = (offset + kBlock - 1) / kBlock * kBlock; b + kBlock <= offset + n; b += kBlock) {
                check(!allZero(bytes + (b - offset), static_cast<std::size_t>(kBlock)),
                      "no whole block of zeros handed over");
            }
        }
        // What the file takes, up to its limit: the bytes written.
        const std::int64_t taken = std::min(offset + n, kFileSizeLimit) - offset;
        if (taken > 0) bytesWritten += static_cast<std::uint64_t>(taken);
        if (offset + n > kFileSizeLimit) {
            failed_ = true;
            end_ = kFileSizeLimit;
            return false;
        }
        end_ = offset + n;
        return true;
    }

    bool finish() override {
        check(open_, "only a file made ends");
        open_ = false;
        // A file written whole is a whole number of sectors.
        if (!failed_) check(end_ > 0 && end_ % kSector == 0 && end_ <= 65536 * kSector, "whole sectors");
        return true;
    }

    std::uint64_t bytesWritten = 0;

private:
    bool open_ = false;
    bool failed_ = false;
    std::int64_t end_ = 0;  // where the last piece ends: the file's size
};

}  // namespace fuzzd88
