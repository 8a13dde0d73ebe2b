// decodeRuns on arbitrary streams into a counting sink that keeps a
// checksum instead of the bytes. Checks: the returned count equals the bytes
// handed over, and the output agrees with a plain byte-at-a-time reading of
// the stream's rules (counted and summed the same way).
#include <cstdint>
#include <cstdlib>

#include "decoder.hpp"

namespace {

class CountingSink final : public decoder::RunSink {
public:
    bool writeBytes(const std::uint8_t* bytes, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) add(bytes[i], 1);
        return true;
    }
    bool writeRepeated(std::uint8_t value, std::uint32_t count) override {
        add(value, count);
        return true;
    }
    std::uint64_t total = 0;
    std::uint64_t sum = 0;  // position-weighted, so order matters

private:
    void add(std::uint8_t value, std::uint64_t n) {
        // sum over positions p of (p + 1) * value, for p = total .. total + n - 1
        const std::uint64_t first = total + 1, last = total + n;
        sum += value * ((first + last) * n / 2);
        total += n;
    }
};

// The stream's rules, one step at a time; a token cut short by the end
// writes what it has.
void reference(const std::uint8_t* b, std::uint32_t length, std::uint64_t& count, std::uint64_t& sum) {
    auto put = [&](std::uint8_t v, std::uint64_t n) {
        const std::uint64_t first = count + 1, last = count + n;
        sum += v * ((first + last) * n / 2);
        count += n;
    };
    if (length == 0) return;
    std::uint8_t current = b[0];
    std::uint32_t pos = 1;
    while (pos < length) {
        const std::uint8_t next = b[pos++];
        if (next == current) {
            put(current, 2);
            if (pos >= length) return;
            const std::uint8_t n = b[pos++];
            // The 16-bit run counter steps from 2 until it equals n, one
            // further copy a step: (n - 2) steps modulo 65,536.
            put(current, static_cast<std::uint16_t>(n - 2));
            if (pos >= length) return;
            current = b[pos++];
        } else {
            put(current, 1);
            current = next;
        }
    }
    put(current, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFF) return 0;  // a section is at most 65,535 bytes
    const auto length = static_cast<std::uint32_t>(size);
    CountingSink sink;
    const std::uint32_t written = decoder::decodeRuns(data, length, sink);
    if (written != sink.total) std::abort();
    std::uint64_t count = 0, sum = 0;
    reference(data, length, count, sum);
    if (count != sink.total || sum != sink.sum) std::abort();
    return 0;
}
