// Parts of a work run on threads: each part once, all of them done when
// the call returns, and a part's failure handed back to the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/posix/parts.hpp"

namespace {

TEST(PartsOnThreads, EachPartRunsOnceAndAFailureComesBack) {
    for (std::size_t parts : {0, 1, 7, 1000}) {
        std::vector<std::atomic<int>> runs(parts);
        posix::run_parts_on_threads(parts, [&](std::size_t k) { runs[k].fetch_add(1); });
        for (std::size_t k = 0; k < parts; ++k) EXPECT_EQ(runs[k].load(), 1) << k << " of " << parts;
    }
    std::atomic<int> after{0};
    EXPECT_THROW(posix::run_parts_on_threads(100,
                                             [&](std::size_t k) {
                                                 if (k == 50) throw std::runtime_error("part 50");
                                                 after.fetch_add(1);
                                             }),
                 std::runtime_error);
    EXPECT_LE(after.load(), 99);
}

}  // namespace
