// The manifest's reader (readManifest) and writer (manifestText).
//
// Input: a control byte, then
//   bit 0 clear: a manifest's text, any bytes (zero bytes included);
//   bit 0 set:   outputs to write, each a length byte, that many bytes of
//                its path (any bytes), a byte of its size and one of how
//                far it is shifted up, a byte its SHA-256 is made from;
//                bits 1 and 2 give every output a program and a source
//                named after its path.
// The reference reader, through the JSON library's tree, reads the text
// given (bit 0 clear) or the one written of the outputs made (bit 0 set)
// as well where the sum of the input's bytes is a multiple of 16, and
// there the library also dumps the document the writer wrote. A tree
// costs several times the rest of a run, so it is built for one input in
// sixteen; by a sum, not a control bit, since the inputs the tree's own
// coverage brings into the corpus would keep such a bit, and most runs
// would build it.
//
// Checks beyond the sanitizers (and no hang: libFuzzer's timeout): the
// reader takes any bytes; where the reference reads the text as well, both
// refuse it or both give the same outputs, in the same order, and the same
// recorded run, and the writer's text is byte for byte the library's dump
// of the same document; a text it accepts, written again by the writer,
// reads back as the same outputs; what the writer makes of any outputs
// reads back as those outputs (paths of any bytes, UTF-8 or not, exactly).
//
// What a run costs, from the seeds: the reader a third (half of that the
// fuzzer's hooks on its comparisons, one or two a byte of structure), the
// writer a fifth, the library's tree a sixth (at one run in sixteen, each
// such run several times a plain one), libFuzzer's own work a sixth. The
// harness keeps a buffer from run to run only where it stops growing: a
// run that ends holding more blocks than it began with is run again under
// the leak check, which costs many runs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manifest.hpp"

// The harness's own branches say nothing of the code under test: left out
// of the coverage the fuzzer goes by, they cost it no time a run.
#define HARNESS __attribute__((no_sanitize("coverage")))

namespace {

using msxrip::OutputEntry;

// Outputs written a run, at most. Each rule of the writer shows in one
// output (odd bytes, escapes, a program and a source) or two (the order by
// path, two of one path); eight give room for both, and a manifest of
// eight outputs is a couple of KiB to write and read again, where 64 made
// every run spend most of its time in the library's parser.
constexpr std::size_t kMostOutputs = 8;

HARNESS bool byLibraryFor(const std::uint8_t* data, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t k = 0; k < size; ++k) sum += data[k];
    return sum % 16 == 0;
}

HARNESS void check(bool ok) {
    if (!ok) std::abort();
}

// The reader's record of `text` is the reference's: both refuse it, or
// both give the same outputs in the same order and the same run.
HARNESS void checkByLibrary(const std::string& text, const std::optional<msxrip::ManifestRecord>& record) {
    const auto reference = msxrip::readManifestByLibrary(text);
    check(record.has_value() == reference.has_value());
    if (!record) return;
    check(record->outputs.size() == reference->outputs.size());
    for (std::size_t k = 0; k < reference->outputs.size(); ++k) {
        const auto& a = record->outputs[k];
        const auto& b = reference->outputs[k];
        check(a.path == b.path && a.size == b.size && a.sha256 == b.sha256);
    }
    const auto& run = reference->run;
    check(record->run.has_value() == run.has_value());
    if (run) check(record->run->version == run->version && record->run->imageSha256 == run->imageSha256);
}

// Strings compared byte by byte here, not through memcmp: the sanitizer
// hands every memcmp's bytes to the fuzzer as a hint, and the harness's own
// comparisons are none.
HARNESS bool same(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k] != b[k]) return false;
    }
    return true;
}
HARNESS bool before(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (a[k] != b[k]) return static_cast<unsigned char>(a[k]) < static_cast<unsigned char>(b[k]);
    }
    return a.size() < b.size();
}

