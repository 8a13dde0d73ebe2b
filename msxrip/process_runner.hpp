// Runs the toolkit's programs as processes: posix_spawn on POSIX hosts,
// CreateProcessW on Windows; no shell in between, so no file name can
// change what runs. A program is looked for beside msxrip's own executable,
// then on PATH. Its stdout and stderr share one pipe, read to its end.
//
// A stop (stop.hpp) ends the running program: on POSIX hosts the runner
// waits on the program's output and on the stop together, kills the
// program with SIGKILL and waits for it before msxrip ends; on Windows every
// program runs in one job object that kills what it holds once msxrip's
// handle to it closes, however msxrip ends, and a stop ends the job.
// Under msxrip -j several threads each run a program of their own; a stop
// ends every one of them so.
#pragma once

#include <map>
#include <mutex>

#include "runner.hpp"

namespace msxrip {

// Makes SIGINT, SIGTERM and SIGHUP (Windows: Ctrl-C, Ctrl-Break, the
// console window closed or the session ending) stop the run, as stop.hpp
// says. A signal that was ignored when msxrip started (nohup's SIGHUP, the
// SIGINT of a background job) stays ignored. Called once, by main, first.
void watchStops();

class ProcessRunner : public Runner {
public:
    // argv0: msxrip's own argv[0], from which POSIX hosts find its folder.
    explicit ProcessRunner(const char* argv0);

    bool has(const std::string& program) override;
    Outcome run(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& folder) override;
    std::filesystem::path home() const override { return home_; }
    // Each program is started in its own folder by the spawn itself, and
    // its pipe is made and handed over under one lock, so that no other
    // program inherits it: several may run at once. Not on a POSIX host
    // whose posix_spawn cannot change folder: there msxrip goes to the
    // program's folder and back, for the whole process.
    bool concurrent() const override;

private:
    std::filesystem::path locate(const std::string& program) const;
    std::filesystem::path found(const std::string& program);

    std::filesystem::path home_;
    std::mutex foundLock_;
    std::map<std::string, std::filesystem::path> found_;
};

}  // namespace msxrip
