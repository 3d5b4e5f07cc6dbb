// Cache prefetches for lists a loop reads a little later: a path's tape pushes a
// plan's lists out of the caches between two dates, and asking for them while the
// date before is worked hides the wait.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane {

// Asks for the first `lines` cache lines of [data, data + count); `for_writing`
// when the loop about to come writes them.
template <bool for_writing = false, class T>
inline void prefetch_lines(const T* data, std::size_t count, std::size_t lines) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::size_t end = std::min(count * sizeof(T), lines * 64);
    for (std::size_t offset = 0; offset < end; offset += 64) {
        __builtin_prefetch(bytes + offset, for_writing ? 1 : 0);
    }
}

template <class T>
inline void prefetch_list(const std::vector<T>& list, std::size_t lines) {
    prefetch_lines(list.data(), list.size(), lines);
}

}  // namespace corvane
