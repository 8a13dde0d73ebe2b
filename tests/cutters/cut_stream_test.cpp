// The cutters read their input through a bounded buffer and write each chunk
// as its blocks pass. These cases pin that this changes nothing: on many
// generated inputs (chunk starts on either side of buffer boundaries, near
// misses, partial final blocks of every awkward length, data that does not
// start with a chunk) and with buffers of one, two, three and more blocks,
// every report line, error line, output name, output byte and result equals
// what a plain cut of the whole data held in memory gives, written here on
// its own, straight from the rules of the two cutters.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cutter_cases.hpp"
#include "markrip.hpp"
#include "tunerip.hpp"

namespace {

using namespace cutcase;
namespace fs = std::filesystem;

enum class Cutter { tune, mark };

// Outputs by name, and which names a cut may not write: refused at the
// open, or taking only so many bytes.
struct Faults {
    std::set<std::string> unopenable;
    std::set<std::string> refusedAsInput;
    std::map<std::string, std::size_t> capped;
};

// What a cut printed and left.
struct Made {
    std::string out;
    Files files;
    cutters::Result result = cutters::Result::whole;
};

// ---- The plain reference: the whole data in one buffer, chunk by chunk.

bool tagAt(const Bytes& d, std::size_t at, const char* tag) {
    return at + 3 <= d.size() && d[at] == tag[0] && d[at + 1] == tag[1] && d[at + 2] == tag[2];
}

bool isMusic(const Bytes& d, std::size_t at) { return tagAt(d, at, "BGM") || tagAt(d, at, "bgm"); }
bool isTone(const Bytes& d, std::size_t at) { return tagAt(d, at, "ONS") || tagAt(d, at, "ons"); }

bool startsAt(Cutter cutter, const Bytes& d, std::size_t at) {
    if (cutter == Cutter::tune) return isMusic(d, at) || isTone(d, at);
    return at + 2 <= d.size() && (d[at] == 0x0C || d[at] == 0xFE) && d[at + 1] == 0x00;
}

std::string hex(unsigned value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", width, value);
    return text;
}

std::string upperHex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// The chunks of the data: each from a starting block to the next one or the
// end, none unless the first block starts one.
std::vector<std::pair<std::size_t, std::size_t>> chunksOf(Cutter cutter, const Bytes& d) {
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    if (d.empty() || !startsAt(cutter, d, 0)) return chunks;
    std::size_t start = 0;
    for (std::size_t at = 512; at < d.size(); at += 512) {
        if (startsAt(cutter, d, at)) {
            chunks.push_back({start, at - start});
            start = at;
        }
    }
    chunks.push_back({start, d.size() - start});
    return chunks;
}

// `dropLast`: the cut of a read that broke off, whose last chunk is never
// reported.
Made referenceCut(Cutter cutter, const Bytes& d, const std::string& prefix, const Faults& faults,
                  bool dropLast = false) {
    Made made;
    auto chunks = chunksOf(cutter, d);
    if (dropLast && !chunks.empty()) chunks.pop_back();
    unsigned music = 0, tone = 0, number = 0;
    for (const auto& [start, length] : chunks) {
        std::string name;
        Bytes body;
        if (cutter == Cutter::tune) {
            name = prefix + (isMusic(d, start) ? upperHex(music++) + ".BGM" : upperHex(tone++) + ".TON");
            const unsigned low = start + 4 < d.size() ? d[start + 4] : 0;
            const unsigned high = start + 5 < d.size() ? d[start + 5] : 0;
            made.out += name + " ofs:0x" + hex(static_cast<unsigned>(start), 4) + " size:0x" + hex(low | high << 8, 4) + "\n";
            if (length > 16) body.assign(d.begin() + static_cast<long>(start + 16), d.begin() + static_cast<long>(start + length));
        } else {
            name = prefix + upperHex(number) + ".BGM";
            made.out += name + " ofs:0x" + hex(static_cast<unsigned>(start), 4) + " size:0x" +
                        hex(static_cast<unsigned>(length), 4) + " no:" + hex(number, 2) + "\n";
            ++number;
            body.assign(d.begin() + static_cast<long>(start), d.begin() + static_cast<long>(start + length));
        }
        if (faults.refusedAsInput.count(name)) {
            made.out += "error: can't write " + name + ": it is the input file\n";
            made.result = cutters::Result::outputFailed;
        } else if (faults.unopenable.count(name)) {
            made.out += "error: can't write " + name + "\n";
            made.result = cutters::Result::outputFailed;
        } else {
            const auto cap = faults.capped.find(name);
            if (cap != faults.capped.end() && body.size() > cap->second) {
                body.resize(cap->second);
                made.out += "error: can't write " + name + "\n";
                made.result = cutters::Result::outputFailed;
            }
            made.files[name] = body;
        }
    }
    return made;
}

// ---- The streaming cut, into memory or files.

// The faults must outlive the sink.
class MemorySink : public cutters::Sink {
public:
    explicit MemorySink(const Faults& faults) : faults_(faults) {}
    Opened open(const std::string& name) override {
        if (faults_.refusedAsInput.count(name)) return Opened::isInput;
        if (faults_.unopenable.count(name)) return Opened::failed;
        name_ = name;
        files[name].clear();
        return Opened::yes;
    }
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        Bytes& file = files[name_];
        const auto cap = faults_.capped.find(name_);
        const std::size_t room = cap == faults_.capped.end() ? count : std::min(count, cap->second - file.size());
        file.insert(file.end(), bytes, bytes + room);
        return room == count;
    }
    bool close() override { return true; }
    void discard() override { files.erase(name_); }

