// A program run as a process on a POSIX host (process_runner.hpp):
// posix_spawn in the program's folder, its stdout and stderr read from one
// pipe while the stop's self-pipe is watched beside it, and its status as
// the shell would give it.
#include "process_runner.hpp"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>

#include "names.hpp"
#include "process_parts.hpp"
#include "stop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace msxrip {

namespace {

// Ends the program that runs as `pid` and waits for it, so that no process
// of msxrip's is left, then ends msxrip on the stop.
void stopProgram(pid_t pid, int output) {
    kill(pid, SIGKILL);
    close(output);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    stop::endIfRequested();
}

}  // namespace

Outcome runProcess(const fs::path& exe, const std::string& program, const std::vector<std::string>& args,
                   const fs::path& folder) {
    Outcome outcome;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

#if defined(MSXRIP_SPAWN_CHDIR) && defined(MSXRIP_PIPE2)
    // The pipe is made close-on-exec at once and the program's folder is
    // the spawn's own: no program started meanwhile can inherit the pipe,
    // and msxrip's folder never moves, so programs start side by side.
    std::unique_lock<std::mutex> spawning(spawnLock, std::defer_lock);
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return outcome;
#else
    std::unique_lock<std::mutex> spawning(spawnLock);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return outcome;
    for (int fd : pipeEnds) fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    // msxrip itself ignores SIGPIPE and SIGXFSZ; its programs get their
    // defaults back (and set them as their own shell does). Its stop
    // handlers are reset by the exec; the program stays in msxrip's process
    // group, so that the terminal's Ctrl-C and Ctrl-Z reach both.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int spawned = -1;
#ifdef MSXRIP_SPAWN_CHDIR
    // The program starts in its folder, and msxrip's own stays as it is.
    if (posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0) {
        spawned = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), environ);
    }
#else
    // POSIX spawns in the caller's folder: msxrip goes there and back, so
    // every path it holds is absolute or taken from its start folder.
    std::error_code ec;
    const fs::path start = fs::current_path(ec);
    if (!ec) {
        fs::current_path(folder, ec);
        if (!ec) {
            spawned = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), environ);
            fs::current_path(start, ec);
        }
    }
#endif
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (spawning.owns_lock()) spawning.unlock();
    if (spawned != 0) {
        close(pipeEnds[0]);
        return outcome;
    }
    // The program's output, and a stop, whichever comes first. Should poll
    // itself fail, the output is read to its end regardless, as a program
    // blocked on a full pipe would otherwise never end.
    const int stops = stopReader();
    pollfd waits[2] = {{pipeEnds[0], POLLIN, 0}, {stops, POLLIN, 0}};
    const nfds_t watched = stops >= 0 ? 2 : 1;
    bool polling = true;
    char piece[4096];
    for (;;) {
        if (stop::requested() != 0) stopProgram(pid, pipeEnds[0]);
        if (polling && poll(waits, watched, -1) < 0) {
            if (errno != EINTR) polling = false;
            continue;
        }
        if (polling && waits[0].revents == 0) continue;
        const ssize_t got = read(pipeEnds[0], piece, sizeof piece);
        if (got > 0) {
            outcome.output.append(piece, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) return outcome;
    }
    // Ended by a stop after its output: what it printed is no report.
    stop::endIfRequested();
    outcome.started = true;
    if (WIFEXITED(wstatus)) {
        outcome.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        outcome.status = 128 + WTERMSIG(wstatus);
    }
    // The shell's 127 for a program that could not be executed at all.
    if (outcome.status == 127 && outcome.output.empty()) outcome.started = false;
    return outcome;
}

}  // namespace msxrip
