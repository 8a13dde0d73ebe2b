#include "cutters.hpp"

#include <algorithm>
#include <new>

#include "common/shell.hpp"

#ifndef MSXRIP_CREDIT
#error "MSXRIP_CREDIT must name the toolkit and its version"
#endif

namespace cutters {

namespace {

// Inputs of 2 GiB or more lie outside the design: the length is a 32-bit
// stream position, and the chunk offsets printed are 32-bit too.
constexpr std::int64_t kLargestInput = 0x7FFFFFFF;

// Exit statuses of both cutters.
constexpr int kStatusOk = 0;
constexpr int kStatusUsage = -1;
constexpr int kStatusInput = -2;
constexpr int kStatusWrite = -3;  // also when the report did not reach stdout,
                                  // and when an output was refused as the input

// Every line the cutters print besides the banner, the usage line and each
// cutter's report line.
namespace say {

void cannotOpen(const char* input) { std::printf("error: can't open %s\n", input); }
void cannotRead(const char* input) { std::printf("error: can't read %s\n", input); }
void tooLarge(const char* input) { std::printf("error: %s is too large\n", input); }
void cannotWrite(const std::string& name) { std::printf("error: can't write %s\n", name.c_str()); }
void isInput(const std::string& name) { std::printf("error: can't write %s: it is the input file\n", name.c_str()); }

}  // namespace say

// One chunk's way through the sink: opened at its first block, its bytes
// handed on as they pass (less those it leaves out), closed and reported at
// its end.
class ChunkWriter {
public:
    ChunkWriter(Sink& sink, ChunkRules& rules) : sink_(sink), rules_(rules) {}

    void begin(common::ByteView first, std::uint32_t offset) {
        Output output = rules_.begin(first, offset);
        name_ = std::move(output.name);
        skip_ = output.skip;
        opened_ = sink_.open(name_);
        writing_ = opened_ == Sink::Opened::yes;
        fine_ = writing_;
    }

    void bytes(const std::uint8_t* from, std::size_t count) {
        const std::size_t left = std::min<std::size_t>(skip_, count);
        skip_ -= static_cast<std::uint32_t>(left);
        from += left;
        count -= left;
        // After a short write nothing more goes to that output: it keeps what
        // reached it, as one write of the whole chunk would have left it.
        if (!writing_ || count == 0) return;
        if (!sink_.write(from, count)) writing_ = fine_ = false;
    }

    void end(Chunk chunk) {
        if (opened_ == Sink::Opened::yes && !sink_.close()) fine_ = false;
        rules_.report(name_, chunk);
        if (opened_ == Sink::Opened::isInput) {
            say::isInput(name_);
        } else if (!fine_) {
            say::cannotWrite(name_);
        }
        if (!fine_) whole_ = false;
    }

    void abandon() {
        if (opened_ == Sink::Opened::yes) sink_.discard();
    }

    bool whole() const { return whole_; }

private:
    Sink& sink_;
    ChunkRules& rules_;
    std::string name_;
    std::uint32_t skip_ = 0;
    Sink::Opened opened_ = Sink::Opened::failed;
    bool writing_ = false;
    bool fine_ = false;
    bool whole_ = true;
};

}  // namespace

MemorySource::MemorySource(common::ByteView data, std::size_t piece) : data_(data), piece_(piece) {}

common::ByteView MemorySource::next() {
    const std::size_t count = std::min(piece_, data_.size() - at_);
    const common::ByteView piece(data_.data() + at_, count);
    at_ += count;
    return piece;
}

FileSource::FileSource(std::FILE* in, std::uint32_t length, std::size_t capacity, std::size_t whole)
    : in_(in),
      length_(length),
      capacity_(length <= whole ? std::max<std::size_t>(length, 1) : capacity),
      buffer_(new (std::nothrow) std::uint8_t[capacity_]) {
    if (!buffer_) ended_ = failed_ = true;
}

common::ByteView FileSource::next() {
    if (ended_) return {nullptr, 0};
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(capacity_, length_ - done_));
    if (count > 0 && std::fread(buffer_.get(), 1, count, in_) != count) {
        ended_ = failed_ = true;
        return {nullptr, 0};
    }
    done_ += count;
    if (done_ == length_) {
        ended_ = true;
        // The file must end where seeking put its end: a file of procfs has a
        // length of 0 and yet holds bytes, and none of them would be cut.
        if (std::fgetc(in_) != EOF) {
            failed_ = true;
            return {nullptr, 0};
        }
    }
    return {buffer_.get(), count};
}

