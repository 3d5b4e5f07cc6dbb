// The one exception type of the native library. It is thrown only for broken
// invariants (a precondition a caller must never violate); expected failures are
// CoreError values. The binding turns it into a Python exception, never a crash.
#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

class InternalFault : public std::logic_error {
public:
    explicit InternalFault(const std::string& what) : std::logic_error(what) {}
};

[[noreturn]] void raise_internal_fault(const std::string& what);

}  // namespace corvane

#define CORVANE_ASSERT(condition, message)                          \
    do {                                                            \
        if (!(condition)) ::corvane::raise_internal_fault(message); \
    } while (false)
