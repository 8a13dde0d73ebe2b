// Helpers shared by the end-to-end tests: run a built program in a scratch
// directory and read back every byte it left there.
//
// A program is started as "EMULATOR... PROGRAM ARGS...": the emulator words
// come from the environment variable MSXRIP_EMULATOR (blank-separated, empty
// for a native build), so the very same cases run a cross-built program under
// qemu or wine. The driver puts the emulator in front itself, because a
// cross-built program cannot be started directly on a host without
// binfmt_misc.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testkit {

using Bytes = std::vector<std::uint8_t>;

struct RunOptions {
    std::string cwd;                    // where the program runs; empty: here
    std::string stdoutPath;             // send stdout there instead of capturing it
    long long fileSizeLimit = -1;       // RLIMIT_FSIZE in bytes, POSIX only
    long long addressSpaceLimit = -1;   // RLIMIT_AS in bytes, POSIX only
    bool ignoreSigxfsz = true;          // SIGXFSZ ignored, so a write just fails
    bool hostProgram = false;           // a tool of the host (/bin/sh): no emulator in front
    bool stderrToStdout = false;        // stderr into stdout's file, in the order written
    bool hostSpecific = false;          // the outcome differs by host by design (names Windows
                                        // refuses): left out of the cross-host comparison
};

struct RunResult {
    int status = -1;      // exit status as a shell sees it, 0 to 255
    int signal = 0;       // the signal that ended it, 0 if it exited
    std::string out;      // everything on stdout (empty when redirected)
    std::string err;      // everything on stderr
};

// Runs the program (a path) with the given arguments (argv[1] on); argv[0]
// is the path as given. With MSXRIP_RECORD_RUNS set to a directory, each run
// that every host can repeat is also recorded there for the cross-host
// comparison (tests/crosshost/compare.sh).
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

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

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// Bytes from text, for short literal fixtures.
Bytes bytesOf(const std::string& text);
// Readable form of a byte string for failure messages: hex for short ones,
// length and a checksum for long ones.
std::string describe(const Bytes& bytes);

}  // namespace testkit
