#include "kit/thread.hpp"

#include <Python.h>

#include <atomic>
#include <string>

#include "kit/errors.hpp"

namespace corvane::py {

std::uint64_t current_thread_id() noexcept {
    static std::atomic<std::uint64_t> next{1};
    thread_local std::uint64_t id = next.fetch_add(1, std::memory_order_relaxed);
    return id;
}

void ThreadBinding::check_use(const char* native_type_name) const {
    std::uint64_t current = current_thread_id();
    if (current == owner_) return;
    // A usage error, not a broken invariant: the caller learns what to do instead.
    raise_corvane_error(std::string(native_type_name) + " is unsendable, but sent to another thread (created on thread " +
                        std::to_string(owner_) + ", used on thread " + std::to_string(current) +
                        "). Use each object on the thread that made it; most calls hold the interpreter lock while "
                        "they compute, so spread a book over processes, not threads.");
}

void ThreadBinding::check_drop(const char* native_type_name) const noexcept {
    if (current_thread_id() == owner_) return;
    PyErr_Format(PyExc_RuntimeError, "%s is unsendable, but is being dropped on another thread", native_type_name);
    report_unraisable();
}

}  // namespace corvane::py
