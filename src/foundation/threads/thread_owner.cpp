/*
 * Compares the calling thread's number with the one stored at construction and raises an internal
 * fault on a mismatch.
 */
#include "foundation/threads/thread_owner.hpp"

#include <string>

#include "foundation/errors/internal_fault.hpp"

namespace corvane {

void ThreadOwner::expect_owner(const char* what) const {
    if (owner_ != current_thread_identity()) {
        raise_internal_fault(std::string(what) + " used on another thread than the one that made it");
    }
}

}  // namespace corvane
