// What the files of the process runner hand each other: the start of one
// program on this host (process_posix.cpp, process_windows.cpp), called by
// ProcessRunner::run (process_runner.cpp) once the program is found; and
// what the stop watching (process_stops.cpp) gives that start: on POSIX
// hosts the reading end of the stop's self-pipe, which a run polls beside
// its program's output; on Windows the one job every program runs in,
// which a stop ends.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "runner.hpp"

#ifdef _WIN32
#include "common/windows.hpp"
#endif

namespace msxrip {

// Runs `program`, found as `exe`, with `args` in `folder`.
Outcome runProcess(const std::filesystem::path& exe, const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& folder);

// Held from the making of a program's pipe until the program has its end
// of it and msxrip has closed that end, where the pipe is not made
// close-on-exec in the call that makes it: a program started meanwhile on
// another thread would otherwise inherit it, and the pipe would not end
// until that other program did.
inline std::mutex spawnLock;

#ifdef _WIN32
// The one job every program msxrip starts runs in. Killing what it holds
// once its last handle closes, it takes the programs with msxrip however
// msxrip ends, killed from the task manager included; a stop ends it at
// once. Null where the host gives none: the programs then run outside it.
HANDLE programsJob();

// The exit code the job's programs get when a stop ends them.
inline constexpr UINT kStoppedCode = 0xC000013Au;  // STATUS_CONTROL_C_EXIT
#else
// -1 when the pipe could not be made: the signal then still interrupts
// the poll.
int stopReader();
#endif

}  // namespace msxrip
