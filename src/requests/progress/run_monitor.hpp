// RunMonitor: progress and cancellation of a long native run, seen from the thread
// that started it. The run says how much work there is; whoever finishes a piece of
// it (a worker or the calling thread) counts it with one atomic add; the calling
// thread polls. A poll hands the counts to the caller's listener at most once per
// `interval`, so a listener that has to take a lock (the interpreter's) takes it a
// few times a second however often the run polls; its answer says whether to stop.
// Once told to stop, the monitor stays stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace corvane {

class RunMonitor {
public:
    // Asked on the calling thread with (work done, work in all); true stops the run.
    using Listener = std::function<bool(std::uint64_t done, std::uint64_t total)>;
    // Short enough that, with the coarse clock's steps and the work between two
    // polls, the listener is asked at least every 0.2 s.
    static constexpr std::chrono::milliseconds interval{150};

    RunMonitor() = default;
    explicit RunMonitor(Listener listener) : listener_(std::move(listener)) {}
    RunMonitor(const RunMonitor&) = delete;
    RunMonitor& operator=(const RunMonitor&) = delete;

    // The work in all; counts restart from none. Called by the run before its work,
    // and again by each later phase of a run that counts its work in phases.
    void start(std::uint64_t total);
    // Any thread: `work` more pieces are finished.
    void advance(std::uint64_t work = 1) noexcept { done_.fetch_add(work, std::memory_order_relaxed); }

    std::uint64_t done() const noexcept { return done_.load(std::memory_order_relaxed); }
    std::uint64_t total() const noexcept { return total_.load(std::memory_order_relaxed); }

    // Calling thread, as often as the run likes: asks the listener when an interval
    // has passed since it was last asked; whether the run is to stop.
    bool poll();
    // How long until a poll asks the listener; none when no poll will ask it.
    std::optional<std::chrono::nanoseconds> until_due() const;
    // Calling thread, when the run has ended: asks the listener now unless it has
    // already seen these counts, so that the last counts it sees are the final ones.
    bool finish();
    bool stopped() const noexcept { return stopped_; }

private:
    bool ask(std::uint64_t done);

    Listener listener_;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::chrono::nanoseconds last_{};  // when the listener was last asked (or the run started)
    std::optional<std::uint64_t> reported_;
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace corvane
