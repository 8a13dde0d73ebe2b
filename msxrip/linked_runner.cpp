#include "linked_runner.hpp"

#include <array>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <utility>

#include "d88extract.hpp"
#include "divider.hpp"
#include "dsk2d88.hpp"
#include "markrip.hpp"
#include "tunerip.hpp"

#include "common/shell.hpp"

#ifdef _WIN32
#include <io.h>
#define MSXRIP_DUP _dup
#define MSXRIP_DUP2 _dup2
#define MSXRIP_CLOSE _close
#define MSXRIP_FILENO _fileno
#else
#include <unistd.h>
#define MSXRIP_DUP dup
#define MSXRIP_DUP2 dup2
#define MSXRIP_CLOSE close
#define MSXRIP_FILENO fileno
#endif

namespace msxrip {

namespace {

using Main = int (*)(int, char**);

struct Entry {
    std::string_view program;
    Main main;
};

// Each program msxrip runs and the function its main calls, in the order
// of the build's list (kProgramNames). A program added to that list takes
// a row here too: until it has one, in its place, the build stops below.
constexpr std::array<Entry, kProgramNames.size()> kEntries{{
    {"d88extract", d88extract::run},
    {"tunerip", tunerip::run},
    {"markrip", markrip::run},
    {"bgmsediv", divider::run},
    {"dsk2d88", dsk2d88::run},
}};

constexpr bool entriesFollowTheList() {
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        if (kEntries[i].program != kProgramNames[i]) return false;
    }
    return true;
}
static_assert(entriesFollowTheList(), "kEntries must name the programs of kProgramNames (MSXRIP_TOOLS), in its order");

Main entryOf(const std::string& program) {
    for (const Entry& entry : kEntries) {
        if (entry.program == program) return entry.main;
    }
    return nullptr;
}

#ifdef __EMSCRIPTEN__
// Emscripten's dup2 opens the file again by its name, with the flags it was
// opened with: an unnamed tmpfile() cannot be opened again, and a file not
// opened for appending would be written by fd 1 and fd 2 each from its own
// position. A named file opened for appending takes both in write order.
constexpr char kCaptureName[] = "/tmp/msxrip-capture";
std::FILE* openCapture() {
    std::remove(kCaptureName);
    return std::fopen(kCaptureName, "a+");
}
void closeCapture(std::FILE* file) {
    std::fclose(file);
    std::remove(kCaptureName);
}
#else
std::FILE* openCapture() { return std::tmpfile(); }
void closeCapture(std::FILE* file) { std::fclose(file); }
#endif

// fds 1 and 2 into one file, and back.
class Capture {
public:
    Capture() {
        std::fflush(stdout);
        std::fflush(stderr);
        file_ = openCapture();
        savedOut_ = MSXRIP_DUP(1);
        savedErr_ = MSXRIP_DUP(2);
        ok_ = file_ && savedOut_ >= 0 && savedErr_ >= 0 && MSXRIP_DUP2(MSXRIP_FILENO(file_), 1) >= 0 &&
              MSXRIP_DUP2(MSXRIP_FILENO(file_), 2) >= 0;
    }
    ~Capture() {
        restore();
        if (file_) closeCapture(file_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    bool ok() const { return ok_; }

    std::string finish() {
        restore();
        std::string text;
        if (!file_ || std::fseek(file_, 0, SEEK_SET) != 0) return text;
        char piece[4096];
        for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, file_)) > 0;) text.append(piece, got);
        return text;
    }

private:
    void restore() {
        std::fflush(stdout);
        std::fflush(stderr);
        if (savedOut_ >= 0) MSXRIP_DUP2(savedOut_, 1), MSXRIP_CLOSE(savedOut_), savedOut_ = -1;
        if (savedErr_ >= 0) MSXRIP_DUP2(savedErr_, 2), MSXRIP_CLOSE(savedErr_), savedErr_ = -1;
    }

    std::FILE* file_ = nullptr;
    int savedOut_ = -1;
    int savedErr_ = -1;
    bool ok_ = false;
};

}  // namespace

// The programs' shell ignores SIGPIPE and SIGXFSZ for the whole process
// once the first of them runs; msxrip's own writes before it (and the
// page's) are taken the same way from the start: past a file-size limit a
// write fails and is reported.
LinkedRunner::LinkedRunner(std::filesystem::path home) : home_(std::move(home)) { common::ignoreWriteSignals(); }

bool LinkedRunner::has(const std::string& program) { return entryOf(program) != nullptr; }

Outcome LinkedRunner::run(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& folder) {
    Outcome outcome;
    const Main entry = entryOf(program);
    if (!entry) return outcome;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    std::error_code ec;
    const std::filesystem::path start = std::filesystem::current_path(ec);
    if (ec) return outcome;
    std::filesystem::current_path(folder, ec);
    if (ec) return outcome;
    {
        Capture capture;
        if (capture.ok()) {
            const int status = entry(static_cast<int>(words.size()), argv.data());
            outcome.output = capture.finish();
            outcome.started = true;
            // As a process's exit status: return -2 gives 254.
            outcome.status = static_cast<int>(static_cast<unsigned>(status) & 0xFFu);
        }
    }
    std::filesystem::current_path(start, ec);
    return outcome;
}

}  // namespace msxrip
