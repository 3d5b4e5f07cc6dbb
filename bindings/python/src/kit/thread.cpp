/*
 * Compares the calling thread's identity with the one a binding stored when it was constructed. A
 * mismatch on use throws to the caller, while a mismatch on release is only reported, because that
 * check runs inside a destructor.
 */
#include "kit/thread.hpp"

#include <Python.h>

#include <string>

#include "kit/errors.hpp"

namespace corvane::py {

void ThreadBinding::check_use(const char* native_type_name) const {
    std::uint64_t current = current_thread_identity();
    if (current == owner_) return;
    // A usage error, not a broken invariant: the caller learns what to do instead.
    raise_corvane_error(std::string(native_type_name) + " is unsendable, but sent to another thread (created on thread " +
                        std::to_string(owner_) + ", used on thread " + std::to_string(current) +
                        "). Use each object on the thread that made it; most calls hold the interpreter lock while "
                        "they compute, so spread a book over processes, not threads.");
}

void ThreadBinding::check_drop(const char* native_type_name) const noexcept {
    if (current_thread_identity() == owner_) return;
    // The function is noexcept and runs from ~ThreadBound, so the error is set and handed over at
    // once instead of thrown.
    PyErr_Format(PyExc_RuntimeError, "%s is unsendable, but is being dropped on another thread", native_type_name);
    report_unraisable();
}

}  // namespace corvane::py
