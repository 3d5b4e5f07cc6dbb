// CellLock: the reader-writer lock of a small value cell (a floating coupon's
// fixing), held only while the value is copied in or out. Taking and releasing it
// without contention is one atomic operation each, far below the cost of a system
// reader-writer lock; a thread that finds it taken spins briefly, then yields.
// Meets the Lockable and SharedLockable requirements (std::unique_lock,
// std::shared_lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace corvane {

class CellLock {
public:
    CellLock() = default;
    CellLock(const CellLock&) = delete;
    CellLock& operator=(const CellLock&) = delete;

    void lock() {
        for (int attempt = 0;; ++attempt) {
            std::uint32_t expected = 0;
            if (state_.compare_exchange_weak(expected, writer, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            wait(attempt);
        }
    }
    void unlock() { state_.store(0, std::memory_order_release); }

    void lock_shared() {
        for (int attempt = 0;; ++attempt) {
            std::uint32_t seen = state_.load(std::memory_order_relaxed);
            if ((seen & writer) == 0 &&
                state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            wait(attempt);
        }
    }
    void unlock_shared() { state_.fetch_sub(1, std::memory_order_release); }

private:
    static constexpr std::uint32_t writer = 0x80000000u;  // else the number of readers

    static void wait(int attempt) {
        if (attempt >= 64) std::this_thread::yield();
    }

    std::atomic<std::uint32_t> state_{0};
};

}  // namespace corvane