    Files files;

private:
    const Faults& faults_;
    std::string name_;
};

cutters::CutFn cutOf(Cutter cutter) { return cutter == Cutter::tune ? tunerip::cut : markrip::cut; }

Made memoryCut(Cutter cutter, const Bytes& d, const std::string& prefix, std::size_t piece, const Faults& faults) {
    cutters::MemorySource source(common::ByteView(d.data(), d.size()), piece);
    MemorySink sink(faults);
    testing::internal::CaptureStdout();
    const cutters::Result result = cutOf(cutter)(source, sink, prefix.c_str());
    Made made;
    made.out = testing::internal::GetCapturedStdout();
    made.files = sink.files;
    made.result = result;
    return made;
}

// The program's own cut of a file (the front end after its argument test),
// in a scratch folder, through a buffer of `buffer` bytes.
struct FileRun {
    std::string out;
    int status;
    Files files;  // the outputs, the input left out
};

FileRun fileCut(Cutter cutter, const Bytes& d, std::size_t buffer) {
    testkit::ScratchDir dir;
    dir.write("in", d);
    const auto here = fs::current_path();
    fs::current_path(dir.path());
    testing::internal::CaptureStdout();
    // In pieces of `buffer` however short the file, not in one.
    const int status = cutters::cutInput(cutOf(cutter), "in", "p", buffer, 0);
    FileRun run{testing::internal::GetCapturedStdout(), status, {}};
    fs::current_path(here);
    run.files = dir.files();
    EXPECT_EQ(testkit::describe(run.files.at("in")), testkit::describe(d)) << "the input changed";
    run.files.erase("in");
    return run;
}

void expectSame(const Made& want, const Made& got) {
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(static_cast<int>(got.result), static_cast<int>(want.result));
    ASSERT_EQ(got.files.size(), want.files.size());
    for (const auto& [name, bytes] : want.files) {
        const auto it = got.files.find(name);
        ASSERT_NE(it, got.files.end()) << name;
        EXPECT_EQ(testkit::describe(it->second), testkit::describe(bytes)) << name;
    }
}

// ---- The inputs.

// The first bytes a generated block may have: both cutters' starts, near
// misses of each, and plain bytes.
const std::vector<std::string> kStarts = {
    "BGM", "bgm", "ONS", "ons", std::string("\x0c\x00", 2), std::string("\xfe\x00", 2),
    "Bgm", "oNS", "xBGM", "BG", std::string("\x0c\x01", 2), std::string("\x0d\x00", 2), std::string("\x00\x0c", 2),
    "", "--",
};

// Tail lengths after the whole blocks: none, too short for a marker or a
// tag, a tag and no more, up to and past the 16-byte header, a block less one.
const std::vector<std::size_t> kTails = {0, 1, 2, 3, 5, 15, 16, 17, 100, 511};

Bytes startBlock(const std::string& start, std::size_t length, unsigned serial) {
    Bytes b = testkit::pattern(length, serial);
    for (std::size_t i = 0; i < start.size() && i < length; ++i) b[i] = static_cast<std::uint8_t>(start[i]);
    // A size field of every shape for tunerip's report line.
    if (length > 5) b[4] = static_cast<std::uint8_t>(serial * 37), b[5] = static_cast<std::uint8_t>(serial >> 3);
    return b;
}

