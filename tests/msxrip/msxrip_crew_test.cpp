// The crew that shares an image's work among threads: every piece of work
// done exactly once, whatever the crew (none, fewer helpers than asked
// for, more than there is work, helpers still starting, or not yet asked
// for), and a second caller at once doing its own work alone, to the end;
// no thread started until a job is shared out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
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

// Ended at once after its first job, while the helpers that job asked
// for may still be starting; and ended with none ever asked for.
TEST(Crew, EndsWhileItsHelpersStart) {
    for (int k = 0; k < 50; ++k) {
        msxrip::Crew crew(8);
        std::vector<std::atomic<int>> done(100);
        crew.forEach(done.size(), 9, [&](std::size_t j) { ++done[j]; });
        for (std::size_t j = 0; j < done.size(); ++j) ASSERT_EQ(done[j].load(), 1) << k << ", piece " << j;
    }
}

TEST(Crew, EndsWithNoJobSharedOut) {
    for (int k = 0; k < 50; ++k) {
        msxrip::Crew crew(8);
        int done = 0;
        crew.forEach(10, 1, [&](std::size_t) { ++done; });
        ASSERT_EQ(done, 10);
    }
}

#ifdef __linux__
// The threads of this process, as Linux lists them.
std::size_t threadsNow() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A run whose work is never shared (an image of a few dozen files) starts
// no thread for it: work on one thread, or a single piece, is the
// caller's alone.
TEST(Crew, StartsNoThreadUntilAJobIsSharedOut) {
    const std::size_t before = threadsNow();
    msxrip::Crew crew(8);
    std::size_t seen = 0;
    crew.forEach(100, 1, [&](std::size_t) { seen = std::max(seen, threadsNow()); });
    crew.forEach(1, 9, [&](std::size_t) { seen = std::max(seen, threadsNow()); });
    EXPECT_EQ(seen, before);
    EXPECT_EQ(threadsNow(), before);
}
#endif

}  // namespace
