// Work on many items spread over threads: each(k) for every k below
// `count`, on up to `threads` threads, the calling one among them. Each
// item is taken by one thread alone, so each(k) may write its own result
// slot without a lock; the call returns once every item is done. Where
// the host starts fewer threads than asked, the threads it did start do
// the rest; with none, the calling thread does all.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace msxrip {

template <class Each>
void atOnce(std::size_t count, unsigned threads, std::size_t itemsPerThread, Each each) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k; (k = next++) < count;) each(k);
    };
    // A thread pays for itself only past some items: fewer of them share
    // fewer threads.
    const std::size_t wanted = count / std::max<std::size_t>(itemsPerThread, 1) + 1;
    const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), wanted) - 1;
    std::vector<std::thread> started;
    for (std::size_t j = 0; j < helpers; ++j) {
        try {
            started.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& t : started) t.join();
}

}  // namespace msxrip
