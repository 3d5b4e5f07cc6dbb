// ThreadOwner: the mark of a value bound to the thread that made it, under the thread
// rule written beside PricingEnvironment. The value takes no lock; every use on
// another thread is an internal fault, found before the value is touched.
#pragma once

#include <cstdint>

#include "foundation/threads/thread_identity.hpp"

namespace corvane {

class ThreadOwner {
public:
    // Refuses a use on any thread but the one that made this value; `what` names the
    // value in the fault.
    void expect_owner(const char* what) const;

private:
    std::uint64_t owner_ = current_thread_identity();
};

}  // namespace corvane