// The outputs as the reader gives them: path, size and SHA-256, in any
// order (the writer sorts by path alone; two of one path keep no order).
// Their places are sorted, not copies of them, into `keys`.
HARNESS bool keyBefore(const OutputEntry* a, const OutputEntry* b) {
    if (!same(a->path, b->path)) return before(a->path, b->path);
    if (a->size != b->size) return a->size < b->size;
    return before(a->sha256, b->sha256);
}
HARNESS void keysOf(const std::vector<OutputEntry>& entries, std::vector<const OutputEntry*>& keys) {
    keys.clear();
    for (const auto& e : entries) keys.push_back(&e);
    std::sort(keys.begin(), keys.end(), keyBefore);
}
HARNESS bool sameKeys(const std::vector<OutputEntry>& a, const std::vector<OutputEntry>& b) {
    // Kept from run to run, they stop growing at the most outputs a text
    // of the longest input lists.
    static std::vector<const OutputEntry*> x, y;
    if (a.size() != b.size()) return false;
    keysOf(a, x);
    keysOf(b, y);
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (!same(x[k]->path, y[k]->path) || x[k]->size != y[k]->size || !same(x[k]->sha256, y[k]->sha256)) {
            return false;
        }
    }
    return true;
}

// A manifest of `outputs`. The image and version as short as they come:
// they are the same a run, and each byte of them is one more to write and
// read again.
HARNESS msxrip::Manifest manifestOf(std::vector<OutputEntry> outputs) {
    msxrip::Manifest m;
    m.version = "0";
    m.image = {"i", 0, "e", "d88"};
    m.outputs = std::move(outputs);
    return m;
}

// The input's text, with the zero byte after it that the reader stops at,
// in a string kept from run to run (it stops growing at the longest
// input).
HARNESS const std::string& textOf(const std::uint8_t* data, std::size_t size) {
    static std::string text;
    text.assign(reinterpret_cast<const char*>(data), size);
    return text;
}

// Outputs to write: each a length byte, that many bytes of its path, a byte
// of its size and one of how far it is shifted up, a byte its SHA-256 is
// made from; zeros where the input runs out. (Counted first, so that their
// vector is allocated once and no bigger than they need.)
HARNESS std::vector<OutputEntry> outputsOf(const std::uint8_t* data, std::size_t size, std::uint8_t control) {
    static const char digits[] = "0123456789abcdef";
    std::size_t count = 0;
    for (std::size_t at = 1; at < size && count < kMostOutputs; ++count) at += 1 + data[at] % 32u + 3;
    std::vector<OutputEntry> outputs(count);
    std::size_t at = 1;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    for (OutputEntry& o : outputs) {
        const std::size_t length = next() % 32u, given = std::min(length, size - at);
        o.path.assign(reinterpret_cast<const char*>(data + at), given);
        o.path.append(length - given, '\0');
        at += given;
        const std::uint64_t value = next();
        o.size = value << (next() % 64u);
        // A SHA-256 field: any string to the reader and the writer, so the
        // byte itself in hex, not 64 digits of it.
        const std::uint8_t b = next();
        const char sha[] = {digits[b >> 4], digits[b & 15]};
        o.sha256.assign(sha, sizeof sha);
        if (control & 2) o.program = o.path;
        if (control & 4) {
            o.source.reserve(o.path.size() + 1);
            o.source = o.path;
            o.source += '/';
        }
    }
    return outputs;
}

}  // namespace

extern "C" HARNESS int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const bool byLibrary = byLibraryFor(data, size);
    std::vector<OutputEntry> outputs;
    if ((control & 1) == 0) {
        const std::string& given = textOf(data + 1, size - 1);
        auto record = msxrip::readManifest(given);
        if (byLibrary) checkByLibrary(given, record);
        if (!record) return 0;
        outputs = std::move(record->outputs);
    } else {
        outputs = outputsOf(data, size, control);
    }
    const msxrip::Manifest manifest = manifestOf(std::move(outputs));
    const std::string text = msxrip::manifestText(manifest);
    // The writer's text is the library's dump of the same document.
    if (byLibrary) check(text == msxrip::manifestTextByLibrary(manifest));
    const auto back = msxrip::readManifest(text);
    // (The reference reads a text given it, or one of outputs made from the
    // input: the writer's own is the same shape every time.)
    if (byLibrary && (control & 1)) checkByLibrary(text, back);
    check(back && sameKeys(back->outputs, manifest.outputs));
    // The writer's image and version are the run it records.
    check(back->run && same(back->run->version, "0") && same(back->run->imageSha256, "e"));
    return 0;
}
