/*
 * Turns bytes fed in any split into a digest by running 64-byte blocks over an eight-word state.
 * update() passes whole blocks to blocks(), from the input or through the buffer, and blocks()
 * hands them to shaBlocks() or, one by one, to block(). Both leave the state in the same word
 * order, so they can be exchanged between calls. hex() pads through update() before it reads the
 * state.
 */
#include "sha256.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MSXRIP_SHA_NI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace msxrip {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie in 1 to 31, as a shift by 32 is undefined; the callers here pass constants from 2 to
// 25.
constexpr std::uint32_t rotr(std::uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// One round; the caller turns the eight working variables by one place
// from round to round instead of moving them.
inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t kw) {
    // The last bracketed term takes f's bit where e has a 1 and g's where it has a 0.
    const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + kw;
    d += t1;
    // The last term is the majority of a, b and c, bit by bit. Only d and h change: they serve as
    // the next round's e and a.
    h = t1 + (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));
}

bool portableOnly = false;

#ifdef MSXRIP_SHA_NI
bool hasShaInstructions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
    // __cpuid_count does not check the leaf it is given, so the highest one is asked for first.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

// Until this is initialized at start-up it reads false, and blocks() takes the portable way to the
// same digest.
const bool kShaInstructions = hasShaInstructions();

// The blocks with the SHA instructions. The state is held as ABEF and CDGH,
// the order sha256rnds2 takes; each step is four rounds, and the message
// schedule runs in four registers, msg1 and msg2 computing the words ahead.
__attribute__((target("sha,sse4.1,ssse3"))) void shaBlocks(std::uint32_t* state, const std::uint8_t* data,
                                                           std::size_t count) {
    const __m128i byteSwap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i cdgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // From the highest lane down, tmp becomes C D A B and cdgh E F G H; the align then joins A B
    // to E F, and the blend C D to G H.
    tmp = _mm_shuffle_epi32(tmp, 0xB1);
    cdgh = _mm_shuffle_epi32(cdgh, 0x1B);
    __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);
    for (; count > 0; --count, data += 64) {
        const __m128i abefSaved = abef, cdghSaved = cdgh;
        __m128i m[4];
        for (int i = 0; i < 4; ++i) {
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        }
        for (int i = 0; i < 16; ++i) {
            __m128i msg = _mm_add_epi32(m[i % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * i)));
            // Two rounds turn the old ABEF into the new CDGH, so the result goes into the other
            // variable, and the second pair of rounds swaps the roles back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
            if (i >= 3 && i <= 14) {
                // The words seven places before the ones being made: at i = 3, words 9 to 12 for
                // words 16 to 19. It needs m[(i + 3) % 4] as it was before msg1 below overwrites
                // it.
                const __m128i carry = _mm_alignr_epi8(m[i % 4], m[(i + 3) % 4], 4);
                m[(i + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(i + 1) % 4], carry), m[i % 4]);
            }
            // sha256rnds2 reads only the low two words, so the upper two are moved down for the
            // second pair.
            msg = _mm_shuffle_epi32(msg, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
            // Begins the words that msg2 finishes two steps later; the last, begun at i = 12,
            // serve step 15.
            if (i >= 1 && i <= 12) m[(i + 3) % 4] = _mm_sha256msg1_epu32(m[(i + 3) % 4], m[i % 4]);
        }
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }
    // Undoes the shuffle made on entry, so that the state is stored as a to h again.
    tmp = _mm_shuffle_epi32(abef, 0x1B);
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
    abef = _mm_blend_epi16(tmp, cdgh, 0xF0);
    cdgh = _mm_alignr_epi8(cdgh, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abef);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), cdgh);
}
#endif

}  // namespace

void Sha256::preferPortable(bool portable) { portableOnly = portable; }

void Sha256::blocks(const std::uint8_t* p, std::size_t count) {
#ifdef MSXRIP_SHA_NI
    if (kShaInstructions && !portableOnly) {
        shaBlocks(state_.data(), p, count);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) block(p + 64 * i);
}

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::block(const std::uint8_t* p) {
    std::uint32_t w[64];
    for (std::size_t i = 0; i < 16; ++i) {
        // Built by shifts, the big-endian words come out alike on hosts of either byte order.
        w[i] = std::uint32_t(p[4 * i]) << 24 | std::uint32_t(p[4 * i + 1]) << 16 | std::uint32_t(p[4 * i + 2]) << 8 |
               std::uint32_t(p[4 * i + 3]);
    }
    for (std::size_t i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    // After eight rounds the names are back in their first places, so the pass can repeat.
    for (std::size_t i = 0; i < 64; i += 8) {
        round(a, b, c, d, e, f, g, h, kRound[i] + w[i]);
        round(h, a, b, c, d, e, f, g, kRound[i + 1] + w[i + 1]);
        round(g, h, a, b, c, d, e, f, kRound[i + 2] + w[i + 2]);
        round(f, g, h, a, b, c, d, e, kRound[i + 3] + w[i + 3]);
        round(e, f, g, h, a, b, c, d, kRound[i + 4] + w[i + 4]);
        round(d, e, f, g, h, a, b, c, kRound[i + 5] + w[i + 5]);
        round(c, d, e, f, g, h, a, b, kRound[i + 6] + w[i + 6]);
        round(b, c, d, e, f, g, h, a, kRound[i + 7] + w[i + 7]);
    }
    state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d;
    state_[4] += e, state_[5] += f, state_[6] += g, state_[7] += h;
}

void Sha256::update(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    length_ += size;
    // Whole blocks straight from the input when nothing waits in the buffer.
    if (filled_ == 0 && size >= buffer_.size()) {
        const std::size_t whole = size / buffer_.size();
        blocks(p, whole);
        p += whole * buffer_.size();
        size -= whole * buffer_.size();
    }
    while (size > 0) {
        // With 50 bytes waiting and 100 coming, this takes 14, then 64, and leaves 22. filled_ is
        // below 64 whenever update() returns, which hex() relies on.
        const std::size_t take = std::min(size, buffer_.size() - filled_);
        std::memcpy(buffer_.data() + filled_, p, take);
        filled_ += take;
        p += take;
        size -= take;
        if (filled_ == buffer_.size()) {
            blocks(buffer_.data(), 1);
            filled_ = 0;
        }
    }
}

std::string Sha256::hex() {
    // The padding in one piece: 0x80, zeros up to 8 bytes short of a
    // block's end (into the next block where fewer than 9 are left), and
    // the length in bits, big-endian.
    const std::uint64_t bits = length_ * 8;
    std::uint8_t tail[2 * 64] = {0x80};
    // The padding ends exactly on a block's end: 3 bytes waiting give 52 zeros (3 + 1 + 52 + 8 =
    // 64), 60 give 59 (128 in all).
    const std::size_t zeros = (filled_ < 56 ? 55 : 119) - filled_;
    for (std::size_t i = 0; i < 8; ++i) tail[1 + zeros + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    // This adds the padding to length_ too, so the bit count had to be taken before it.
    update(tail, 1 + zeros + 8);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint32_t word : state_) {
        for (int shift = 28; shift >= 0; shift -= 4) out += digits[(word >> shift) & 0xF];
    }
    return out;
}

// An empty string still hashes one block, the padding alone.
std::string sha256Hex(const std::string& bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.hex();
}

}  // namespace msxrip
