#include "schedule.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "image_run.hpp"
#include "say.hpp"
#include "status.hpp"
#include "stop.hpp"

#ifdef _WIN32
#include "common/windows.hpp"
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace msxrip {

namespace {

// How often a waiting thread looks whether a stop has come: a signal
// cannot wake a condition variable.
constexpr auto kStopLook = std::chrono::milliseconds(20);
// Images run ahead of the one being printed, per job, at the most: what
// they print is held, so that this bounds the memory it takes.
constexpr std::size_t kAheadPerJob = 4;

// Whether the stream shows on a terminal (a console on Windows), and its
// width there.
struct Terminal {
    bool shown = false;
    std::size_t width = 80;
};

Terminal terminalOf(std::FILE* stream) {
    Terminal t;
#ifdef _WIN32
    const HANDLE h = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    t.shown = h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (t.shown && GetConsoleScreenBufferInfo(h, &info) && info.dwSize.X > 0) {
        t.width = static_cast<std::size_t>(info.dwSize.X);
    }
#else
    const int fd = fileno(stream);
    t.shown = isatty(fd) == 1;
#ifdef TIOCGWINSZ
    winsize size{};
    if (t.shown && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) t.width = size.ws_col;
#endif
#endif
    return t;
}

// An image's observer calls, held until the images before it are heard
// of, then passed on as they come.
class InOrder : public Observer {
public:
    void stepBegins(const std::string& heading) override {
        pass([heading](Observer& o) { o.stepBegins(heading); });
    }
    void stepEnds(const StepEnd& step) override {
        pass([step](Observer& o) { o.stepEnds(step); });
    }
    void warned(const std::string& line) override {
        pass([line](Observer& o) { o.warned(line); });
    }
    void imageEnds(const ImageEnd& image) override {
        pass([image](Observer& o) { o.imageEnds(image); });
    }
    void goLive(Observer& target) {
        std::lock_guard<std::mutex> held(lock_);
        for (auto& call : held_) call(target);
        held_.clear();
        target_ = &target;
    }

private:
    void pass(std::function<void(Observer&)> call) {
        std::lock_guard<std::mutex> held(lock_);
        if (target_) {
            call(*target_);
        } else {
            held_.push_back(std::move(call));
        }
    }

    std::mutex lock_;
    Observer* target_ = nullptr;
    std::vector<std::function<void(Observer&)>> held_;
};

struct Slot {
    say::Transcript transcript;
    InOrder observer;
    ImageOutcome outcome;
    bool done = false;
};

// The processors a host has, 1 where it does not say: asked once, as
// glibc reads the count from /sys on every call.
unsigned processors() {
    static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    return count;
}

std::vector<ImageOutcome> oneAtATime(const std::vector<Image>& images, const std::vector<Checked>& checked,
                                Runner& runner, Observer& observer, Crew& crew) {
    std::vector<ImageOutcome> outcomes;
    const unsigned threads = threadsPerImage(runner, 1);
    for (std::size_t k = 0; k < images.size(); ++k) {
        say::progress(k, images.size(), images[k].name);
        outcomes.push_back(runImage(images[k], checked[k].check, checked[k].replace, runner, observer, threads, &crew));
    }
    return outcomes;
}

std::vector<ImageOutcome> severalAtOnce(const std::vector<Image>& images, const std::vector<Checked>& checked,
                                   std::size_t jobs, Runner& runner, Observer& observer, Crew& crew) {
    std::vector<std::unique_ptr<Slot>> slots;
    for (std::size_t k = 0; k < images.size(); ++k) slots.push_back(std::make_unique<Slot>());
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0, printing = 0, done = 0;
    const std::size_t ahead = kAheadPerJob * jobs;
    const unsigned threads = threadsPerImage(runner, jobs);

    // Each worker takes the next image not yet taken, no further ahead of
    // the one being printed than `ahead`, runs it with its printing held,
    // and takes the next, until none is left or a stop comes.
    auto work = [&] {
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock<std::mutex> held(lock);
                while (next < images.size() && next >= printing + ahead && stop::requested() == 0) {
                    changed.wait_for(held, kStopLook);
                }
                if (stop::requested() != 0) {
                    held.unlock();
                    stop::endIfRequested();
                }
                if (next >= images.size()) return;
                k = next++;
            }
            Slot& slot = *slots[k];
            {
                const say::Capture capture(slot.transcript);
                slot.outcome = runImage(images[k], checked[k].check, checked[k].replace, runner, slot.observer, threads);
            }
            std::lock_guard<std::mutex> held(lock);
            slot.done = true;
            ++done;
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t j = 0; j < jobs; ++j) {
        try {
            workers.push_back(stop::startWorker(work));
        } catch (const std::system_error&) {
            break;  // as many as the host would start
        }
    }
    if (workers.empty()) return oneAtATime(images, checked, runner, observer, crew);

    std::vector<ImageOutcome> outcomes;
    for (std::size_t k = 0; k < images.size(); ++k) {
        Slot& slot = *slots[k];
        slot.transcript.goLive();
        slot.observer.goLive(observer);
        std::unique_lock<std::mutex> held(lock);
        printing = k;
        changed.notify_all();
        std::size_t shown = done + 1;
        while (!slot.done) {
            if (done != shown) {
                shown = done;
                held.unlock();
                say::progress(shown, images.size(), images[k].name);
                held.lock();
                continue;
            }
            changed.wait_for(held, kStopLook);
            if (stop::requested() != 0) {
                held.unlock();
                stop::endIfRequested();
            }
        }
        outcomes.push_back(slot.outcome);
    }
    {
        std::lock_guard<std::mutex> held(lock);
        printing = images.size();
        changed.notify_all();
    }
    for (auto& w : workers) w.join();
    return outcomes;
}

}  // namespace

unsigned jobsAtOnce(unsigned jobs, const Runner& runner) {
    if (!runner.concurrent()) return 1;
    return jobs != 0 ? jobs : processors();
}

std::vector<ImageOutcome> runImages(const std::vector<Image>& images, const std::vector<Checked>& checked, unsigned jobs,
                               Runner& runner, Observer& observer, Crew& crew) {
    const Terminal err = terminalOf(stderr);
    const bool progress = images.size() > 1 && err.shown;
    if (progress) say::showProgress(terminalOf(stdout).shown, err.width);
    const std::size_t running = std::min<std::size_t>(jobsAtOnce(jobs, runner), images.size());
    std::vector<ImageOutcome> outcomes =
        running <= 1 ? oneAtATime(images, checked, runner, observer, crew)
                     : severalAtOnce(images, checked, running, runner, observer, crew);
    if (progress) say::progressEnds();
    return outcomes;
}

unsigned threadsPerImage(const Runner& runner, std::size_t jobs) {
    if (!runner.concurrent()) return 1;
    const unsigned shares = static_cast<unsigned>(std::max<std::size_t>(jobs, 1));
    return std::clamp((processors() + shares - 1) / shares, 1u, kMostThreads);
}

}  // namespace msxrip
