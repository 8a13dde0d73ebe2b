// decodeRuns in process, into a sink that discards what it is handed,
// against memset of as many bytes: how fast the decoder itself turns a
// packed section into bytes, with no file in the way.
//
// Two packed sections of 65,535 bytes, the largest a 16-bit index allows:
//   runs      "00 00 01" tokens, each a run of 65,537 zero bytes (the
//             archive of the worst case, about 1.43 GB decoded)
//   literals  bytes that never repeat their neighbour: no run at all, the
//             most work per decoded byte
// The memset anchor fills the same number of bytes into a 64 KiB buffer
// (FileSink's chunk), piece after piece: memory never written twice
// cannot be faster than that.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSection = 65535;
constexpr std::uint32_t kChunk = 65536;

class DiscardingSink final : public decoder::RunSink {
public:
    bool writeBytes(const std::uint8_t* bytes, std::uint32_t count) override {
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(count);
        return true;
    }
    bool writeRepeated(std::uint8_t value, std::uint32_t count) override {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(count);
        return true;
    }
};

Bytes runsSection() {
    Bytes b;
    while (b.size() + 3 <= kSection) b.insert(b.end(), {0x00, 0x00, 0x01});
    return b;
}

Bytes literalsSection() {
    Bytes b(kSection);
    for (std::uint32_t i = 0; i < kSection; ++i) b[i] = static_cast<std::uint8_t>(i % 251);
    return b;
}

std::uint64_t decodedLength(const Bytes& packed) {
    DiscardingSink sink;
    return decoder::decodeRuns(packed.data(), static_cast<std::uint32_t>(packed.size()), sink);
}

void decode(benchmark::State& state, const Bytes& packed) {
    DiscardingSink sink;
    std::uint64_t total = 0;
    for (auto _ : state) {
        const std::uint32_t n = decoder::decodeRuns(packed.data(), static_cast<std::uint32_t>(packed.size()), sink);
        benchmark::DoNotOptimize(n);
        total += n;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void fill(benchmark::State& state, const Bytes& packed) {
    const std::uint64_t length = decodedLength(packed);
    std::vector<std::uint8_t> chunk(kChunk);
    for (auto _ : state) {
        for (std::uint64_t done = 0; done < length;) {
            const std::uint64_t part = length - done < kChunk ? length - done : kChunk;
            std::memset(chunk.data(), 0, static_cast<std::size_t>(part));
            benchmark::ClobberMemory();
            done += part;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(length * static_cast<std::uint64_t>(state.iterations())));
}

const Bytes& runs() {
    static const Bytes b = runsSection();
    return b;
}

const Bytes& literals() {
    static const Bytes b = literalsSection();
    return b;
}

void BM_decodeRuns_runs(benchmark::State& state) { decode(state, runs()); }
void BM_memset_runs(benchmark::State& state) { fill(state, runs()); }
void BM_decodeRuns_literals(benchmark::State& state) { decode(state, literals()); }
void BM_memset_literals(benchmark::State& state) { fill(state, literals()); }

BENCHMARK(BM_decodeRuns_runs);
BENCHMARK(BM_memset_runs);
BENCHMARK(BM_decodeRuns_literals);
BENCHMARK(BM_memset_literals);

}  // namespace

BENCHMARK_MAIN();
