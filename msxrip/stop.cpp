#include "stop.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace msxrip::stop {

namespace {

// A handler may touch only a lock-free atomic (or a volatile sig_atomic_t).
static_assert(std::atomic<int>::is_always_lock_free, "the recorded signal is read and written lock-free");
std::atomic<int> recorded{0};

// Every thread's cleanup, by thread, and how many workers run and how many
// of them have stopped on a stop.
struct Threads {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::thread::id, Cleanup> cleanups;
    int workers = 0;
    int stopped = 0;
};

Threads& threads() {
    static Threads t;
    return t;
}

thread_local bool onWorker = false;

Cleanup swapped(Cleanup cleanup) {
    Threads& t = threads();
    std::lock_guard<std::mutex> held(t.lock);
    Cleanup& mine = t.cleanups[std::this_thread::get_id()];
    std::swap(mine, cleanup);
    return cleanup;
}

#ifdef _WIN32
// STATUS_CONTROL_C_EXIT: what a console program ended by Ctrl-C returns.
constexpr unsigned kControlCExit = 0xC000013Au;
#endif

}  // namespace

void setCleanup(Cleanup cleanup) { swapped(std::move(cleanup)); }

CleanupWhile::CleanupWhile(Cleanup cleanup) : saved_(swapped(std::move(cleanup))) {}

CleanupWhile::~CleanupWhile() { swapped(std::move(saved_)); }

std::thread startWorker(std::function<void()> body) {
    Threads& t = threads();
    {
        std::lock_guard<std::mutex> held(t.lock);
        ++t.workers;
    }
    auto leave = [&t] {
        std::lock_guard<std::mutex> held(t.lock);
        --t.workers;
        t.cleanups.erase(std::this_thread::get_id());
        t.changed.notify_all();
    };
    try {
        return std::thread([body = std::move(body), leave] {
            onWorker = true;
            body();
            onWorker = false;
            leave();
        });
    } catch (...) {
        std::lock_guard<std::mutex> held(t.lock);
        --t.workers;
        t.changed.notify_all();
        throw;
    }
}

void record(int signal) noexcept {
    int none = 0;
    recorded.compare_exchange_strong(none, signal);
}

int requested() noexcept { return recorded.load(); }

void endIfRequested() {
    const int signal = requested();
    if (signal == 0) return;
    Threads& t = threads();
    std::unique_lock<std::mutex> held(t.lock);
    if (onWorker) {
        ++t.stopped;
        t.changed.notify_all();
        // Never woken: msxrip ends on the main thread.
        t.changed.wait(held, [] { return false; });
    }
    t.changed.wait(held, [&] { return t.stopped == t.workers; });
    std::map<std::thread::id, Cleanup> cleanups;
    std::swap(cleanups, t.cleanups);
    held.unlock();
    for (auto& [thread, cleanup] : cleanups) {
        if (cleanup) cleanup();
    }
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    std::_Exit(static_cast<int>(kControlCExit));
#else
    // With its default action back, the signal ends msxrip as it would
    // have without a handler; held blocked, it could not, and the status
    // says the same.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
#endif
}

}  // namespace msxrip::stop
