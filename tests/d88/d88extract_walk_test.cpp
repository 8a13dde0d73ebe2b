// The directory walk run in this process, as a fuzz target runs it: the one
// static image object serves call after call.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "d88_fixtures.hpp"
#include "common/fileid.hpp"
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

// What an output is handed: each file as pieces at growing offsets, the
// blocks of 4 KiB of zeros left out, the last byte always in the last
// piece; after a failed piece, the rest of the file from the end of the
// last whole piece. An image already open is read through the same walk.
class Recorder final : public d88extract::Output {
public:
    struct Piece {
        std::int64_t offset;
        std::size_t count;
        bool operator==(const Piece& o) const { return offset == o.offset && count == o.count; }
    };
    struct File {
        std::vector<Piece> pieces;
        Bytes bytes;  // the pieces laid out, zeros between
        bool finished = false;
    };

    bool isImage(const char* name) override { return std::string(name) == "image.d88"; }
    bool create(const char* name) override {
        current_ = name;
        files[current_] = File{};
        return current_ != "NOFILE";
    }
    bool writeAt(std::int64_t offset, const std::uint8_t* bytes, std::size_t count) override {
        File& f = files[current_];
        f.pieces.push_back({offset, count});
        if (current_ == "FAILS" && f.pieces.size() == 1) return false;
        const auto end = static_cast<std::size_t>(offset) + count;
        if (f.bytes.size() < end) f.bytes.resize(end, 0);
        std::copy(bytes, bytes + count, f.bytes.begin() + offset);
        return true;
    }
    bool finish() override {
        files[current_].finished = true;
        return true;
    }

    std::map<std::string, File> files;

private:
    std::string current_;
};

TEST(D88ExtractInProcess, PiecesHandedToTheOutput) {
    db::GameDisk game = zeroRunsDisk();
    game.setEntry(4, db::directoryEntry("CUTSHORT", "", 1430, 1469, ' '));
    game.setEntry(5, db::directoryEntry("FAILS", "", 40, 75, ' '));
    game.setEntry(6, db::directoryEntry("NOFILE", "", 40, 40, ' '));
    game.setEntry(7, db::directoryEntry("image", "d88", 40, 40));
    testkit::ScratchDir dir;
    dir.write("game.d88", db::build(game.disk()));

    Recorder recorder;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const d88extract::Outcome outcome =
        d88extract::extractImage(std::fopen((dir / "game.d88").c_str(), "rb"), recorder);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(outcome, d88extract::Outcome::outputFailed);
    EXPECT_EQ(out,
              "ZEROS         TRACK:16 SECTOR:03 SIZE:2800\n"
              "ONEGAP        TRACK:04 SECTOR:05 SIZE:4800\n"
              "ATEND         TRACK:0a SECTOR:03 SIZE:2000\n"
              "CUTSHORT      TRACK:9e SECTOR:09 SIZE:5000\n"
              "FAILS         TRACK:04 SECTOR:05 SIZE:4800\n"
              "NOFILE        TRACK:04 SECTOR:05 SIZE:0200\n"
              "image.d88     TRACK:04 SECTOR:05 SIZE:0200\n");
    EXPECT_EQ(err,
              "warning: CUTSHORT: only 5120 of 20480 bytes found, the rest is zero\n"
              "error: can't write FAILS\n"
              "error: can't write NOFILE\n"
              "warning: image.d88 not written: it is the image file\n");
    using Pieces = std::vector<Recorder::Piece>;
    struct Want {
        const char* name;
        Pieces pieces;
        Bytes bytes;
    };
    const Bytes gap = concat({pattern(8 * 512, 1), zeros(20 * 512), pattern(8 * 512, 2)});
    const std::vector<Want> wants = {
        {"ZEROS", Pieces{{10239, 1}}, zeros(20 * 512)},
        {"ONEGAP", Pieces{{0, 4096}, {12288, 6144}}, gap},
        {"ATEND", Pieces{{4096, 4096}}, concat({zeros(15 * 512), pattern(512, 3)})},
        {"CUTSHORT", Pieces{{0, 8192}, {20479, 1}}, concat({pattern(10 * 512, 4), zeros(30 * 512)})},
        {"FAILS", Pieces{{0, 4096}, {0, 18432}}, gap},
        {"NOFILE", Pieces{}, {}},
    };
    ASSERT_EQ(recorder.files.size(), wants.size());
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        const Recorder::File& f = recorder.files[w.name];
        EXPECT_TRUE(f.pieces == w.pieces);
        EXPECT_EQ(testkit::describe(f.bytes), testkit::describe(w.bytes));
        EXPECT_EQ(f.finished, std::string(w.name) != "NOFILE");
    }

    // A null stream is an image that cannot be opened.
    testing::internal::CaptureStderr();
    EXPECT_EQ(d88extract::extractImage(static_cast<std::FILE*>(nullptr), recorder), d88extract::Outcome::cannotOpen);
    EXPECT_EQ(testing::internal::GetCapturedStderr().size(), 29u);
}

