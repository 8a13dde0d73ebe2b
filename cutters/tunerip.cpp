// tunerip's cutting operation: music chunks (tag "BGM"/"bgm") and tone
// chunks (tag "ONS"/"ons"), each a tagged 512-byte block and the untagged
// blocks after it, written without their 16-byte header.
//
// Chunk header, offsets from the chunk's start:
//   0  3  tag
//   3  1  (not read)
//   4  2  size field, little-endian: printed, never used to cut
//   6 10  (not read)
//  16     body: what goes to the output file
#include "tunerip.hpp"

#include <cstdio>

#include "chunkstarts.hpp"

namespace tunerip {

namespace {

constexpr std::uint32_t kHeader = 16;
constexpr std::uint32_t kSizeField = 4;

// The two kinds are numbered apart, each from 0.
class Rules : public cutters::ChunkRules {
public:
    explicit Rules(const char* prefix) : prefix_(prefix) {}

    bool startsChunk(common::ByteView data, std::uint32_t offset) const override { return isTagged(data, offset); }

    cutters::Output begin(common::ByteView first, std::uint32_t) override {
        // A size field byte past the end of a short final chunk reads as 0.
        sizeField_ = first.le16(kSizeField);
        std::string name = classify(first, 0) == Kind::music ? cutters::chunkName(prefix_, music_++, ".BGM")
                                                             : cutters::chunkName(prefix_, tone_++, ".TON");
        return {std::move(name), kHeader};
    }

    void report(const std::string& name, cutters::Chunk chunk) override {
        std::printf("%s ofs:0x%04x size:0x%04x\n", name.c_str(), static_cast<unsigned>(chunk.offset),
                    static_cast<unsigned>(sizeField_));
    }

private:
    const char* prefix_;
    std::uint32_t music_ = 0;
    std::uint32_t tone_ = 0;
    std::uint32_t sizeField_ = 0;
};

}  // namespace

cutters::Result cut(cutters::Source& source, cutters::Sink& sink, const char* prefix) {
    Rules rules(prefix);
    return cutters::cut(source, sink, rules);
}

int run(int argc, char** argv) {
    static const cutters::Program program = {
        "Quillhold (MSX) music data cut tool (Oct 16 2010)",
        "usage: tunerip <filename> <prefix>\n",
        cut,
    };
    return cutters::runCutter(program, argc, argv);
}

}  // namespace tunerip
