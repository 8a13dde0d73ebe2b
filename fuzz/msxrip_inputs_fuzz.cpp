// msxrip's check of what an input is, on the part of it that decides from
// a regular file's first bytes and its size (classifyHead), with no file
// on disk.
//
// Input: a control byte, then the file's bytes. Bit 0 of the control set:
// the next 8 bytes (little-endian) are the size the file claims to have,
// so that sizes far past any input (a dump's 737,280 bytes, 2^40) are
// reached; clear: the size is the file's own. The head is the file's first
// 32 bytes, zeros past its end, as classifyInput reads it.
//
// Checks beyond the sanitizers, from the rules of what msxrip takes, not
// from its code: the verdict is one of the kinds a regular file can have
// and carries the size; no bytes is empty; a file that begins with a zip,
// gzip, 7z, RAR or LHA signature is that archive, and only such a file is
// an archive; a raw dump is exactly 737,280
// bytes and every such file that isn't an archive is one; any other whole
// number of 512-byte sectors is refused as a dump of another size unless it
// begins as a D88 image does (a signed disk-size field at 0x1C of at least
// the 0x2B0-byte header), and that is taken as a D88 image; everything
// else is taken as a D88 image.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "inputs.hpp"

// The harness's own branches say nothing of the code under test: left out
// of the coverage the fuzzer goes by, they cost it no time a run.
#define HARNESS __attribute__((no_sanitize("coverage")))

namespace {

using msxrip::InputKind;

constexpr std::uint64_t kDump = 737280;
constexpr std::uint64_t kSector = 512;
constexpr std::size_t kDiskSizeAt = 0x1C;
constexpr std::int64_t kD88Header = 0x2B0;

HARNESS void check(bool ok) {
    if (!ok) std::abort();
}

// The formats' own signatures: where the bytes sit, the bytes ('?' any).
struct Signature {
    const char* name;
    std::size_t at;
    const char* bytes;
    std::size_t count;
};
const Signature kSignatures[] = {
    {"a zip", 0, "PK\x03\x04", 4}, {"a zip", 0, "PK\x05\x06", 4}, {"a zip", 0, "PK\x07\x08", 4},
    {"a gzip", 0, "\x1f\x8b", 2},  {"a 7z", 0, "7z\xbc\xaf\x27\x1c", 6}, {"a RAR", 0, "Rar!\x1a\x07", 6},
    {"an LHA", 2, "-lh?-", 5},      {"an LHA", 2, "-lz?-", 5},
};

// The format whose signature the head begins with, or nullptr.
HARNESS const char* signedAs(const unsigned char* head) {
    for (const auto& s : kSignatures) {
        bool match = true;
        for (std::size_t k = 0; k < s.count && match; ++k) {
            match = s.bytes[k] == '?' || head[s.at + k] == static_cast<unsigned char>(s.bytes[k]);
        }
        if (match) return s.name;
    }
    return nullptr;
}

}  // namespace

extern "C" HARNESS int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool claimsSize = (data[0] & 1) != 0;
    std::size_t at = 1;
    std::uint64_t fileSize = 0;
    if (claimsSize) {
        if (size < at + 8) return 0;
        for (int k = 0; k < 8; ++k) fileSize |= std::uint64_t{data[at + static_cast<std::size_t>(k)]} << (8 * k);
        at += 8;
    }
    const std::uint8_t* file = data + at;
    const std::size_t fileBytes = size - at;
    if (!claimsSize) fileSize = fileBytes;

    unsigned char head[msxrip::kHeadSize] = {};
    for (std::size_t i = 0; i < msxrip::kHeadSize && i < fileBytes; ++i) head[i] = file[i];
    const msxrip::InputVerdict v = msxrip::classifyHead(head, fileSize);

    check(v.size == fileSize);
    check(v.kind == InputKind::d88 || v.kind == InputKind::raw || v.kind == InputKind::empty ||
          v.kind == InputKind::archive || v.kind == InputKind::rawOtherSize);
    check((v.kind == InputKind::empty) == (fileSize == 0));
    check((v.kind == InputKind::archive) == (v.archive != nullptr));
    const char* signature = signedAs(head);
    if (fileSize != 0) check(signature ? v.archive && std::strcmp(v.archive, signature) == 0 : !v.archive);
    if (v.kind == InputKind::raw) check(fileSize == kDump);
    if (fileSize == kDump) check(v.kind == InputKind::raw || v.kind == InputKind::archive);
    if (fileSize != 0 && !v.archive && fileSize != kDump) {
        std::uint32_t field = 0;
        for (std::size_t k = 0; k < 4; ++k) field |= std::uint32_t{head[kDiskSizeAt + k]} << (8 * k);
        const std::int64_t diskSize = field < 0x80000000u ? std::int64_t{field} : std::int64_t{field} - 0x100000000;
        const bool beginsAsD88 = fileSize >= msxrip::kHeadSize && diskSize >= kD88Header;
        const bool sectors = fileSize % kSector == 0;
        check(v.kind == (sectors && !beginsAsD88 ? InputKind::rawOtherSize : InputKind::d88));
    }
    check(msxrip::refused(v) == (v.kind != InputKind::d88 && v.kind != InputKind::raw));

    // What an image that passes here then holds, and the image-claims bound
    // on it, are fuzz_msxrip_contents's: it lists whole images, which costs
    // a run far more than this check of the first bytes.
    return 0;
}
