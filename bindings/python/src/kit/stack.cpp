#include "kit/stack.hpp"

#include <Python.h>
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kit/errors.hpp"

namespace corvane::py {
namespace {

// The room one call may need at most: a native evaluation with its Python
// callbacks stays well inside it. Threads with small stacks keep half of theirs.
constexpr std::size_t call_reserve = std::size_t{2} << 20;

// The lowest address a call may start from on this thread; 0 where the stack's
// bounds are unknown (no check then).
std::uintptr_t lowest_entry_address() noexcept {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* low = nullptr;
    std::size_t size = 0;
    int status = pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    if (status != 0 || low == nullptr || size == 0) return 0;
    return reinterpret_cast<std::uintptr_t>(low) + std::min(call_reserve, size / 2);
}

}  // namespace

void check_stack_room() {
    // The stack's bounds belong to the thread, so they are looked up once per thread.
    thread_local const std::uintptr_t lowest = lowest_entry_address();
    char probe = 0;
    if (reinterpret_cast<std::uintptr_t>(&probe) >= lowest) return;
    PyErr_SetString(PyExc_RecursionError,
                    "maximum recursion depth exceeded: too little stack left for a call into corvane");
    throw PythonErrorSet{};
}

}  // namespace corvane::py
