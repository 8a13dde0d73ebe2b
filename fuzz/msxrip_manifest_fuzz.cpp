// The manifest's reader (listedOutputs) and writer (manifestText).
//
// Input: a control byte, then
//   bit 0 clear: a manifest's text, any bytes (zero bytes included);
//   bit 0 set:   outputs to write, each a length byte, that many bytes of
//                its path (any bytes), a byte of its size and one of how
//                far it is shifted up, a byte its SHA-256 is made from;
//                bits 1 and 2 give every output a program and a source
//                named after its path.
//
// Checks beyond the sanitizers (and no hang: libFuzzer's timeout): the
// reader takes any bytes; a text it accepts, written again by the writer,
// reads back as the same outputs; what the writer makes of any outputs
// reads back as those outputs (paths of any bytes, UTF-8 or not, exactly).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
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
constexpr int kMostOutputs = 8;

HARNESS void check(bool ok) {
    if (!ok) std::abort();
}

// The outputs as the reader gives them: path, size and SHA-256, in any
// order (the writer sorts by path alone; two of one path keep no order).
using Key = std::tuple<std::string, std::uint64_t, std::string>;
HARNESS std::vector<Key> keysOf(const std::vector<OutputEntry>& entries) {
    std::vector<Key> keys;
    for (const auto& e : entries) keys.emplace_back(e.path, e.size, e.sha256);
    std::sort(keys.begin(), keys.end());
    return keys;
}

HARNESS std::string written(const std::vector<OutputEntry>& outputs) {
    msxrip::Manifest m;
    // The image and version as short as they come: they are the same a
    // run, and each byte of them is one more to write and read again.
    m.version = "0";
    m.image = {"i", 0, "e", "d88"};
    m.outputs = outputs;
    return msxrip::manifestText(m);
}

// A SHA-256 field: any string to the reader and the writer, so the byte
// itself in hex, not 64 digits of it.
HARNESS std::string shaFrom(std::uint8_t b) {
    static const char digits[] = "0123456789abcdef";
    return {digits[b >> 4], digits[b & 15]};
}

}  // namespace

extern "C" HARNESS int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    std::vector<OutputEntry> outputs;
    if ((control & 1) == 0) {
        const auto listed = msxrip::listedOutputs(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        if (!listed) return 0;
        outputs = *listed;
    } else {
        std::size_t at = 1;
        auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
        for (int k = 0; at < size && k < kMostOutputs; ++k) {
            OutputEntry o;
            const std::size_t length = next() % 32u;
            for (std::size_t i = 0; i < length; ++i) o.path += static_cast<char>(next());
            const std::uint64_t value = next();
            o.size = value << (next() % 64u);
            o.sha256 = shaFrom(next());
            if (control & 2) o.program = o.path;
            if (control & 4) o.source = o.path + "/";
            outputs.push_back(o);
        }
    }
    const std::string text = written(outputs);
    const auto back = msxrip::listedOutputs(text);
    check(back && keysOf(*back) == keysOf(outputs));
    return 0;
}
