// Thread binding of objects whose native values must stay on the thread that
// made them, told apart as the thread rule tells threads apart; refusals name the
// object's class as Python shows it ("corvane.Trade").
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/threads/thread_identity.hpp"

namespace corvane::py {

// Held by a thread-bound object beside its native value.
class ThreadBinding {
public:
    ThreadBinding() noexcept : owner_(current_thread_identity()) {}

    std::uint64_t owner() const { return owner_; }

    // Every use of the object: on another thread a CorvaneError whose message
    // holds "<class> is unsendable, but sent to another thread" and what
    // to do instead.
    void check_use(const char* native_type_name) const;

    // Release of the object: on another thread a RuntimeError "<class> is
    // unsendable, but is being dropped on another thread" goes to the
    // unraisable hook. The caller still frees the native value: the interpreter
    // lock is held and native values free safely on any thread.
    void check_drop(const char* native_type_name) const noexcept;

private:
    std::uint64_t owner_;
};

// The payload of a thread-bound class: the native value with its creating thread.
// `get` is the checked access every method, getter and argument reader uses.
template <class Native>
class ThreadBound {
public:
    ThreadBound(Native value, const char* native_type_name)
        : value_(std::move(value)), native_type_name_(native_type_name) {}
    ThreadBound(ThreadBound&&) = default;
    ~ThreadBound() { binding_.check_drop(native_type_name_); }

    Native& get() {
        binding_.check_use(native_type_name_);
        return value_;
    }
    // Without the check: only for the collector's traverse and clear, which may
    // run on any thread and must reach the Python references the value holds.
    Native& unchecked() { return value_; }
    const char* native_type_name() const { return native_type_name_; }

private:
    Native value_;
    const char* native_type_name_;
    ThreadBinding binding_;
};

}  // namespace corvane::py
