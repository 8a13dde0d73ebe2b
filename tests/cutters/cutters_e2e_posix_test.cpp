// Cases that need POSIX-only tricks: symlinks to /dev/full, a file-size
// limit, a pipe as input.
#include <gtest/gtest.h>

#include <filesystem>

#include "cutter_cases.hpp"

namespace {

using namespace cutcase;
namespace fs = std::filesystem;


const Bytes kMark = blocks({kMark0C, "", kMarkFE});

TEST(CuttersPosix, OutputSymlinkedToDevFull) {
    testkit::ScratchDir dir;
    dir.write("in", kMark);
    fs::create_symlink("/dev/full", dir / "p00.BGM");
    const auto r = testkit::run(MARKRIP_PATH, {"in", "p"}, {dir.path()});
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.out, kMarkBanner +
                         "p00.BGM ofs:0x0000 size:0x0400 no:00\nerror: can't write p00.BGM\n"
                         "p01.BGM ofs:0x0400 size:0x0200 no:01\n");
    EXPECT_EQ(testkit::describe(dir.read("p01.BGM")), testkit::describe(slice(kMark, 1024, 512)));
}

TEST(CuttersPosix, FileSizeLimitHitMidFile) {
    testkit::ScratchDir dir;
    const Bytes tune = blocks({"ONS", "", "", "", "BGM"});
    dir.write("in", tune);
    testkit::RunOptions options{dir.path()};
    options.fileSizeLimit = 1000;
    const auto r = testkit::run(TUNERIP_PATH, {"in", "p"}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.out, kTuneBanner +
                         "p00.TON ofs:0x0000 size:0x01a2\nerror: can't write p00.TON\n"
                         "p00.BGM ofs:0x0800 size:0x01a2\n");
    EXPECT_EQ(testkit::describe(dir.read("p00.BGM")), testkit::describe(slice(tune, 2048 + 16, 496)));
}

TEST(CuttersPosix, StdoutThatCannotBeWritten) {
    for (const char* program : {TUNERIP_PATH, MARKRIP_PATH}) {
        testkit::ScratchDir dir;
        dir.write("in", kMark);
        testkit::RunOptions options{dir.path()};
        options.stdoutPath = "/dev/full";
        EXPECT_EQ(testkit::run(program, {"in", "p"}, options).status, 253) << program;
        EXPECT_EQ(testkit::run(program, {}, options).status, 253) << program;
    }
}

// A program started by a host shell: a cross-built one needs its emulator
// in front.
std::string shellCommand(const char* program) {
    std::string command;
    for (const auto& word : testkit::emulator()) command += word + " ";
    return command + "\"" + program + "\"";
}

// A stream with no length (a pipe) cannot be read whole.
TEST(CuttersPosix, InputWithoutALength) {
    testkit::ScratchDir dir;
    testkit::RunOptions options{dir.path()};
    options.hostProgram = true;
    const auto r =
        testkit::run("/bin/sh", {"-c", "echo BGM | " + shellCommand(MARKRIP_PATH) + " /dev/stdin p"}, options);
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out, kMarkBanner + "error: can't read /dev/stdin\n");
    EXPECT_TRUE(dir.files().empty());
}

}  // namespace
