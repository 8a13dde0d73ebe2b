// The whole division of an arbitrary BGMSE.DB2, read from the fuzzed bytes
// as from a file, into sixteen section files kept in memory behind the
// division's own seam: the same reads, seeks, buffers, decoder and checks
// as bgmsediv, with no file on disk. Each section file holds at most 4 MiB,
// as a file-size limit would cap it: every copied section fits (they are at
// most 65,535 bytes), and a section 14 that decodes to more ends in a
// failed write, as one of 1.43 GB would on a full disk.
//
// Checks, each against a reading of the archive's layout of its own:
// - the archive always opens, and the files are asked for in order,
//   BGMSE_00.BGM to BGMSE_15.BGM with BGMSE_14.BIN, each once;
// - each copied section holds the archive's bytes from its start to its
//   end, zero where the archive is shorter; one that ends below its start
//   is empty;
// - the outcome: failed exactly when section 14 passed the cap (and then
//   no later file is asked for), otherwise end-below-start exactly when a
//   section ended below its start, otherwise done.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "divider.hpp"
#include "fuzz_support.hpp"

namespace {

constexpr int kSections = 16;
constexpr int kPacked = 14;
constexpr std::uint64_t kCap = 4u << 20;

// The bytes a copied section must hold: the archive's from its start on,
// zero past the archive's end.
struct Expected {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint32_t start = 0;
};

const std::uint8_t* zeros() {
    static const std::vector<std::uint8_t> none(0x10000, 0);
    return none.data();
}

// A file in memory, as the division hands it over: its size, its pieces
// and whether they failed, and for a copied section whether every byte was
// the one expected, compared as the piece comes (by memcmp, not byte by
// byte: a traced comparison a byte would cost more than the division
// itself), so no byte is copied. A packed section's bytes are not checked
// here (its decoder has a target of its own): its literal stretches and
// runs only count.
struct MemoryFile {
    std::uint64_t size = 0;
    std::uint32_t pieces = 0;
    bool failed = false;
    bool closed = false;
    bool asExpected = true;
};

class MemorySection final : public divider::SectionFile {
public:
    MemorySection(MemoryFile& file, const Expected* expected) : file_(file), expected_(expected) {
        file_ = MemoryFile{};
    }
    bool writeBytes(const std::uint8_t* bytes, std::uint32_t count) override {
        const std::uint32_t n = room(count);
        if (n > 0) {
            if (expected_) compare(bytes, n);
            ++file_.pieces;
            file_.size += n;
        }
        return n == count;
    }
    bool writeRepeated(std::uint8_t, std::uint32_t count) override {
        const std::uint32_t n = room(count);
        if (n > 0) {
            if (expected_) file_.asExpected = false;  // a copied section is handed over as bytes
            ++file_.pieces;
            file_.size += n;
        }
        return n == count;
    }
    bool failed() const override { return file_.failed; }
    bool close() override {
        file_.closed = true;
        return !file_.failed;
    }

private:
    // What fits under the cap; a write cut short fails, and so does every
    // later one.
    std::uint32_t room(std::uint32_t count) {
        const std::uint64_t left = file_.failed ? 0 : kCap - file_.size;
        if (count > left) file_.failed = true;
        return count < left ? count : static_cast<std::uint32_t>(left);
    }
    // The piece against the archive's bytes at its place, zeros past the
    // archive's end.
    void compare(const std::uint8_t* bytes, std::uint32_t n) {
        const std::uint64_t at = std::uint64_t{expected_->start} + file_.size;
        const std::size_t held = at < expected_->size ? static_cast<std::size_t>(std::min<std::uint64_t>(expected_->size - at, n)) : 0;
        if (held > 0 && std::memcmp(bytes, expected_->data + at, held) != 0) file_.asExpected = false;
        for (std::size_t k = held; k < n; k += 0x10000) {
            const std::size_t part = std::min<std::size_t>(n - k, 0x10000);
            if (std::memcmp(bytes + k, zeros(), part) != 0) file_.asExpected = false;
        }
    }
    MemoryFile& file_;
    const Expected* expected_;
};

const char* sectionName(int k) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i < kSections; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, i == kPacked ? "BGMSE_%02d.BIN" : "BGMSE_%02d.BGM", i);
            n.emplace_back(name);
        }
        return n;
    }();
    return names[static_cast<std::size_t>(k)].c_str();
}

std::uint32_t sectionStart(const std::uint8_t* data, std::size_t size, int k);

class MemoryOutputs final : public divider::Outputs {
public:
    std::unique_ptr<divider::SectionFile> create(const char* name) override {
        if (asked >= kSections || std::strcmp(name, sectionName(asked)) != 0) std::abort();
        const int k = asked++;
        expected = {data, size, sectionStart(data, size, k)};
        return std::make_unique<MemorySection>(files[k], k == kPacked ? nullptr : &expected);
    }
    int asked = 0;
    MemoryFile files[kSections];
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    Expected expected;
};

// Byte i of the index as the division sees it: it reads the first 84 bytes,
// and what a shorter archive lacks reads as zero.
std::uint32_t indexByte(const std::uint8_t* data, std::size_t size, std::size_t i) {
    return i < size && i < 84 ? data[i] : 0;
}

std::uint32_t sectionStart(const std::uint8_t* data, std::size_t size, int k) {
    const std::size_t at = 5 * static_cast<std::size_t>(k) + 1;
    return indexByte(data, size, at) | indexByte(data, size, at + 1) << 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzkit::quietStdout();  // nothing is written to disk
    static MemoryOutputs outputs;
    outputs.asked = 0;
    outputs.data = data;
    outputs.size = size;
    // The section buffer kept from run to run, as for any caller dividing
    // many archives: allocated and cleared once, not every run.
    static divider::SectionBuffer buffer;
    std::FILE* archive = fuzzkit::readStream(data, size);
    const divider::Outcome outcome = divider::divideArchive(archive, outputs, buffer);
    std::fclose(archive);
    if (outcome == divider::Outcome::cannotOpen) std::abort();

    bool below = false;
    for (int k = 0; k < outputs.asked; ++k) {
        const std::uint32_t start = sectionStart(data, size, k), end = sectionStart(data, size, k + 1);
        const MemoryFile& file = outputs.files[k];
        if (end < start) {
            below = true;
            if (file.size != 0 || !file.closed) std::abort();
        } else if (k != kPacked) {
            // A copied section: the archive's bytes as one block, or nothing.
            const std::uint32_t n = end - start;
            if (file.size != n || !file.closed || file.pieces != (n > 0 ? 1u : 0u) || !file.asExpected) std::abort();
        }
    }
    if (outputs.asked > kPacked && outputs.files[kPacked].failed) {
        if (outcome != divider::Outcome::failed || outputs.asked != kPacked + 1) std::abort();
    } else if (outputs.asked != kSections) {
        std::abort();
    } else if (outcome != (below ? divider::Outcome::endBelowStart : divider::Outcome::done)) {
        std::abort();
    }
    return 0;
}
