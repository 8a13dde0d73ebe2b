// msxrip's option parser on any command line of up to 1 KB: the input split
// into words at its zero bytes ("a\0b" is two words, a trailing zero ends
// with an empty one, no bytes is no words).
//
// Checks beyond the sanitizers, each against a command line built here:
// - a line that parses gives the same Options when spelled again in a
//   canonical form (one or the other, by the input's last bit): long
//   options with "=" and every image after "--", or short ones with -o's
//   value a word of its own and "--" only before the first image that
//   looks like an option;
// - "--" makes every later word an image: for the words before the first
//   "--" that parse on their own, adding "--" and any words gives the same
//   Options with those words as further images (or refuses an empty one);
// - the last -o wins: one put first never changes a parse that names its
//   own (shown where the line ends its options), and one put last
//   (options not ended) replaces both.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options.hpp"

// The harness's own branches say nothing of the code under test: left out
// of the coverage the fuzzer goes by, they cost it no time a run.
#define HARNESS __attribute__((no_sanitize("coverage")))

namespace {

using msxrip::Options;
using msxrip::OptionFault;
using msxrip::parseOptions;
using Words = std::vector<std::string>;

constexpr std::size_t kMaxLine = 1024;

HARNESS void check(bool ok) {
    if (!ok) std::abort();
}

HARNESS bool same(const Options& a, const Options& b) {
    return a.help == b.help && a.version == b.version && a.force == b.force && a.out == b.out &&
           a.images == b.images;
}

HARNESS Words longSpelling(const Options& o) {
    Words w;
    if (o.help) w.push_back("--help");
    if (o.version) w.push_back("--version");
    if (o.force) w.push_back("--force");
    if (o.out) w.push_back("--output=" + *o.out);
    w.push_back("--");
    w.insert(w.end(), o.images.begin(), o.images.end());
    return w;
}

HARNESS Words shortSpelling(const Options& o) {
    Words w;
    if (o.help) w.push_back("-h");
    if (o.force) w.push_back("--force");
    if (o.out) {
        w.push_back("-o");
        w.push_back(*o.out);
    }
    bool ended = false;
    for (const auto& image : o.images) {
        // A lone "-" is an image; any other word from "-" on would be read
        // as options.
        if (!ended && image.size() > 1 && image[0] == '-') {
            w.push_back("--");
            ended = true;
        }
        w.push_back(image);
    }
    if (o.version) w.insert(w.begin(), "--version");
    return w;
}

HARNESS Words plus(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

extern "C" HARNESS int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every rule shows within a few words; a longer line only slows the run.
    if (size > kMaxLine) return 0;
    Words args;
    const char* text = reinterpret_cast<const char*>(data);
    for (std::size_t at = 0; size > 0;) {
        const void* zero = std::memchr(text + at, 0, size - at);
        const std::size_t end = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : size;
        args.emplace_back(text + at, end - at);
        if (!zero) break;
        at = end + 1;
    }
    const auto parsed = parseOptions(args);
    bool hasEnd = false;
    std::size_t firstEnd = args.size();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--" && !hasEnd) hasEnd = true, firstEnd = i;
    }

    if (!parsed.error) {
        const Options& o = parsed.options;
        check(!o.out || !o.out->empty());
        for (const auto& image : o.images) check(!image.empty());
        // One spelling a line, picked by its last byte, so that each run
        // parses once fewer and the corpus tries both.
        const auto re = parseOptions((size > 0 && (data[size - 1] & 1)) ? shortSpelling(o) : longSpelling(o));
        check(!re.error && same(re.options, o));
        // An -o put first loses to the line's own, or is the only one; one
        // put last, while options are still being read, wins over both.
        Words around = plus({"-o", "first"}, args);
        Options expected = o;
        if (hasEnd) {
            if (!expected.out) expected.out = "first";
        } else {
            around.insert(around.end(), {"--output", "last"});
            expected.out = "last";
        }
        const auto reparsed = parseOptions(around);
        check(!reparsed.error && same(reparsed.options, expected));
    }

    if (hasEnd) {
        const Words before(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(firstEnd));
        const Words after(args.begin() + static_cast<std::ptrdiff_t>(firstEnd) + 1, args.end());
        const auto head = parseOptions(before);
        if (!head.error) {
            bool anyEmpty = false;
            for (const auto& w : after) anyEmpty = anyEmpty || w.empty();
            if (anyEmpty) {
                check(parsed.error && parsed.error->fault == OptionFault::emptyImage);
            } else {
                check(!parsed.error);
                Options expected = head.options;
                expected.images.insert(expected.images.end(), after.begin(), after.end());
                check(same(parsed.options, expected));
            }
        }
    }
    return 0;
}
