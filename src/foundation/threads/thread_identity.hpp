// The identity of the calling thread, as the thread rule tells threads apart (see
// PricingEnvironment).
#pragma once

#include <cstdint>

namespace corvane {

std::uint64_t current_thread_identity() noexcept;

}  // namespace corvane
