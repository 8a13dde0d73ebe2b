#include "stop.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace msxrip::stop {

namespace {

// A handler may touch only a lock-free atomic (or a volatile sig_atomic_t).
static_assert(std::atomic<int>::is_always_lock_free, "the recorded signal is read and written lock-free");
std::atomic<int> recorded{0};

Cleanup& current() {
    static Cleanup cleanup;
    return cleanup;
}

#ifdef _WIN32
// STATUS_CONTROL_C_EXIT: what a console program ended by Ctrl-C returns.
constexpr unsigned kControlCExit = 0xC000013Au;
#endif

}  // namespace

void setCleanup(Cleanup cleanup) { current() = std::move(cleanup); }

CleanupWhile::CleanupWhile(Cleanup cleanup) : saved_(std::move(current())) { current() = std::move(cleanup); }

CleanupWhile::~CleanupWhile() { current() = std::move(saved_); }

void record(int signal) noexcept {
    int none = 0;
    recorded.compare_exchange_strong(none, signal);
}

int requested() noexcept { return recorded.load(); }

void endIfRequested() {
    const int signal = requested();
    if (signal == 0) return;
    Cleanup cleanup = std::move(current());
    current() = nullptr;
    if (cleanup) cleanup();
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
