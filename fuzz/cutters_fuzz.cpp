// Both cutting operations on arbitrary data and prefixes, their outputs kept
// in memory: the same walk, naming and reporting as the programs run; only
// the sink differs, noting where each output lies in the data instead of
// writing files, so a run touches no disk. Input: one byte whose low 4 bits
// give the prefix length and whose high 4 bits, n, pick the piece size
// (n + 1 blocks) and the output refused in the second run (the n-th), then
// the prefix, then the data.
//
// Checks beyond the sanitizers: the cut in pieces of n + 1 blocks gives the
// very outputs, in the same order, of the cut in one piece (less the
// refused one, which fails the cut); every output is one run of the data's
// bytes; markrip's outputs laid end to end give back the data whenever it
// begins with a marker (and there are none otherwise), named prefix + 00,
// 01, ... + .BGM; tunerip writes no more bytes than it was given, each
// output named prefix + two or more hex digits + .BGM or .TON.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "markrip.hpp"
#include "tunerip.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An output as it lies in the data: a cut in memory hands the sink the
// data's own bytes, so each output is one run of them, told by where it
// starts and how long it is; comparing those compares every byte.
struct Output {
    std::string name;
    std::size_t start;
    std::size_t length;
    bool operator==(const Output& o) const { return name == o.name && start == o.start && length == o.length; }
    bool operator!=(const Output& o) const { return !(*this == o); }
};
using Outputs = std::vector<Output>;

// The outputs in the order they were opened; the one named `refused`
// (when set) is turned down as the input file would be. Every write must
// carry on from the output's last byte, inside the data.
class MemorySink : public cutters::Sink {
public:
    MemorySink(const Bytes& data, const std::string* refused) : data_(data), refused_(refused) {}
    Opened open(const std::string& name) override {
        if (open_) std::abort();  // one output at a time
        if (refused_ && name == *refused_) return Opened::isInput;
        outputs.push_back({name, 0, 0});
        open_ = true;
        return Opened::yes;
    }
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (!open_ || count == 0 || bytes < data_.data() || count > data_.size()) std::abort();
        const auto at = static_cast<std::size_t>(bytes - data_.data());
        if (at > data_.size() - count) std::abort();
        Output& to = outputs.back();
        if (to.length == 0) {
            to.start = at;
        } else if (at != to.start + to.length) {
            std::abort();
        }
        to.length += count;
        return true;
    }
    bool close() override {
        if (!open_) std::abort();
        open_ = false;
        return true;
    }
    void discard() override { std::abort(); }  // memory never fails to read

    Outputs outputs;

private:
    const Bytes& data_;
    const std::string* refused_;
    bool open_ = false;
};

Outputs cutWith(cutters::CutFn cut, const Bytes& data, std::size_t piece, const std::string& prefix,
                cutters::Result expected, const std::string* refused = nullptr) {
    cutters::MemorySource source(common::ByteView(data.data(), data.size()), piece);
    MemorySink sink(data, refused);
    if (cut(source, sink, prefix.c_str()) != expected) std::abort();
    return std::move(sink.outputs);
}

bool isHexName(const std::string& name, const std::string& prefix) {
    if (name.size() < prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string ext = name.substr(name.size() - 4);
    if (ext != ".BGM" && ext != ".TON") return false;
    for (std::size_t i = prefix.size(); i < name.size() - 4; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Runs one cutter in one piece, then in pieces of `piece` bytes with the
// `refusedIndex`-th output refused (when there is one): the second run
// gives the first one's outputs less the refused one.
Outputs cutTwoWays(cutters::CutFn cut, const Bytes& data, std::size_t piece, const std::string& prefix,
                   std::size_t refusedIndex) {
    const std::size_t whole = data.size() / cutters::kBlock * cutters::kBlock + cutters::kBlock;
    const Outputs once = cutWith(cut, data, whole, prefix, cutters::Result::whole);
    if (refusedIndex < once.size()) {
        const Outputs rest = cutWith(cut, data, piece, prefix, cutters::Result::outputFailed, &once[refusedIndex].name);
        if (rest.size() + 1 != once.size()) std::abort();
        for (std::size_t i = 0, j = 0; i < once.size(); ++i) {
            if (i != refusedIndex && once[i] != rest[j++]) std::abort();
        }
    } else if (cutWith(cut, data, piece, prefix, cutters::Result::whole) != once) {
        std::abort();
    }
    return once;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    fuzzkit::quietStdout();  // no file is written
    if (size == 0) return 0;
    const std::size_t prefixLength = bytes[0] & 0x0F;
    const std::size_t knob = bytes[0] >> 4;
    if (size < 1 + prefixLength) return 0;
    const std::string prefix = fuzzkit::plainComponent(bytes + 1, prefixLength, 15);
    // A copy of exactly the data's size, so any read past it is seen.
    const Bytes data(bytes + 1 + prefixLength, bytes + size);
    const std::size_t piece = (knob + 1) * cutters::kBlock;

    const Outputs marked = cutTwoWays(markrip::cut, data, piece, prefix, knob);
    const bool startsMarked = data.size() >= 2 && (data[0] == 0x0C || data[0] == 0xFE) && data[1] == 0;
    if (startsMarked) {
        // Laid end to end, from the data's first byte to its last.
        std::size_t next = 0;
        for (std::size_t n = 0; n < marked.size(); ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "%02X.BGM", static_cast<unsigned>(n));
            if (marked[n].name != prefix + name || marked[n].start != next) std::abort();
            next += marked[n].length;
        }
        if (next != data.size()) std::abort();
    } else if (!marked.empty()) {
        std::abort();
    }

    const Outputs tuned = cutTwoWays(tunerip::cut, data, piece, prefix, knob);
    std::size_t written = 0;
    for (const auto& output : tuned) {
        if (!isHexName(output.name, prefix)) std::abort();
        written += output.length;
    }
    if (written > data.size()) std::abort();
    return 0;
}
