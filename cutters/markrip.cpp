// markrip's cutting operation: chunks that begin with the marker 0C 00 or
// FE 00 at a 512-byte block start, each a marked block and the unmarked
// blocks after it, written whole, marker included.
#include "markrip.hpp"

#include <cstdio>

#include "chunkstarts.hpp"

namespace markrip {

namespace {

class Rules : public cutters::ChunkRules {
public:
    explicit Rules(const char* prefix) : prefix_(prefix) {}

    bool startsChunk(common::ByteView data, std::uint32_t offset) const override { return isMarked(data, offset); }

    cutters::Output begin(common::ByteView, std::uint32_t) override {
        number_ = next_++;
        return {cutters::chunkName(prefix_, number_, ".BGM"), 0};
    }

    // The size shown is what is written.
    void report(const std::string& name, cutters::Chunk chunk) override {
        std::printf("%s ofs:0x%04x size:0x%04x no:%02x\n", name.c_str(), static_cast<unsigned>(chunk.offset),
                    static_cast<unsigned>(chunk.length), static_cast<unsigned>(number_));
    }

private:
    const char* prefix_;
    std::uint32_t next_ = 0;
    std::uint32_t number_ = 0;
};

}  // namespace

cutters::Result cut(cutters::Source& source, cutters::Sink& sink, const char* prefix) {
    Rules rules(prefix);
    return cutters::cut(source, sink, rules);
}

int run(int argc, char** argv) {
    static const cutters::Program program = {
        "Varnholt (MSX) data cut tool (Jun 11 2010)",
        "usage: markrip <filename> <prefix>\n",
        cut,
    };
    return cutters::runCutter(program, argc, argv);
}

}  // namespace markrip
