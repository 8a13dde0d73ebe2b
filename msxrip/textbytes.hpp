// What bytes are in the text msxrip reads and writes: the rule of
// well-formed UTF-8 (names.cpp's check of a name, and the manifest's
// reader and writer, which must agree on it byte for byte), and the bytes
// a manifest's strings hold as they are.
#pragma once

#include <cstddef>
#include <string>

namespace msxrip {

// What a byte from 0x80 begins in well-formed UTF-8: how many continuation
// bytes follow it, and the range the first of them must lie in (the rest
// lie in 80..BF), so that no form is overlong, none a surrogate, none past
// U+10FFFF. A byte that begins nothing is followed by none.
struct Utf8Lead {
    unsigned char more, lo, hi;
};
constexpr Utf8Lead utf8LeadRule(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) return {1, 0x80, 0xBF};
    if (c == 0xE0) return {2, 0xA0, 0xBF};
    if (c == 0xED) return {2, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF) return {2, 0x80, 0xBF};
    if (c == 0xF0) return {3, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {3, 0x80, 0xBF};
    if (c == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}
// The rule for every byte, looked up: a name or a manifest's text meets a
// lead at every character that is not ASCII.
struct Utf8Leads {
    Utf8Lead of[256] = {};
    constexpr Utf8Leads() {
        for (int c = 0; c < 256; ++c) of[c] = utf8LeadRule(static_cast<unsigned char>(c));
    }
};
constexpr Utf8Leads kUtf8Leads;
inline Utf8Lead utf8Lead(unsigned char c) { return kUtf8Leads.of[c]; }

// How many of the `n` bytes after a lead at `p` continue its sequence: all
// of `lead.more` where the sequence is whole.
inline std::size_t utf8Fitting(const unsigned char* p, std::size_t n, const Utf8Lead& lead) {
    std::size_t k = 0;
    for (; k < lead.more && k + 1 < n; ++k) {
        const unsigned char b = p[k + 1];
        const unsigned char lo = k == 0 ? lead.lo : 0x80, hi = k == 0 ? lead.hi : 0xBF;
        if (b < lo || b > hi) break;
    }
    return k;
}

// Bytes a manifest's string holds as they are, needing no escape: printable
// ASCII and DEL, but the quote and the backslash.
struct JsonPlain {
    bool is[256] = {};
    constexpr JsonPlain() {
        for (int c = 0x20; c < 0x80; ++c) is[c] = c != '"' && c != '\\';
    }
};
constexpr JsonPlain kJsonPlain;

}  // namespace msxrip

// Runs of plain bytes are most of a manifest. In the fuzzer's build every
// comparison is a callback, one a byte in such a run, that tells it
// nothing: only where a run ends matters, and the branches after it show
// that. So the functions that measure runs are left out of its count (and
// not inlined, so that the count stays off).
#if defined(__clang__)
#define MSXRIP_UNCOUNTED __attribute__((no_sanitize("coverage"), noinline))
#else
#define MSXRIP_UNCOUNTED
#endif

namespace msxrip {

// Appends `n` bytes at `p` to `out`. A piece of up to three bytes (a
// quote and a bracket, a two-byte escape, U+FFFD) goes in a byte at a
// time: the memcpy that append makes passes through the sanitizer's check
// of both its ranges, which costs more than the copy of so few bytes
// (measured: from four bytes on, one append is the quicker). Out of the
// fuzzer's count: the loop over the bytes decides nothing.
MSXRIP_UNCOUNTED inline void appendBytes(std::string& out, const char* p, std::size_t n) {
    if (n > 3) {
        out.append(p, n);
        return;
    }
    for (std::size_t k = 0; k < n; ++k) out.push_back(p[k]);
}

}  // namespace msxrip
