/*
 * Notes the calling thread's identity only while its tape records, and later compares it with the
 * reader's; a plan that holds no identity passes on every thread.
 */
#include "models/lgm/lgm_plan_tape.hpp"

#include <string>

#include "ad/tape.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "foundation/threads/thread_identity.hpp"

namespace corvane {

LgmPlanTape LgmPlanTape::of_this_thread() {
    LgmPlanTape tape;
    if (this_thread_tape().recording()) tape.thread_ = current_thread_identity();
    return tape;
}

void LgmPlanTape::expect_this_thread(const char* reader) const {
    if (thread_ && *thread_ != current_thread_identity()) {
        raise_internal_fault(std::string(reader) + " reads a plan recorded on another thread's tape");
    }
}

}  // namespace corvane
