// The run-length decoder of the archive's packed section 14, and the small
// output type it writes through.
#pragma once

#include <cstdint>
#include <cstdio>

namespace decoder {

// Where decoded bytes go. The decoder hands over whole literal stretches and
// whole runs, never single formatted bytes, so a long run costs a few block
// writes. Each operation returns false when not every byte could be written;
// after the first false the decoder makes no further call.
class RunSink {
public:
    // count bytes from bytes, unchanged (zero and the line-feed value too).
    virtual bool writeBytes(const std::uint8_t* bytes, std::uint32_t count) = 0;
    // count copies of value.
    virtual bool writeRepeated(std::uint8_t value, std::uint32_t count) = 0;

protected:
    ~RunSink() = default;
};

// A sink around an open binary stream that it neither flushes nor closes.
// A run goes out as repeated writes of one fixed chunk, so memory stays
// bounded however long the run is.
class FileSink final : public RunSink {
public:
    explicit FileSink(std::FILE* stream) : stream_(stream) {}
    bool writeBytes(const std::uint8_t* bytes, std::uint32_t count) override;
    bool writeRepeated(std::uint8_t value, std::uint32_t count) override;
    // True once a write has come short (a full disk, a file-size limit).
    bool failed() const { return failed_; }

private:
    static constexpr std::uint32_t kChunk = 65536;
    std::FILE* stream_;
    bool failed_ = false;
    // chunk_ begins with chunkFilled_ copies of chunkValue_.
    std::uint8_t chunkValue_ = 0;
    std::uint32_t chunkFilled_ = 0;
    std::uint8_t chunk_[kChunk] = {};
};

// Expands the packed stream data[0 .. length) into out and returns the number
// of bytes written.
//
// The stream: the first byte is the pending current byte c. Then, while bytes
// remain, a byte x != c is a literal (c is written, x becomes pending); a byte
// equal to c begins a run token "c n y": the run has n copies of c in all
// (65,536 for n = 0, 65,537 for n = 1), and y becomes pending without being
// compared with c. At the end the pending byte is written.
//
// Streams the coder never makes: an empty stream writes nothing; an equal
// pair with no count byte after it writes both bytes and ends; a count byte
// with nothing after it writes its whole run and ends. Nothing at or past
// data[length] is read.
//
// At the first write that fails, decoding stops; the result then counts only
// the bytes of the writes that succeeded, and the caller learns of the failure
// from its sink. The count is 32 bits: a stream of at most 65,535 bytes (a
// whole archive section) expands to at most about 1.43 GB, well within it.
std::uint32_t decodeRuns(const std::uint8_t* data, std::uint32_t length, RunSink& out);

}  // namespace decoder
