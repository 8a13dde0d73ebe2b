// msxrip under a file-size limit (SIGXFSZ, at its default as `ulimit -f`
// leaves it): past the limit a write fails and is reported, status 2,
// instead of the signal ending msxrip halfway through its manifest.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "d88build.hpp"
#include "testkit.hpp"

namespace {

using testkit::Bytes;
namespace fs = std::filesystem;

// Whether `program` (the path of msxrip or msxrip_linked) can run here.
bool runs(const std::string& program) {
#ifdef MSXRIP_PROCESSES
    static_cast<void>(program);
    return true;
#else
    return program == MSXRIP_LINKED_PATH;
#endif
}

// ---- The file-size limit ----------------------------------------------

// Forty files of one sector each: every file msxrip's programs write, and
// its report on stdout, stay well below the limit, while the manifest,
// which lists each file with its size, SHA-256, program and source, passes
// it.
Bytes manyFiles() {
    d88build::GameDisk game;
    for (int j = 1; j <= 40; ++j) {
        const auto sector = static_cast<std::uint32_t>(18 + j);
        game.addFile(j, "F" + std::to_string(j), "BIN", sector, testkit::pattern(512, static_cast<unsigned>(j)));
    }
    return d88build::build(game.disk());
}

constexpr long long kLimit = 4096;

TEST(MsxripPosix, FileSizeLimit) {
    for (const std::string program : {MSXRIP_PATH, MSXRIP_LINKED_PATH}) {
        if (!runs(program)) continue;
        SCOPED_TRACE(program);
        // The same run without a limit: what every file but the manifest,
        // and the report, must be under one.
        testkit::ScratchDir free;
        free.write("game.d88", manyFiles());
        const auto whole = testkit::run(program, {"game.d88"}, {free.path()});
        ASSERT_EQ(0, whole.status) << whole.err;
        const auto wholeFiles = free.files();
        ASSERT_GT(wholeFiles.at("game-msxrip/manifest.json").size(), static_cast<std::size_t>(kLimit));
        ASSERT_LT(whole.out.size(), static_cast<std::size_t>(kLimit));

        testkit::ScratchDir dir;
        dir.write("game.d88", manyFiles());
        testkit::RunOptions limited;
        limited.cwd = dir.path();
        limited.fileSizeLimit = kLimit;
        limited.ignoreSigxfsz = false;  // as a shell's ulimit -f leaves it
        const auto r = testkit::run(program, {"game.d88"}, limited);
        EXPECT_EQ(0, r.signal);
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("msxrip: can't write game-msxrip/manifest.json\n", r.err);
        // The report as without the limit, up to the summary, which a run
        // whose records could not be written does not print.
        const auto summary = whole.out.find("\n== summary of game.d88\n");
        ASSERT_NE(std::string::npos, summary);
        EXPECT_EQ(whole.out.substr(0, summary), r.out);
        // Every program's file whole; the manifest cut at the limit, with
        // the bytes it was to begin with; no SHA256SUMS after it.
        auto want = wholeFiles;
        want.erase("game-msxrip/SHA256SUMS");
        auto& manifest = want.at("game-msxrip/manifest.json");
        manifest.resize(static_cast<std::size_t>(kLimit));
        testkit::expectFiles(dir, want);
    }
}

}  // namespace
