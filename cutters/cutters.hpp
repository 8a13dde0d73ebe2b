// The front end shared by tunerip and markrip: banner, argument test, reading
// the input, and the walk from block to block that both make. Each cutter
// keeps only what is its own: the test for a block that starts a chunk, what
// it leaves out of a chunk, its names, report line and numbering.
//
// The input is read in a bounded buffer and each chunk is written as its
// blocks pass, so a cut of any size takes the same small memory. The data
// reaches the walk in pieces of whole blocks (only the last piece may end
// inside a block), so a block, and a tag or marker at its first bytes, never
// lies across two pieces. The outputs go to a sink: files for the programs,
// memory where a caller wants to look at them without a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/bytes.hpp"
#include "common/fileid.hpp"

namespace cutters {

// Chunks begin only at 512-byte block boundaries.
constexpr std::uint32_t kBlock = 512;

// `length` bytes of the data from `offset` on.
struct Chunk {
    std::uint32_t offset;
    std::uint32_t length;
};

// Where a cut's data comes from, in pieces: each a whole number of blocks
// except the last, which may end anywhere. The data is under 2 GiB.
class Source {
public:
    virtual ~Source() = default;
    // The next piece; empty at the end of the data, and when the data could
    // not be read (then failed() is true and no further piece comes).
    virtual common::ByteView next() = 0;
    virtual bool failed() const = 0;
};

// Data already in memory, handed out `piece` bytes at a time (a positive
// multiple of kBlock).
class MemorySource : public Source {
public:
    MemorySource(common::ByteView data, std::size_t piece);
    common::ByteView next() override;
    bool failed() const override { return false; }

private:
    common::ByteView data_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// An open file of a known length, read from its start through a buffer of
// `capacity` bytes (a positive multiple of kBlock), or, for a file of at
// most `whole` bytes, in one piece. Reading fails when the file holds fewer
// bytes than its length or more (a file of /proc says 0 and yet holds
// bytes), when a read fails, or when the buffer cannot be had. Where the
// file ends inside the first piece, all of that is known before the piece
// is handed out.
class FileSource : public Source {
public:
    FileSource(std::FILE* in, std::uint32_t length, std::size_t capacity, std::size_t whole = 0);
    common::ByteView next() override;
    bool failed() const override { return failed_; }

private:
    std::FILE* in_;
    std::uint32_t length_;
    std::uint32_t done_ = 0;
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    bool ended_ = false;
    bool failed_ = false;
};

// The pieces the programs read their input in: small enough to stay in the
// processor's cache from the read that brings them to the writes that take
// them (through pieces of 1 MiB, a cut of one 1 GiB chunk took 1.8 times as
// long). A file of up to kReadWhole bytes is read in one piece, so that
// where it cannot be read whole, or holds more than its length, that shows
// before anything is cut.
constexpr std::size_t kReadPiece = 64 << 10;
constexpr std::size_t kReadWhole = 1 << 20;

// Where a cut's outputs go, one at a time: opened, written in order, closed
// (or discarded).
class Sink {
public:
    enum class Opened {
        yes,
        failed,   // it could not be created
        isInput,  // the name is the input file itself: refused, nothing made
    };
    virtual ~Sink() = default;
    virtual Opened open(const std::string& name) = 0;
    // Appends to the open output; false when not all of the bytes reached it.
    virtual bool write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Ends the open output; false when its end failed.
    virtual bool close() = 0;
    // Ends the open output and takes it away: what a failed read broke off.
    virtual void discard() = 0;
};

// Outputs as files, created or replaced, each byte written as it comes
// (unbuffered: the bytes go straight from the read buffer to the file). A
// name that is the input file (`input`, when known: the same path, a hard
// link or a symlink) is refused before anything is created.
class FileSink : public Sink {
public:
    explicit FileSink(const common::FileId* input) : input_(input) {}
    ~FileSink() override;
    Opened open(const std::string& name) override;
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    bool close() override;
    void discard() override;

private:
    const common::FileId* input_;
    std::FILE* out_ = nullptr;
    std::string name_;
};

// What the output of a chunk is called, and how many of the chunk's leading
// bytes it leaves out.
struct Output {
    std::string name;
    std::uint32_t skip;
};

// What one cutter makes of its chunks; one object for one cut.
class ChunkRules {
public:
    virtual ~ChunkRules() = default;
    // Whether the block at `offset` starts a chunk. The data may end anywhere
    // after `offset`: reads past it give 0.
    virtual bool startsChunk(common::ByteView data, std::uint32_t offset) const = 0;
    // The output of the chunk that starts at `offset` of the data; `first` is
    // its first block (shorter where the data ends inside it).
    virtual Output begin(common::ByteView first, std::uint32_t offset) = 0;
    // Prints the report line of the chunk begun last, once it is cut.
    virtual void report(const std::string& name, Chunk chunk) = 0;
};

enum class Result {
    whole,         // every output was written whole
    outputFailed,  // some output was not (its error line printed)
    readFailed,    // the data could not be read to its end (nothing printed)
};

// The walk: a chunk is a starting block and every block after it up to the
// next starting block or the end; a partial last block stays as its short
// end. Data that does not start with a chunk has none at all, and is still
// read to its end. Each chunk is opened at its first block, written as its
// blocks pass and reported once it ends, its error line after its report
// line. When a read fails, the chunk it broke off is discarded unreported
// and the cut ends.
Result cut(Source& source, Sink& sink, ChunkRules& rules);

// An output name: the prefix as typed, the number in upper-case hexadecimal
// of at least two digits, the extension. Any prefix length works.
std::string chunkName(const char* prefix, std::uint32_t number, const char* extension);

// A cutter's cut: its rules over the source into the sink, names made with
// the prefix.
using CutFn = Result (*)(Source& source, Sink& sink, const char* prefix);

struct Program {
    const char* title;  // banner text before the credit
    const char* usage;  // the usage line, newline included
    CutFn cut;
};

// Runs the whole program and returns its exit status.
int runCutter(const Program& program, int argc, char** argv);

// The cut of one input file as the program makes it after its banner and
// argument test, the input read in pieces of `buffer` bytes (a positive
// multiple of kBlock), or in one piece where it holds at most `whole`:
// prints the report and error lines and returns the exit status.
int cutInput(CutFn cut, const char* input, const char* prefix, std::size_t buffer = kReadPiece,
             std::size_t whole = kReadWhole);

}  // namespace cutters