FileSink::~FileSink() {
    if (out_) std::fclose(out_);
}

Sink::Opened FileSink::open(const std::string& name) {
    // Creating it would cut the input short under the read.
    common::FileId existing;
    if (input_ && common::fileIdOf(name.c_str(), existing) && existing == *input_) return Opened::isInput;
    out_ = std::fopen(name.c_str(), "wb");
    if (!out_) return Opened::failed;
    // Unbuffered: the bytes go to the file in writes of their own, whatever
    // their length, straight from the read buffer.
    std::setvbuf(out_, nullptr, _IONBF, 0);
    name_ = name;
    return Opened::yes;
}

bool FileSink::write(const std::uint8_t* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, out_) == count;
}

bool FileSink::close() {
    const bool whole = std::fclose(out_) == 0;
    out_ = nullptr;
    return whole;
}

void FileSink::discard() {
    close();
    std::remove(name_.c_str());
}

Result cut(Source& source, Sink& sink, ChunkRules& rules) {
    ChunkWriter writer(sink, rules);
    bool inChunk = false;
    bool cutting = true;  // false once the data turned out not to start with a chunk
    std::uint32_t offset = 0;  // of the piece at hand
    std::uint32_t chunkStart = 0;
    for (common::ByteView piece = source.next(); piece.size() > 0; piece = source.next()) {
        const auto size = static_cast<std::uint32_t>(piece.size());
        std::uint32_t pending = 0;  // where the piece's bytes not yet handed on begin
        for (std::uint32_t at = 0; cutting && at < size; at += kBlock) {
            if (!rules.startsChunk(piece, at)) {
                if (!inChunk) cutting = false;
                continue;
            }
            const std::uint32_t here = offset + at;
            if (inChunk) {
                writer.bytes(piece.data() + pending, at - pending);
                writer.end(Chunk{chunkStart, here - chunkStart});
            }
            writer.begin(common::ByteView(piece.data() + at, std::min(kBlock, size - at)), here);
            inChunk = true;
            chunkStart = here;
            pending = at;
        }
        if (inChunk) writer.bytes(piece.data() + pending, size - pending);
        offset += size;
    }
    if (source.failed()) {
        if (inChunk) writer.abandon();
        return Result::readFailed;
    }
    if (inChunk) writer.end(Chunk{chunkStart, offset - chunkStart});
    return writer.whole() ? Result::whole : Result::outputFailed;
}

std::string chunkName(const char* prefix, std::uint32_t number, const char* extension) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(number));
    std::string name(prefix);
    name += digits;
    name += extension;
    return name;
}

int cutInput(CutFn cutWith, const char* input, const char* prefix, std::size_t buffer, std::size_t whole) {
    if (common::refusedInput(input)) {
        say::cannotRead(input);
        return kStatusInput;
    }
    const common::File in = common::openRead(input);
    if (!in) {
        say::cannotOpen(input);
        return kStatusInput;
    }
    const std::int64_t size = common::streamLength(in.get());
    if (size < 0) {
        say::cannotRead(input);
        return kStatusInput;
    }
    if (size > kLargestInput) {
        say::tooLarge(input);
        return kStatusInput;
    }
    common::FileId inputId;
    const bool known = common::fileIdOf(input, inputId);
    FileSource source(in.get(), static_cast<std::uint32_t>(size), buffer, whole);
    FileSink sink(known ? &inputId : nullptr);
    switch (cutWith(source, sink, prefix)) {
    case Result::whole: return kStatusOk;
    case Result::outputFailed: return kStatusWrite;
    case Result::readFailed: break;
    }
    say::cannotRead(input);
    return kStatusInput;
}

int runCutter(const Program& program, int argc, char** argv) {
    return common::runShell(kStatusWrite, [&] {
        std::printf("%s %s\n", program.title, MSXRIP_CREDIT);
        if (argc < 3) {
            std::fputs(program.usage, stdout);
            return kStatusUsage;
        }
        return cutInput(program.cut, argv[1], argv[2]);
    });
}

}  // namespace cutters
