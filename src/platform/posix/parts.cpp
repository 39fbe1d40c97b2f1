// Parts of a work run on threads: the calling thread and a few helpers
// take the next part until none is left. Helpers take no signal, so that
// the ending signals are still handled where the run expects them.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/posix/parts.hpp"
#include "platform/posix/read_ahead.hpp"

namespace posix {

void run_parts_on_threads(std::size_t parts, const std::function<void(std::size_t part)>& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    const auto take = [&] {
        try {
            for (std::size_t part; (part = next.fetch_add(1)) < parts;) work(part);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
            next.store(parts);
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t count = parts > 1 ? std::min(parts, parts_threads()) - 1 : 0;
    helpers.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        helpers.emplace_back([&take] {
            block_signals_in_this_thread();
            take();
        });
    take();
    for (std::thread& t : helpers) t.join();
    if (failure) std::rethrow_exception(failure);
}

std::size_t parts_threads() {
    static const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return count;
}

}  // namespace posix