// `blocks` whole blocks whose first bytes are drawn from kStarts (the first
// block mostly a real start), then a tail.
Bytes generated(std::mt19937& random, std::size_t blockCount, std::size_t tail) {
    Bytes d;
    for (std::size_t i = 0; i <= blockCount; ++i) {
        const std::size_t length = i < blockCount ? 512 : tail;
        if (length == 0) break;
        std::size_t pick = random() % kStarts.size();
        if (i == 0 && random() % 8 != 0) pick = random() % 6;  // a real start mostly
        const Bytes b = startBlock(kStarts[pick], length, static_cast<unsigned>(random()));
        d.insert(d.end(), b.begin(), b.end());
    }
    return d;
}

// Pieces and buffers of one, two and three blocks put a buffer boundary at
// every block start of a short input; larger ones hold it whole.
const std::vector<std::size_t> kPieces = {512, 1024, 1536, 2048, 4096, cutters::kReadPiece, cutters::kReadWhole};

TEST(CutStream, SameAsThePlainCutOnGeneratedInputs) {
    std::mt19937 random(20261224);
    int compared = 0;
    for (int n = 0; n < 1500; ++n) {
        const Bytes d = generated(random, random() % 10, kTails[random() % kTails.size()]);
        // Now and then an output that cannot be made, that is the input, or
        // that takes fewer bytes than its chunk gives.
        Faults faults;
        const std::vector<std::string> names = {"p00.BGM", "p01.BGM", "p00.TON", "p02.BGM"};
        switch (random() % 6) {
        case 0: faults.unopenable.insert(names[random() % names.size()]); break;
        case 1: faults.refusedAsInput.insert(names[random() % names.size()]); break;
        case 2: faults.capped[names[random() % names.size()]] = random() % 1100; break;
        default: break;
        }
        for (const Cutter cutter : {Cutter::tune, Cutter::mark}) {
            const Made want = referenceCut(cutter, d, "p", faults);
            for (const std::size_t piece : kPieces) {
                SCOPED_TRACE("input " + std::to_string(n) + ", " + std::to_string(d.size()) + " bytes, pieces of " +
                             std::to_string(piece) + (cutter == Cutter::tune ? ", tunerip" : ", markrip"));
                expectSame(want, memoryCut(cutter, d, "p", piece, faults));
                ++compared;
            }
        }
        if (HasFailure()) return;
    }
    EXPECT_EQ(compared, 1500 * 2 * static_cast<int>(kPieces.size()));
}

// The program's front end on files, through small buffers: the same lines,
// files and status as the plain cut, the input untouched.
TEST(CutStream, FilesSameAsThePlainCutThroughSmallBuffers) {
    std::mt19937 random(7);
    for (int n = 0; n < 120; ++n) {
        const Bytes d = generated(random, random() % 8, kTails[random() % kTails.size()]);
        for (const Cutter cutter : {Cutter::tune, Cutter::mark}) {
            const Made want = referenceCut(cutter, d, "p", {});
            for (const std::size_t buffer : {std::size_t{512}, std::size_t{1024}, std::size_t{1536}, cutters::kReadPiece}) {
                SCOPED_TRACE("input " + std::to_string(n) + ", buffer " + std::to_string(buffer));
                const FileRun got = fileCut(cutter, d, buffer);
                EXPECT_EQ(got.out, want.out);
                EXPECT_EQ(got.status, 0);
                EXPECT_EQ(got.files, want.files);
            }
        }
        if (HasFailure()) return;
    }
}

