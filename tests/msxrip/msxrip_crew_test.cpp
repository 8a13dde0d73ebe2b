// The crew that shares an image's work among threads: every piece of work
// done exactly once, whatever the crew (none, fewer helpers than asked
// for, more than there is work, helpers still starting), and a second
// caller at once doing its own work alone, to the end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "crew.hpp"

namespace {

struct CrewCase {
    const char* name;
    unsigned helpers;  // the crew's
    unsigned threads;  // asked for
    std::size_t count;
};

const std::vector<CrewCase> kCrews = {
    {"NoHelpers", 0, 8, 1000},
    {"OneThreadAskedFor", 7, 1, 1000},
    {"FewerHelpersThanAskedFor", 2, 16, 1000},
    {"MoreThreadsThanWork", 15, 16, 3},
    {"NoWork", 4, 4, 0},
    {"OnePiece", 4, 4, 1},
    {"ManyPieces", 15, 16, 100000},
};

class CrewRow : public testing::TestWithParam<CrewCase> {};

// Each job on the same crew, again and again: its helpers up or not yet.
TEST_P(CrewRow, EveryPieceOnce) {
    const CrewCase& c = GetParam();
    msxrip::Crew crew(c.helpers);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> done(c.count);
        crew.forEach(c.count, c.threads, [&](std::size_t k) { ++done[k]; });
        for (std::size_t k = 0; k < c.count; ++k) ASSERT_EQ(done[k].load(), 1) << "round " << round << ", piece " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CrewRow, testing::ValuesIn(kCrews),
                         [](const testing::TestParamInfo<CrewCase>& p) { return std::string(p.param.name); });

TEST(Crew, TwoCallersAtOnceEachFinishTheirOwn) {
    msxrip::Crew crew(4);
    constexpr std::size_t kCount = 20000;
    std::vector<std::atomic<int>> a(kCount), b(kCount);
    std::thread other([&] { crew.forEach(kCount, 5, [&](std::size_t k) { ++b[k]; }); });
    crew.forEach(kCount, 5, [&](std::size_t k) { ++a[k]; });
    other.join();
    for (std::size_t k = 0; k < kCount; ++k) {
        ASSERT_EQ(a[k].load(), 1) << k;
        ASSERT_EQ(b[k].load(), 1) << k;
    }
}

// Work that shares out work of its own on the same crew (the inputs of a
// collection looked at at once, each image's disks listed) does the inner
// work on its own thread: every piece of both done once, and no wait for
// a crew that is busy with the outer work.
TEST(Crew, WorkWithinWorkIsDoneAlone) {
    msxrip::Crew crew(4);
    constexpr std::size_t kOuter = 64, kInner = 50;
    std::vector<std::atomic<int>> done(kOuter * kInner);
    crew.forEach(kOuter, 5, [&](std::size_t k) {
        crew.forEach(kInner, 5, [&](std::size_t j) { ++done[k * kInner + j]; });
    });
    for (std::size_t k = 0; k < done.size(); ++k) ASSERT_EQ(done[k].load(), 1) << k;
}

TEST(Crew, EndsWhileItsHelpersStart) {
    for (int k = 0; k < 50; ++k) msxrip::Crew crew(8);
}

}  // namespace
