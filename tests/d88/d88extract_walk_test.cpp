// The directory walk run in this process, as a fuzz target runs it: the one
// static image object serves call after call.
#include <gtest/gtest.h>

#include <filesystem>

#include "d88_fixtures.hpp"
#include "d88extract.hpp"

namespace {

using namespace d88case;
namespace db = d88build;

struct Captured {
    d88extract::Outcome outcome;
    std::string out;
    std::string err;
};

Captured extractIn(const testkit::ScratchDir& dir, const char* path) {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const d88extract::Outcome outcome = d88extract::extractImage(path);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    std::filesystem::current_path(here);
    return {outcome, out, err};
}

TEST(D88ExtractInProcess, CallAfterCall) {
    testkit::ScratchDir dir;
    db::GameDisk first;
    first.addFile(1, "ONE", "BIN", 20, pattern(600, 1));
    db::GameDisk second;
    second.addFile(1, "TWO", "BIN", 30, pattern(512, 2));
    dir.write("first.d88", db::build(first.disk()));
    dir.write("second.d88", db::build(second.disk()));
    std::filesystem::create_directory(dir / "TWO.BIN");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Captured one = extractIn(dir, "first.d88");
        EXPECT_EQ(one.outcome, d88extract::Outcome::done);
        EXPECT_EQ(one.out, "ONE.BIN       TRACK:02 SECTOR:03 SIZE:0400\n");
        EXPECT_EQ(one.err, "");
        EXPECT_EQ(testkit::describe(dir.read("ONE.BIN")), testkit::describe(concat({pattern(600, 1), zeros(424)})));

        const Captured two = extractIn(dir, "second.d88");
        EXPECT_EQ(two.outcome, d88extract::Outcome::outputFailed);
        EXPECT_EQ(two.out, "TWO.BIN       TRACK:03 SECTOR:04 SIZE:0200\n");
        EXPECT_EQ(two.err, "error: can't write TWO.BIN\n");

        const Captured none = extractIn(dir, "missing.d88");
        EXPECT_EQ(none.outcome, d88extract::Outcome::cannotOpen);
        EXPECT_EQ(none.out, "");
        EXPECT_EQ(none.err.size(), 29u);
    }
}

TEST(D88ExtractInProcess, PlainNames) {
    struct Case {
        const char* name;
        bool plain;
    };
    const std::vector<Case> cases = {
        {"A.BIN", true}, {".BIN", true}, {"", false},  {".", false},   {"..", false},
        {"A/B", false},  {"/", false},  {"C:", false},  {"z:X", false},
        // A colon that is no drive and a backslash are names on every host:
        // where names are text they have characters of their own.
        {"1:X", true}, {"AB:C", true}, {"@:X", true}, {"[:X", true}, {"A\\B", true}, {"\\", true},
        {"COM\xb9", true}, {".A.", true},
#if defined(_WIN32)
        // Only full stops, and the device names, too.
        {"...", false}, {"....", false}, {"NUL", false}, {"com1.BGM", false}, {"AUX.", false},
#else
        {"...", true}, {"....", true}, {"NUL", true},  {"com1.BGM", true},  {"AUX.", true},
#endif
    };
    for (const auto& c : cases) EXPECT_EQ(d88extract::isPlainName(c.name), c.plain) << c.name;
    EXPECT_FALSE(d88extract::isPlainName(nullptr));
}

TEST(D88ExtractInProcess, WindowsDeviceNames) {
    struct Case {
        const char* name;
        bool device;
    };
    const std::vector<Case> cases = {
        {"CON", true},       {"con", true},        {"Prn.TXT", true},  {"AUX.", true},     {"NUL  .X", true},
        {"nul.tar.gz", true}, {"COM1", true},      {"lpt9.BIN", true}, {"CONIN$", true},   {"conout$.x", true},
        {"COM0", false},     {"COM10", false},     {"LPT", false},     {"CONX", false},    {"NULL", false},
        {"XNUL", false},     {".NUL", false},      {"", false},        {"AUXX.BIN", false}, {" CON", false},
        // The superscript digits ¹ ² ³ as the names are read, in UTF-8; a
        // lone byte B9 is none of them.
        {"COM\xc2\xb9", true}, {"LPT\xc2\xb3.A", true}, {"com\xc2\xb2 .x", true}, {"COM\xc2\xb4", false},
        {"COM\xb9", false}, {"LPT\xb3.A", false}, {"COM\xc2", false}, {"COM\xc2\xb9X", false},
    };
    for (const auto& c : cases) EXPECT_EQ(d88extract::isDeviceName(c.name), c.device) << c.name;
    EXPECT_FALSE(d88extract::isDeviceName(nullptr));
}

}  // namespace
