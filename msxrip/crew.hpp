// A crew of threads that an image's run keeps for the work it shares out
// (listing an image's disks, hashing its files): started when the first
// job worth sharing comes, one after another on a thread of their own,
// while the job's caller goes on with its work and each helper joins it
// as it comes up, so that the run waits for no thread's start. Starting
// a thread takes the process's lock of its memory map, as every page a
// running thread first touches does: a dozen threads started one after
// another beside a dozen that work cost a millisecond each. A run that
// shares nothing (an image of a few dozen files) starts none, and has
// none to end: a crew started for it first thing cost the sample's run
// about a millisecond, its threads' start and their end.
//
// Where no thread can be had (the page), the crew has none and the caller
// does all the work itself: the same work, in any case, whoever does it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace msxrip {

class Crew {
public:
    // Up to `helpers` threads beside the caller's, started on a thread of
    // their own, while the caller goes on with it, once the first job is
    // shared out.
    explicit Crew(unsigned helpers);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // work(k) for every k from 0 to count - 1, on the caller's thread and
    // every helper there is, each taking the next k not yet taken, on up
    // to `threads` threads in all; returns when every k is done. One job
    // at a time: a caller that finds the crew at another job, or calls from
    // within a job's work, does its own work alone.
    void forEach(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

private:
    struct Job {
        std::size_t count = 0;
        const std::function<void(std::size_t)>* work = nullptr;
        std::atomic<std::size_t> next{0};
        unsigned seats = 0;  // helpers that may still join it
    };

    void startHelpers();
    void start(unsigned helpers);
    void serve();
    static void take(Job& job);

    std::mutex lock_;
    std::condition_variable changed_;
    Job* job_ = nullptr;          // the job at hand, while its caller waits for it
    unsigned long generation_ = 0;  // of the last job posted: a helper joins each once
    unsigned working_ = 0;        // helpers on it
    bool ending_ = false;
    std::mutex jobs_;  // held by the caller of the job at hand
    unsigned unstarted_;  // helpers not yet asked for, under jobs_
    std::vector<std::thread> helpers_;  // under lock_
    std::thread starter_;
};

}  // namespace msxrip
