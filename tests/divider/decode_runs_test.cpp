// decodeRuns into sinks that record or count what they are handed, and
// FileSink around real streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "decoder.hpp"
#include "testkit.hpp"

namespace {

using testkit::Bytes;

// Keeps every byte, only a checksum of them, or only their number. Every
// call is counted; with a budget, the call that would go past it fails and
// keeps nothing, the way a full disk refuses a write.
class RecordingSink final : public decoder::RunSink {
public:
    enum class Keep { bytes, checksum, count };
    explicit RecordingSink(Keep keep = Keep::bytes,
                           std::uint64_t budget = std::numeric_limits<std::uint64_t>::max())
        : keep_(keep), budget_(budget) {}

    bool writeBytes(const std::uint8_t* p, std::uint32_t count) override {
        if (!admit(count)) return false;
        for (std::uint32_t i = 0; i < count; ++i) take(p[i]);
        return true;
    }
    bool writeRepeated(std::uint8_t value, std::uint32_t count) override {
        if (!admit(count)) return false;
        if (keep_ == Keep::count) return true;
        for (std::uint32_t i = 0; i < count; ++i) take(value);
        return true;
    }

    Bytes bytes;
    std::uint64_t total = 0;
    std::uint32_t fnv = 2166136261u;  // FNV-1a of every byte kept
    unsigned calls = 0;
    unsigned callsAfterFailure = 0;
    bool failed = false;

private:
    bool admit(std::uint32_t count) {
        ++calls;
        if (failed) ++callsAfterFailure;
        if (failed || total + count > budget_) {
            failed = true;
            return false;
        }
        total += count;
        return true;
    }
    void take(std::uint8_t b) {
        if (keep_ == Keep::bytes) bytes.push_back(b);
        fnv = (fnv ^ b) * 16777619u;
    }

