/*
 * Passes progress to a listener no more often than the interval allows while polling, and
 * remembers its answer to stop.
 */
#include "core/progress/run_monitor.hpp"

namespace corvane {

void RunMonitor::start(std::uint64_t total) {
    total_.store(total, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    last_ = std::chrono::steady_clock::now();
    // Without a reported count, finish reports even a run that did zero steps.
    reported_.reset();
}

bool RunMonitor::ask(std::uint64_t done) {
    last_ = std::chrono::steady_clock::now();
    reported_ = done;
    if (listener_ && listener_(done, total())) stopped_ = true;
    return stopped_;
}

bool RunMonitor::poll() {
    if (stopped_ || !listener_) return stopped_;
    if (std::chrono::steady_clock::now() - last_ < interval) return false;
    return ask(done());
}

bool RunMonitor::finish() {
    if (stopped_ || !listener_) return stopped_;
    const std::uint64_t done_now = done();
    // If poll already reported 100, finish at 100 stays silent.
    if (reported_ == done_now) return false;
    return ask(done_now);
}

}  // namespace corvane
