#include "requests/progress/run_monitor.hpp"

#include <time.h>

#include <algorithm>

namespace corvane {

namespace {

// A clock of a few milliseconds' resolution, read in a few nanoseconds: a script
// valuation polls inside its loops, where the precise clock would cost a tenth of
// an iteration.
std::chrono::nanoseconds coarse_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

void RunMonitor::start(std::uint64_t total) {
    total_.store(total, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    // A run in phases starts its monitor again for each; the listener's clock runs on.
    if (!started_) last_ = coarse_now();
    started_ = true;
    reported_.reset();
}

bool RunMonitor::ask(std::uint64_t done) {
    last_ = coarse_now();
    reported_ = done;
    if (listener_ && listener_(done, total())) stopped_ = true;
    return stopped_;
}

bool RunMonitor::poll() {
    if (stopped_ || !listener_) return stopped_;
    if (coarse_now() - last_ < interval) return false;
    return ask(done());
}

std::optional<std::chrono::nanoseconds> RunMonitor::until_due() const {
    if (stopped_ || !listener_) return std::nullopt;
    return std::max(std::chrono::nanoseconds{0}, last_ + interval - coarse_now());
}

bool RunMonitor::finish() {
    if (stopped_ || !listener_) return stopped_;
    const std::uint64_t done_now = done();
    if (reported_ == done_now) return false;
    return ask(done_now);
}

}  // namespace corvane
