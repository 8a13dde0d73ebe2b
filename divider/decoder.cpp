#include "decoder.hpp"

#include <cstring>

namespace decoder {

namespace {

// The length of a run from its count byte. The coder counts a run with a
// 16-bit counter that starts at 2 (the pair itself) and stops when it equals
// the count byte, so 0 and 1 stand for the counter wrapping: 65,536 and
// 65,537 bytes.
std::uint32_t runLength(std::uint8_t n) { return n >= 2 ? n : std::uint32_t{n} + 0x10000u; }

}  // namespace

bool FileSink::writeBytes(const std::uint8_t* bytes, std::uint32_t count) {
    if (count > 0 && std::fwrite(bytes, 1, count, stream_) != count) failed_ = true;
    return !failed_;
}

bool FileSink::writeRepeated(std::uint8_t value, std::uint32_t count) {
    // Runs of one value follow each other in long streams: the chunk is
    // filled again only for another value or a longer run.
    const std::uint32_t fill = count < kChunk ? count : kChunk;
    if (value != chunkValue_ || fill > chunkFilled_) {
        std::memset(chunk_, value, fill);
        chunkValue_ = value;
        chunkFilled_ = fill;
    }
    while (count > 0 && !failed_) {
        const std::uint32_t part = count < kChunk ? count : kChunk;
        if (std::fwrite(chunk_, 1, part, stream_) != part) failed_ = true;
        count -= part;
    }
    return !failed_;
}

std::uint32_t decodeRuns(const std::uint8_t* data, std::uint32_t length, RunSink& out) {
    if (length == 0) return 0;

    // The pending current byte is always data[pos - 1]. Literals written so
    // far but not yet handed over lie in data[literals .. pos - 1); they go
    // out as one block when a run or the end is reached.
    std::uint32_t written = 0;
    std::uint32_t literals = 0;
    std::uint32_t pos = 1;
    auto flushTo = [&](std::uint32_t end) {
        if (end == literals) return true;
        if (!out.writeBytes(data + literals, end - literals)) return false;
        written += end - literals;
        literals = end;
        return true;
    };

    while (pos < length) {
        const std::uint8_t current = data[pos - 1];
        const std::uint8_t next = data[pos];
        ++pos;
        if (next != current) continue;  // a literal: current joins the stretch

        // A run token. The pair with no count byte after it: both bytes out.
        if (pos == length) {
            flushTo(pos);
            return written;
        }
        if (!flushTo(pos - 2)) return written;
        const std::uint8_t count = data[pos++];
        const std::uint32_t run = runLength(count);
        if (!out.writeRepeated(current, run)) return written;
        written += run;
        // A count byte with nothing after it: the run was the last output.
        if (pos == length) return written;
        literals = pos++;  // y, taken afresh as the pending byte
    }
    flushTo(length);
    return written;
}

}  // namespace decoder
