// The test kit: run a built program in a scratch directory and read back
// every byte it left there; one end-to-end case type and its runner; the
// small byte helpers every suite builds its fixtures with.
//
// A program is started as "EMULATOR... PROGRAM ARGS...": the emulator words
// come from the environment variable MSXRIP_EMULATOR (blank-separated, empty
// for a native build), so the very same cases run a cross-built program under
// qemu or wine. The driver puts the emulator in front itself, because a
// cross-built program cannot be started directly on a host without
// binfmt_misc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testkit {

using Bytes = std::vector<std::uint8_t>;
// Files by name and their bytes.
using Files = std::map<std::string, Bytes>;

// How a program is run, for run() and for a Case alike. The files it
// names (links, hardLinks, fifos) are made first, relative to cwd (a Case:
// to its run/ folder, so "../x" lies beside it).
struct Options {
    std::string cwd;                    // where the program runs; empty: here (a Case sets it)
    std::string stdoutPath;             // send stdout there instead of capturing it
    bool stdoutFull = false;            // standard output is /dev/full
    bool stdoutClosedPipe = false;      // stdout a pipe whose reader has gone, as after
                                        // `| head -1` quit; SIGPIPE at its default. POSIX only
    bool stderrIntoStdout = false;      // both streams into stdout's one file, as `>log 2>&1`
                                        // makes it: `out` holds the log
    long long fileSizeLimit = -1;       // RLIMIT_FSIZE in bytes, POSIX only
    long long addressSpaceLimit = -1;   // RLIMIT_AS in bytes, POSIX only
    bool ignoreSigxfsz = false;         // SIGXFSZ ignored, so a write just fails; otherwise at
                                        // its default, as a shell leaves it
    bool hostProgram = false;           // a tool of the host (/bin/sh): no emulator in front
    std::map<std::string, std::string> links;      // symbolic links made first: name, target
    std::map<std::string, std::string> hardLinks;  // hard links made first: name, existing file
    std::vector<std::string> fifos;     // FIFOs made first, with no writer, that the program
                                        // must not open: one it opens is listed in fifosOpened
                                        // and then given a writer, so that the run ends at once
                                        // instead of waiting for ever (a Case fails). POSIX only
};
// The names the suites knew it by before there was one struct.
using RunOptions = Options;
using Conditions = Options;

struct RunResult {
    int status = -1;      // exit status as a shell sees it, 0 to 255
    int signal = 0;       // the signal that ended it, 0 if it exited
    std::string out;      // everything on stdout (empty when redirected)
    std::string err;      // everything on stderr
    std::vector<std::string> fifosOpened;  // the FIFOs of Options::fifos the program opened
};

// Runs the program (a path) with the given arguments (argv[1] on); argv[0]
// is the path as given.
RunResult run(const std::string& program, const std::vector<std::string>& args, const Options& options = {});

// The emulator words in front of every program, from MSXRIP_EMULATOR.
std::vector<std::string> emulator();

// Console text with line ends normalised ("\r\n" to "\n"): a Windows console
// program writes CR LF for every newline.
std::string normalise(const std::string& text);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const Bytes& bytes) const;
    void write(const std::string& name, const std::string& text) const;
    Bytes read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Every regular file below the directory (names relative to it, with
    // "/" between components) and its bytes.
    std::map<std::string, Bytes> files() const;

private:
    std::string path_;
};

// The process's current folder is `folder` for as long as the object
// lives: a program called in the test's own process, msxrip's run(), runs
// in the scratch folder as it would from a shell there.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path before_;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// Bytes from text, for short literal fixtures.
Bytes bytesOf(const std::string& text);
// Readable form of a byte string for failure messages: hex for short ones,
// length and a checksum for long ones.
std::string describe(const Bytes& bytes);

// Fixture bytes.
// count bytes from offset from; both must lie inside b.
Bytes slice(const Bytes& b, std::size_t from, std::size_t count);
// The first count bytes of b.
Bytes head(const Bytes& b, std::size_t count);
Bytes concat(const std::vector<Bytes>& parts);
Bytes zeros(std::size_t length);
// Bytes that differ with the serial and along the run, never zero, so that
// data read from the wrong place or left over from elsewhere shows: the
// pattern of inputs::Pattern(serial), every byte odd.
Bytes pattern(std::size_t length, unsigned serial);
// A 512-byte block that begins with the bytes of start ("--" when empty),
// the rest pattern(512, serial); blocks lays one after another, serials
// counted from 0.
Bytes block(const std::string& start, unsigned serial);
Bytes blocks(const std::vector<std::string>& starts);

// Compares every regular file in the directory (names as ScratchDir::files
// gives them) with the expected set, byte for byte: a missing file, an
// extra file and a wrong byte all fail.
void expectFiles(const ScratchDir& dir, const Files& want);

// One end-to-end case, plain data: what is laid out, the run, and what must
// come out. The program runs in the directory run/ of a fresh scratch
// directory; names are relative to run/, and a name that begins "../" lies
// in the scratch directory beside run/. Afterwards the whole scratch
// directory must hold exactly `before` with `made` laid over it, so that a
// file made anywhere else, outside run/ included, fails too.
struct Case {
    std::string name;
    std::string program;               // the built program's path (TUNERIP_PATH, ...)
    std::vector<std::string> args;
    Files before;                      // files laid out first
    std::string out;                   // stdout, line ends normalised
    std::string err;                   // stderr, line ends normalised
    int status = 0;                    // as a shell sees it
    Files made;                        // files the run leaves, new or in place of `before`'s
    std::vector<std::string> dirs = {};  // directories made first
    Options options = {};              // the rarer set-ups; its cwd is left empty
};

void runCase(const Case& c);
void runCases(const std::vector<Case>& cases);

}  // namespace testkit
