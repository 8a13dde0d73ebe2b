#include "crew.hpp"

#include <system_error>
#include <utility>

namespace msxrip {

namespace {

// Whether this thread is doing a job's work: work that shares out work of
// its own does that alone (never waits for the crew, nor asks a lock this
// thread may hold already).
thread_local bool inJob = false;

}  // namespace

Crew::Crew(unsigned helpers) : unstarted_(helpers) {}

Crew::~Crew() {
    {
        std::lock_guard<std::mutex> held(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    if (starter_.joinable()) starter_.join();
    for (auto& helper : helpers_) helper.join();
}

// Once, by the caller of the first job shared out, which holds jobs_: the
// helpers join that job as they come up.
void Crew::startHelpers() {
    if (unstarted_ == 0) return;
    const unsigned helpers = std::exchange(unstarted_, 0u);
    try {
        starter_ = std::thread([this, helpers] { start(helpers); });
    } catch (const std::system_error&) {
        // no thread at all: the callers do their work alone
    }
}

void Crew::start(unsigned helpers) {
    for (unsigned k = 0; k < helpers; ++k) {
        std::thread helper;
        try {
            helper = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
            return;  // those started so far
        }
        std::lock_guard<std::mutex> held(lock_);
        helpers_.push_back(std::move(helper));
        if (ending_) return;
    }
}

void Crew::take(Job& job) {
    struct InJob {
        InJob() { inJob = true; }
        ~InJob() { inJob = false; }
    } marked;
    for (std::size_t k; (k = job.next++) < job.count;) (*job.work)(k);
}

void Crew::serve() {
    unsigned long served = 0;
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        changed_.wait(held, [&] { return ending_ || (job_ && generation_ != served && job_->seats > 0); });
        if (ending_) return;
        served = generation_;
        Job& job = *job_;
        --job.seats;
        ++working_;
        held.unlock();
        take(job);
        held.lock();
        --working_;
        changed_.notify_all();
    }
}

void Crew::forEach(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
    std::unique_lock<std::mutex> mine(jobs_, std::defer_lock);
    if (inJob || threads <= 1 || count <= 1 || !mine.try_lock()) {
        for (std::size_t k = 0; k < count; ++k) work(k);
        return;
    }
    startHelpers();
    Job job;
    job.count = count;
    job.work = &work;
    job.seats = threads - 1;
    {
        std::lock_guard<std::mutex> held(lock_);
        job_ = &job;
        ++generation_;
    }
    changed_.notify_all();
    take(job);
    std::unique_lock<std::mutex> held(lock_);
    job_ = nullptr;  // no helper joins it from here on
    changed_.wait(held, [&] { return working_ == 0; });
}

}  // namespace msxrip
