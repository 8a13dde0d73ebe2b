// The one seam between msxrip's rules and the programs it runs: a Runner
// runs one of the toolkit's programs with its arguments in a given folder.
// ProcessRunner starts them as processes, LinkedRunner calls them as
// functions linked into the same program (for hosts that cannot start a
// process, and for the browser page); msxrip's rules are the same on both.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "programs.hpp"

namespace msxrip {

// The programs msxrip runs, by the names a Runner knows them under: the
// build's one list of them (MSXRIP_TOOLS, written into programs.hpp).
inline const std::vector<std::string>& programNames() {
    static const std::vector<std::string> names(kProgramNames.begin(), kProgramNames.end());
    return names;
}

struct Outcome {
    bool started = false;  // false: the program could not be run at all
    int status = 0;        // its exit status, 0 to 255, as a shell sees it
    std::string output;    // stdout and stderr together, in the order written
};

class Runner {
public:
    virtual ~Runner() = default;
    // Whether the program can be run.
    virtual bool has(const std::string& program) = 0;
    // Runs the program with `args` (argv[1] on; argv[0] is its bare name)
    // in `folder`. Narrow names as in names.hpp.
    virtual Outcome run(const std::string& program, const std::vector<std::string>& args,
                        const std::filesystem::path& folder) = 0;
    // Whether run() may be called from several threads at once, each
    // running a program of its own (msxrip -j). A runner that changes
    // the process's current folder or its file descriptors while a
    // program runs cannot.
    virtual bool concurrent() const { return false; }
    // The SHA-256 of the file at `path` (64 lower-case hex digits) where
    // the host has it at hand already: the page hashes a dropped image with
    // the browser's own SHA-256, many times faster than msxrip's in
    // WebAssembly. Nothing: msxrip reads and hashes the file itself.
    virtual std::optional<std::string> knownSha256(const std::filesystem::path& path) {
        static_cast<void>(path);
        return std::nullopt;
    }
    // The folder msxrip's sample is looked for from (beside it, or in
    // ../share/msxrip/); empty when there is none.
    virtual std::filesystem::path home() const = 0;
};

}  // namespace msxrip
