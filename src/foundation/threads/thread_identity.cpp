/*
 * Gives each thread a number on its first call.
 */
#include "foundation/threads/thread_identity.hpp"

#include <atomic>

namespace corvane {

std::uint64_t current_thread_identity() noexcept {
    static std::atomic<std::uint64_t> next{1};
    // Relaxed order suffices, since only uniqueness matters.
    thread_local const std::uint64_t identity = next.fetch_add(1, std::memory_order_relaxed);
    return identity;
}

}  // namespace corvane