// The same-file check goes by what the output says a file is: an output
// that takes names in any letter case for one file is warned about, naming
// both entries; one that knows no identities (the Recorder) never is.
class CaseBlind final : public d88extract::Output {
public:
    bool isImage(const char*) override { return false; }
    bool create(const char*) override { return true; }
    bool writeAt(std::int64_t, const std::uint8_t*, std::size_t) override { return true; }
    bool finish() override { return true; }
    bool identify(const char* name, common::FileId& id) override {
        std::string folded(name);
        for (char& c : folded) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        id.volume = 1;
        id.file = std::hash<std::string>{}(folded);
        return true;
    }
};

TEST(D88ExtractInProcess, SameFileByTheOutputsIdentity) {
    db::GameDisk first;
    first.addFile(1, "NOTES", "TXT", 30, pattern(512, 1));
    first.addFile(2, "OTHER", "", 40, pattern(512, 2));
    db::GameDisk second;
    second.addFile(1, "notes", "txt", 30, pattern(512, 3));
    second.addFile(2, "OTHER", "", 40, pattern(512, 4));
    testkit::ScratchDir dir;
    dir.write("game.d88", db::build({first.disk(), second.disk()}));

    auto errOf = [&](d88extract::Output& output) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(d88extract::extractImage(std::fopen((dir / "game.d88").c_str(), "rb"), output),
                  d88extract::Outcome::done);
        std::fflush(stdout);
        (void)testing::internal::GetCapturedStdout();
        return testing::internal::GetCapturedStderr();
    };
    CaseBlind blind;
    // Two entries of one name are one file on every host: no warning.
    EXPECT_EQ(errOf(blind), "warning: notes.txt written over NOTES.TXT: this host takes both names for one file\n");
    Recorder recorder;
    EXPECT_EQ(errOf(recorder), "");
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

// extractFile's warnings for names longer than a directory holds, which only
// a caller can give: each line is printed whole, the name where it stands,
// whatever its length. No image is open, so nothing is found.
TEST(D88ExtractInProcess, WarningsForLongNames) {
    struct Case {
        const char* behaviour;
        std::string name;
        std::int32_t size;
        std::string err;
    };
    const std::string n32(32, 'N');
    const std::string n33(33, 'O');
    const std::string n300(300, 'P');
    const std::vector<Case> cases = {
        {"32 bytes, size 0", n32, 0, "warning: " + n32 + " not written: size 0 or below\n"},
        {"33 bytes, size 0", n33, 0, "warning: " + n33 + " not written: size 0 or below\n"},
        {"33 bytes, nothing found", n33, 512, "warning: " + n33 + " not written: first sector not found\n"},
        {"300 bytes, nothing found", n300, 512, "warning: " + n300 + " not written: first sector not found\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const d88extract::FileOutcome outcome = d88extract::extractFile(c.name.c_str(), 2, 1, 0, 1, 2, 0, c.size);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome, d88extract::FileOutcome::notWritten);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, c.err);
    }
}

}  // namespace
