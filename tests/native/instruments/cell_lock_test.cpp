#include "instruments/cashflows/cell_lock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// Writers store a pair of equal numbers in two steps; readers under the shared
// lock must never see the halves of two different writes.
TEST(CellLock, ReadersNeverSeeAHalfWrittenCell) {
    CellLock lock;
    std::uint64_t first = 0, second = 0;
    std::uint64_t torn = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (std::uint64_t i = 1; i <= 20000; ++i) {
                std::unique_lock guard(lock);
                first = 2 * i + static_cast<std::uint64_t>(w);
                second = 2 * i + static_cast<std::uint64_t>(w);
            }
        });
    std::mutex tally;
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            std::uint64_t own_torn = 0;
            for (int i = 0; i < 20000; ++i) {
                std::shared_lock guard(lock);
                own_torn += first != second ? 1 : 0;
            }
            std::lock_guard count(tally);
            torn += own_torn;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(first, second);
    // Released by everyone: both kinds can be taken again at once.
    EXPECT_TRUE((std::unique_lock(lock).owns_lock()));
}

}  // namespace
}  // namespace corvane
