// The stop watching of the runner that starts programs as processes
// (process_runner.hpp): SIGINT, SIGTERM and SIGHUP on POSIX hosts, written
// into a self-pipe that the wait for a program polls; on Windows the
// console's events, which end the job every program runs in.
#include "process_runner.hpp"

#include <cerrno>
#include <csignal>

#include "process_parts.hpp"
#include "stop.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace msxrip {

#ifdef _WIN32

// The one job every program msxrip starts runs in. Killing what it holds
// once its last handle closes, it takes the programs with msxrip however
// msxrip ends, killed from the task manager included; a stop ends it at
// once. Null where the host gives none: the programs then run outside it.
HANDLE programsJob() {
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (!made) return HANDLE{nullptr};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            return HANDLE{nullptr};
        }
        return made;
    }();
    return job;
}

namespace {

// A closed window, a logoff or a shutdown ends msxrip as soon as the
// handler returns; Windows grants five seconds before it ends it anyway.
// This long msxrip's own thread has to notice the stop and clean up.
constexpr DWORD kCloseGrace = 5000;

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI onConsoleControl(DWORD event) {
    const bool keyboard = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    stop::record(keyboard ? SIGINT : SIGTERM);
    if (const HANDLE job = programsJob()) TerminateJobObject(job, kStoppedCode);
    if (!keyboard) Sleep(kCloseGrace);
    return TRUE;
}

}  // namespace

void watchStops() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

#else

namespace {

// The stop's self-pipe: the handler writes a byte into it, and the wait for
// a program, which polls its reading end beside the program's output, wakes
// at once, whenever in the wait the signal came. Never drained: once
// readable it stays so until msxrip ends. Both ends -1 when it could not be
// made: the signal then still interrupts the poll.
int stopPipe[2] = {-1, -1};

void onStop(int signal) {
    const int saved = errno;
    stop::record(signal);
    if (stopPipe[1] >= 0) {
        const char byte = 0;
        const ssize_t wrote = write(stopPipe[1], &byte, 1);
        static_cast<void>(wrote);  // a full pipe is readable already
    }
    errno = saved;
}

}  // namespace

int stopReader() { return stopPipe[0]; }

void watchStops() {
    if (pipe(stopPipe) == 0) {
        for (int fd : stopPipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
        // A handler must never block on it.
        fcntl(stopPipe[1], F_SETFL, fcntl(stopPipe[1], F_GETFL) | O_NONBLOCK);
    } else {
        stopPipe[0] = stopPipe[1] = -1;
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was {};
        if (sigaction(signal, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
        struct sigaction stopping {};
        stopping.sa_handler = onStop;
        sigemptyset(&stopping.sa_mask);
        // msxrip's own reads and writes go on as if no signal had come;
        // poll, which is never restarted, returns and looks.
        stopping.sa_flags = SA_RESTART;
        sigaction(signal, &stopping, nullptr);
    }
}

#endif

}  // namespace msxrip
