// The rule that turns a disk's name bytes into a host's text
// (common/diskname.hpp), on arbitrary bytes. The input is two names: its
// first byte says how long the first is, the rest is the second, which is
// also read as text.
//
// Checks beyond the sanitizers:
// - the text of a name reads back to that name, exactly;
// - two different names never give one text;
// - a text holds no separator, no colon, no control and none of the
//   characters Windows refuses, so that, joined to a folder, it names a
//   file of that folder: never a path out of it, never a drive or a stream;
//   only a name of full stops alone gives "." or "..", and then as itself
//   (d88extract refuses those);
// - text read back gives a name only where that name's text is that very
//   text: no overlong or other second spelling comes back as a name;
// - a buffer too small is refused, never written past (each call gets a
//   buffer of exactly its capacity).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/diskname.hpp"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

std::string textOf(const std::string& name) {
    std::vector<char> out(name.size() * common::kTextBytesPerNameByte + 1);
    const std::size_t n = common::textOfName(name.data(), name.size(), out.data(), out.size());
    check(n != common::kNoName, "every name's text fits three bytes a byte");
    check(out[n] == '\0', "the text is zero-terminated");
    return std::string(out.data(), n);
}

constexpr char kRefused[] = "\"*/:<>?\\|";

bool onlyFullStops(const std::string& name) { return name.find_first_not_of('.') == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t split = 1 + std::min<std::size_t>(data[0], size - 1);
    const std::string a(reinterpret_cast<const char*>(data + 1), split - 1);
    const std::string b(reinterpret_cast<const char*>(data + split), size - split);

    const std::string ta = textOf(a), tb = textOf(b);
    check((a == b) == (ta == tb), "two names, two texts");

    std::vector<char> back(ta.size() + 1);
    check(common::nameOfText(ta.data(), ta.size(), back.data(), back.size()) == a.size() &&
              std::string(back.data(), a.size()) == a,
          "the text reads back to the name");

    for (const char c : ta) {
        const auto u = static_cast<unsigned char>(c);
        check(u >= 0x20 && u != 0x7F, "no control in a text");
        check(std::memchr(kRefused, c, sizeof kRefused - 1) == nullptr, "no character Windows refuses");
    }
    if (!a.empty() && !onlyFullStops(a)) {
        namespace fs = std::filesystem;
        const fs::path joined = (fs::path("folder") / ta).lexically_normal();
        check(joined.parent_path() == fs::path("folder") && joined.filename() == fs::path(ta),
              "the text names a file of its folder");
    } else {
        check(ta == a, "full stops stay full stops");
    }

    // The second name's bytes read as text: a name only for a text the rule
    // gives, in its one spelling.
    std::vector<char> name(b.size() + 1);
    const std::size_t n = common::nameOfText(b.data(), b.size(), name.data(), name.size());
    if (n != common::kNoName) check(textOf(std::string(name.data(), n)) == b, "text is read in one spelling only");

    // Buffers of every capacity up to the one needed: refused below it.
    // Each ends where one heap block ends, so a byte written past its
    // capacity is one past the block, which the address sanitizer reports,
    // as it would for a buffer of exactly that size; one block serves them
    // all, not one allocation a capacity.
    constexpr std::size_t kMost = 64;
    static const std::unique_ptr<char[]> block(new char[kMost]);
    for (std::size_t capacity = 0; capacity <= ta.size() + 1 && capacity < kMost; ++capacity) {
        char* const out = block.get() + (kMost - capacity);
        const std::size_t got = common::textOfName(a.data(), a.size(), out, capacity);
        check((got != common::kNoName) == (capacity == ta.size() + 1), "a text fits only with its zero");
    }
    return 0;
}
