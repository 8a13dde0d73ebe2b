// What the stop watching (process_stops.cpp) hands the runs of programs
// (process_posix.cpp, process_windows.cpp): on POSIX hosts the reading end
// of the stop's self-pipe, which a run polls beside its program's output;
// on Windows the one job every program runs in, which a stop ends.
#pragma once

#ifdef _WIN32
#include "common/windows.hpp"
#endif

namespace msxrip {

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