    Keep keep_;
    std::uint64_t budget_;
};

Bytes rep(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::uint32_t decode(const Bytes& packed, RecordingSink& sink) {
    return decoder::decodeRuns(packed.data(), static_cast<std::uint32_t>(packed.size()), sink);
}

TEST(DecodeRuns, Table) {
    struct Case {
        const char* name;
        Bytes packed;
        Bytes unpacked;  // the count returned is its length
    };
    Bytes everyValue;
    for (int v = 0; v < 256; ++v) everyValue.push_back(static_cast<std::uint8_t>(v));

    const std::vector<Case> cases = {
        {"a run of five", {0x41, 0x41, 0x05, 0x42}, rep(0x41, 5) + Bytes{0x42}},
        {"a run of exactly two", {0x07, 0x07, 0x02, 0x08}, {0x07, 0x07, 0x08}},
        {"the byte after a count is not compared with the run",
         {0x01, 0x02, 0x02, 0x03, 0x04, 0x05}, {0x01, 0x02, 0x02, 0x02, 0x04, 0x05}},
        {"the byte after a count starts afresh and begins a pair",
         {0x02, 0x02, 0x03, 0x02, 0x02, 0x02, 0x09}, rep(0x02, 5) + Bytes{0x09}},
        {"no run", {0x10, 0x20, 0x30}, {0x10, 0x20, 0x30}},
        {"a single byte", {0x55}, {0x55}},
        {"runs of 255 and 45", {0x00, 0x00, 0xFF, 0x00, 0x00, 0x2D, 0x09}, rep(0x00, 300) + Bytes{0x09}},
        {"count 0 is 65,536", {0x00, 0x00, 0x00, 0x01}, rep(0x00, 65536) + Bytes{0x01}},
        {"count 1 is 65,537", {0x00, 0x00, 0x01, 0x01}, rep(0x00, 65537) + Bytes{0x01}},
        {"line-end values pass unchanged",
         {0x0A, 0x0D, 0x0A, 0x0A, 0x03, 0x00}, {0x0A, 0x0D, 0x0A, 0x0A, 0x0A, 0x00}},
        {"a count equal to the run's byte is only a count", {0x05, 0x05, 0x05, 0x06}, rep(0x05, 5) + Bytes{0x06}},
        {"a run of 255 after literals", {0x11, 0xC3, 0xC3, 0xFF, 0x11}, Bytes{0x11} + rep(0xC3, 255) + Bytes{0x11}},
        {"every byte value in a row, unchanged", everyValue, everyValue},
        // Streams the coder never makes.
        {"empty stream: nothing", {}, {}},
        {"a pair with no count byte: both bytes", {0x41, 0x41}, {0x41, 0x41}},
        {"a pair with no count byte after a literal", {0x05, 0x41, 0x41}, {0x05, 0x41, 0x41}},
        {"a count with nothing after: the whole run", {0x41, 0x41, 0x05}, rep(0x41, 5)},
        {"count 1 with nothing after", {0x09, 0x33, 0x33, 0x01}, Bytes{0x09} + rep(0x33, 65537)},
        {"the byte after a count, then a bare pair", {0xFF, 0xFF, 0x02, 0xFF, 0xFF}, rep(0xFF, 4)},
        {"three zeros, as a zero-filled section", {0x00, 0x00, 0x00}, rep(0x00, 65536)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        const std::uint32_t count = decode(c.packed, sink);
        EXPECT_EQ(testkit::describe(sink.bytes), testkit::describe(c.unpacked));
        EXPECT_EQ(count, c.unpacked.size());
        EXPECT_FALSE(sink.failed);
    }
}

// 256 runs of 65,537 copies, one of each byte value, then 00: checked by
// count and checksum, and handed over in a few hundred block writes rather
// than one call per byte.
TEST(DecodeRuns, LongRunsByCountAndChecksum) {
    Bytes packed = {0x00};
    for (int v = 0; v < 256; ++v) {
        packed.push_back(static_cast<std::uint8_t>(v));
        packed.push_back(0x01);
        packed.push_back(static_cast<std::uint8_t>(v + 1));
    }
    std::uint32_t want = 2166136261u;
    for (int v = 0; v < 256; ++v) {
        for (int i = 0; i < 65537; ++i) want = (want ^ static_cast<std::uint8_t>(v)) * 16777619u;
    }
    want = (want ^ 0u) * 16777619u;

    RecordingSink sink(RecordingSink::Keep::checksum);
    EXPECT_EQ(decode(packed, sink), 256u * 65537u + 1u);
    EXPECT_EQ(sink.total, 256u * 65537u + 1u);
    EXPECT_EQ(sink.fnv, want);
    EXPECT_LE(sink.calls, 2u * 257u);
}

// The largest output a section can give: 65,535 packed bytes of "00" and
// tokens "00 01 00", the last cut short after its count. About 1.43 GB,
// counted without being stored; one write per run.
TEST(DecodeRuns, WorstCaseCount) {
    Bytes packed = {0x00};
    while (packed.size() < 65535) {
        packed.push_back(0x00);
        packed.push_back(0x01);
        if (packed.size() < 65535) packed.push_back(0x00);
    }
    RecordingSink sink(RecordingSink::Keep::count);
    EXPECT_EQ(decode(packed, sink), 21845u * 65537u);
    EXPECT_EQ(sink.total, 21845u * 65537u);
    EXPECT_LE(sink.calls, 21845u + 1u);
}

// A refused write stops the decoder at once: no call after it, and the
// count covers exactly the bytes taken before it.
TEST(DecodeRuns, StopsAtTheFirstFailedWrite) {
    const Bytes packed = {0x01, 0x02, 0x02, 0x03, 0x04, 0x05, 0x05, 0x00, 0x06};
    const Bytes full = Bytes{0x01, 0x02, 0x02, 0x02, 0x04} + rep(0x05, 65536) + Bytes{0x06};
    for (const std::uint64_t budget : {0u, 1u, 3u, 4u, 5u, 100u, 65540u}) {
        SCOPED_TRACE(budget);
        RecordingSink sink(RecordingSink::Keep::bytes, budget);
        const std::uint32_t count = decode(packed, sink);
        EXPECT_TRUE(sink.failed);
        EXPECT_EQ(sink.callsAfterFailure, 0u);
        EXPECT_EQ(count, sink.bytes.size());
        EXPECT_LE(count, budget);
        EXPECT_EQ(testkit::describe(sink.bytes), testkit::describe(Bytes(full.begin(), full.begin() + count)));
    }
    RecordingSink enough(RecordingSink::Keep::bytes, full.size());
    EXPECT_EQ(decode(packed, enough), full.size());
    EXPECT_FALSE(enough.failed);
    EXPECT_EQ(testkit::describe(enough.bytes), testkit::describe(full));
}

// FileSink: runs longer than its chunk arrive whole; a stream that refuses
// writes makes it fail.
TEST(FileSink, WritesRunsAndBytesAndReportsFailure) {
    testkit::ScratchDir dir;
    const std::string path = dir / "out";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    decoder::FileSink sink(f);
    const std::uint8_t tail[] = {0x0A, 0x00, 0xFF};
    EXPECT_TRUE(sink.writeRepeated(0xAB, 2 * 65536 + 5));
    EXPECT_TRUE(sink.writeBytes(tail, 3));
    EXPECT_TRUE(sink.writeRepeated(0x0A, 0));
    const Bytes packed = {0x00, 0x00, 0x01, 0x01};
    EXPECT_EQ(decoder::decodeRuns(packed.data(), 4, sink), 65538u);
    EXPECT_FALSE(sink.failed());
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(testkit::describe(dir.read("out")),
              testkit::describe(rep(0xAB, 2 * 65536 + 5) + Bytes{0x0A, 0x00, 0xFF} + rep(0x00, 65537) + Bytes{0x01}));

    std::FILE* readOnly = std::fopen(path.c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    decoder::FileSink refused(readOnly);
    EXPECT_FALSE(refused.writeRepeated(0x00, 100000));
    EXPECT_TRUE(refused.failed());
    decoder::FileSink refusedBytes(readOnly);
    EXPECT_FALSE(refusedBytes.writeBytes(tail, 3));
    std::fclose(readOnly);
}

// FileSink fills its chunk again only when a run needs other bytes than the
// chunk holds: every sequence of runs still gives its exact bytes.
TEST(FileSink, RunsAfterRuns) {
    struct Run {
        std::uint8_t value;
        std::uint32_t count;
    };
    struct Case {
        const char* name;
        std::vector<Run> runs;
    };
    const std::vector<Case> cases = {
        {"a longer run of the same value", {{0x41, 3}, {0x41, 70000}}},
        {"a shorter run of the same value", {{0x41, 70000}, {0x41, 3}}},
        {"another value, shorter", {{0x41, 70000}, {0x42, 10}}},
        {"values in turn", {{0x41, 100}, {0x42, 100}, {0x41, 200}, {0x42, 50}, {0x41, 65537}}},
        {"zero runs from the start", {{0x00, 1}, {0x00, 65536}, {0x00, 2}}},
        {"an empty run between", {{0x41, 5}, {0x42, 0}, {0x41, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScratchDir dir;
        const std::string path = dir / "out";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        decoder::FileSink sink(f);
        Bytes want;
        for (const auto& run : c.runs) {
            EXPECT_TRUE(sink.writeRepeated(run.value, run.count));
            want = want + rep(run.value, run.count);
        }
        ASSERT_EQ(std::fclose(f), 0);
        EXPECT_EQ(testkit::describe(dir.read("out")), testkit::describe(want));
    }
}

}  // namespace