// Inputs laid out against a buffer of two blocks: where a chunk starts
// exactly at a buffer's first block, in its last block, in a partial block
// just past a boundary, and where the one chunk spans many buffers.
TEST(CutStream, ChunkStartsAtBufferBoundaries) {
    struct Case {
        const char* name;
        std::vector<std::string> starts;  // block by block
        std::size_t tail;
        std::string tailStart;
    };
    const std::string m0c("\x0c\x00", 2), mfe("\xfe\x00", 2);
    const std::vector<Case> cases = {
        {"a start in the first block of every buffer", {"BGM", "", "ons", "", m0c, "", mfe, ""}, 0, ""},
        {"a start in the last block of every buffer", {"BGM", "ONS", "", "bgm", "", m0c, "", mfe}, 0, ""},
        {"a partial start block just past a boundary", {"BGM", "", m0c, ""}, 3, "ONS"},
        {"a 2-byte marker tail just past a boundary", {mfe, "", m0c, ""}, 2, mfe},
        {"a 2-byte tail past a boundary holds no tag", {"BGM", "", "ons", ""}, 2, "BG"},
        {"a tagged tail of 16 bytes past a boundary", {"bgm", "ons"}, 16, "BGM"},
        {"one chunk across many buffers and a tail", {"BGM", "", "", "", "", "", "", "", m0c}, 17, ""},
        {"every block a start", {"BGM", "BGM", "ons", "ONS", m0c, mfe, m0c, mfe}, 511, "bgm"},
        {"no start at block 0, starts at every boundary after", {"", "", "BGM", "", m0c, ""}, 0, ""},
    };
    for (const auto& c : cases) {
        Bytes d;
        unsigned serial = 1;
        for (const auto& s : c.starts) {
            const Bytes b = startBlock(s, 512, serial++);
            d.insert(d.end(), b.begin(), b.end());
        }
        if (c.tail > 0) {
            const Bytes b = startBlock(c.tailStart, c.tail, serial);
            d.insert(d.end(), b.begin(), b.end());
        }
        for (const Cutter cutter : {Cutter::tune, Cutter::mark}) {
            SCOPED_TRACE(std::string(c.name) + (cutter == Cutter::tune ? ", tunerip" : ", markrip"));
            const Made want = referenceCut(cutter, d, "p", {});
            expectSame(want, memoryCut(cutter, d, "p", 1024, {}));
            const FileRun got = fileCut(cutter, d, 1024);
            EXPECT_EQ(got.out, want.out);
            EXPECT_EQ(got.files, want.files);
        }
    }
}

// A file that holds fewer or more bytes than its length said. Where it ends
// inside the first buffer, that is known before anything is cut, as when the
// whole file was read first: nothing cut, nothing made. A read that fails
// later cuts the chunks that ended before it, each whole and reported, and
// discards the chunk it broke off; the cut ends there.
TEST(CutStream, ReadsThatFail) {
    const std::string m0c("\x0c\x00", 2);
    Bytes d;
    unsigned serial = 1;
    for (const std::string& s : std::vector<std::string>{"BGM", "", m0c, "ons", "", "", m0c, "bgm", "", ""}) {
        const Bytes b = startBlock(s, 512, serial++);
        d.insert(d.end(), b.begin(), b.end());
    }
    struct Case {
        const char* name;
        std::uint32_t length;  // what the source is told
        std::size_t buffer;
        std::size_t delivered;  // the bytes cut before the failure
        std::size_t whole;      // a file of up to this length is read in one piece
    };
    const std::vector<Case> cases = {
        {"a byte short, one buffer", static_cast<std::uint32_t>(d.size() + 1), 8192, 0, 0},
        {"a byte more, one buffer", static_cast<std::uint32_t>(d.size() - 1), 8192, 0, 0},
        {"a byte short, in the fourth buffer", static_cast<std::uint32_t>(d.size() + 1), 1536, 4608, 0},
        {"ending at a boundary: the length 3 blocks more", static_cast<std::uint32_t>(d.size() + 1536), 1024, 5120, 0},
        {"a block more than the length, two blocks a buffer", static_cast<std::uint32_t>(d.size() - 512), 1024, 4096, 0},
        // As the programs read: a file of up to kReadWhole bytes in one
        // piece, whatever the pieces of a longer one.
        {"a byte short, read whole", static_cast<std::uint32_t>(d.size() + 1), 1024, 0, cutters::kReadWhole},
        {"a block more than the length, read whole", static_cast<std::uint32_t>(d.size() - 512), 1024, 0,
         cutters::kReadWhole},
        {"a byte short, longer than read whole", static_cast<std::uint32_t>(d.size() + 1), 1536, 4608, d.size()},
    };
    for (const auto& c : cases) {
        testkit::ScratchDir dir;
        dir.write("in", d);
        std::FILE* in = std::fopen((dir / "in").c_str(), "rb");
        ASSERT_NE(in, nullptr);
        const Bytes head(d.begin(), d.begin() + static_cast<long>(c.delivered));
        for (const Cutter cutter : {Cutter::tune, Cutter::mark}) {
            SCOPED_TRACE(std::string(c.name) + (cutter == Cutter::tune ? ", tunerip" : ", markrip"));
            std::rewind(in);
            cutters::FileSource source(in, c.length, c.buffer, c.whole);
            const Faults none;
            MemorySink sink(none);
            testing::internal::CaptureStdout();
            const cutters::Result result = cutOf(cutter)(source, sink, "p");
            const std::string out = testing::internal::GetCapturedStdout();
            Made want = referenceCut(cutter, head, "p", {}, true);
            want.result = cutters::Result::readFailed;
            expectSame(want, Made{out, sink.files, result});
        }
        std::fclose(in);
    }
}

}  // namespace
