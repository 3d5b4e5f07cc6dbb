/*
 * Drives RunMonitor through start, advance, poll and finish, with and without a listener, to check
 * its progress counts and how a listener stops a run.
 */
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "requests/progress/run_monitor.hpp"

namespace corvane {
namespace {

using Counts = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(RunMonitor, CountsWorkFromEveryThread) {
    RunMonitor monitor;
    monitor.start(40000);
    std::vector<std::thread> workers;
    for (int k = 0; k < 4; ++k) {
        workers.emplace_back([&monitor] {
            for (int i = 0; i < 10000; ++i) monitor.advance();
        });
    }
    // The counts are read only after the joins; 4 x 10,000 steps must give 40,000, and a lost
    // update would show as less.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(monitor.done(), 40000u);
    EXPECT_EQ(monitor.total(), 40000u);
    // Without a listener nothing stops the run.
    EXPECT_FALSE(monitor.poll());
    EXPECT_FALSE(monitor.finish());
    // Starting again resets the finished count, so one monitor can serve several runs.
    monitor.start(7);
    EXPECT_EQ(monitor.done(), 0u);
}

TEST(RunMonitor, PollsHandOverTheCountsAndFinishEndsAtTheLastOnes) {
    Counts seen;
    RunMonitor monitor([&seen](std::uint64_t done, std::uint64_t total) {
        seen.emplace_back(done, total);
        return false;
    });
    monitor.start(10);
    monitor.advance(3);
    while (seen.empty()) EXPECT_FALSE(monitor.poll());  // asked once an interval has passed
    EXPECT_EQ(seen, (Counts{{3, 10}}));
    monitor.advance(7);
    EXPECT_FALSE(monitor.finish());
    EXPECT_FALSE(monitor.finish());  // the listener has seen these counts already
    EXPECT_EQ(seen, (Counts{{3, 10}, {10, 10}}));
}

TEST(RunMonitor, AListenerThatSaysStopIsNotAskedAgain) {
    int asked = 0;
    RunMonitor monitor([&asked](std::uint64_t, std::uint64_t) {
        ++asked;
        return true;
    });
    monitor.start(2);
    // finish asks the listener even though no work has been done. Its answer is remembered: the
    // later poll and finish return true without a call, so the count stays at 1.
    EXPECT_TRUE(monitor.finish());
    EXPECT_TRUE(monitor.stopped());
    monitor.advance(2);
    EXPECT_TRUE(monitor.poll());
    EXPECT_TRUE(monitor.finish());
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace corvane
