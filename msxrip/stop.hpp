// Stopping a run halfway. SIGINT, SIGTERM or SIGHUP (on Windows Ctrl-C,
// Ctrl-Break, or the console window closed) stop msxrip: the program it is
// running is ended and waited for, the cleanup that the code writing the
// results has set is run (a half-written results folder removed), and
// msxrip ends as the signal would have ended it, so that the shell that
// started it sees the stop: killed by that signal, status 128 + its number
// (on Windows STATUS_CONTROL_C_EXIT, as Ctrl-C ends any console program).
//
// The signal itself is only recorded (record() is all a handler calls); the
// stop takes place where msxrip next looks: at once in the process runner's
// wait for its program, which wakes on it, or before the next program
// starts, or when the run ends. msxrip's own steps between two programs
// (listing, hashing, the manifest) finish first. A runner whose programs
// are linked in cannot stop one halfway: msxrip_linked and the page keep
// each signal's own action, and die whole, as one process.
//
// The process runner installs the handlers (msxrip::watchStops in
// process_runner.hpp); this part, the record and the cleanup, is the
// same on every host, so that the results folder code may set its cleanup
// whichever runner runs it.
#pragma once

#include <functional>
#include <thread>

namespace msxrip::stop {

// What a stop must undo, run before msxrip ends on it: set while there is
// something to undo, cleared ({}) or replaced when there is no longer.
// Each thread that runs an image (-j) has a cleanup of its own: setting
// one replaces only the calling thread's. A stop runs every thread's
// once, on msxrip's main thread, never inside a signal handler, in
// msxrip's start folder, and only once every stopped program has ended
// and every other thread has stopped (see startWorker), so that nothing writes
// into what it removes. A results folder written under
// a temporary name, say, is removed by
//
//   stop::CleanupWhile removing([temporary] {
//       std::error_code ec;
//       fs::remove_all(temporary, ec);
//   });
//
// held from the folder's making until it has been renamed into place (a
// stop after the rename finds nothing under the temporary name).
using Cleanup = std::function<void()>;
void setCleanup(Cleanup cleanup);

// A cleanup set for as long as the object lives, the one set before it
// put back when it goes: for code that writes something a stop must
// undo, from the start of the writing to the moment it is whole.
class CleanupWhile {
public:
    explicit CleanupWhile(Cleanup cleanup);
    ~CleanupWhile();
    CleanupWhile(const CleanupWhile&) = delete;
    CleanupWhile& operator=(const CleanupWhile&) = delete;

private:
    Cleanup saved_;
};

// Starts a thread that runs images beside msxrip's main thread, counted
// as a worker from before it starts until `body` returns. On a worker
// endIfRequested() does not end msxrip: it stops the thread there for good
// (its program already ended and waited for, its cleanup left set), and
// msxrip's main thread, in its own endIfRequested(), waits until every
// worker has stopped or gone before it runs the cleanups and ends. Throws
// std::system_error, counting nothing, when the host starts no thread.
std::thread startWorker(std::function<void()> body);

// Records that the signal asks msxrip to stop; the first one recorded
// counts. Async-signal-safe: a signal handler calls it.
void record(int signal) noexcept;

// The signal recorded, or 0 while none has been.
int requested() noexcept;

// If a stop has been recorded: on a worker thread, stops it for good; on
// the main thread, waits for the workers, runs every cleanup, flushes what
// msxrip has printed, and ends msxrip as the signal would (it does not
// return then). Returns at once when none has been.
void endIfRequested();

}  // namespace msxrip::stop
